/*
 * Carries named method calls to handlers in the same process and brings the answer back as a
 * MethodResult. A MethodChannel ties one name to a messenger and forwards its handler and calls
 * there; LocalMethodMessenger finds the handler by name and runs it on the caller's stack. The
 * messenger must outlive its channels, because their destructors may still call it.
 */
#include "platform/method_channel.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <exception>

namespace corvanta {

MethodResult MethodResult::success(QVariant value)
{
    MethodResult r;
    r.kind_ = Kind::Success;
    r.value_ = std::move(value);
    return r;
}

MethodResult MethodResult::error(QString code, QString message, QVariant details)
{
    MethodResult r;
    r.kind_ = Kind::Error;
    r.code_ = std::move(code);
    r.message_ = std::move(message);
    r.value_ = std::move(details);
    return r;
}

MethodResult MethodResult::notImplemented()
{
    return MethodResult();
}

// Code "invalid_arguments" with message "Missing file path" and no details gives
// "PlatformException(invalid_arguments, Missing file path, null, null)".
QString MethodResult::describeError() const
{
    const QString details = value_.isValid() && !value_.isNull() ? value_.toString() : QStringLiteral("null");
    const QString message = message_.isNull() ? QStringLiteral("null") : message_;
    return QStringLiteral("PlatformException(%1, %2, %3, null)").arg(code_, message, details);
}

void LocalMethodMessenger::setMethodCallHandler(const QString& channel, MethodCallHandler handler)
{
    if (handler)
        handlers_[channel] = std::move(handler);
    else
        handlers_.erase(channel);
}

void LocalMethodMessenger::send(const QString& channel, const MethodCall& call, MethodReply reply)
{
    // A reply that is called twice must not answer twice; one never called leaves the
    // caller waiting, which is the handler's fault, not the messenger's.
    auto answered = std::make_shared<bool>(false);
    // The flag is shared, so all copies of this reply count as one.
    MethodReply once = [answered, reply = std::move(reply)](MethodResult result) {
        if (*answered)
            return;
        *answered = true;
        if (reply)
            reply(std::move(result));
    };
    auto it = handlers_.find(channel);
    if (it == handlers_.end()) {
        once(MethodResult::notImplemented());
        return;
    }
    // Copy: the handler may replace itself while it runs.
    MethodCallHandler handler = it->second;
    try {
        handler(call, once);
    } catch (const std::exception& e) {
        // Has an effect only if the handler threw before replying; after a reply, the error is
        // dropped.
        once(MethodResult::error(QStringLiteral("error"), QString::fromUtf8(e.what())));
    } catch (...) {
        once(MethodResult::error(QStringLiteral("error"), QStringLiteral("Unknown error")));
    }
}

MethodChannel::MethodChannel(MethodMessenger& messenger, QString name) : messenger_(messenger), name_(std::move(name))
{}

MethodChannel::~MethodChannel()
{
    // A channel that only makes calls must not remove a handler registered elsewhere under the
    // same name.
    if (ownsHandler_)
        messenger_.setMethodCallHandler(name_, {});
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler)
{
    ownsHandler_ = static_cast<bool>(handler);
    messenger_.setMethodCallHandler(name_, std::move(handler));
}

void MethodChannel::invokeMethod(const QString& method, const QVariantMap& arguments, MethodReply reply)
{
    messenger_.send(name_, MethodCall{method, arguments}, std::move(reply));
}

QCoro::Task<MethodResult> MethodChannel::invoke(QString method, QVariantMap arguments)
{
    // QPromise can only be moved; holding it by shared pointer keeps the reply lambda copyable.
    auto promise = std::make_shared<QPromise<MethodResult>>();
    QFuture<MethodResult> future = promise->future();
    promise->start();
    invokeMethod(method, arguments, [promise](MethodResult result) {
        promise->addResult(std::move(result));
        promise->finish();
    });
    // The reply may already have come during invokeMethod; the future holds the result, so the
    // await still receives it.
    co_return co_await future;
}

} // namespace corvanta

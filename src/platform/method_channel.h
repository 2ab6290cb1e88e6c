#pragma once

// Named method channels between the application library and the host. Both sides link
// this library, each with its own copy, so only plain data and virtual calls cross over:
// a call is a method name and an argument map; an answer is a value, an error (code,
// message, details) or "not implemented".

#include <QCoroTask>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>

namespace corvanta {

struct MethodCall {
    QString method;
    QVariantMap arguments;
};

class MethodResult {
public:
    enum class Kind { Success, Error, NotImplemented };

    static MethodResult success(QVariant value = {});
    static MethodResult error(QString code, QString message, QVariant details = {});
    static MethodResult notImplemented();

    Kind kind() const { return kind_; }
    bool isSuccess() const { return kind_ == Kind::Success; }
    bool isError() const { return kind_ == Kind::Error; }
    bool isNotImplemented() const { return kind_ == Kind::NotImplemented; }

    const QVariant& value() const { return value_; }
    const QString& errorCode() const { return code_; }
    const QString& errorMessage() const { return message_; }
    const QVariant& errorDetails() const { return value_; }

    // "PlatformException(code, message, details)", the form printed by callers.
    QString describeError() const;

    bool operator==(const MethodResult& o) const
    {
        return kind_ == o.kind_ && value_ == o.value_ && code_ == o.code_ && message_ == o.message_;
    }

private:
    Kind kind_ = Kind::NotImplemented;
    QVariant value_;
    QString code_;
    QString message_;
};

// Every call gets exactly one answer through its reply.
using MethodReply = std::function<void(MethodResult)>;
using MethodCallHandler = std::function<void(const MethodCall&, const MethodReply&)>;

// Routes calls by channel name. A channel without a handler answers "not implemented".
class MethodMessenger {
public:
    virtual ~MethodMessenger() = default;
    // An empty handler removes the channel's handler.
    virtual void setMethodCallHandler(const QString& channel, MethodCallHandler handler) = 0;
    virtual void send(const QString& channel, const MethodCall& call, MethodReply reply) = 0;
};

// The in-process messenger the host owns (and tests use directly).
class LocalMethodMessenger final : public MethodMessenger {
public:
    void setMethodCallHandler(const QString& channel, MethodCallHandler handler) override;
    void send(const QString& channel, const MethodCall& call, MethodReply reply) override;
    bool hasHandler(const QString& channel) const { return handlers_.count(channel) > 0; }

private:
    std::map<QString, MethodCallHandler> handlers_;
};

// One named channel on a messenger. Destroying it removes the handler it installed.
class MethodChannel {
public:
    MethodChannel(MethodMessenger& messenger, QString name);
    ~MethodChannel();
    MethodChannel(const MethodChannel&) = delete;
    MethodChannel& operator=(const MethodChannel&) = delete;

    const QString& name() const { return name_; }
    void setMethodCallHandler(MethodCallHandler handler);
    void invokeMethod(const QString& method, const QVariantMap& arguments, MethodReply reply);
    // Awaitable form; completes with the one answer.
    QCoro::Task<MethodResult> invoke(QString method, QVariantMap arguments);

private:
    MethodMessenger& messenger_;
    QString name_;
    bool ownsHandler_ = false;
};

} // namespace corvanta

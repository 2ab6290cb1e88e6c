/*
 * Lists, creates and revokes the backend's capture keys and turns keys and failures into display
 * text. Each operation is a coroutine that awaits a port or an API call, then updates the shared
 * key list and error text and emits changed() so that a view can read them again. The controller
 * may be destroyed during a wait, so each operation takes a QPointer to itself first and checks it
 * before touching members again.
 */
#include "frame/browser_extension_controller.h"

#include "data/network/api_auth_exception.h"
#include "data/network/network_providers.h"
#include "logging/user_error_log.h"

#include <QDateTime>
#include <algorithm>

namespace corvanta {

QString browserExtensionErrorText(std::exception_ptr error)
{
    // Rethrowing is the way to get at the type behind an exception_ptr. The pointer must not be
    // null; the callers here pass one only after a catch has filled it.
    try {
        std::rethrow_exception(error);
    } catch (const ApiAuthException& e) {
        if (e.statusCode() == 401)
            return QStringLiteral("Session expired. Sign in again to manage browser connections.");
        return e.message();
    } catch (...) {
        return loggedUserErrorText(std::current_exception(), QStringLiteral("settings.browser_extension"));
    }
}

QString captureKeySubtitle(const BlogFeedApiKey& key)
{
    // Fixed English names, so the text does not follow the system locale. QDate counts months from
    // 1, so March (3) picks index 2.
    static const char* const months[] = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    QString used = QStringLiteral("never used");
    if (key.lastUsedAt) {
        const QDate day = key.lastUsedAt->toLocalDateTime().date();
        used = QStringLiteral("last used %1 %2").arg(QString::fromLatin1(months[day.month() - 1])).arg(day.day());
    }
    return key.tokenPrefix + QStringLiteral("… · ") + used;
}

bool canDisconnectKey(const BlogFeedApiKey& key)
{
    return key.status == QLatin1String("active");
}

QString keyActionLabel(const BlogFeedApiKey& key)
{
    return canDisconnectKey(key) ? QStringLiteral("Disconnect") : QStringLiteral("Revoked");
}

QString revokeConfirmText(const BlogFeedApiKey& key)
{
    return QStringLiteral("\"") + key.name +
        QStringLiteral("\" will stop saving pages immediately. Sources it already saved stay in your library.");
}

BrowserExtensionController::BrowserExtensionController(ProviderContainer& ref, Ports ports, QObject* parent)
    : QObject(parent), ref_(&ref), ports_(std::move(ports))
{}

BrowserExtensionController::~BrowserExtensionController() = default;

Task<void> BrowserExtensionController::load()
{
    if (!ref_)
        co_return;
    QPointer<BrowserExtensionController> self(this);
    loading_ = true;
    error_.reset();
    emit changed();
    std::exception_ptr failure;
    // Filled as a local, so a failed load leaves the previous list in place beside the error.
    decltype(keys_) keys;
    try {
        auto api = ref_->read(brellowApiProvider);
        auto list = api->listCaptureKeys();
        keys = co_await std::move(list);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    loading_ = false;
    if (failure)
        error_ = browserExtensionErrorText(failure);
    else
        keys_ = std::move(keys);
    emit changed();
}

Task<void> BrowserExtensionController::create()
{
    if (!ref_ || creating_.isBusy())
        co_return;
    QPointer<BrowserExtensionController> self(this);
    auto ask = ports_.askName();
    const std::optional<QString> typed = co_await std::move(ask);
    // A cancelled dialog ends here before anything has changed, so an earlier error stays on show.
    if (!self || !typed)
        co_return;
    const QString name = typed->trimmed();
    // The container is checked again because it may have gone while the name dialog was open.
    if (name.isEmpty() || !ref_)
        co_return;
    std::optional<BusyGuard::Lease> creating = creating_.tryAcquire();
    error_.reset();
    emit changed();
    std::exception_ptr failure;
    try {
        auto api = ref_->read(brellowApiProvider);
        auto request = api->createCaptureKey(name);
        CreatedBlogFeedApiKey created = co_await std::move(request);
        if (!self)
            co_return;
        // Released before changed() and the token dialog, so isCreating() no longer reports this
        // request while the dialog waits for the user.
        creating.reset();
        std::vector<BlogFeedApiKey> next{created.key};
        // The new key goes first and any entry with its id is skipped, so a load that finished
        // during the request cannot make it appear twice. With a and b listed, creating c gives c,
        // a, b.
        for (const auto& key : keys_)
            if (key.id != created.key.id)
                next.push_back(key);
        keys_ = std::move(next);
        emit changed();
        // Still inside the try, so a failure to show the token is reported as error text, with the
        // new key already listed.
        auto show = ports_.showToken(std::move(created.token));
        co_await std::move(show);
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    creating.reset();
    error_ = browserExtensionErrorText(failure);
    emit changed();
}

// The key is taken by value because the caller's may be an element of keys_, which a load or
// create can replace during the waits.
Task<void> BrowserExtensionController::revoke(BlogFeedApiKey key)
{
    QPointer<BrowserExtensionController> self(this);
    auto ask = ports_.confirmRevoke(QStringLiteral("Disconnect this browser?"), revokeConfirmText(key));
    const bool yes = co_await std::move(ask);
    if (!self || !yes || !ref_)
        co_return;
    std::exception_ptr failure;
    try {
        auto api = ref_->read(brellowApiProvider);
        auto request = api->revokeCaptureKey(key.id);
        co_await std::move(request);
        if (!self)
            co_return;
        // Matched by id, not by position, since the list may have changed while the request ran.
        std::erase_if(keys_, [&](const BlogFeedApiKey& k) { return k.id == key.id; });
        emit changed();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Kept on purpose until the next load or create: a later revoke does not clear it.
    error_ = browserExtensionErrorText(failure);
    emit changed();
}

} // namespace corvanta

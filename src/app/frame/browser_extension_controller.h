#pragma once

#include "core/busy_guard.h"
#include "core/registry.h"
#include "core/task.h"
#include "data/network/blog_feed_api_key.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace corvanta {

// The text of a failed key call: the session-expired text for a 401 after the client's own
// refresh, the backend's message for any other answer, else the failure's own text.
QString browserExtensionErrorText(std::exception_ptr error);
// "<prefix>… · never used" or "<prefix>… · last used Mar 3" (local date).
QString captureKeySubtitle(const BlogFeedApiKey& key);
// Only the exact status "active" can be disconnected; anything else reads "Revoked".
bool canDisconnectKey(const BlogFeedApiKey& key);
QString keyActionLabel(const BlogFeedApiKey& key);
QString revokeConfirmText(const BlogFeedApiKey& key);

// The browser extension page's state and operations over the backend's capture keys. The
// one-time token is handed to the token dialog and never kept here.
class BrowserExtensionController : public QObject {
    Q_OBJECT
public:
    struct Ports {
        // The typed name, or none when cancelled.
        std::function<Task<std::optional<QString>>()> askName;
        // Shows the token and completes when its dialog closes.
        std::function<Task<void>(QString token)> showToken;
        // True only for "Disconnect".
        std::function<Task<bool>(QString title, QString text)> confirmRevoke;
    };

    BrowserExtensionController(ProviderContainer& ref, Ports ports, QObject* parent = nullptr);
    ~BrowserExtensionController() override;

    const std::vector<BlogFeedApiKey>& keys() const { return keys_; }
    bool isLoading() const { return loading_; }
    bool isCreating() const { return creating_.isBusy(); }
    const std::optional<QString>& errorText() const { return error_; }

    Task<void> load();
    Task<void> create();
    Task<void> revoke(BlogFeedApiKey key);

signals:
    void changed();

private:
    QPointer<ProviderContainer> ref_;
    Ports ports_;
    std::vector<BlogFeedApiKey> keys_;
    bool loading_ = true;
    BusyGuard creating_;
    std::optional<QString> error_;
};

} // namespace corvanta

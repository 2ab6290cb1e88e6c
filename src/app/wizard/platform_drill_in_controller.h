#pragma once

#include "core/registry.h"
#include "core/task.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/publish_logs_table.h"
#include "data/db/tables/source_items_table.h"
#include "data/db/tables/variants_table.h"
#include "publishing/assisted_publish_confirm.h"
#include "core/saved_field.h"
#include "wizard/followed_field.h"

#include <QObject>
#include <QUrl>
#include <functional>
#include <optional>
#include <vector>

namespace corvanta {

// The rules of one version's page: its editor and published-URL field, the guard on unsaved
// edits, and every action, without widgets. The page stays on the post it was opened on, which
// it follows by its row: moved to another project it goes on as before, deleted elsewhere the
// page says so and takes nothing more. The page renders `changed()` and shows the texts
// `textReplaced` and `urlReplaced` hand it. While the user has not touched the URL field, it
// follows the publish logs: the newest posted address of the version fills it in. While the
// editor holds no unsaved edit it follows the version's row (another device's text shows as
// soon as it is pulled); a save writes the edit over the text the editor started from.
class PlatformDrillInController : public QObject {
    Q_OBJECT
public:
    struct Deps {
        // "Discard changes?": true to drop the edits.
        std::function<Task<bool>()> confirmDiscard;
        // "Unsaved edits": true to save and post the edits, false for the original, none to stop.
        std::function<Task<std::optional<bool>>()> chooseTextToPost;
        // The one-off polish note (trimmed), or none when cancelled.
        std::function<Task<std::optional<QString>>(QString title)> askPolishNote;
        std::function<Task<bool>(QString title)> confirmDelete;
        std::function<Task<std::optional<AssistedPublishConfirmResult>>(
            QString platform, QString text, std::optional<QString> postTitle, QString initialUrl)>
            confirmPosted;
        std::function<void(const QString& text)> showMessage;
        // A failure, shown ahead of ordinary messages (see tellFailure).
        std::function<void(const QString& text)> showFailure;
        std::function<void(const QString& text)> copyText;
        std::function<bool(const QUrl& url)> openUrl;
        // Closes the page at once (the guard has already run).
        std::function<void()> close;
    };

    PlatformDrillInController(
        ProviderContainer& ref, Variant variant, QString postTitle, Deps deps, QObject* parent = nullptr);

    // The page's notice while the version it shows is gone.
    static inline const QString kVariantDeletedText = QStringLiteral(
        "This version was deleted on another device. Its text can no longer be edited here.");

    const Variant& variant() const { return variant_; }
    const QString& postTitle() const { return postTitle_; }
    // The version's post (the one the page was opened on), as its row is now; none until known.
    const std::optional<Post>& post() const { return post_; }
    const QString& text() const { return text_; }
    const QString& url() const { return url_; }
    bool isSaving() const { return saving_; }
    bool isRefreshing() const { return refreshing_; }
    bool isHumanizing() const { return humanizing_; }
    bool isPosting() const { return posting_; }
    // Any operation runs: every button waits.
    bool isBusy() const { return saving_ || refreshing_ || humanizing_ || posting_; }
    // An answer on its way replaces the whole text, so nothing may be typed meanwhile.
    bool isReplacingText() const { return refreshing_ || humanizing_; }
    // Why the editor holds typing, shown beside it; none while it takes typing.
    std::optional<QString> typingHoldReason() const;
    bool isDirty() const { return dirty_; }
    // The version's row went away under the page (deleted on another device and pulled): the
    // page stays on it, its editor holds typing and its actions on the version are off.
    bool isVariantDeleted() const { return variantDeleted_; }
    // The version's post went away under the page (deleted on another device and pulled): the
    // page stays on it, its fields hold typing and nothing is stored or sent for it.
    bool isPostDeleted() const { return postDeleted_; }
    // The page's notice while its post or its version is gone; none while both are there.
    std::optional<QString> goneNotice() const;
    bool isUrlTouched() const { return urlTouched_; }
    const std::optional<QString>& urlError() const { return urlError_; }
    const std::optional<QString>& refreshError() const { return refreshError_; }
    const std::optional<QString>& humanizeError() const { return humanizeError_; }
    const std::optional<QString>& postError() const { return postError_; }

    // The platform's display name, or the raw key when unknown.
    QString platformName() const;
    std::optional<int> limit() const;
    int length() const;
    bool isOverLimit() const;
    // "<length>/<limit> characters" (or "<length> characters"), " · unsaved" while dirty.
    QString lengthLine() const;
    // The limit message for the trimmed text (the editor's when none is given), when over.
    std::optional<QString> limitError(const std::optional<QString>& text = std::nullopt) const;
    std::optional<QUrl> composerLink() const;
    QString composerButtonText() const;
    QString openMenuTitle() const;
    QString openMenuSubtitle() const;

    // Input from the page.
    void editText(const QString& text);
    void editUrl(const QString& url);
    void clearUrl();

    // Every way back: closes at once when nothing is unsaved, else after "Discard".
    Task<void> requestClose();
    // The page goes with nobody to ask (its session ended, the program quits): the unsaved
    // text goes to the version's row through the device's holder, which outlives the page.
    void keepUnsaved();
    Task<void> save();
    Task<void> refresh();
    Task<void> humanize();
    Task<void> polishWithNote();
    Task<void> openInComposer();
    Task<void> postNow();
    Task<void> deleteVariant();
    void copyEditorText();

signals:
    void changed();
    // The editor's text was replaced by the page's own rules (not typed).
    void textReplaced(const QString& text);
    void urlReplaced(const QString& url);

private:
    // Fills the URL field from the newest posted log while the user has not touched it.
    void prefillUrl(const std::vector<PublishLog>& logs);
    Task<bool> discardIfDirty();
    Task<void> runHumanize(std::optional<QString> note);
    // The sources a "More human" pass reads for the post: the wizard's selection.
    std::vector<SourceItem> polishSources(const QString& postId);
    void replaceText(const QString& text);
    void followVariant(const std::vector<Variant>& variants);
    // The scope's post when the page opens is the version's; from then on its row is followed.
    void adoptPost(const Post& post);
    void followPost(const std::vector<Post>& rows);
    // The post or the version is gone: the page takes no typing and runs no action on them.
    bool rowGone() const { return postDeleted_ || variantDeleted_; }
    void keepNewerText(const QString& platform);
    // Stores the editor's text over the body it started from; tells when another device's
    // newer text was kept as a conflict.
    Task<void> storeText(QString text);

    ProviderContainer& ref_;
    Variant variant_;
    QString postTitle_;
    Deps deps_;
    QString text_;
    // The body as stored, beneath the editor.
    SaveSequence<QString> body_;
    QString url_;
    bool saving_ = false;
    bool refreshing_ = false;
    bool humanizing_ = false;
    bool posting_ = false;
    bool dirty_ = false;
    bool variantDeleted_ = false;
    bool postDeleted_ = false;
    bool seen_ = false;
    // This page deletes its version: the row going away is no news.
    bool deletingOwn_ = false;
    bool urlTouched_ = false;
    std::optional<QString> urlError_;
    std::optional<QString> refreshError_;
    std::optional<QString> humanizeError_;
    std::optional<QString> postError_;
    std::optional<Post> post_;
    Subscription scopePostSub_;
    Subscription postSub_;
    Subscription publishLogsSub_;
    Subscription variantSub_;
    QuitCoordinator::Membership quit_;
};

} // namespace corvanta

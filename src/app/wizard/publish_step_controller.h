/*
 * Declares the object between a Publish step view and the data layer. The view picks its layout
 * from body(), reads the getters whenever changed() is emitted, and starts work through the task
 * methods. Effects outside the object, such as messages, the clipboard, URLs and navigation, go
 * through the callbacks in Deps, which keeps widgets out of the class.
 */
#pragma once

#include "core/instant.h"
#include "core/registry.h"
#include "core/task.h"
#include "data/db/tables/drafts_table.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/publish_logs_table.h"
#include "data/db/tables/source_items_table.h"
#include "data/db/tables/style_profiles_table.h"
#include "data/db/tables/variants_table.h"
#include "publishing/publish_readiness_check.h"
#include "wizard/publish_step_rules.h"

#include <QObject>
#include <QUrl>
#include <functional>
#include <optional>
#include <vector>

namespace corvanta {

// The rules of the wizard's Publish step without widgets: which view shows, the versions with
// their state, readiness, generation, scheduling and the composer action.
class PublishStepController : public QObject {
    Q_OBJECT
public:
    // showMessage, copyText and openUrl are called without a test and must be set; only go may be
    // left empty.
    struct Deps {
        std::function<void(const QString& text)> showMessage;
        // A failure, shown ahead of ordinary messages (see tellFailure).
        std::function<void(const QString& text)> showFailure;
        std::function<void(const QString& text)> copyText;
        // Returns whether the URL was opened; false leads to a failure message instead of the
        // usual one.
        std::function<bool(const QUrl& url)> openUrl;
        std::function<void(const QString& route)> go;
    };

    // noDraft also stands for the time before the drafts stream has first delivered.
    enum class Body { noDraft, loadingVersions, versionsError, noVersions, versions };

    PublishStepController(ProviderContainer& ref, Post post, Deps deps, QObject* parent = nullptr);

    const Post& post() const { return post_; }
    Body body() const;
    const std::optional<Draft>& draft() const { return draft_; }
    const std::vector<Variant>& versions() const { return versions_; }
    PublishStepVersions split() const;
    bool isPublished(const Variant& v) const;
    bool isBusy() const { return busy_; }
    const std::optional<QString>& error() const { return error_; }
    // The no-versions view may generate when there is a title or draft text.
    bool canGenerate() const;

    // Readiness of the draft.
    std::vector<PublishReadinessCheck> checks() const;
    bool readinessLoading() const;
    std::optional<int> sourceCount() const;

    Task<void> generate();
    Task<void> generateForNewDraft();
    Task<void> scheduleAll();
    Task<void> openInComposer(Variant version);
    void copyRevisionPrompt();
    void openFullChecklist();
    void retryVersions();

signals:
    void changed();

private:
    void followVersions();
    void loadProfile();
    Task<void> runGeneration(Draft draft);

    // Held by reference and not owned, so the container must outlive the controller.
    ProviderContainer& ref_;
    Post post_;
    Deps deps_;
    bool draftsLoaded_ = false;
    std::optional<Draft> draft_;
    // Tells loading and error apart for body(), while versions_ keeps the last delivered list,
    // even through events that carry no value.
    AsyncValue<std::vector<Variant>> versionsValue_ = AsyncValue<std::vector<Variant>>::loading();
    std::vector<Variant> versions_;
    std::vector<PublishLog> logs_;
    // Unset means not known, which is different from a loaded list that is empty.
    std::optional<std::vector<SourceItem>> sources_;
    bool sourcesLoading_ = true;
    std::optional<StyleProfile> profile_;
    bool profileLoading_ = true;
    int profileGeneration_ = 0;
    // Shared by both ways of generating, so only one of them runs at a time.
    bool busy_ = false;
    // Holds the text of a failed generation until the next one starts. Scheduling and composer
    // failures are shown through the callbacks and are not stored here.
    std::optional<QString> error_;
    // The subscriptions are declared last and so destroyed first, while the members their handlers
    // write to still exist.
    Subscription draftsSub_;
    Subscription versionsSub_;
    Subscription logsSub_;
    Subscription sourcesSub_;
    Subscription profilesSub_;
};

} // namespace corvanta

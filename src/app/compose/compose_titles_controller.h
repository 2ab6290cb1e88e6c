#pragma once

#include "compose/compose_session.h"
#include "compose/title_suggestions.h"
#include "core/busy_guard.h"
#include "core/saved_field.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace corvanta {

// Title ideas and suggested tags of the compose page: local rules first, the backend's
// answers while the inputs they were computed from hold, renaming the post, copying tags.
class ComposeTitlesController : public QObject {
    Q_OBJECT
public:
    struct Deps {
        // The "Title suggestions" dialog; answers how it was left.
        std::function<Task<TitleSuggestionsDialogChoice>(TitleSuggestionsDialogContent)> titleSuggestionsDialog;
    };

    // Refreshes the tags silently whenever the session loads a post's draft.
    ComposeTitlesController(ComposeSession& session, Deps deps, QObject* parent = nullptr);

    // --- Titles ------------------------------------------------------------------------------
    // The active post as the title row shows it: a title typed on another page and not stored
    // yet in place of the stored one.
    std::optional<Post> shownPost() const;
    // `scopedSources` is the post's scoped list; the polish exclusions are taken off here.
    // The stored backend titles while they belong to the current inputs, else the local ones.
    QStringList effectiveTitleSuggestions(const std::vector<SourceItem>& scopedSources, int limit = 4) const;
    // "AI" or "Backup" for the info line.
    QString titleSuggestionOriginLabel(const std::vector<SourceItem>& scopedSources) const;
    // One refresh at a time; a call while one runs is ignored.
    Task<void> refreshTitleSuggestions(std::vector<SourceItem> scopedSources, bool silent = false);
    Task<void> applyTitleSuggestion(QString title);
    // The title row's "Suggest": refreshes silently first when the stored titles belong to old
    // inputs, then opens the dialog; `scopedSources` is empty while they are not available.
    Task<void> showTitleSuggestionsDialog(std::vector<SourceItem> scopedSources, bool sourcesLoading);

    // --- Tags --------------------------------------------------------------------------------
    // Refreshes may overlap: each stores its answer only while the text it was asked for
    // stands, so the last to finish decides.
    Task<void> refreshSuggestedTags(
        std::optional<std::vector<SourceItem>> scopedSources = std::nullopt, bool silent = false);
    void copySuggestedTag(const QString& tag);
    void copySuggestedTags(const QStringList& tags);

private:
    // The title field follows the active post, showing what its holder holds.
    void followActivePost();
    QString titleSignature(const Post& post, const std::vector<SourceItem>& scopedSources) const;

    ComposeSession& session_;
    Deps deps_;
    BusyGuard refreshingTitles_;
    // Set when a save of the title kept another device's title as a conflict (and said so).
    std::shared_ptr<bool> conflictTold_ = std::make_shared<bool>(false);
    // The post's title, held with the one the guided page edits.
    SavedField<QString> title_;
};

} // namespace corvanta

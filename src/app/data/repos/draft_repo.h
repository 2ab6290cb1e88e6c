#pragma once

#include "data/db/app_database.h"
#include "data/repos/row_edit.h"

#include <memory>
#include <optional>

namespace corvanta {

// The optional arguments of DraftRepo::createDraft.
struct DraftOptions {
    // The backend's id for a draft it generated; a new id when missing.
    std::optional<QString> id{};
    std::optional<QString> intent{};
    std::optional<double> tone{};
    std::optional<double> punchiness{};
    std::optional<double> confidence{};
    std::optional<QString> emojiLevel{};
    std::optional<QString> audience{};
    std::optional<QString> polishInstruction{};
    std::optional<QStringList> polishExcludedSourceIds{};
};

// The named arguments of DraftRepo::createDraftFromVariant.
struct DraftFromVariant {
    std::optional<QString> postId{};
    std::optional<QString> contentType{};
    std::optional<QString> intent{};
    std::optional<QString> audience{};
};

// Creates, reads, watches, changes and deletes drafts.
//
// Markdown, content type, post id, intent, audience, emoji level and the style numbers are
// stored as given; a polish instruction is trimmed (NULL when blank) and excluded source ids
// are trimmed, blank ones dropped and repeats removed. Every write stamps `updated_at` with
// the clock's time and marks the row "dirty". Ids are compared exactly as given.
class DraftRepo {
public:
    explicit DraftRepo(AppDatabase& db, std::shared_ptr<const Clock> clock = systemClock());

    // Writes one complete row as insert-or-replace and returns its id: an existing draft
    // with the given id is replaced whole (new `created_at`, missing columns NULL).
    Task<QString> createDraft(QString canonicalMarkdown, std::optional<QString> contentType,
        std::optional<QString> postId, DraftOptions options = {});
    // A new draft with the variant's text, taking the polish settings of the variant's draft
    // when that still exists.
    Task<QString> createDraftFromVariant(Variant variant, DraftFromVariant values = {});

    Task<std::optional<Draft>> getDraftById(const QString& draftId);
    LiveQuery<std::optional<Draft>> watchDraftById(const QString& draftId) const;
    // The most recently updated draft of the trimmed post id, or of all drafts when the
    // post id is missing or blank: the post's current draft.
    Task<std::optional<Draft>> getLatestDraft(const std::optional<QString>& postId);
    // The 50 most recently updated drafts, of one post as for getLatestDraft.
    LiveQuery<std::vector<Draft>> watchRecentDrafts(const std::optional<QString>& postId = std::nullopt) const;
    LiveQuery<std::vector<Draft>> watchAllDrafts() const;
    // The 24 most recently updated drafts.
    Task<std::vector<Draft>> listRecentDrafts();

    // Argument order as the callers have it: the text first, then the draft id.
    Task<void> updateCanonicalMarkdown(QString canonicalMarkdown, QString draftId);
    // The same, but a draft that already holds the text is left as it is (not stamped, not
    // marked for the next push); true when it was written.
    Task<bool> updateCanonicalMarkdownIfChanged(QString canonicalMarkdown, QString draftId);
    // Stores a rewrite of `sent` only while the draft still holds `sent`; true when the draft
    // holds the rewrite afterwards (a rewrite equal to `sent` writes nothing).
    Task<bool> replaceCanonicalMarkdown(QString draftId, QString sent, QString rewrite);
    Task<void> updatePolishInstruction(QString draftId, std::optional<QString> polishInstruction);
    // Stores a generated instruction (trimmed, NULL when blank) only while the draft still
    // holds `sent` (a missing and an empty one being the same); true when the draft holds the
    // new one afterwards.
    Task<bool> replacePolishInstruction(
        QString draftId, std::optional<QString> sent, std::optional<QString> polishInstruction);
    Task<void> updatePolishExcludedSourceIds(QString draftId, QStringList sourceIds);

    // In one transaction with one time stamp: tombstones for the draft and its variants,
    // the variants' publish logs and queue entries unlinked, bundles pruned (variant ids
    // removed, the canonical draft cleared), then the variants and the draft deleted. The
    // tombstone and the bundle clean-up happen even when no draft has the id.
    Task<void> deleteDraftById(QString draftId);

    // Saves what a page's user changed: the fields of `edit` that differ from `base` (the
    // values the page loaded or last saved), over whatever the row holds now; see row_edit.h.
    Task<repo::EditOutcome> saveEdit(QString id, DraftsCompanion base, DraftsCompanion edit);

private:
    Task<void> updateById(QString draftId, DraftsCompanion row);
    static Query latestQuery(const std::optional<QString>& postId);

    AppDatabase* db_;
    std::shared_ptr<const Clock> clock_;
};

} // namespace corvanta

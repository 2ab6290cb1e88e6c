#pragma once

#include "core/instant.h"
#include "data/db/tables/drafts_table.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/source_items_table.h"
#include "publishing/publish_readiness_check.h"
#include "writing/editorial_revision_prompt.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace corvanta {

// The draft the checklist runs on: the selected one when it is listed, else the newest.
const Draft* chooseChecklistDraft(const std::vector<Draft>& drafts, const std::optional<QString>& selectedId);

// A draft as the selector lists it: one line, at most 64 units and "...", "Untitled draft" when empty.
QString checklistDraftLabel(const QString& text);

// What a source tells an outside assistant: the extracted fields before the user's own.
EditorialSourceBrief editorialSourceBrief(const SourceItem& source);

// The content type the rubric judges by: the draft's, else the active post's, else "general_post".
QString checklistEvaluationContentType(const Draft& draft, const std::optional<Post>& activePost);
// The content type the report and the revision prompt state: the draft's own, else "general_post".
QString checklistReportedContentType(const Draft& draft);

// The rubric for one draft. Without a scoped source count (all posts, or sources not loaded)
// the source check is left out.
std::vector<PublishReadinessCheck> evaluateChecklist(const Draft& draft, const std::optional<Post>& activePost,
    const QStringList& bannedPhrases, std::optional<int> scopedSourceCount);

int passedCount(const std::vector<PublishReadinessCheck>& checks);

// The summary card's title and line.
QString readinessSummaryTitle(int passed, int total, bool loading);
QString readinessSummaryText(int passed, int total, bool loading);

// The draft panel's chips and "Post" line.
QString checklistFixChipText(int passed, int total);
QString checklistSourcesChipText(std::optional<int> scopedSourceCount);
QString checklistPostLine(bool allPosts, const Draft& draft, const std::optional<Post>& activePost);

// The plain-text report with its JSON twin, every line ending in a line feed.
QString checklistReportText(const Draft& draft, const std::vector<PublishReadinessCheck>& checks, Instant generatedAt);

// The editorial revision prompt of a draft and its sources; callers decide how absent fields read.
struct DraftRevisionTexts {
    QString audience;
    QString intent;
    QString contentType;
    QString styleVoice;
};
QString draftRevisionPrompt(const Draft& draft, const DraftRevisionTexts& texts, const QStringList& bannedPhrases,
    const std::vector<PublishReadinessCheck>& checks, const std::vector<SourceItem>& sources,
    std::optional<int> scopedSourceCount);

// The checklist's prompt: "n/a" for blank audience and intent, the draft's own type.
QString checklistRevisionPrompt(const Draft& draft, const QStringList& bannedPhrases, const QString& voiceName,
    const std::vector<PublishReadinessCheck>& checks, const std::vector<SourceItem>& sources,
    std::optional<int> scopedSourceCount);
QString revisionPromptCopiedMessage(const std::vector<PublishReadinessCheck>& checks);

} // namespace corvanta

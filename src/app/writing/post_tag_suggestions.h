#pragma once

#include "data/db/tables/posts_table.h"
#include "data/db/tables/source_items_table.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class QTextDocument;

namespace corvanta {

// How much of a draft, after its leading whitespace, its tags are scored from.
inline constexpr qsizetype kDraftTagScoringUnits = 2000;

// The part of `draft` its tags are scored from (the first `units` of its plain text after the
// leading whitespace), read from the document without the rest: a very large draft is never
// copied whole for it.
QString draftTextForTags(const QTextDocument& draft, qsizetype units = kDraftTagScoringUnits);

// At most eight short, distinct tags for a post, best first, scored from its sources' tags, its title and
// goal, the draft and the sources' titles and notes.
QStringList suggestPostTags(
    const Post& post, const QList<SourceItem>& sources, const std::optional<QString>& draftMarkdown = std::nullopt);

// The tags joined with ", ".
QString suggestedPostTagsClipboardText(const QStringList& tags);

// What refreshed tags were computed from: the post id, title, goal and the editor text.
QString buildTagSuggestionSignature(const Post& post, const QString& editorText);

// The message after a loud tag refresh.
QString tagRefreshMessage(bool failed, bool llmUsed);

// What the suggestion card shows: the override when it holds tags, else the local suggestions.
QStringList shownPostTags(const std::optional<QStringList>& overrideTags, const Post& post,
    const QList<SourceItem>& sources, const QString& draftMarkdown);

// The card's caption for what it shows.
QString postTagSuggestionCaption(bool overrideShown, bool overrideFromAi);

// One or two lower-case ASCII words of 3 to 32 characters, or nothing.
std::optional<QString> normalizeSuggestedTag(const QString& raw);

} // namespace corvanta

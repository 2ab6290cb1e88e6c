#pragma once

#include "core/json.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/source_items_table.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <vector>

namespace corvanta {

// The first eight sources as the title and tag endpoints take them: "id", "type", "title",
// "url", "note", "tags", absent values as null.
Json suggestionSourceMaterials(const std::vector<SourceItem>& sources);

// A 2xx answer of the title or tag endpoint read over the local list: the list under `listKey`
// replaces it when it holds at least one non-blank entry (entries read as text, trimmed, kept
// as sent); "llm_used" is read in any case. Throws FormatException when it is not a JSON object.
struct SuggestionAnswer {
    QStringList items;
    bool llmUsed = false;
};
SuggestionAnswer readSuggestionAnswer(
    const QByteArray& body, const QString& contentType, const char* listKey, QStringList localItems);

// What refreshed tags were computed from: the post id, title, goal and the editor text.
QString buildTagSuggestionSignature(const Post& post, const QString& editorText);

// The body of the tag request, keys in the endpoint's order.
Json buildTagSuggestRequestBody(const Post& post, const QString& editorText, const std::vector<SourceItem>& sources);

// The message after a loud tag refresh.
QString tagRefreshMessage(bool failed, bool llmUsed);

} // namespace corvanta

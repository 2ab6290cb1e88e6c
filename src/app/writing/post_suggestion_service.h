#pragma once

#include "core/json.h"
#include "core/task.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/source_items_table.h"
#include "writing/wizard_templates.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace corvanta {

class HttpClient;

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

// The body of the title request, keys in the order the backend documents.
Json buildTitleSuggestRequestBody(const Post& post, const QString& editorText, WizardDraftTemplateType templateType,
    const std::vector<SourceItem>& selectedSources);

// The body of the tag request, keys in the endpoint's order.
Json buildTagSuggestRequestBody(const Post& post, const QString& editorText, const std::vector<SourceItem>& sources);

// Title and tag ideas for a post from the backend, read over the local ones the caller has
// already computed. Throws on a transport failure, on a status outside 2xx ("Backend HTTP
// <status>") and on an answer that is not a JSON object; the caller keeps its local list then.
class PostSuggestionService {
public:
    PostSuggestionService(std::shared_ptr<HttpClient> client, QString apiBaseUrl);

    Task<SuggestionAnswer> suggestTitles(Post post, QString editorText, WizardDraftTemplateType templateType,
        std::vector<SourceItem> selectedSources, QStringList localTitles);
    Task<SuggestionAnswer> suggestTags(
        Post post, QString editorText, std::vector<SourceItem> sources, QStringList localTags);

private:
    Task<SuggestionAnswer> send(QString route, Json body, const char* listKey, QStringList localItems);

    std::shared_ptr<HttpClient> client_;
    QString apiBaseUrl_;
};

} // namespace corvanta

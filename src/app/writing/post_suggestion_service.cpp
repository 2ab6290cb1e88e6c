/*
 * Asks the backend for title and tag ideas and reads its answer over a list the caller already
 * has. Each public call builds its own JSON body and passes it, with the route and the name of the
 * expected list, to one shared coroutine. That coroutine posts the body, reads the answer, rejects
 * statuses outside 2xx and hands the bytes to the reader, which either replaces the local items or
 * keeps them.
 */
#include "writing/post_suggestion_service.h"

#include "core/exception.h"
#include "core/text.h"
#include "data/network/http_client.h"
#include "data/network/http_response.h"
#include "data/network/url_paths.h"

#include <QUrl>

namespace corvanta {

Json suggestionSourceMaterials(const std::vector<SourceItem>& sources)
{
    Json materials = Json::array();
    // Sources past the eighth are left out, while a source that is sent carries all of its tags.
    for (std::size_t i = 0; i < sources.size() && i < 8; ++i) {
        const SourceItem& s = sources[i];
        Json tags = Json::array();
        for (const QString& tag : s.tags)
            tags.push_back(tag.toStdString());
        Json item;
        item["id"] = s.id.toStdString();
        item["type"] = s.type.toStdString();
        item["title"] = textOrNull(s.title);
        item["url"] = textOrNull(s.url);
        item["note"] = textOrNull(s.userNote);
        item["tags"] = std::move(tags);
        materials.push_back(std::move(item));
    }
    return materials;
}

SuggestionAnswer readSuggestionAnswer(
    const QByteArray& body, const QString& contentType, const char* listKey, QStringList localItems)
{
    const auto decoded = tryParseJson(decodeHttpText(body, contentType));
    if (!decoded || !decoded->is_object())
        throw FormatException(QStringLiteral("The suggestion answer is not a JSON object"));
    // Starts from the local items, so a list that is missing, not an array or blank throughout
    // leaves them in place.
    SuggestionAnswer answer{std::move(localItems), false};
    if (const auto list = decoded->find(listKey); list != decoded->end() && list->is_array()) {
        QStringList sent;
        for (const Json& entry : *list) {
            // An entry that is not a string is taken as its JSON text, so the number 5 reads as
            // "5".
            const QString text = trimText(entry.is_string() ? QString::fromStdString(entry.get<std::string>())
                                                            : QString::fromStdString(entry.dump()));
            if (!text.isEmpty())
                sent << text;
        }
        if (!sent.isEmpty())
            answer.items = sent;
    }
    // Read apart from the list, so it can be true although the local items stayed. A value that is
    // not a boolean leaves it false.
    if (const auto llm = decoded->find("llm_used"); llm != decoded->end() && llm->is_boolean())
        answer.llmUsed = llm->get<bool>();
    return answer;
}

Json buildTitleSuggestRequestBody(const Post& post, const QString& editorText, WizardDraftTemplateType templateType,
    const std::vector<SourceItem>& selectedSources)
{
    Json body;
    body["post_title"] = post.title.toStdString();
    body["post_goal"] = textOrNull(post.goal);
    body["canonical_markdown"] = editorText.toStdString();
    // The tag request has no such key; the template shapes titles only.
    body["draft_template"] = wizardDraftTemplateKey(templateType).toStdString();
    body["limit"] = 6;
    body["source_materials"] = suggestionSourceMaterials(selectedSources);
    return body;
}

Json buildTagSuggestRequestBody(const Post& post, const QString& editorText, const std::vector<SourceItem>& sources)
{
    Json body;
    body["post_title"] = post.title.toStdString();
    body["post_goal"] = textOrNull(post.goal);
    body["canonical_markdown"] = editorText.toStdString();
    body["limit"] = 8;
    body["source_materials"] = suggestionSourceMaterials(sources);
    return body;
}

PostSuggestionService::PostSuggestionService(std::shared_ptr<HttpClient> client, QString apiBaseUrl)
    : client_(std::move(client)), apiBaseUrl_(std::move(apiBaseUrl))
{}

Task<SuggestionAnswer> PostSuggestionService::suggestTitles(Post post, QString editorText,
    WizardDraftTemplateType templateType, std::vector<SourceItem> selectedSources, QStringList localTitles)
{
    auto sent = send(QStringLiteral("/titles/suggest"),
        buildTitleSuggestRequestBody(post, editorText, templateType, selectedSources), "titles",
        std::move(localTitles));
    co_return co_await sent;
}

Task<SuggestionAnswer> PostSuggestionService::suggestTags(
    Post post, QString editorText, std::vector<SourceItem> sources, QStringList localTags)
{
    auto sent = send(QStringLiteral("/tags/suggest"), buildTagSuggestRequestBody(post, editorText, sources), "tags",
        std::move(localTags));
    co_return co_await sent;
}

// `listKey` is held as a bare pointer across the awaits, so it must outlive the request. Both
// callers pass a string literal, which does.
Task<SuggestionAnswer> PostSuggestionService::send(
    QString route, Json body, const char* listKey, QStringList localItems)
{
    // Held here: the request must not outlive its client when the service is rebuilt meanwhile.
    const std::shared_ptr<HttpClient> client = client_;
    HttpHeaders headers;
    headers.set(QStringLiteral("content-type"), QStringLiteral("application/json"));
    // The routes begin with a slash, so slashes at the end of the base are removed to avoid a
    // double one.
    const QUrl url(stripTrailingSlashes(apiBaseUrl_) + route);
    auto posted = client->post(url, headers, QByteArray::fromStdString(body.dump()));
    HttpResponse response = co_await posted;
    auto read = response.body();
    const QByteArray bytes = co_await read;
    const int status = response.statusCode();
    // By now the body has been read even for a failed status, but only the code goes into the
    // exception: 404 gives "Backend HTTP 404".
    if (status < 200 || status > 299)
        throw AppException(QStringLiteral("Backend HTTP %1").arg(status));
    co_return readSuggestionAnswer(bytes, response.contentType(), listKey, std::move(localItems));
}

} // namespace corvanta

/*
 * Builds the JSON sent for suggestions and reads the answer back over a list computed locally.
 * Reading starts from the local items and swaps them out only for usable entries, so an answer
 * without any still yields the local list. The signature is a plain string built from the post and
 * editor text, to be compared for equality.
 */
#include "compose/suggestion_requests.h"

#include "core/exception.h"
#include "core/text.h"
#include "data/network/http_response.h"

namespace corvanta {

namespace {


} // namespace

Json suggestionSourceMaterials(const std::vector<SourceItem>& sources)
{
    Json materials = Json::array();
    // Order decides which sources are sent: the ninth and later ones are dropped silently.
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
    SuggestionAnswer answer{std::move(localItems), false};
    if (const auto list = decoded->find(listKey); list != decoded->end() && list->is_array()) {
        QStringList sent;
        for (const Json& entry : *list) {
            // An entry that is not a string is kept as its JSON text, so the number 42 becomes
            // "42".
            const QString text = trimText(entry.is_string() ? QString::fromStdString(entry.get<std::string>())
                                                            : QString::fromStdString(entry.dump()));
            if (!text.isEmpty())
                sent << text;
        }
        // A missing, empty or all-blank list leaves the local items in place.
        if (!sent.isEmpty())
            answer.items = sent;
    }
    // Only a real JSON boolean counts; the string "true" leaves the flag false.
    if (const auto llm = decoded->find("llm_used"); llm != decoded->end() && llm->is_boolean())
        answer.llmUsed = llm->get<bool>();
    return answer;
}

QString buildTagSuggestionSignature(const Post& post, const QString& editorText)
{
    // An absent goal and an empty one give the same signature.
    return QStringList{post.id, post.title, post.goal.value_or(QString()), editorText}.join(u'\n');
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

QString tagRefreshMessage(bool failed, bool llmUsed)
{
    // A failure decides the message whatever llmUsed says.
    if (failed)
        return QStringLiteral("Tags refreshed with backup rules");
    return llmUsed ? QStringLiteral("Tags refreshed with AI") : QStringLiteral("Tags refreshed");
}

} // namespace corvanta

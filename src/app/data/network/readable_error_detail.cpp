/*
 * Picks a short message out of a failed answer's body, trying it as a JSON object first and as
 * plain text otherwise.
 */
#include "data/network/readable_error_detail.h"

#include "core/json.h"
#include "core/text.h"

namespace corvanta {

namespace {
constexpr qsizetype kMaxPlainDetail = 120;

std::optional<QString> nonBlankText(const Json& value)
{
    if (!value.is_string())
        return std::nullopt;
    const QString trimmed = trimText(fromStd(value.get<std::string>()));
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::optional<Json> _decodeJsonMap(const QString& body)
{
    auto parsed = tryParseJson(body);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}
} // namespace

std::optional<QString> readableErrorDetailFromBody(const QString& body)
{
    const auto map = _decodeJsonMap(body);
    // Valid JSON that is not an object, such as an array, also lands here and is shown as raw
    // text.
    if (!map) {
        const QString trimmed = trimText(body);
        if (trimmed.isEmpty())
            return std::nullopt;
        if (trimmed.size() <= kMaxPlainDetail)
            return trimmed;
        // The limit excludes the dots: 120 units pass unchanged, 121 are cut and marked.
        return cutToUnits(trimmed, kMaxPlainDetail) + QStringLiteral("...");
    }
    if (auto it = map->find("detail"); it != map->end()) {
        // A blank or non-text "detail" does not end the search; the next keys still get their
        // turn.
        if (auto detail = nonBlankText(*it))
            return detail;
    }
    for (const char* key : {"message", "error"}) {
        auto it = map->find(key);
        if (it == map->end() || it->is_null())
            continue;
        return nonBlankText(*it);
    }
    return std::nullopt;
}

} // namespace corvanta

/*
 * Turns a writing request's HTTP response into a status and a text, and reads JSON out of that
 * text. readBackendAnswer does not judge the status, so callers look at succeeded() themselves and
 * then go on to object() or errorDetail(). The field readers take single members from the decoded
 * object.
 */
#include "writing/backend_answer.h"

#include "core/exception.h"
#include "data/network/readable_error_detail.h"

namespace corvanta {

std::optional<QString> BackendAnswer::errorDetail() const
{
    return readableErrorDetailFromBody(text);
}

// Parses the text anew on each call, so keep the result when reading several fields. A valid array
// such as [1] also throws.
Json BackendAnswer::object() const
{
    const std::optional<Json> decoded = tryParseJson(text);
    if (!decoded)
        throw FormatException(QStringLiteral("The answer is not JSON."));
    if (!decoded->is_object())
        throw FormatException(QStringLiteral("The answer is not a JSON object."));
    return *decoded;
}

QString serviceFailureText(const QString& action, int status, const std::optional<QString>& detail)
{
    QString text = action + QStringLiteral(" failed: ") + QString::number(status);
    // An empty detail counts as none, which avoids a trailing "()".
    if (detail && !detail->isEmpty())
        text += QStringLiteral(" (") + *detail + u')';
    return text;
}

Task<BackendAnswer> readBackendAnswer(HttpResponse response)
{
    BackendAnswer answer;
    answer.status = response.statusCode();
    auto read = response.text();
    answer.text = co_await read;
    co_return answer;
}

namespace {

// The result points into `object` and must not outlive it. A value that is not an object is
// treated like one without the member.
const Json* presentMember(const Json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return nullptr;
    return &*it;
}

FormatException wrongType(const char* key, const char* expected)
{
    return FormatException(
        QStringLiteral("The answer's \"%1\" is not %2.").arg(QLatin1String(key), QLatin1String(expected)));
}

} // namespace

std::optional<QString> optionalTextField(const Json& object, const char* key)
{
    const Json* value = presentMember(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        throw wrongType(key, "a text");
    return fromStd(value->get<std::string>());
}

// Nothing is converted: 1 or "true" throws instead of counting as true.
std::optional<bool> optionalBoolField(const Json& object, const char* key)
{
    const Json* value = presentMember(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        throw wrongType(key, "a Boolean");
    return value->get<bool>();
}

} // namespace corvanta

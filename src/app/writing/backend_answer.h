#pragma once

#include "core/json.h"
#include "core/task.h"
#include "data/network/http_response.h"

#include <QString>
#include <optional>

namespace corvanta {

// A writing request's answer: its status and its text.
struct BackendAnswer {
    int status = 0;
    QString text;

    bool succeeded() const { return status >= 200 && status < 300; }
    // The readable detail of a failed answer.
    std::optional<QString> errorDetail() const;
    // The text as a JSON object; FormatException when it is not JSON or not an object.
    Json object() const;
};

// "<action> failed: <status> (<detail>)", without the brackets when there is no detail.
QString serviceFailureText(const QString& action, int status, const std::optional<QString>& detail);

Task<BackendAnswer> readBackendAnswer(HttpResponse response);

// A member that must be a text when present (null counts as absent); FormatException otherwise.
std::optional<QString> optionalTextField(const Json& object, const char* key);
// A member that must be a Boolean when present; FormatException otherwise.
std::optional<bool> optionalBoolField(const Json& object, const char* key);

} // namespace corvanta

#pragma once

#include <QString>
#include <optional>

namespace corvanta {

// The short text of a failed answer's body. A JSON object gives its trimmed "detail", else
// the first present, non-null of "message" and "error" (each only when a non-blank text),
// else nothing; any other body gives the trimmed body cut to 120 UTF-16 units plus "...".
std::optional<QString> readableErrorDetailFromBody(const QString& body);

} // namespace corvanta

#pragma once

#include "core/instant.h"
#include "core/json.h"

#include <QString>
#include <optional>
#include <stdexcept>

namespace corvanta {

// One journal thought: a short first-person note and when it was first saved (UTC).
struct JournalThoughtEntry {
    QString text;
    Instant createdAt;

    // {"text", "created_at"} with the time as ISO-8601 UTC ("2025-03-14T09:26:53.589793Z").
    Json toJson() const;

    // The entry of a stored object, or nothing when its text is missing or blank. A missing,
    // blank or unreadable time becomes `now`. Throws JournalEntryFormatException when "text"
    // or "created_at" holds something other than a text.
    static std::optional<JournalThoughtEntry> tryParse(const Json& object, Instant now);

    // Same text (case and spaces included) and the same instant.
    bool operator==(const JournalThoughtEntry&) const = default;
};

class JournalEntryFormatException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace corvanta

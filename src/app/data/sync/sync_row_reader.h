#pragma once

#include "core/exception.h"
#include "core/instant.h"
#include "core/json.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace corvanta {

// A synced row held a value of the wrong kind where a text belongs. It ends the whole page
// (or the resolution) that reads it.
class SyncRowTypeError : public AppException {
public:
    using AppException::AppException;
};

// Reads the members of one synced row object (a pulled row, or a stored local payload) by
// the value rules both directions share. A missing key reads as null.
class SyncRowReader {
public:
    SyncRowReader(const Json& row, QString table) : row_(row), table_(std::move(table)) {}

    const Json& row() const { return row_; }
    bool has(const char* key) const { return row_.is_object() && row_.contains(key); }

    // A text as it stands; null stays null; any other kind throws SyncRowTypeError.
    std::optional<QString> plainText(const char* key) const;
    // The same, trimmed; an empty result is null.
    std::optional<QString> trimmedText(const char* key) const;
    // A JSON number (integral or not); anything else, a number in a text included, is null.
    std::optional<double> number(const char* key) const;
    // A Boolean; a number (0 is false); "true"/"1"/"false"/"0" in any case, trimmed.
    std::optional<bool> flag(const char* key) const;
    // The text elements of an array, in order; anything that is not an array is empty.
    QStringList textList(const char* key) const;
    // The text list trimmed, empty items and repeats dropped, first occurrence kept.
    QStringList cleanTextList(const char* key) const;
    // An object; anything else is an empty object.
    Json object(const char* key) const;
    // A text in the lenient ISO-8601 form (local time without a zone); anything else is none.
    std::optional<Instant> time(const char* key) const;
    // "private" or "standard": the value's text (null is empty) by normalizeSourceCategory.
    QString category(const char* key) const;

private:
    const Json* member(const char* key) const;

    const Json& row_;
    QString table_;
};

} // namespace corvanta

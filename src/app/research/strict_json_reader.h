#pragma once

#include "core/exception.h"
#include "core/instant.h"
#include "core/json.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace corvanta {

// A value of the wrong JSON kind under a key a record reads; the whole read fails with it.
class JsonTypeError : public FormatException {
public:
    using FormatException::FormatException;
    QString toString() const override { return QStringLiteral("TypeError: ") + message(); }
};

// Reads the members of one JSON object by the job records' rules: tolerant of missing values
// (defaults), strict about kinds (JsonTypeError). Absent and null are the same.
class StrictJsonReader {
public:
    // Anything that is not an object reads as an empty one.
    explicit StrictJsonReader(const Json& object);

    // Trimmed text; empty when absent.
    QString text(const char* key) const;
    // Trimmed text; `fallback` when absent.
    QString textOr(const char* key, const QString& fallback) const;
    // Trimmed, lower-cased text; the (trimmed, lower-cased) default when absent. Blank stays empty.
    QString key(const char* key, const QString& fallback = {}) const;
    // Trimmed text, or nothing when absent.
    std::optional<QString> optionalText(const char* key) const;
    // A number truncated toward zero (and held within int); `fallback` when absent.
    int integer(const char* key, int fallback) const;
    double real(const char* key, double fallback) const;
    // Never fails: non-blank ISO-8601 text (zone-less is local time), else nothing.
    std::optional<Instant> time(const char* key) const;
    // Non-text elements skipped, each trimmed (lower-cased when asked), empty ones dropped.
    QStringList textList(const char* key, bool lower = false) const;
    // The object under `key`; an empty object when absent.
    Json nested(const char* key) const;
    // The object under `key`, or nothing when absent.
    std::optional<Json> optionalObject(const char* key) const;
    // Only the object elements of the array under `key`.
    std::vector<Json> objects(const char* key) const;

    template <typename Record, typename Read>
    std::vector<Record> records(const char* key, Read read) const
    {
        std::vector<Record> out;
        for (const Json& item : objects(key))
            out.push_back(read(item));
        return out;
    }

private:
    // The value under `key`, or null when absent or null.
    const Json* present(const char* key) const;
    [[noreturn]] static void fail(const char* key, const char* expected, const Json& value);

    Json object_;
};

} // namespace corvanta

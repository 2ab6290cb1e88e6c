#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>

namespace corvanta {

// Everything a polish request carries, named as the callers have it.
struct PolishRequestInput {
    QString canonicalMarkdown;
    // Source material maps: "id", "type", "title", "url", "note", "tags".
    Json sourceMaterials = Json::array();
    std::optional<QString> styleProfileId;
    double tone = 0;
    double punchiness = 0;
    double confidence = 0;
    QString emojiLevel;
    QStringList bannedPhrases;
    // The profile's personal traits.
    QStringList styleTraits;
    QStringList voiceModes;
    double modeStrength = 0;
    QStringList preferredDiscourseMarkers;
    QStringList avoidedDiscourseMarkers;
    QStringList differentiationPoints;
    Json surfaceHabits = Json::object();
    std::optional<QString> personalPrompt;
    std::optional<QString> polishInstruction;
    double strictness = 0.7;
    // Leaves out the newer style fields (the retry after a 422).
    bool compatibility = false;
    std::optional<QString> contentType;
    // Drops the sources and clips harder (the retry after a 413).
    bool minimal = false;
};

// A polish request body and what had to be cut to build it, for the callers' logs.
struct PreparedPolishRequest {
    Json body;
    std::int64_t payloadBytes = 0;
    bool sourcesTrimmed = false;
    bool canonicalTrimmed = false;
    bool compatibility = false;
    bool minimal = false;
};

// Encoded bodies stay under this many UTF-8 bytes when shortening can get them there.
inline constexpr std::int64_t kPolishPayloadByteLimit = 850000;

PreparedPolishRequest buildPolishRequestPayload(const PolishRequestInput& input);

// The steps of the builder, each usable alone.
struct _PreparedSourceMaterials {
    Json sources = Json::array();
    bool trimmed = false;
};
_PreparedSourceMaterials _prepareSourceMaterials(const Json& sources, bool minimal);
// Trimmed; null when blank; over `max` units: the first `max` and "...".
Json _clipNullable(const std::optional<QString>& text, int max);
QString _clipRequiredText(const QString& text, int max);
// A text stays itself, null or a missing value gives nothing, anything else its JSON text.
std::optional<QString> _stringValue(const Json* value);
QStringList _normalizeStringList(const QStringList& list);
Json _normalizeFiniteDouble(double value);
// Null when nothing usable is left.
Json _normalizeJsonMap(const Json& map);
Json _sanitizeJsonValue(const Json& value);
std::int64_t _payloadBytes(const Json& body);
// The trimmed text cut to at most `maxBytes` UTF-8 bytes on a character boundary, marked as
// truncated (the marker is not counted).
QString _clipToApproxBytes(const QString& text, std::int64_t maxBytes);

} // namespace corvanta

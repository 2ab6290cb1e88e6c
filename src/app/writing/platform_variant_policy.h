#pragma once

#include "core/json.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace corvanta {

// How long a platform's variant may be and how the backend should write it. Every check, trim
// and length message of a variant reads these values.
struct PlatformVariantPolicy {
    QString platform;
    // Absent: no limit.
    std::optional<int> charLimit;
    double humanizeBoost = 0.0;
    QStringList styleNotes;

    // "platform", "char_limit" (only with a limit), "humanize_boost", "style_notes".
    Json toJson() const;
};

// Trimmed and lower-cased; every function below reads its platform this way.
QString normalizeVariantPlatform(const QString& platform);
// The table's entry, else no limit, boost 0.0 and no notes.
PlatformVariantPolicy platformVariantPolicy(const QString& platform);
std::optional<int> platformVariantCharLimit(const QString& platform);
// The trimmed text made to fit the platform's limit, ending in "…" when it had to be cut.
QString enforcePlatformVariantLimit(const QString& platform, const QString& text);
// "<label> variant is <length>/<limit> chars. Shorten before publish."
QString platformVariantLimitMessage(int length, int limit, const QString& platform);

// For X: a text the backend clipped with an ellipsis, or one over the limit, is cut back to its
// last whole sentence when that sentence is long enough.
QString _repairXClippedText(const QString& text, int limit);
// The text up to its last sentence end within `limit`, trimmed; nothing when that is shorter
// than 80 units for X, else than half the limit (at most 80).
std::optional<QString> _trimToCompleteSentence(const QString& text, int limit, bool forX = true);

} // namespace corvanta

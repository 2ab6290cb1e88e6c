#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace corvanta {

// A short first-person draft in the shape the content type calls for (AI tool guide, coding guide, general).
QString buildAutoFlowFallbackDraft(const QString& contentType, const QString& libraryDirection, const QString& project,
    const QString& sourceDirection, const QString& topics);

// "<label>: <text>", the text cut to its first 20 words and "..."; nothing for a blank text.
std::optional<QString> normalizedContextLine(const QString& label, const QString& text);

// A title cover drawn as SVG, returned as a base64 data URI.
QString buildAutoFlowFallbackCoverDataUri(const QString& size, const QString& subtitle, const QString& title);

// At most two greedily filled lines; leftover words end the second line in "...".
QStringList wrapCoverText(const QString& text, qsizetype maxChars);

QString escapeXml(const QString& text);

} // namespace corvanta

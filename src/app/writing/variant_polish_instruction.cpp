/*
 * Joins a general instruction and a platform's note into one text, and derives the platform label
 * and the one-line preview, keeping no state between calls.
 */
#include "writing/variant_polish_instruction.h"

#include "core/text.h"

#include <QRegularExpression>

namespace corvanta {

std::optional<QString> composeVariantPolishInstruction(
    const QString& base, const QString& platform, const std::optional<QString>& note)
{
    const QString trimmedBase = trimText(base);
    const QString trimmedNote = note ? trimText(*note) : QString();
    if (trimmedNote.isEmpty()) {
        if (trimmedBase.isEmpty())
            return std::nullopt;
        return trimmedBase;
    }
    // The note has text here, so the heading never stands alone: platform "x" with note "short"
    // gives "Platform-specific direction for the X variant:" and "short" on the next line.
    const QString block = QStringLiteral("Platform-specific direction for the ") +
        variantPolishPlatformLabel(platform) + QStringLiteral(" variant:\n") + trimmedNote;
    if (trimmedBase.isEmpty())
        return block;
    return trimmedBase + QStringLiteral("\n\n") + block;
}

QString variantPolishPlatformLabel(const QString& platform)
{
    const QString trimmed = trimText(platform);
    const QString key = trimmed.toLower();
    if (key == QLatin1String("x"))
        return QStringLiteral("X");
    if (key == QLatin1String("xiaohongshu"))
        return QStringLiteral("Xiaohongshu");
    return trimmed.isEmpty() ? QStringLiteral("variant") : trimmed;
}

QString variantPolishInstructionPreview(const QString& instruction)
{
    static const QRegularExpression runs(QStringLiteral("[") + kWhitespaceClass + QStringLiteral("]+"));
    QString collapsed = trimText(instruction);
    collapsed.replace(runs, QStringLiteral(" "));
    // The length is checked after whitespace runs shrink to one space, so 96 units pass unchanged
    // while 97 are cut and get the dots.
    if (collapsed.size() > 96)
        return cutToUnits(collapsed, 96) + QStringLiteral("...");
    return collapsed;
}

} // namespace corvanta

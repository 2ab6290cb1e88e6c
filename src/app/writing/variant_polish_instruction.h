#pragma once

#include <QString>
#include <optional>

namespace corvanta {

// The instruction of a per-variant polish: the screen's instruction, then the platform's note
// under its own heading. Nothing when both are blank.
std::optional<QString> composeVariantPolishInstruction(
    const QString& base, const QString& platform, const std::optional<QString>& note);
// "X", "Xiaohongshu", else the trimmed platform as written ("variant" when blank).
QString variantPolishPlatformLabel(const QString& platform);
// One line of at most 96 units plus "...".
QString variantPolishInstructionPreview(const QString& instruction);

} // namespace corvanta

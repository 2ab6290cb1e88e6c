#pragma once

#include <QString>
#include <optional>

namespace corvanta {

// The one-line default instruction older drafts and posts stored.
const QString& composeDefaultPolishInstructionBase();
// The base line followed by the personal authenticity notes.
const QString& composeFullDefaultPolishInstruction();

// The text of the polish instruction field: the post's instruction wins over the draft's; a
// stored base line is upgraded to the full default; nothing stored gives the full default.
QString resolveComposePolishInstruction(
    const std::optional<QString>& draftInstruction, const std::optional<QString>& postInstruction);

} // namespace corvanta

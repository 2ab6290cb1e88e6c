/*
 * Supplies the default polish instruction and picks the text to use when a post and a draft may
 * each have stored one. The full default is built from the base line, so the two always share
 * their opening words. The lookup compares stored text with the base line to decide whether to
 * swap in the full default.
 */
#include "compose/compose_polish_instruction.h"

#include "core/text.h"

#include <QStringList>

namespace corvanta {

const QString& composeDefaultPolishInstructionBase()
{
    static const QString base = QStringLiteral(
        "Use the draft as a guide, not an output template. Rewrite it into a complete publish-ready post with a sharp "
        "hook, one concrete source-backed detail, one tradeoff or tension, and a clear takeaway or CTA. Remove "
        "scaffold labels, placeholder bullets, and meta sections. Keep claims grounded in selected sources.");
    return base;
}

const QString& composeFullDefaultPolishInstruction()
{
    static const QString full =
        QStringList{composeDefaultPolishInstructionBase(), QString(), QStringLiteral("Personal authenticity notes:"),
            QStringLiteral(
                "- Add any lived experience, specific message, example, incident, customer/user moment, opinion, "
                "or constraint that should shape the post."),
            QStringLiteral(
                "- Use these notes to make the post sound firsthand and authentic; do not invent personal stories "
                "or imply experience not provided here.")}
            .join(QLatin1Char('\n'));
    return full;
}

QString resolveComposePolishInstruction(
    const std::optional<QString>& draftInstruction, const std::optional<QString>& postInstruction)
{
    // The order of this list is the precedence. A blank post instruction counts as not stored, so
    // the draft's is tried next.
    for (const auto* stored : {&postInstruction, &draftInstruction}) {
        const QString trimmed = *stored ? trimText(**stored) : QString();
        if (trimmed.isEmpty())
            continue;
        // Only an exact match after trimming is replaced; a base line with even one edited word
        // comes back as the user's own text.
        return trimmed == composeDefaultPolishInstructionBase() ? composeFullDefaultPolishInstruction() : trimmed;
    }
    return composeFullDefaultPolishInstruction();
}

} // namespace corvanta

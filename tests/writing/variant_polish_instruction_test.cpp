/*
 * Checks the plain text functions behind polishing a variant: joining the user's instruction with
 * a platform note, naming the platform, and shortening an instruction to a one-line preview. They
 * take strings and return strings, so no fixture is needed.
 */
#include "writing/variant_polish_instruction.h"

#include <gtest/gtest.h>

using namespace corvanta;

TEST(VariantPolishInstructionTest, ComposesBaseAndPlatformNote)
{
    const QString note = QStringLiteral("Lead with the claim.");
    // A blank base is dropped together with its separating blank line.
    EXPECT_EQ(composeVariantPolishInstruction(QStringLiteral("  "), QStringLiteral("x"), note),
        QStringLiteral("Platform-specific direction for the X variant:\nLead with the claim."));
    EXPECT_EQ(composeVariantPolishInstruction(
                  QStringLiteral(" Tighten. "), QStringLiteral("LinkedIn"), QStringLiteral(" n ")),
        QStringLiteral("Tighten.\n\nPlatform-specific direction for the LinkedIn variant:\nn"));
    // A blank note counts as no note, so the heading for the platform disappears too.
    EXPECT_EQ(composeVariantPolishInstruction(QStringLiteral(" Tighten. "), QStringLiteral("x"), QStringLiteral("   ")),
        QStringLiteral("Tighten."));
    EXPECT_EQ(composeVariantPolishInstruction(QStringLiteral("Tighten."), QStringLiteral("x"), std::nullopt),
        QStringLiteral("Tighten."));
    // With nothing left on either side the result is no value, not an empty string.
    EXPECT_EQ(
        composeVariantPolishInstruction(QStringLiteral(" "), QStringLiteral("x"), QStringLiteral(" ")), std::nullopt);
}

TEST(VariantPolishInstructionTest, LabelsKeepTheWrittenCase)
{
    struct Case {
        const char* platform;
        const char* label;
    };
    // Outer blanks go, a blank platform reads "variant", and XiaoHongShu is brought to one fixed
    // spelling.
    const Case cases[] = {{" X ", "X"}, {"XiaoHongShu", "Xiaohongshu"}, {" LinkedIn ", "LinkedIn"}, {"  ", "variant"}};
    for (const Case& c : cases)
        EXPECT_EQ(variantPolishPlatformLabel(QString::fromUtf8(c.platform)), QString::fromUtf8(c.label)) << c.platform;
}

TEST(VariantPolishInstructionTest, PreviewIsOneLineOfAtMost96Units)
{
    const QString line = QString(39, u'w');
    // Each run of white space becomes one space, giving 39 + 1 + 39 + 1 + 39 = 119 units. The cut
    // at 96 keeps 16 letters of the third part, and the dots come on top.
    const QString instruction = line + QStringLiteral("\n") + line + QStringLiteral("\n\t ") + line;
    ASSERT_GE(instruction.size(), 120);
    const QString preview = variantPolishInstructionPreview(instruction);
    EXPECT_EQ(preview, (line + u' ' + line + u' ' + line).left(96) + QStringLiteral("..."));
    EXPECT_EQ(variantPolishInstructionPreview(QStringLiteral("  a \n b  ")), QStringLiteral("a b"));

    // Unit 96 is a high surrogate: the preview stops before it.
    const QString emoji = QStringLiteral("\U0001F600");
    // 95 letters and three pairs make 101 units, so a cut is needed; at 96 it would leave half a
    // pair, hence 95.
    EXPECT_EQ(variantPolishInstructionPreview(QString(95, u'a') + emoji.repeated(3)),
        QString(95, u'a') + QStringLiteral("..."));
}

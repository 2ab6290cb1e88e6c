/*
 * Checks how the editorial revision prompt is put together and where its parts are cut. One test
 * compares the complete text when the optional parts are unset, one looks up single lines for
 * sources and failed checks, and one tries the clipping helpers on both sides of their limits. The
 * tests that build a prompt start from baseInput and change only what they need. Lengths are
 * counted in QString's UTF-16 units, so an emoji takes two.
 */
#include "writing/editorial_revision_prompt.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// The draft is padded with spaces so that the full-text comparison also shows it being trimmed.
EditorialRevisionInput baseInput()
{
    EditorialRevisionInput in;
    in.audience = QStringLiteral("founders");
    in.intent = QStringLiteral("n/a");
    in.contentType = QStringLiteral("how_to");
    in.styleVoice = QStringLiteral("default");
    in.draftMarkdown = QStringLiteral("  The draft.  ");
    return in;
}

// Blank lines stay in the list as empty strings, so positions after a heading match the lines of
// the prompt.
QStringList linesOf(const QString& prompt)
{
    return prompt.split(u'\n');
}

} // namespace

TEST(EditorialRevisionPromptTest, EmptyInputsGiveTheFallbackLines)
{
    const QString prompt = buildEditorialRevisionPrompt(baseInput());
    // The whole text is compared, so order, blank lines and the final newline all count. An unset
    // source count prints as unknown and an empty phrase list as (none), so no context line is
    // left without a value.
    const QString expected = QStringLiteral(
        "Revise this draft using a newsroom editorial workflow.\n"
        "\n"
        "Roles:\n"
        "- Assigning editor: sharpen angle, audience fit, and why-now.\n"
        "- Reporter: preserve facts, keep source-grounded specifics, do not invent evidence.\n"
        "- Fact checker: flag unsupported claims as [needs source] instead of making them sound certain.\n"
        "- Copy editor: tighten sentences, remove filler, keep voice natural.\n"
        "\n"
        "Constraints:\n"
        "- Keep original meaning and factual claims.\n"
        "- Do not add fake numbers, quotes, links, studies, or sources.\n"
        "- Keep claims accurate; soften broad claims unless supported.\n"
        "- Keep the final output publish-ready markdown.\n"
        "\n"
        "Context:\n"
        "style_voice=default\n"
        "intent=n/a\n"
        "audience=founders\n"
        "content_type=how_to\n"
        "scoped_source_count=unknown\n"
        "banned_phrases=(none)\n"
        "\n"
        "Source manifest:\n"
        "- None provided in prompt. Do not fabricate sources.\n"
        "\n"
        "Failed checklist items (0):\n"
        "- None. Tighten only; do not over-rewrite.\n"
        "\n"
        "Return format:\n"
        "1. revised_markdown\n"
        "2. editorial_notes\n"
        "   - angle_fix\n"
        "   - evidence_fix\n"
        "   - fact_check_flags\n"
        "   - copyedit_summary\n"
        "\n"
        "draft_markdown:\n"
        "The draft.\n");
    EXPECT_EQ(prompt, expected);
}

TEST(EditorialRevisionPromptTest, ListsFailedChecksSourcesAndContext)
{
    EditorialRevisionInput in = baseInput();
    in.bannedPhrases = {QStringLiteral("delve"), QStringLiteral("unlock")};
    in.scopedSourceCount = 3;
    // The passed check must not appear: of three checks two are listed, and the heading counts
    // those two.
    in.checks = {{QStringLiteral("Hook"), true, QStringLiteral("Fine.")},
        {QStringLiteral("Short sentences"), false, QStringLiteral("Split the long ones.")},
        {QStringLiteral("Evidence"), false, QStringLiteral("Add a number.")}};
    // Absent fields drop out together with their separator, a blank type becomes "source", and the
    // line break with its indent inside the last brief shrinks to one space, which keeps each
    // source on a single line.
    in.sourceBriefs = {{QStringLiteral("link"), std::nullopt, std::nullopt, std::nullopt},
        {QStringLiteral("  "), QStringLiteral("A title"), std::nullopt, std::nullopt},
        {QStringLiteral("note"), std::nullopt, QStringLiteral("https://e.example"),
            QStringLiteral("Line one\n  line two")}};
    const QStringList lines = linesOf(buildEditorialRevisionPrompt(in));
    EXPECT_TRUE(lines.contains(QStringLiteral("scoped_source_count=3")));
    EXPECT_TRUE(lines.contains(QStringLiteral("banned_phrases=delve, unlock")));
    const qsizetype manifest = lines.indexOf(QStringLiteral("Source manifest:"));
    EXPECT_EQ(lines.mid(manifest + 1, 3),
        (QStringList{QStringLiteral("- link"), QStringLiteral("- source | A title"),
            QStringLiteral("- note | https://e.example | Line one line two")}));
    const qsizetype failed = lines.indexOf(QStringLiteral("Failed checklist items (2):"));
    // A missing heading gives -1, and the lines taken below would then come from the start of the
    // prompt.
    ASSERT_GT(failed, 0);
    // The third expected entry is the blank line that closes the list, which shows that nothing
    // follows the two failures.
    EXPECT_EQ(lines.mid(failed + 1, 3),
        (QStringList{QStringLiteral("- Short sentences: Split the long ones."),
            QStringLiteral("- Evidence: Add a number."), QString()}));
}

TEST(EditorialRevisionPromptTest, ClipsManifestAndDraft)
{
    std::vector<EditorialSourceBrief> ten(10, EditorialSourceBrief{QStringLiteral("link"), {}, {}, {}});
    // Ten briefs give eight lines: the last two are dropped, and no extra line mentions them.
    EXPECT_EQ(_sourceManifestLines(ten).size(), 8);

    // The 90th unit is followed by a space: cut to 90, right-trimmed.
    const QString title = QString(89, u't') + QStringLiteral("u ") + QString(9, u'v');
    ASSERT_EQ(title.size(), 100);
    EXPECT_EQ(_clipInline(title, 90), QString(89, u't') + QStringLiteral("u..."));
    // Collapsed first, so the cut lands on the single remaining space, which is trimmed.
    EXPECT_EQ(_clipInline(QString(89, u't') + QStringLiteral(" \n ") + QString(10, u'v'), 90),
        QString(89, u't') + QStringLiteral("..."));
    // Text that is only whitespace collapses to nothing and is reported like an absent value, not
    // as an empty string.
    EXPECT_EQ(_clipInline(QStringLiteral(" \n "), 90), std::nullopt);
    EXPECT_EQ(_clipInline(std::nullopt, 90), std::nullopt);
    // One emoji is a surrogate pair. After 89 letters a cut at 90 would fall between its halves,
    // so the cut moves back to 89.
    const QString emoji = QStringLiteral("\U0001F600");
    EXPECT_EQ(_clipInline(QString(89, u'a') + emoji.repeated(2), 90), QString(89, u'a') + QStringLiteral("..."));

    // 5000 units are cut to 4000 plus the marker; the newline after the marker belongs to the
    // prompt, as _clipDraft returns none.
    EditorialRevisionInput in = baseInput();
    in.draftMarkdown = QString(5000, u'd');
    EXPECT_TRUE(buildEditorialRevisionPrompt(in).endsWith(
        QStringLiteral("draft_markdown:\n") + QString(4000, u'd') + QStringLiteral("\n...[truncated]\n")));
    // 3998 letters and the pair make exactly 4000 and stay whole. With 3999 the total is 4001 and
    // the limit falls inside the pair, so the entire emoji goes.
    EXPECT_EQ(_clipDraft(QString(3998, u'd') + emoji), QString(3998, u'd') + emoji);
    EXPECT_EQ(_clipDraft(QString(3999, u'd') + emoji), QString(3999, u'd') + QStringLiteral("\n...[truncated]"));
}

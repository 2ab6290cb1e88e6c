/*
 * Pins down the text that the local draft and cover builders produce, so a change in wording,
 * layout or escaping fails here. The draft tests compare the opening for several content types,
 * then the body with and without context. The cover tests call the data URI builder, turn its
 * result back into SVG text through decodeCover and compare the markup. The line wrapping that
 * shapes the cover title is also tested directly, since its limits are hard to see inside a whole
 * SVG.
 */
#include "writing/auto_flow_fallbacks.h"

#include "support/data_container_fixture.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// Strips the data URI prefix and decodes the base64 rest. A wrong prefix is reported with
// EXPECT_TRUE because the ASSERT macros need a function returning void; decoding then goes on, and
// the caller's comparison fails as well.
QString decodeCover(const QString& uri)
{
    const QString prefix = QStringLiteral("data:image/svg+xml;base64,");
    EXPECT_TRUE(uri.startsWith(prefix));
    return QString::fromUtf8(QByteArray::fromBase64(uri.mid(prefix.size()).toLatin1()));
}

} // namespace

TEST(AutoFlowFallbackDraft, ContentTypePicksTheShape)
{
    // Pairs a content type with the opening it must give. "video tutorial series" is free text and
    // still gets the guide opening, so the choice is not limited to the fixed ids. An empty type
    // and "general_post" share the general opening.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("ai_tool_guide"), QStringLiteral("I used a prompt template to ship a ")},
        {QStringLiteral("coding_guide"), QStringLiteral("I wrote a coding guide for ")},
        {QStringLiteral("setup_guide"), QStringLiteral("I wrote a coding guide for ")},
        {QStringLiteral("video tutorial series"), QStringLiteral("I wrote a coding guide for ")},
        {QString(), QStringLiteral("I shipped a concise post for ")},
        {QStringLiteral("general_post"), QStringLiteral("I shipped a concise post for ")},
    };
    for (const auto& [type, opening] : cases) {
        // The project name must follow the opening directly. The other inputs are empty, so the
        // content type alone decides the shape.
        const QString draft = buildAutoFlowFallbackDraft(type, {}, QStringLiteral("Acme"), {}, {});
        EXPECT_TRUE(draft.startsWith(opening + QStringLiteral("Acme"))) << type.toStdString();
    }
}

TEST(AutoFlowFallbackDraft, GeneralShapeWithAndWithoutContext)
{
    // Blank inputs count as absent: the blank project name becomes "current project" and no source
    // paragraph appears. The topic comes from the last argument, where the blank pieces before the
    // first real one are skipped: "\n , \nevals, cost" gives "evals".
    EXPECT_EQ(buildAutoFlowFallbackDraft(QString(), QStringLiteral(" "), QStringLiteral("  "), QString(),
                  QStringLiteral("\n , \nevals, cost")),
        QStringLiteral("I shipped a concise post for current project after one focused draft pass.\n\n"
                       "What changed:\n- Topic: evals.\n- Detail: I cut rewrite time by 30% with one "
                       "constraint.\n- Stance: I keep sentences short to reduce filler.\n\nTradeoff: shorter "
                       "drafts move faster, but they need one sharp example.\n\nShould I publish this angle "
                       "now or tighten one section first?"));

    // Thirty words joined by a space and a tab exercise two rules at once. The expected text keeps
    // w1 to w20 joined by single spaces and ends in "...", so runs of whitespace collapse and the
    // cut falls on a word count.
    QStringList thirty;
    for (int i = 1; i <= 30; ++i)
        thirty.append(QStringLiteral("w%1").arg(i));
    const QString draft = buildAutoFlowFallbackDraft(QStringLiteral("coding_guide"), QStringLiteral("lib\nnotes"),
        QStringLiteral("Acme"), thirty.join(QStringLiteral(" \t")), {});
    // The library text keeps its line break, unlike the source text, whose whitespace is
    // collapsed. It follows the source line without a blank line between them.
    EXPECT_EQ(draft,
        QStringLiteral("I wrote a coding guide for Acme after a 15 minute test run.\n\nSetup and prerequisites:\n"
                       "1. Install dependencies and verify environment requirements.\n2. Add one endpoint and "
                       "one validation guardrail.\n3. Run tests with sample input and verify output.\n\n"
                       "Source input: ") +
            thirty.mid(0, 20).join(u' ') +
            QStringLiteral("...\nLibrary input: lib\nnotes\n\nConstraint: strict validation adds 5 lines, but "
                           "it prevents silent failure.\n\nWhat edge case should I document next?"));

    const QString aiDraft = buildAutoFlowFallbackDraft(
        QStringLiteral("ai_tool_guide"), {}, QStringLiteral("Acme"), QStringLiteral("src"), QStringLiteral("prompts"));
    EXPECT_TRUE(aiDraft.contains(QStringLiteral("1. Goal: prompts.\n")));
    // With no library text, the source paragraph runs straight into the tradeoff. The match spans
    // both paragraph breaks so that a stray empty library line would fail.
    EXPECT_TRUE(aiDraft.contains(QStringLiteral("source.\n\nSource input: src\n\nTradeoff: tighter guardrails")));
}

TEST(AutoFlowFallbackCover, DocumentIsWrittenExactly)
{
    const QString font = QStringLiteral("font-family=\"Avenir Next, Helvetica, Arial, sans-serif\"");
    // The whole document is compared, including indentation and the final newline. Coordinates and
    // font sizes are whole numbers for the 1024 by 1536 canvas, so a change in scaling or rounding
    // shows up here.
    const QString expected =
        QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1024\" height=\"1536\" viewBox=\"0 0 1024 "
                       "1536\">\n"
                       "  <defs>\n"
                       "    <linearGradient id=\"bg\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\">\n"
                       "      <stop offset=\"0%\" stop-color=\"#0E111A\"/>\n"
                       "      <stop offset=\"100%\" stop-color=\"#1E3358\"/>\n"
                       "    </linearGradient>\n"
                       "    <linearGradient id=\"orb\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\">\n"
                       "      <stop offset=\"0%\" stop-color=\"#3AA3FF\" stop-opacity=\"0.92\"/>\n"
                       "      <stop offset=\"100%\" stop-color=\"#7CD4FF\" stop-opacity=\"0.12\"/>\n"
                       "    </linearGradient>\n"
                       "  </defs>\n"
                       "  <rect width=\"1024\" height=\"1536\" fill=\"url(#bg)\"/>\n"
                       "  <circle cx=\"840\" cy=\"307\" r=\"338\" fill=\"url(#orb)\"/>\n"
                       "  <circle cx=\"184\" cy=\"1260\" r=\"215\" fill=\"#46B4FF22\"/>\n"
                       "  <text x=\"72\" y=\"215\" fill=\"#A9D8FF\" ") +
        font +
        QStringLiteral(" font-size=\"77\" font-weight=\"600\">Corvanta</text>\n"
                       "  <text x=\"72\" fill=\"#F4FAFF\" ") +
        font +
        QStringLiteral(" font-size=\"115\" font-weight=\"700\"><tspan x=\"0\" y=\"676\" dy=\"0\">Ship &amp; "
                       "&lt;grow&gt; fast with</tspan><tspan x=\"0\" dy=\"123\">small teams every week "
                       "now...</tspan></text>\n"
                       "  <text x=\"72\" fill=\"#D6EAFB\" ") +
        font +
        QStringLiteral(" font-size=\"65\" font-weight=\"500\"><tspan x=\"0\" y=\"983\" dy=\"0\">Local fallback "
                       "cover</tspan></text>\n"
                       "  <text x=\"72\" y=\"1382\" fill=\"#9BC9EC\" ") +
        font +
        QStringLiteral(" font-size=\"46\"> 1024x1536  fallback</text>\n"
                       "</svg>\n");
    // The title breaks after "with" because that line has 23 characters and "small" would make 29.
    // The second line has 26 before its dots, and "please" does not fit. Wrapping counts the raw
    // text: escaped first, the opening line would already be 33 long. The padded size still
    // selects the tall canvas, but the label prints it with its spaces.
    EXPECT_EQ(decodeCover(buildAutoFlowFallbackCoverDataUri(QStringLiteral(" 1024x1536 "), QStringLiteral(" "),
                  QStringLiteral(" Ship & <grow> fast with small teams every week now please "))),
        expected);
}

TEST(AutoFlowFallbackCover, SizesTitlesAndEscaping)
{
    const QString wide = decodeCover(buildAutoFlowFallbackCoverDataUri(QStringLiteral("1536x1024"), {}, {}));
    EXPECT_TRUE(wide.contains(QStringLiteral("width=\"1536\" height=\"1024\" viewBox=\"0 0 1536 1024\"")));
    EXPECT_TRUE(wide.contains(QStringLiteral(">Auto Flow Cover</tspan>")));
    EXPECT_TRUE(wide.endsWith(QStringLiteral("</svg>\n")));
    // An unknown size falls back to a square canvas, yet the label still shows the text as given.
    // Its quotes must therefore be escaped, or they would reach the markup raw.
    const QString other = decodeCover(buildAutoFlowFallbackCoverDataUri(QStringLiteral("512x'\"'"), {}, {}));
    EXPECT_TRUE(other.contains(QStringLiteral("viewBox=\"0 0 1024 1024\"")));
    EXPECT_TRUE(other.contains(QStringLiteral(">512x&apos;&quot;&apos; fallback</text>")));
}

TEST(AutoFlowFallbackCover, WrapKeepsTwoLines)
{
    const std::tuple<QString, qsizetype, QStringList> cases[] = {
        {QString(), 28, {QString()}},
        {QStringLiteral("short"), 28, {QStringLiteral("short")}},
        {QStringLiteral("aaaa bbbb cccc"), 9, {QStringLiteral("aaaa bbbb"), QStringLiteral("cccc")}},
        {QStringLiteral("aaaa bbbb cccc dddd eeee"), 9, {QStringLiteral("aaaa bbbb"), QStringLiteral("cccc dddd...")}},
        {QStringLiteral("Supercalifragilistic x"), 5, {QStringLiteral("Supercalifragilistic"), QStringLiteral("x")}},
    };
    for (const auto& [text, max, lines] : cases)
        EXPECT_EQ(wrapCoverText(text, max), lines) << text.toStdString();
}

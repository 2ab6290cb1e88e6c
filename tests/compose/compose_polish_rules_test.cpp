/*
 * Runs the pure rules behind draft polishing on fixed inputs: built-in text clean-up, request
 * address, snapshot, result message, source picking and style labels. Many cases sit in tables
 * that pair an input with its exact result. No request is sent. The selection test chains its
 * calls, since the exclusion list from one toggle feeds the source filter and then a second
 * toggle.
 */
#include "compose/compose_polish_rules.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

TEST(ComposePolishRulesTest, LocalRulesDropFillersOnlyFromStrictnessPointSix)
{
    // Both runs turn the three line breaks into one and trim the trailing spaces. Only 0.6 also
    // drops "very" and the "Really" that opens a line, so 0.5 pins the threshold from below.
    const QString text = "This is very good\n\n\nReally sharp ending   ";
    struct Case {
        double strictness;
        QString expected;
    } cases[] = {
        {0.6, "This is good\nsharp ending"},
        {0.5, "This is very good\nReally sharp ending"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_fallbackPolishText({}, text, c.strictness), c.expected) << c.strictness;
    EXPECT_EQ(_fallbackPolishText({}, "every day", 1.0), "every day") << "a word merely ending in very stays";
    // The text splits into "a", a line of two spaces and " b". The blank one goes, while the
    // leading space of the last line stays.
    EXPECT_EQ(_fallbackPolishText({}, "a\r\n  \r b", 0.0), "a\n b") << "every line break form, blank lines go";
}

TEST(ComposePolishRulesTest, BannedPhrasesAreRemovedLiterallyAndWithoutCase)
{
    // The phrase is trimmed before matching, and the blank entries remove nothing. The spaces on
    // both sides of the match stay, hence the two in the result.
    EXPECT_EQ(_fallbackPolishText({" Game-Changer (tm) ", "", "   "}, "A game-changer (TM) tool.", 0.0), "A  tool.")
        << "special characters are taken literally";
    EXPECT_EQ(_fallbackPolishText({"a.c"}, "abc a.c", 0.0), "abc") << "a dot is not a wildcard";
}

TEST(ComposePolishRulesTest, RouteAndSnapshot)
{
    EXPECT_EQ(composeDraftPolishUri("http://h/api/", " draft_7 "), "http://h/api/drafts/draft_7/polish");
    // A local id is not put into the address; such a draft goes to the preview route instead.
    EXPECT_EQ(composeDraftPolishUri("http://h/api", "local-7"), "http://h/api/drafts/polish_preview");
    EXPECT_EQ(composeDraftPolishUri("http://h/api", "draft_7/a b"), "http://h/api/drafts/draft_7%2Fa%20b/polish")
        << "the backend's id is one path segment";
    // The text is kept with its outer spaces, while the instruction is trimmed and a blank one
    // becomes nullopt.
    EXPECT_EQ(
        captureComposeDraftPolishSnapshot("  text \n", "   "), (ComposeDraftPolishSnapshot{"  text \n", std::nullopt}));
    EXPECT_EQ(captureComposeDraftPolishSnapshot("t", " tighter "), (ComposeDraftPolishSnapshot{"t", "tighter"}));
    EXPECT_EQ(draftPolishMessage(true, QString("Request too large")), "Draft polished with AI.");
    EXPECT_EQ(draftPolishMessage(false, QString("Request too large")),
        "Draft polished with built-in rules: Request too large");
    EXPECT_EQ(draftPolishMessage(false, std::nullopt), "Draft polished with built-in rules.");
}

SourceItem item(QString id, QString type, std::optional<QString> title, std::optional<QString> note,
    std::optional<QString> url, QStringList tags)
{
    SourceItem s;
    s.id = std::move(id);
    s.type = std::move(type);
    s.title = std::move(title);
    s.userNote = std::move(note);
    s.url = std::move(url);
    s.tags = std::move(tags);
    return s;
}

TEST(ComposePolishRulesTest, SourceRowTitlesAndPreviews)
{
    // The title falls back from the trimmed title to the type, with underscores as spaces, and
    // then to "Source". The preview takes the first non-blank of note, url, tags and id: s1 has
    // the first three and shows its note, s4 has none and shows its id.
    struct Case {
        SourceItem source;
        QString title;
        QString preview;
    } cases[] = {
        {item("s1", " URL ", QString("  Launch notes "), QString(" keep "), QString("http://x"), {"a"}), "Launch notes",
            "keep"},
        {item("s2", "note", QString("  "), QString(" "), QString(" http://x "), {"a"}), "Note", "http://x"},
        {item("s3", "voice_memo", std::nullopt, std::nullopt, std::nullopt, {"ai", "ops"}), "voice memo", "#ai #ops"},
        {item("s4", "  ", std::nullopt, std::nullopt, QString(" "), {}), "Source", "s4"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(polishSourceTitle(c.source), c.title) << c.source.id.toStdString();
        EXPECT_EQ(_composeSourcePreview(c.source), c.preview) << c.source.id.toStdString();
    }
}

TEST(ComposePolishRulesTest, SelectionKeepsOrderAndTogglesIds)
{
    std::vector<SourceItem> items;
    for (int i = 0; i < 14; ++i) {
        SourceItem s = item(QString("s%1").arg(i), "note", std::nullopt, std::nullopt, std::nullopt, {});
        // The remainder is 0 for even i and 7 for odd i, so the 14 items share two times, seven
        // each. The order check below therefore accepts equal neighbours and leaves ties open.
        s.updatedAt = Instant::fromSeconds(1000 + (i * 7) % 14);
        items.push_back(s);
    }
    const std::vector<SourceItem> newest = newestPolishSources(items);
    ASSERT_EQ(newest.size(), 12u);
    for (std::size_t i = 1; i < newest.size(); ++i)
        EXPECT_GE(newest[i - 1].updatedAt, newest[i].updatedAt);

    // An excluded id that matches no listed source, here "gone", is kept, and a new one goes to
    // the end.
    QStringList excluded = togglePolishSourceId({"gone"}, "s1");
    EXPECT_EQ(excluded, (QStringList{"gone", "s1"}));
    const std::vector<SourceItem> selected = _selectedPolishSources({items[0], items[1], items[2]}, excluded);
    ASSERT_EQ(selected.size(), 2u);
    EXPECT_EQ(selected[0].id, "s0");
    EXPECT_EQ(selected[1].id, "s2");
    EXPECT_EQ(togglePolishSourceId(excluded, "s1"), QStringList{"gone"});
    EXPECT_EQ(polishContextCountLine(0, 3),
        "Included in polish: 0 / 3. Tap rows to include or exclude. Latest 12 shown; AI uses the first 8.");
}

TEST(ComposePolishRulesTest, ALoadedDraftKeepsItsExclusionsAndTakesTheRoutesOnes)
{
    // The flag depends on new ids alone. Cleaning " a " to "a" leaves it false, and " keep" equals
    // the route's "keep" once trimmed, but "new" is missing from the draft and sets it.
    struct Case {
        const char* name;
        QStringList own;
        QStringList route;
        QStringList excluded;
        bool write;
    } cases[] = {
        {"own ids are trimmed, blanks and repeats dropped", {" a ", "", "a", "b"}, {}, {"a", "b"}, false},
        {"the route adds what the draft lacks, after its own", {"keep"}, {"new", "keep"}, {"keep", "new"}, true},
        {"a route the draft already covers writes nothing", {" keep"}, {"keep"}, {"keep"}, false},
        {"a draft without exclusions takes the route's", {}, {"x", "y"}, {"x", "y"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Draft draft;
        draft.polishExcludedSourceIds = c.own;
        const LoadedPolishExclusions out = loadedPolishExclusions(draft, c.route);
        EXPECT_EQ(out.excluded, c.excluded);
        EXPECT_EQ(out.routeAddsIds, c.write);
    }
}

TEST(ComposePolishRulesTest, PercentLabelsAndEmojiPositions)
{
    // Values are clamped to 0 to 1 and halves round up: 0.125 gives 12.5 and so 13%, 0.005 gives
    // 0.5 and so 1%.
    const std::pair<double, QString> percents[] = {
        {0.125, "13%"}, {0.6, "60%"}, {-0.2, "0%"}, {1.7, "100%"}, {0.005, "1%"}};
    for (const auto& [value, label] : percents)
        EXPECT_EQ(_percentLabel(value), label) << value;
    // Levels are trimmed and compared without case. Unknown and absent ones fall to 1, the
    // position of "light".
    const std::pair<std::optional<QString>, int> levels[] = {
        {QString("none"), 0}, {QString(" Medium "), 2}, {QString("heavy"), 3}, {QString("loud"), 1}, {std::nullopt, 1}};
    for (const auto& [level, position] : levels)
        EXPECT_EQ(_emojiLevelToSliderValue(level), position) << level.value_or("<none>").toStdString();
    // Positions round to the nearest step and are held to the ends of the range, so 0.5 is "light"
    // and 9 is "high".
    const std::pair<double, QString> positions[] = {
        {0.4, "none"}, {0.5, "light"}, {2.2, "medium"}, {9, "high"}, {-3, "none"}};
    for (const auto& [position, level] : positions)
        EXPECT_EQ(_emojiLevelFromSliderValue(position), level) << position;
}

TEST(ComposePolishRulesTest, StyleDebugLines)
{
    // Each value takes another path: 0.555 rounds to 56%, 2 is clamped to 100%, and the text "x"
    // is no number and shows a dash. Among the sources a number is printed as it is, while null
    // and a missing key both show a dash.
    const Json full = Json::parse(R"({"tone": 0.555, "punchiness": 2, "confidence": "x", "emoji_level": " light ",
        "sources": {"tone": "profile", "punchiness": 0.7, "emoji_level": null}})");
    EXPECT_EQ(styleDebugLines(full, QString("knn"), std::nullopt),
        (QStringList{"Style controls debug", "Tone 56% • Punch 100% • Confidence - • Emoji light",
            "Sources: tone=profile punch=0.7 conf=- emoji=-", "Anchors: method=knn count=0"}));
    EXPECT_EQ(styleDebugLines(Json::object(), std::nullopt, 3),
        (QStringList{"Style controls debug", "Tone - • Punch - • Confidence - • Emoji -",
            "Sources: tone=- punch=- conf=- emoji=-"}))
        << "no sources object, no anchors line";
}

} // namespace

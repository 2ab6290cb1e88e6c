/*
 * Checks how the settings and draft of a polish request become a JSON body of bounded size. Values
 * are first normalised: text is trimmed and clipped, blank or non-finite values become null or a
 * default, and sources are reduced to a fixed shape. The compatibility and minimal flags then
 * decide which keys and how much text go in. Last comes the size guard, which clips the draft,
 * then drops the sources and clips harder while the encoded body is too large. The flags returned
 * beside the body tell what was shortened.
 */
#include "writing/polish_request_payload.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace corvanta;

namespace {

Json source(int i)
{
    return Json{{"id", "s" + std::to_string(i)}, {"type", "link"}, {"title", "Title"}, {"url", "https://a.example"},
        {"note", "note"}, {"tags", Json::array({"a", "b"})}};
}

Json sources(int count)
{
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back(source(i));
    return list;
}

// Several values are padded, blank or contradictory on purpose, so that the full body shows the
// clean-up: " delve " loses its spaces, the blank phrase disappears, and "so yes", listed as both
// preferred and avoided, stays in the avoided list alone.
PolishRequestInput baseInput()
{
    PolishRequestInput in;
    in.canonicalMarkdown = QStringLiteral("  Draft text  ");
    in.sourceMaterials = sources(1);
    in.styleProfileId = QStringLiteral(" p1 ");
    in.tone = 0.6;
    in.punchiness = 0.7;
    in.confidence = 0.8;
    in.emojiLevel = QStringLiteral(" light ");
    in.bannedPhrases = {QStringLiteral(" delve "), QStringLiteral("  ")};
    in.styleTraits = {QStringLiteral("practical")};
    in.voiceModes = {QStringLiteral("mentoring")};
    in.modeStrength = 0.4;
    in.preferredDiscourseMarkers = {QStringLiteral("Honestly"), QStringLiteral("so yes")};
    in.avoidedDiscourseMarkers = {QStringLiteral("so yes")};
    in.differentiationPoints = {QStringLiteral(" show tradeoffs ")};
    in.surfaceHabits = Json{{"caps_style", "normal"}};
    in.personalPrompt = QStringLiteral("Be brief.");
    in.polishInstruction = QStringLiteral("Tighten.");
    in.strictness = 0.5;
    in.contentType = QStringLiteral(" how_to ");
    return in;
}

// Json iterates in insertion order, so comparing the result with a vector checks the order of the
// keys as well as their presence.
std::vector<std::string> keysOf(const Json& object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// Converting back to QString makes later sizes count UTF-16 units instead of UTF-8 bytes. A null
// value makes get throw, so it cannot pass for an empty text.
QString text(const Json& value)
{
    return fromStd(value.get<std::string>());
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

} // namespace

TEST(PolishRequestPayloadTest, FullBodyHasNineteenKeysInOrder)
{
    const PreparedPolishRequest r = buildPolishRequestPayload(baseInput());
    EXPECT_EQ(r.body.dump(),
        R"({"canonical_markdown":"Draft text","source_materials":[{"id":"s0","type":"link","title":"Title",)"
        R"("url":"https://a.example","note":"note","tags":["a","b"]}],"style_profile_id":"p1","tone":0.6,)"
        R"("punchiness":0.7,"confidence":0.8,"emoji_level":"light","banned_phrases":["delve"],)"
        R"("style_traits":["practical"],"voice_modes":["mentoring"],"mode_strength":0.4,)"
        R"("preferred_discourse_markers":["honestly"],"avoided_discourse_markers":["so yes"],)"
        R"("differentiation_points":["show tradeoffs"],"surface_habits":{"caps_style":"normal"},)"
        R"("personal_prompt":"Be brief.","polish_instruction":"Tighten.","strictness":0.5,"content_type":"how_to"})");
    // The size is that of the encoded body in bytes, with escapes and multi-byte characters
    // counted as they are sent.
    EXPECT_EQ(r.payloadBytes, std::int64_t(r.body.dump().size()));
    EXPECT_FALSE(r.sourcesTrimmed);
    EXPECT_FALSE(r.canonicalTrimmed);
    EXPECT_FALSE(r.compatibility);
    EXPECT_FALSE(r.minimal);
}

TEST(PolishRequestPayloadTest, CompatibilityAndMinimalModesDropTheirKeys)
{
    PolishRequestInput compat = baseInput();
    compat.compatibility = true;
    const PreparedPolishRequest c = buildPolishRequestPayload(compat);
    // Eleven of the nineteen keys remain. The voice, discourse marker, differentiation, surface
    // habit, personal prompt and content type keys are absent, not null.
    EXPECT_EQ(keysOf(c.body),
        (std::vector<std::string>{"canonical_markdown", "source_materials", "style_profile_id", "tone", "punchiness",
            "confidence", "emoji_level", "banned_phrases", "style_traits", "polish_instruction", "strictness"}));
    EXPECT_TRUE(c.compatibility);

    PolishRequestInput minimal = baseInput();
    minimal.minimal = true;
    minimal.personalPrompt = QString(2000, u'p');
    minimal.polishInstruction = QString(1000, u'i');
    const PreparedPolishRequest m = buildPolishRequestPayload(minimal);
    // Minimal mode keeps the source_materials key with an empty list and reports the sources as
    // trimmed. Its text limits are tighter too: a 2000-unit personal prompt is cut to 600 units
    // here and to 1600 in the full body below.
    EXPECT_EQ(m.body["source_materials"], Json::array());
    EXPECT_FALSE(m.body.contains("content_type"));
    EXPECT_TRUE(m.sourcesTrimmed);
    EXPECT_EQ(text(m.body["personal_prompt"]), QString(600, u'p') + QStringLiteral("..."));
    EXPECT_EQ(text(m.body["polish_instruction"]), QString(300, u'i') + QStringLiteral("..."));

    PolishRequestInput full = baseInput();
    full.personalPrompt = QString(2000, u'p');
    full.polishInstruction = QStringLiteral("   ");
    const PreparedPolishRequest f = buildPolishRequestPayload(full);
    EXPECT_EQ(text(f.body["personal_prompt"]), QString(1600, u'p') + QStringLiteral("..."));
    EXPECT_TRUE(f.body["polish_instruction"].is_null());
}

TEST(PolishRequestPayloadTest, NonFiniteNumbersAndBlankValuesBecomeNull)
{
    PolishRequestInput in = baseInput();
    in.tone = kNaN;
    in.punchiness = kInf;
    in.confidence = -kInf;
    in.modeStrength = kNaN;
    in.strictness = kNaN;
    in.styleProfileId = QStringLiteral("  ");
    in.emojiLevel = QString();
    in.personalPrompt = QStringLiteral(" \n ");
    in.contentType = QStringLiteral("  ");
    // Both entries are thrown out, one for its blank key and one for its NaN, and the map left
    // empty becomes null as a whole.
    in.surfaceHabits = Json{{"  ", "x"}, {"rate", kNaN}};
    const Json body = buildPolishRequestPayload(in).body;
    for (const char* key : {"tone", "punchiness", "confidence", "mode_strength", "style_profile_id", "emoji_level",
             "personal_prompt", "surface_habits"})
        EXPECT_TRUE(body[key].is_null()) << key;
    // Strictness is the exception among the numbers: it falls back to 0.7 where the others become
    // null.
    EXPECT_EQ(body["strictness"], 0.7);
    EXPECT_FALSE(body.contains("content_type"));
}

TEST(PolishRequestPayloadTest, SanitisesSurfaceHabitsRecursively)
{
    const Json habits = Json::parse(R"({" notes ":"keep"," ":1,"n":null,"f":1.5,"i":-2,"b":false,
        "nested":{"x":null,"  y ":[null,2,{}]},"empty":{},"list":[null]})");
    // Cleaning works from the inside out: [null,2,{}] shrinks to [2], while "empty" and "list" end
    // up with nothing in them and are removed with their keys. The values false and -2 stay, since
    // only nulls, blank keys and empty containers are dropped here.
    EXPECT_EQ(_normalizeJsonMap(habits).dump(), R"({"notes":"keep","f":1.5,"i":-2,"b":false,"nested":{"y":[2]}})");
    EXPECT_TRUE(_normalizeJsonMap(Json::object()).is_null());
}

TEST(PolishRequestPayloadTest, PreparesSourcesAndReportsWhatWasShortened)
{
    struct Case {
        const char* name;
        Json entry;
        bool trimmed;
    };
    Json longTitle = source(0);
    longTitle["title"] = std::string(181, 't');
    Json spacedTitle = source(0);
    spacedTitle["title"] = "  Title ";
    Json blankTitle = source(0);
    blankTitle["title"] = "   ";
    Json sevenTags = source(0);
    sevenTags["tags"] = Json::array({"1", "2", "3", "4", "5", "6", "7"});
    // A shortened tag does not set the trimmed flag, although 40 units are cut to 32 plus dots. A
    // padded id does not set it either, while a changed title or a seventh tag does.
    Json longTag = source(0);
    longTag["tags"] = Json::array({std::string(40, 'g')});
    Json paddedId = source(0);
    paddedId["id"] = "  s0  ";
    Json missingFields = Json{{"id", 7}};
    const Case cases[] = {
        {"short fields", source(0), false},
        {"181-unit title", longTitle, true},
        {"title with spaces", spacedTitle, true},
        {"blank title", blankTitle, true},
        {"seven tags", sevenTags, true},
        {"40-unit tag", longTag, false},
        {"padded id", paddedId, false},
        {"only an id", missingFields, false},
    };
    for (const Case& c : cases) {
        const _PreparedSourceMaterials prepared = _prepareSourceMaterials(Json::array({c.entry}), false);
        EXPECT_EQ(prepared.trimmed, c.trimmed) << c.name;
        ASSERT_EQ(prepared.sources.size(), 1u) << c.name;
    }
    EXPECT_EQ(text(_prepareSourceMaterials(Json::array({longTitle}), false).sources[0]["title"]),
        QString(180, u't') + QStringLiteral("..."));
    EXPECT_EQ(_prepareSourceMaterials(Json::array({spacedTitle}), false).sources[0]["title"], "Title");
    EXPECT_TRUE(_prepareSourceMaterials(Json::array({blankTitle}), false).sources[0]["title"].is_null());
    EXPECT_EQ(_prepareSourceMaterials(Json::array({sevenTags}), false).sources[0]["tags"].size(), 6u);
    EXPECT_EQ(text(_prepareSourceMaterials(Json::array({longTag}), false).sources[0]["tags"][0]),
        QString(32, u'g') + QStringLiteral("..."));
    EXPECT_EQ(_prepareSourceMaterials(Json::array({missingFields}), false).sources[0].dump(),
        R"({"id":"7","type":null,"title":null,"url":null,"note":null,"tags":[]})");

    // Eight sources are the most that are kept. A ninth sets the flag, and exactly eight do not.
    const _PreparedSourceMaterials nine = _prepareSourceMaterials(sources(9), false);
    EXPECT_TRUE(nine.trimmed);
    EXPECT_EQ(nine.sources.size(), 8u);
    EXPECT_FALSE(_prepareSourceMaterials(sources(8), false).trimmed);
}

TEST(PolishRequestPayloadTest, ClipsNeverSplitACharacter)
{
    const QString emoji = QStringLiteral("\U0001F600");
    // The cut at 5 units would end on the third emoji's high surrogate.
    const QString emojis = emoji.repeated(10);
    // The dots come on top of the limit: four units are kept out of the five allowed, and three
    // dots make seven.
    EXPECT_EQ(text(_clipNullable(emojis, 5)), emoji.repeated(2) + QStringLiteral("..."));
    EXPECT_EQ(_clipRequiredText(emojis, 5), emoji.repeated(2) + QStringLiteral("..."));

    // 4 bytes per emoji: 10 bytes hold two whole ones.
    EXPECT_EQ(_clipToApproxBytes(emojis, 10),
        emoji.repeated(2) + QStringLiteral("\n\n[Truncated locally to fit request size.]"));
    // Three bytes per character.
    EXPECT_EQ(_clipToApproxBytes(QStringLiteral("中文字"), 8),
        QStringLiteral("中文\n\n[Truncated locally to fit request size.]"));
    EXPECT_EQ(_clipToApproxBytes(QStringLiteral("  short  "), 100), QStringLiteral("short"));
    // Nothing but white space fits: the units cut applies, and still keeps pairs whole.
    EXPECT_EQ(_clipToApproxBytes(QStringLiteral("a") + emojis, 0), QString());
    // An emoji needs four bytes, so none fits into three. The 3 is then taken as a number of
    // units, whose last one is half of the second emoji, and one emoji remains without the notice.
    EXPECT_EQ(_clipToApproxBytes(emoji.repeated(2), 3), emoji);
}

TEST(PolishRequestPayloadTest, SizeGuardClipsAHugeDraftUnderTheLimit)
{
    PolishRequestInput in = baseInput();
    // 2 MB of three-byte characters.
    const QString draft = QStringLiteral("写作测试的内容，").repeated(87500);
    in.canonicalMarkdown = draft;
    const PreparedPolishRequest r = buildPolishRequestPayload(in);
    EXPECT_TRUE(r.canonicalTrimmed);
    EXPECT_LT(r.payloadBytes, kPolishPayloadByteLimit);
    EXPECT_EQ(r.payloadBytes, std::int64_t(r.body.dump().size()));
    const QString sent = text(r.body["canonical_markdown"]);
    EXPECT_TRUE(sent.endsWith(QStringLiteral("\n\n[Truncated locally to fit request size.]")));
    // The notice is 42 units long, counting its two line breaks. What stands before it must be an
    // untouched beginning of the draft.
    EXPECT_TRUE(draft.startsWith(sent.chopped(42)));
    // Clipping the draft is enough here, so the source survives. Sources are given up only if the
    // body is still too large after that.
    EXPECT_EQ(r.body["source_materials"].size(), 1u);
    EXPECT_FALSE(r.sourcesTrimmed);
}

TEST(PolishRequestPayloadTest, SizeGuardDropsSourcesThenClipsHarder)
{
    PolishRequestInput in = baseInput();
    // Quotes double when encoded, so the first byte clip leaves the body over the limit.
    in.canonicalMarkdown = QStringLiteral("a\"").repeated(450000);
    // The draft has 900000 bytes, but each pair of a letter and a quote takes three bytes when
    // encoded, which makes 1350000. A clip measured on the raw text therefore underestimates the
    // body.
    const PreparedPolishRequest r = buildPolishRequestPayload(in);
    EXPECT_TRUE(r.canonicalTrimmed);
    EXPECT_EQ(r.body["source_materials"], Json::array());
    // The flag stays false although the list is now empty: it reports trimming while the sources
    // are prepared, not their removal by the size guard.
    EXPECT_FALSE(r.sourcesTrimmed);
    EXPECT_LT(r.payloadBytes, kPolishPayloadByteLimit);
    // The harder clip keeps 425000 units, which encode to about 637500 bytes because of the
    // escaped quotes.
    EXPECT_EQ(text(r.body["canonical_markdown"]).size(), 425000 + 42);
}

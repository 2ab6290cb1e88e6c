/*
 * Pins down how a stored voice profile becomes an editable state, leaves it as a JSON document and
 * comes back. Most checks start from one prepared state and apply small documents to it, so
 * comparison shows what a key changes and what it leaves alone. Importing gives back a new state,
 * and a text key holding another JSON kind throws.
 */
#include "writing/voice_profile_edit_state.h"

#include "core/exception.h"
#include "data/normalizers/discourse_marker_settings.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// 2025-03-14T09:26:53Z
const Instant kNow = Instant::fromMicros(1741944413000000);

// The spaces around the name, prompt and notes are deliberate: they show which step trims. The
// notes are written straight into the form, so rebuildSurfaceHabits() has to follow to bring the
// derived surface JSON in line.
VoiceProfileEditState edited()
{
    StyleProfile p = StyleProfileRepo::builtInDefaults();
    p.id = QStringLiteral("p1");
    p.surfaceHabits = Json::parse(R"({"ellipsis_rate":0.25,"journal_entries":[{"text":"t"}]})");
    VoiceProfileEditState s = VoiceProfileEditState::fromProfile(p);
    s.voiceName = QStringLiteral("  Ana  ");
    s.customPrompt = QStringLiteral(" Be plain. ");
    s.emoji = QStringLiteral("heavy");
    s.surface.notes = QStringLiteral(" short ");
    s.rebuildSurfaceHabits();
    return s;
}

VoiceProfileEditState imported(const VoiceProfileEditState& s, const char* json)
{
    return s.applyProfileJson(Json::parse(json));
}

} // namespace

TEST(VoiceProfileEditStateTest, LoadingReadsBothNamesOfTheTopEmojiLevelAndClamps)
{
    StyleProfile p = StyleProfileRepo::builtInDefaults();
    // Both numbers lie outside 0 to 1 and must load as the nearest end: 1.5 as 1.0 and -1 as 0.0.
    // The two spellings of mentoring must end as one lower-case mode.
    p.casualFormal = 1.5;
    p.punchiness = -1;
    p.voiceModes = {QStringLiteral("Mentoring"), QStringLiteral("mentoring"), QStringLiteral("humorous")};
    struct Case {
        const char* stored;
        const char* shown;
    };
    // Case and outer spaces do not count, a stored high is shown as heavy, and an unknown word
    // such as loads falls back to light.
    for (const Case& c :
        {Case{"high", "heavy"}, Case{" HEAVY ", "heavy"}, Case{"Medium", "medium"}, Case{"loads", "light"}}) {
        p.emojiLevel = QString::fromLatin1(c.stored);
        EXPECT_EQ(VoiceProfileEditState::fromProfile(p).emoji, c.shown) << c.stored;
    }
    const VoiceProfileEditState s = VoiceProfileEditState::fromProfile(p);
    EXPECT_EQ(s.tone, 1.0);
    EXPECT_EQ(s.punch, 0.0);
    EXPECT_EQ(s.voiceModes, (QStringList{"mentoring", "humorous"}));
}

TEST(VoiceProfileEditStateTest, ACopiedDocumentImportsBackToTheSameState)
{
    const VoiceProfileEditState s = edited();
    const Json document = s.profileJsonPayload(QStringLiteral("p1"), kNow);
    EXPECT_EQ(document["id"], "p1");
    EXPECT_EQ(document["voice_name"], "Ana");
    EXPECT_EQ(document["custom_prompt"], "Be plain.");
    EXPECT_EQ(document["exported_at"], "2025-03-14T09:26:53.000Z");
    // Comparing the dumped text also fixes the key order: the page's own controls first, then
    // extra keys such as journal_entries.
    EXPECT_EQ(document["surface_habits"].dump(),
        R"({"ellipsis_rate":0.25,"notes":"short","journal_entries":[{"text":"t"}]})");

    VoiceProfileEditState other = VoiceProfileEditState::fromProfile(StyleProfileRepo::builtInDefaults());
    other.tone = 0.1;
    other.emoji = QStringLiteral("none");
    const VoiceProfileEditState back = other.applyProfileJson(Json::parse(jsonPretty(document).toStdString()));
    // The document carries trimmed texts, so the state that comes back is the first one with its
    // three padded texts trimmed.
    VoiceProfileEditState expected = s;
    expected.voiceName = QStringLiteral("Ana");
    expected.customPrompt = QStringLiteral("Be plain.");
    expected.surface.notes = QStringLiteral("short");
    expected.rebuildSurfaceHabits();
    EXPECT_EQ(back, expected);
}

TEST(VoiceProfileEditStateTest, ImportReadsEachKeyByItsRule)
{
    const VoiceProfileEditState s = edited();

    // Only a name: every list and the prompt empty; numbers, emoji and surface habits stay.
    const VoiceProfileEditState named = imported(s, R"({"voice_name": "  Bo "})");
    EXPECT_EQ(named.voiceName, "Bo");
    EXPECT_TRUE(named.banned.isEmpty() && named.traits.isEmpty() && named.voiceModes.isEmpty());
    EXPECT_TRUE(named.preferredMarkers.isEmpty() && named.avoidedMarkers.isEmpty() && named.differentiation.isEmpty());
    EXPECT_EQ(named.customPrompt, "");
    EXPECT_EQ(named.tone, s.tone);
    EXPECT_EQ(named.emoji, "heavy");
    EXPECT_EQ(named.modeStrength, s.modeStrength);
    EXPECT_EQ(named.surface, s.surface);

    struct Case {
        const char* json;
        double tone;
    };
    // Numbers above 1 count as percent, so 60 becomes 0.6, and 250 ends at the limit 1.0. A number
    // given as text is read, a null lets the camel-case key speak, and unreadable text keeps the
    // current tone.
    for (const Case& c : {Case{R"({"casual_formal": 60})", 0.6}, Case{R"({"casual_formal": 0.6})", 0.6},
             Case{R"({"casual_formal": 250})", 1.0}, Case{R"({"casual_formal": "0.25"})", 0.25},
             Case{R"({"casual_formal": null, "casualFormal": 30})", 0.3}, Case{R"({"casual_formal": "much"})", s.tone}})
        EXPECT_DOUBLE_EQ(imported(s, c.json).tone, c.tone) << c.json;

    EXPECT_EQ(imported(s, R"({"emoji_level": " HIGH "})").emoji, "heavy");
    EXPECT_EQ(imported(s, R"({"emoji_level": "Medium"})").emoji, "medium");
    // An unknown level keeps the current heavy here, while loading a stored profile turns one into
    // light.
    EXPECT_EQ(imported(s, R"({"emoji_level": "tons"})").emoji, "heavy");
    EXPECT_EQ(
        imported(s, R"({"banned_phrases": "delve, game-changer ,"})").banned, (QStringList{"delve", "game-changer"}));
    EXPECT_EQ(imported(s, R"({"voiceModes": "Dry Sarcasm , mentoring"})").voiceModes,
        (QStringList{"dry_sarcasm", "mentoring"}));
    EXPECT_EQ(imported(s, R"({"personal_traits": [" a ", 2, 0.5, ""]})").traits, (QStringList{"a", "2", "0.5"}));
    // Unlike the name, an imported prompt keeps its outer spaces; they go at export.
    EXPECT_EQ(imported(s, R"({"custom_prompt": "  as is "})").customPrompt, "  as is ");
    EXPECT_EQ(imported(s, R"({"preferred_discourse_markers": ["So,", "so"]})").preferredMarkers, QStringList{"so"});

    // A surface object replaces the old one whole: the journal entries of edited() are gone and
    // the unknown x becomes an extra. The control keeps the raw notes while the panel text shows
    // them trimmed.
    const VoiceProfileEditState surfaced = imported(s, R"({"surface_habits": {"notes": " n ", "x": 1}})");
    EXPECT_EQ(surfaced.surface.notes, " n ");
    EXPECT_EQ(surfaced.surface.extras.dump(), R"({"x":1})");
    EXPECT_EQ(surfaced.surfaceJsonText, "{\n  \"notes\": \"n\",\n  \"x\": 1\n}");
    EXPECT_EQ(imported(s, R"({"surface_habits": [1]})").surface, s.surface);
}

TEST(VoiceProfileEditStateTest, ImportOfAValueOfTheWrongKindThrows)
{
    const VoiceProfileEditState s = edited();
    for (const char* json : {R"({"voice_name": 3})", R"({"emoji_level": true})", R"({"custom_prompt": ["a"]})",
             R"({"surface_habits": {"caps_style": 1}})"})
        EXPECT_THROW(imported(s, json), FormatException) << json;
}

TEST(VoiceProfileEditStateTest, PercentLabelsAndLearnedControls)
{
    EXPECT_EQ(VoiceProfileEditState::percentLabel(72), "72%");
    // 0.655 is a share and gives 65.5, rounded up to 66, whereas the 72 above is already a
    // percent.
    EXPECT_EQ(VoiceProfileEditState::percentLabel(0.655), "66%");
    EXPECT_EQ(VoiceProfileEditState::percentLabel(150), "100%");

    VoiceProfileEditState s = edited();
    s.punch = 0.5;
    // The answer has no punchiness, so the state's own 0.5 fills that place.
    EXPECT_EQ(s.learnedControls(Json::parse(R"({"tone": 72, "confidence": "0.4", "emoji_level": "HIGH"})")),
        (LearnedStyleControls{0.72, 0.5, 0.4, "heavy"}));
    EXPECT_EQ(s.learnedControls(Json::parse(R"({"tone": "x", "emoji_level": null})")).emojiLevel, "heavy");
    EXPECT_THROW(s.learnedControls(Json::parse(R"({"emoji_level": 2})")), FormatException);
}

TEST(VoiceProfileEditStateTest, VoiceModePresetsToggleTheirModes)
{
    VoiceProfileEditState s;
    // own_mode must survive the toggling of the presets, which are added at the end and removed by
    // name.
    s.voiceModes = {QStringLiteral("own_mode")};
    s.toggleVoiceModePreset(QStringLiteral("contrarian"));
    s.toggleVoiceModePreset(QStringLiteral("mentoring"));
    EXPECT_EQ(s.voiceModes, (QStringList{"own_mode", "contrarian", "mentoring"}));
    EXPECT_TRUE(s.isVoiceModePresetSelected(QStringLiteral("contrarian")));
    s.toggleVoiceModePreset(QStringLiteral("contrarian"));
    EXPECT_EQ(s.voiceModes, (QStringList{"own_mode", "mentoring"}));
    EXPECT_FALSE(s.isVoiceModePresetSelected(QStringLiteral("contrarian")));
}

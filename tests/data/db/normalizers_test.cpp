/*
 * Checks the functions that turn free-form input for content types, voice modes, discourse markers
 * and style controls into one canonical form. Most tests are a table of inputs and expected
 * results walked by one loop, so a new rule usually means a new row. Three ideas recur across the
 * groups: a missing value is not the same as a blank or a zero one, numbers are clamped to 0 to 1,
 * and a post's override is resolved against the values of its profile. No database is opened here.
 */
#include "data/normalizers/content_type_utils.h"
#include "data/normalizers/discourse_marker_settings.h"
#include "data/normalizers/post_style_controls.h"
#include "data/normalizers/voice_mode_settings.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// The result holds a value whatever the literal is, so text(u"") stands for a present but empty
// string. Rows that mean a missing value use std::nullopt instead, and the functions under test
// can tell the two apart.
std::optional<QString> text(const char16_t* s)
{
    return QString::fromUtf16(s);
}

} // namespace

TEST(ContentType, NormalisesToOneCanonicalSlug)
{
    struct Case {
        std::optional<QString> input;
        const char* expected;
    };
    // A run of characters other than ASCII letters and digits becomes one underscore, and
    // underscores at either end go. In "AI / Tool -- Guide!" the runs " / " and " -- " each give
    // one underscore and the "!" at the end gives none, so the slug is ai_tool_guide. The é of
    // "Café Notes" joins the blank after it in one run, hence caf_notes. Input that leaves nothing
    // over becomes general_post.
    const Case cases[] = {
        {std::nullopt, "general_post"},
        {text(u""), "general_post"},
        {text(u"   \t"), "general_post"},
        {text(u"___"), "general_post"},
        {text(u"?!"), "general_post"},
        {text(u" Coding Guide "), "coding_guide"},
        {text(u"AI / Tool -- Guide!"), "ai_tool_guide"},
        {text(u"How-To__Post"), "how_to_post"},
        {text(u"Café Notes"), "caf_notes"},
        {text(u"_leading and trailing_"), "leading_and_trailing"},
        {text(u"\u3000Release 2 notes\u00A0"), "release_2_notes"},
        {text(u"emoji 😀 post"), "emoji_post"},
    };
    for (const auto& c : cases) {
        const QString type = normalizeContentType(c.input);
        EXPECT_EQ(type, c.expected) << c.input.value_or(QStringLiteral("<none>")).toStdString();
        // Feeding a slug back in must return it unchanged, so code that cannot tell whether a
        // value was normalised already may do it again.
        EXPECT_EQ(normalizeContentType(type), type) << "not idempotent for " << type.toStdString();
    }
}

TEST(ContentType, LabelsAndPickerInput)
{
    struct Case {
        std::optional<QString> input;
        const char* label;
    };
    // The input is normalised before its label is looked up, so "Coding Guide" finds the label of
    // coding_guide. A slug without a label of its own is shown with blanks for underscores and
    // stays in lower case: "My Custom-Type" becomes my_custom_type and then "my custom type".
    const Case cases[] = {
        {std::nullopt, "General post"},
        {text(u"general_post"), "General post"},
        {text(u"Coding Guide"), "Coding guide"},
        {text(u"ai_tool_guide"), "AI tool guide"},
        {text(u"my_custom_type"), "my custom type"},
        {text(u"My Custom-Type"), "my custom type"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(contentTypeDisplayLabel(c.input), c.label);

    // The value __custom__ is a marker and not a slug: normalising it would strip the underscores
    // at its ends, so it has to be recognised as it stands.
    EXPECT_EQ(contentTypeOptionLabel(QStringLiteral("__custom__")), "Custom type");
    EXPECT_EQ(contentTypeOptionLabel(QStringLiteral("coding_guide")), "Coding guide");

    // Typed text counts when the picked option is __custom__, and blank text then gives
    // general_post. With coding_guide picked, the typed "Launch Recap" is ignored.
    EXPECT_EQ(resolveContentTypeInput(QStringLiteral("   "), QStringLiteral("__custom__")), "general_post");
    EXPECT_EQ(resolveContentTypeInput(QStringLiteral("Launch Recap"), QStringLiteral("__custom__")), "launch_recap");
    EXPECT_EQ(resolveContentTypeInput(QStringLiteral("Launch Recap"), QStringLiteral("coding_guide")), "coding_guide");
}

TEST(ContentType, GuideTestsAndIntents)
{
    struct Case {
        const char16_t* type;
        bool coding;
        bool aiTool;
        bool guideLike;
        const char* intent;
    };
    // The rows fix which test wins for the intent. ai_tool_guide is both an AI tool type and
    // guide-like and gets tool_guide, so the AI test comes before the guide test; what is neither
    // gets how_to. Being guide-like depends on how the slug ends: photo_guide and chess_tutorials
    // pass, while guide_to_ai and guidebook do not.
    const Case cases[] = {
        {u"general_post", false, false, false, "how_to"},
        {u"Coding Guide", true, false, true, "guide"},
        {u"ai_tool_guide", false, true, true, "tool_guide"},
        {u"email_guide", false, true, true, "tool_guide"}, // "ai" inside "email"
        {u"guide_to_ai", false, true, false, "tool_guide"},
        {u"photo_guide", false, false, true, "guide"},
        {u"chess_tutorials", false, false, true, "guide"},
        {u"guidebook", false, false, false, "how_to"},
        {u"release_notes", false, false, false, "how_to"},
    };
    for (const auto& c : cases) {
        const auto type = text(c.type);
        // Four expectations share each row, and the trace adds the type to a failure of any of
        // them.
        SCOPED_TRACE(type->toStdString());
        EXPECT_EQ(isCodingGuideType(type), c.coding);
        EXPECT_EQ(isAiToolGuideType(type), c.aiTool);
        EXPECT_EQ(isGuideLikeType(type), c.guideLike);
        EXPECT_EQ(intentForContentType(type), c.intent);
    }
    // The table holds plain literals, which cannot express a missing type, so that case stands
    // apart.
    EXPECT_EQ(intentForContentType(std::nullopt), "how_to");
}

TEST(VoiceModes, KeysAreSlugsWithoutRepeats)
{
    // The first two entries both become dry_sarcasm and are kept once. Entries that leave no slug
    // are dropped, where a content type would fall back to a default.
    EXPECT_EQ(normalizeVoiceModes({" Dry Sarcasm ", "dry-sarcasm", "", "!!"}), QStringList{"dry_sarcasm"});
    EXPECT_EQ(
        normalizeVoiceModes({"Storytelling", "Mentoring", "storytelling"}), (QStringList{"storytelling", "mentoring"}));
    EXPECT_EQ(normalizeVoiceModes({}), QStringList{});

    struct Case {
        std::optional<double> value;
        double fallback;
        double expected;
    };
    // The fallback is clamped like the value itself: with no value, 1.5 gives 1.0 and -3 gives
    // 0.0. A present 0.0 is a real strength and must not be taken for a missing one.
    const Case strengths[] = {
        {1.7, 0.4, 1.0},
        {-0.2, 0.4, 0.0},
        {0.0, 0.4, 0.0},
        {0.55, 0.4, 0.55},
        {std::nullopt, 0.4, 0.4},
        {std::nullopt, 1.5, 1.0},
        {std::nullopt, -3, 0.0},
    };
    for (const auto& c : strengths)
        EXPECT_DOUBLE_EQ(normalizeVoiceModeStrength(c.value, c.fallback), c.expected);
    EXPECT_DOUBLE_EQ(normalizeVoiceModeStrength(std::nullopt), 0.4);
}

TEST(VoiceModes, PostOverrideReplacesOrSwitchesOffTheProfile)
{
    // The profile holds a repeated mode and a strength above 1, so the expected results also show
    // that resolving normalises what the profile supplies: two modes and 1.0.
    ProfileStyleValues profile;
    profile.voiceModes = {"Mentoring", "humorous", "mentoring"};
    profile.modeStrength = 1.3;

    // Override values are filled in while the switch stays off; they must then have no effect.
    PostStyleOverrides disabled;
    disabled.voiceModesOverride = {"contrarian"};
    disabled.modeStrengthOverride = 0.1;

    // Each of the following overrides is a copy with one thing changed, so a failing row points at
    // that one field.
    PostStyleOverrides enabled = disabled;
    enabled.voiceModesOverrideEnabled = true;

    PostStyleOverrides enabledNoStrength = enabled;
    enabledNoStrength.modeStrengthOverride.reset();

    // Both entries normalise to nothing. An enabled override without modes means no voice mode at
    // all, so the strength becomes 0.0 even though the override still says 0.1, and the profile's
    // modes do not come back.
    PostStyleOverrides enabledEmpty = enabled;
    enabledEmpty.voiceModesOverride = {"  ", "--"};

    struct Case {
        const char* name;
        std::optional<PostStyleOverrides> post;
        QStringList modes;
        double strength;
    };
    const Case cases[] = {
        {"no post", std::nullopt, {"mentoring", "humorous"}, 1.0},
        {"override off", disabled, {"mentoring", "humorous"}, 1.0},
        {"override on", enabled, {"contrarian"}, 0.1},
        {"override on, strength from profile", enabledNoStrength, {"contrarian"}, 1.0},
        {"override on without modes", enabledEmpty, {}, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto settings = resolveVoiceModeSettings(profile, c.post);
        EXPECT_EQ(settings.voiceModes, c.modes);
        EXPECT_DOUBLE_EQ(settings.modeStrength, c.strength);
    }
}

TEST(VoiceModes, PresetsAndPresetForText)
{
    QStringList keys;
    for (const auto& preset : voiceModePresets())
        keys << preset.key;
    // The order counts too: the checks below take the custom preset from the front and dry_sarcasm
    // from index 3.
    EXPECT_EQ(keys,
        (QStringList{"custom", "mentoring", "humorous", "dry_sarcasm", "technical_explainer", "direct_operator",
            "contrarian", "storytelling"}));
    EXPECT_EQ(voiceModePresets().front().label, "Custom");
    EXPECT_TRUE(voiceModePresets().front().modes.isEmpty());
    EXPECT_EQ(voiceModePresets()[3].label, "Dry sarcasm");
    EXPECT_EQ(voiceModePresets()[3].modes, QStringList{"dry_sarcasm"});

    struct Case {
        const char* text;
        const char* preset;
    };
    // The text is split at commas and normalised, and a preset is chosen when exactly one known
    // mode is left. "mentoring, mentoring" collapses to one mode and the empty part after the
    // comma in " Technical Explainer ," is dropped, while two different modes or an unknown one
    // give custom.
    const Case cases[] = {
        {"Mentoring", "mentoring"},
        {"mentoring, mentoring", "mentoring"},
        {" Technical Explainer ,", "technical_explainer"},
        {"", "custom"},
        {"mentoring, humorous", "custom"},
        {"custom", "custom"},
        {"unknown_mode", "custom"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(voiceModePresetForText(QString::fromUtf8(c.text)), c.preset) << c.text;
}

TEST(DiscourseMarkers, NormalisedOnePerMarkerInFirstOrder)
{
    struct Case {
        const char* name;
        QStringList input;
        QStringList expected;
    };
    // Markers are put in lower case, white space is collapsed, a curly apostrophe becomes a
    // straight one and punctuation at the ends goes. "So, yes!" and "so, yes" therefore meet as
    // one marker at the place of the first. Blanks are not trimmed again after the ends are
    // stripped, which is why "- so yes" keeps its leading blank.
    const Case cases[] = {
        {"mixed punctuation and spacing", {"So, yes!", QString::fromUtf16(u"Here\u2019s  the   thing"), "so, yes"},
            {"so, yes", "here's the thing"}},
        {"blank after a removed leading dash stays", {"- so yes"}, {" so yes"}},
        {"inner punctuation stays", {"Uh-huh.", "...well..."}, {"uh-huh", "well"}},
        {"unicode white space collapses", {QString::fromUtf16(u"to\u3000\u00A0me\t")}, {"to me"}},
        {"punctuation only and blanks drop", {"?!", " ", "", "--"}, {}},
        {"line breaks collapse", {"and that\nmatters\r\nbecause"}, {"and that matters because"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeDiscourseMarkers(c.input), c.expected) << c.name;
}

TEST(DiscourseMarkers, AvoidedWinsOverPreferred)
{
    // The two spellings match only in canonical form, so both lists have to be normalised before
    // the avoided markers are taken out of the preferred ones.
    auto resolved = resolveDiscourseMarkers({"Honestly", "look"}, {"HONESTLY."});
    EXPECT_EQ(resolved.preferred, QStringList{"look"});
    EXPECT_EQ(resolved.avoided, QStringList{"honestly"});

    resolved = resolveDiscourseMarkers({"Look", "look!", "to me"}, {});
    EXPECT_EQ(resolved.preferred, (QStringList{"look", "to me"}));
    EXPECT_TRUE(resolved.avoided.isEmpty());

    // Taking out the sole preferred marker leaves an empty list; the built-in defaults do not step
    // in.
    resolved = resolveDiscourseMarkers({"so yes"}, {"so yes", "So Yes", "basically"});
    EXPECT_TRUE(resolved.preferred.isEmpty());
    EXPECT_EQ(resolved.avoided, (QStringList{"so yes", "basically"}));
}

TEST(DiscourseMarkers, BuiltInListsAreCanonical)
{
    EXPECT_EQ(defaultPreferredDiscourseMarkers(),
        (QStringList{"here's the thing", "what this tells me", "the weird part", "so yes", "and that matters because",
            "honestly", "look", "to me"}));
    EXPECT_EQ(
        defaultAvoidedDiscourseMarkers(), (QStringList{"literally", "you know", "basically", "moreover", "therefore"}));

    const QStringList& catalog = commonDiscourseMarkerCatalog();
    ASSERT_EQ(catalog.size(), 105); // a repeated or non-canonical literal would shrink or change it
    EXPECT_EQ(catalog.front(), "oh");
    EXPECT_EQ(catalog.back(), "literally");
    // These two positions pin the order between the ends, since indexOf gives -1 for a missing
    // entry and the size alone would not notice a swap.
    EXPECT_EQ(catalog.indexOf("uh-huh"), 36);
    EXPECT_EQ(catalog.indexOf("let's see"), 100);
    EXPECT_EQ(normalizeDiscourseMarkers(catalog), catalog);
}

TEST(StyleControls, EmojiLevelNormalisation)
{
    struct Case {
        std::optional<QString> value;
        QString fallback;
        std::optional<QString> expected;
    };
    // A missing value stays missing whatever the fallback is. The fallback serves for a value that
    // is present but no known level, and the empty string counts as such.
    const Case cases[] = {
        {std::nullopt, "light", std::nullopt},
        {text(u" MEDIUM "), "light", text(u"medium")},
        {text(u"none"), "high", text(u"none")},
        {text(u" Heavy "), "light", text(u"high")}, // the profiles' name of the top level
        {text(u"lots"), "Not A Level", text(u"Not A Level")}, // the fallback is passed through as given
        {text(u""), "high", text(u"high")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizePostEmojiLevel(c.value, c.fallback), c.expected);
    EXPECT_EQ(normalizePostEmojiLevel(text(u"bogus")), text(u"light"));
}

TEST(StyleControls, OverridesWinAndEverythingIsClamped)
{
    ProfileStyleValues profile;
    profile.casualFormal = 0.6;
    profile.punchiness = 0.7;
    profile.confidence = 0.7;
    profile.emojiLevel = "Heavy";

    // Every number lies outside 0 to 1 and the level is in capitals, so the rows using this
    // profile show that its own values are normalised as well as the overrides.
    ProfileStyleValues outOfRange;
    outOfRange.casualFormal = 1.5;
    outOfRange.punchiness = -0.5;
    outOfRange.confidence = 2;
    outOfRange.emojiLevel = "HIGH";

    struct Case {
        const char* name;
        ProfileStyleValues profile;
        std::optional<double> tone, punchiness, confidence;
        std::optional<QString> emoji;
        EffectivePostStyleControls expected;
    };
    // After the profile come the overrides for tone, punchiness, confidence and emoji, where {}
    // means none. The expected controls follow in the same order.
    const Case cases[] = {
        {"profile only", profile, {}, {}, {}, {}, {0.6, 0.7, 0.7, "high"}},
        {"tone and emoji overrides", profile, 1.4, {}, {}, text(u"MEDIUM "), {1.0, 0.7, 0.7, "medium"}},
        {"zero overrides count", profile, 0.0, 0.0, 0.0, {}, {0.0, 0.0, 0.0, "high"}},
        {"negative override clamps", profile, {}, -1.0, 0.25, {}, {0.6, 0.0, 0.25, "high"}},
        {"blank emoji override is absent", profile, {}, {}, {}, text(u"   "), {0.6, 0.7, 0.7, "high"}},
        {"profile values clamp", outOfRange, {}, {}, {}, {}, {1.0, 0.0, 1.0, "high"}},
        {"invalid emoji falls back to the profile", outOfRange, {}, {}, {}, text(u"lots"), {1.0, 0.0, 1.0, "high"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The expected numbers are the literals that went in or the exact bounds 0 and 1, so whole
        // structs can be compared without a tolerance.
        EXPECT_EQ(resolvePostStyleControls(c.profile, c.tone, c.punchiness, c.confidence, c.emoji), c.expected);
    }
}

TEST(StyleControls, PostOverrides)
{
    // An untouched profile supplies 0.6, 0.7, 0.7 and light, the same values that the schema test
    // expects as column defaults of style_profiles.
    ProfileStyleValues profile;
    EXPECT_EQ(
        resolvePostStyleControlsForPost(std::nullopt, profile), (EffectivePostStyleControls{0.6, 0.7, 0.7, "light"}));

    PostStyleOverrides post;
    post.toneOverride = 0.2;
    post.emojiLevelOverride = "none";
    post.voiceModesOverrideEnabled = true; // voice modes are not style controls
    EXPECT_EQ(resolvePostStyleControlsForPost(post, profile), (EffectivePostStyleControls{0.2, 0.7, 0.7, "none"}));

    // A blank level and the voice mode switch do not count as explicit overrides, while a
    // punchiness of 0.0 does: what matters is that a number is present, not that it differs from
    // zero.
    PostStyleOverrides blankEmoji;
    blankEmoji.emojiLevelOverride = " \t";
    blankEmoji.voiceModesOverrideEnabled = true;
    PostStyleOverrides zeroPunch;
    zeroPunch.punchinessOverride = 0.0;
    PostStyleOverrides confidenceOnly;
    confidenceOnly.confidenceOverride = 0.9;

    EXPECT_FALSE(hasExplicitPostStyleControlOverrides(std::nullopt));
    EXPECT_FALSE(hasExplicitPostStyleControlOverrides(PostStyleOverrides{}));
    EXPECT_FALSE(hasExplicitPostStyleControlOverrides(blankEmoji));
    EXPECT_TRUE(hasExplicitPostStyleControlOverrides(zeroPunch));
    EXPECT_TRUE(hasExplicitPostStyleControlOverrides(confidenceOnly));
    EXPECT_TRUE(hasExplicitPostStyleControlOverrides(post));
}

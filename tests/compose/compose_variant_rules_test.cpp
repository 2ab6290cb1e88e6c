/*
 * Pins the plain functions that turn compose state into a variants request and a served answer
 * back into items to store. State and a style profile go in as values and Json or text comes out,
 * so nothing here needs a controller, a database or a network. The request half covers effective
 * style settings, earlier texts and key order; the answer half covers style meta, the server issue
 * message, local filling of absent platforms and the rewrite of old LinkedIn outlines.
 */
#include "compose/compose_variant_rules.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

Json item(const char* platform, bool serverIssue = false)
{
    return Json{{"platform", platform}, {"text", "t"}, {"server_issue", serverIssue}};
}

QStringList platformsOf(const std::vector<Json>& items)
{
    QStringList out;
    for (const Json& i : items)
        out.append(fromStd(i.value("platform", std::string())));
    return out;
}

// "Honestly" is preferred while "honestly" is avoided, and " Basically " has outer blanks, so the
// markers only come out right if they are trimmed and lowercased before they are compared.
StyleProfile profile()
{
    StyleProfile p;
    p.id = "sp1";
    p.casualFormal = 0.3;
    p.punchiness = 0.5;
    p.confidence = 0.9;
    p.emojiLevel = "medium";
    p.voiceModes = {"story"};
    p.modeStrength = 0.6;
    p.preferredDiscourseMarkers = {"So", "Honestly"};
    p.avoidedDiscourseMarkers = {"honestly", " Basically "};
    p.surfaceHabits = Json{{"lowercase_i", true}};
    return p;
}

TEST(ComposeVariantRulesTest, BodyKeysInOrderWithoutPreviousTexts)
{
    ComposeScreenState state;
    state.editorText = "  Draft body \n";
    state.humanizeStrictness = 0.25;
    const Json body = _buildVariantsRequestPayload(
        composeVariantsRequestInput(state, profile(), std::nullopt, composeVariantPlatforms(), {}));

    // The keys are compared in iteration order, so one added or moved in the builder fails here.
    // With no earlier texts there is no previous_variants key at all, while regenerate is still
    // sent, as false.
    std::vector<std::string> keys;
    for (auto it = body.begin(); it != body.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys,
        (std::vector<std::string>{"platforms", "style_profile_id", "tone", "punchiness", "confidence", "emoji_level",
            "content_type", "canonical_markdown", "voice_modes", "mode_strength", "humanize_strength",
            "preferred_discourse_markers", "avoided_discourse_markers", "surface_habits", "regenerate"}));
    EXPECT_EQ(body["platforms"].size(), 9u);
    EXPECT_EQ(body["platforms"][0], "x");
    EXPECT_EQ(body["platforms"][8], "medium");
    EXPECT_DOUBLE_EQ(body["tone"].get<double>(), 0.3);
    EXPECT_EQ(body["emoji_level"], "medium");
    EXPECT_TRUE(body["content_type"].is_null());
    EXPECT_EQ(body["canonical_markdown"], "  Draft body \n") << "sent untrimmed";
    EXPECT_EQ(body["voice_modes"], Json::array({"story"}));
    EXPECT_DOUBLE_EQ(body["mode_strength"].get<double>(), 0.6);
    EXPECT_DOUBLE_EQ(body["humanize_strength"].get<double>(), 0.25);
    EXPECT_EQ(body["preferred_discourse_markers"], Json::array({"so"})) << "avoided markers leave the preferred list";
    EXPECT_EQ(body["avoided_discourse_markers"], Json::array({"honestly", "basically"}));
    EXPECT_EQ(body["surface_habits"], (Json{{"lowercase_i", true}}));
    EXPECT_EQ(body["regenerate"], false);
}

TEST(ComposeVariantRulesTest, PreviousTextsLastPerRequestedPlatformMakeARegenerate)
{
    auto variant = [](QString platform, QString body) { return Variant{.platform = platform, .body = body}; };
    const std::vector<Variant> variants{variant(" X ", "old x"), variant("linkedin", "li"), variant("x", "  new x "),
        variant("reddit", "   "), variant("", "no key"), variant("threads", "not asked")};
    // Keys are normalized on both sides. " X " and "x" fall together and the later text wins,
    // trimmed to "new x"; the blank reddit text, the variant without a platform and the
    // unrequested threads are left out.
    const PreviousVariants previous = _previousVariantsByPlatform(variants, {"x", "LinkedIn", "reddit"});
    EXPECT_EQ(previous, (PreviousVariants{{"x", "new x"}, {"linkedin", "li"}}));

    ComposeScreenState state;
    const Json body = _buildVariantsRequestPayload(
        composeVariantsRequestInput(state, profile(), QString("blog_post"), {"x", "linkedin"}, previous));
    EXPECT_EQ(body["regenerate"], true);
    EXPECT_EQ(body["content_type"], "blog_post");
    EXPECT_EQ(body["previous_variants"], (Json{{"x", "new x"}, {"linkedin", "li"}}));
    EXPECT_EQ(std::prev(body.end()).key(), "previous_variants");
}

TEST(ComposeVariantRulesTest, OverrideSwitchesStandForThePost)
{
    ComposeScreenState state;
    state.styleControlOverridesEnabled = true;
    // 1.7 lies above the upper bound and comes back as 1.0. Punchiness has no override, so it
    // falls through to the profile even though the switch is on.
    state.toneOverride = 1.7;
    state.emojiLevelOverride = "  none ";
    const auto style = _effectiveStyleControlsForStyleProfile(state, profile());
    EXPECT_DOUBLE_EQ(style.tone, 1.0) << "clamped";
    EXPECT_DOUBLE_EQ(style.punchiness, 0.5) << "the profile's where no override";
    EXPECT_EQ(style.emojiLevel, "none");
    state.styleControlOverridesEnabled = false;
    EXPECT_DOUBLE_EQ(_effectiveStyleControlsForStyleProfile(state, profile()).tone, 0.3) << "switch off: no override";

    // The voice switch on with an empty modes text sends no modes and strength 0.
    state.voiceModesOverrideEnabled = true;
    // Splitting at the comma leaves only blank parts, so no mode remains. Without a mode the
    // strength is 0, whatever the 0.9 override says.
    state.voiceModesOverrideText = " , ";
    state.modeStrengthOverride = 0.9;
    EXPECT_EQ(_effectiveVoiceModeSettingsForStyleProfile(state, profile()), (EffectiveVoiceModeSettings{{}, 0.0}));
    // The two spellings of story collapse into one, and "Hot Take" becomes hot_take: lowercase,
    // with an underscore for the inner space.
    state.voiceModesOverrideText = "Story, story ,Hot Take";
    state.modeStrengthOverride.reset();
    const auto voice = _effectiveVoiceModeSettingsForStyleProfile(state, profile());
    EXPECT_EQ(voice.voiceModes, (QStringList{"story", "hot_take"}));
    EXPECT_DOUBLE_EQ(voice.modeStrength, 0.6) << "the profile's strength without an override";
}

TEST(ComposeVariantRulesTest, StyleMetaTakesOnlyQualifyingKeys)
{
    ComposeScreenState state;
    state.lastStyleAnchorMethod = "kept";
    captureStyleMetaFromResponse(
        state, Json{{"style_controls", {{"tone", 0.4}}}, {"style_anchor_method", "  "}, {"style_anchor_count", 3.9}});
    EXPECT_EQ(state.lastStyleControls, (Json{{"tone", 0.4}}));
    EXPECT_EQ(state.lastStyleAnchorMethod, "kept") << "a blank method leaves the field";
    EXPECT_EQ(state.lastStyleAnchorCount, 3) << "truncated";

    // Values of the wrong type, here strings for the controls and the count, leave what the first
    // call stored; only the method qualifies, and it is trimmed.
    captureStyleMetaFromResponse(
        state, Json{{"style_controls", "text"}, {"style_anchor_method", " knn "}, {"style_anchor_count", "7"}});
    EXPECT_EQ(state.lastStyleControls, (Json{{"tone", 0.4}}));
    EXPECT_EQ(state.lastStyleAnchorMethod, "knn");
    EXPECT_EQ(state.lastStyleAnchorCount, 3);
}

TEST(ComposeVariantRulesTest, ServerIssueMessage)
{
    const std::vector<Json> twoMarked{item("x", true), item("reddit", true), item("medium")};
    const QString base = "Server AI issue: backend generation failed and backup text was returned instead.";
    struct Case {
        Json answer;
        int changed;
        bool hadPrevious;
        std::optional<QString> expected;
    };
    // A count of 0 silences the message despite two marked items; with no count, or with 1.5, the
    // marked items decide. The ending depends on earlier texts: without them there is none, with 2
    // changed it says some may be unchanged, with 0 changed that nothing was regenerated.
    const std::vector<Case> cases{
        {Json{{"server_issue_count", 0}}, 0, false, std::nullopt},
        {Json::object(), 0, false, base},
        {Json{{"server_issue_count", 1.5}}, 0, false, base},
        {Json{{"server_issue_message", "  Quota hit. "}}, 2, true, "Quota hit. Some variants may still be unchanged."},
        {Json{{"server_issue_count", 1}}, 0, true, base + " Variants were not regenerated."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_variantServerIssueMessage(c.answer, c.changed, c.hadPrevious, twoMarked), c.expected)
            << c.answer.dump();
    EXPECT_EQ(_variantServerIssueMessage(Json::object(), 0, false, {item("x")}), std::nullopt);
}

TEST(ComposeVariantRulesTest, MissingPlatformsAreFilledLocallyAfterTheServedOnes)
{
    const Json answer{
        {"variants", {item("LinkedIn"), item("x "), "skip me", item("threads"), Json{{"text", "no key"}}}}};
    // The bare string is dropped, which leaves four served items in their given order and
    // spelling. "LinkedIn" and "x " count as present after normalizing and threads is outside the
    // nine compose platforms, so seven local items follow, reddit first at index 4.
    const std::vector<Json> items =
        _ensureExpectedVariantsPresent("\n \nFirst words here\nmore", variantAnswerItems(answer));
    EXPECT_EQ(platformsOf(items),
        (QStringList{"LinkedIn", "x ", "threads", "", "reddit", "facebook", "instagram", "xiaohongshu", "youtube",
            "substack", "medium"}));
    const Json& filled = items[4];
    EXPECT_EQ(filled,
        (Json{{"id", nullptr}, {"platform", "reddit"}, {"text", "First words here\n\nShared summary for reddit."},
            {"llm_used", false}, {"model", nullptr}, {"fallback_reason", "compose local missing platform fallback"}}));
}

TEST(ComposeVariantRulesTest, AnItemWithoutPlatformIsTheXVariantAndGetsNoLocalTwin)
{
    EXPECT_EQ(variantAnswerItemPlatform(Json{{"platform", " LinkedIn "}}), " LinkedIn ") << "as the answer gave it";
    // A missing key and an explicit null must act alike. If either were not read as x, the fill
    // would add an x of its own and the list would hold ten items instead of nine.
    for (const Json& unnamed : {Json{{"text", "served"}}, Json{{"platform", nullptr}, {"text", "served"}}}) {
        const std::vector<Json> items = _ensureExpectedVariantsPresent("Draft", {unnamed, item("linkedin")});
        QStringList stored;
        for (const Json& i : items)
            stored.append(_normalizedPlatform(variantAnswerItemPlatform(i)));
        EXPECT_EQ(stored.count("x"), 1) << unnamed.dump();
        EXPECT_EQ(items.size(), composeVariantPlatforms().size()) << unnamed.dump();
    }
}

TEST(ComposeVariantRulesTest, FallbackText)
{
    // The first line with visible text is taken and trimmed. The platform is matched after
    // normalizing, which is how " XiaoHongShu " finds its own template, but the shared sentence
    // shows the name as it was passed.
    EXPECT_EQ(_composeVariantFallback("x", "\n  \n   a few words  \nrest"), "a few words\n\nShared summary for x.");
    EXPECT_EQ(_composeVariantFallback("Medium", ""), "Quick take\n\nShared summary for Medium.") << "key unchanged";
    EXPECT_EQ(_composeVariantFallback(" XiaoHongShu ", "Title"),
        "Title\n\n场景：真实使用场景一句话。\n做法：关键步骤 1-2 条。\n结果：可验证结果一句话。\n\n"
        "你更想看模板还是完整案例？\n#经验分享 #实测 #内容创作");
}

TEST(ComposeVariantRulesTest, LegacyLinkedInOutline)
{
    const QString bullets = "• Context a\n• Tactic b\n• Result to watch c";
    struct Case {
        QString text;
        QString draft;
        QString platform;
        QString expected;
    };
    // In order: another platform keeps even its outer blanks; blank text becomes empty; a complete
    // outline gives way to the trimmed draft plus the question; without a "Result to watch" line
    // the text is only trimmed; a draft already ending in the question does not get it twice; with
    // a blank draft the outline stays.
    const std::vector<Case> cases{
        {"  " + bullets + "  ", "My draft", "x", "  " + bullets + "  "},
        {"  ", "My draft", "linkedin", ""},
        {" " + bullets + "\n- Context\n- Tactic ", " My draft ", " LinkedIn ",
            "My draft\n\nCurious how others handle this?"},
        {"• Context\n• Tactic\n- Context\n- Tactic\n", "My draft", "linkedin",
            "• Context\n• Tactic\n- Context\n- Tactic"},
        {"- Context\n- Tactic\n- Result to watch", "Ends. Curious how others handle this?", "linkedin",
            "Ends. Curious how others handle this?"},
        {bullets + "\n", "  \n ", "linkedin", bullets},
    };
    for (const Case& c : cases)
        EXPECT_EQ(_normalizeLegacyLinkedInOutlineVariant(c.text, c.draft, c.platform), c.expected)
            << c.text.toStdString();
}

} // namespace

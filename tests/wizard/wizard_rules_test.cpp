/*
 * Checks the rule functions behind the wizard's steps by calling them directly, without a scope,
 * database or backend. Small records come from the helpers post() and source() or are filled in on
 * the spot, then go through a rule whose result is compared with an exact value or text. Rules
 * with many combinations are driven by tables of cases, one row per combination. The tests share
 * no mutable state, so they can run in any order.
 */
#include "core/exception.h"
#include "data/network/http_exceptions.h"
#include "wizard/compose_wizard_rules.h"
#include "wizard/source_rules.h"
#include "wizard/style_rules.h"
#include "wizard/topic_rules.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

Post post(const QString& title = QString())
{
    Post p;
    p.id = QStringLiteral("p1");
    p.title = title;
    p.humanizeStrictness = 0.7;
    return p;
}

TEST(ComposeWizardRules, BottomBarFollowsTheStepAndTheVersions)
{
    struct Case {
        int step;
        bool hasVersions;
        BottomActions expected;
    };
    const QString next = QStringLiteral("Next");
    const QString generate = QStringLiteral("Generate versions");
    // In these rows the first flag turns true from the style step on, and the third turns false at
    // the publish step. The second is false only at the publish step once versions exist, so that
    // row alone shows the versions changing the result.
    const Case cases[] = {
        {stepTopic, false, {false, true, true, next}},
        {stepSource, true, {false, true, true, next}},
        {stepStyle, false, {true, true, true, next}},
        {stepCover, true, {true, true, true, next}},
        {stepPublish, false, {true, true, false, generate}},
        {stepPublish, true, {true, false, false, generate}},
    };
    // The step and flag are printed with a failure, because the loop would otherwise not tell
    // which row broke.
    for (const Case& c : cases)
        EXPECT_EQ(bottomActionsFor(c.step, c.hasVersions), c.expected) << c.step << " " << c.hasVersions;
}

TEST(ComposeWizardRules, OnlyAStoredStepOfTheFiveIsRestored)
{
    EXPECT_EQ(v2LastStepPrefKey(QStringLiteral("abc")), QStringLiteral("compose.v2.last_step.abc"));
    // Steps count from 0 to 4. A stored value outside that range yields no step at all and isn't
    // clamped: 5 gives nothing, not 4.
    EXPECT_EQ(restorableStep(std::nullopt), std::nullopt);
    EXPECT_EQ(restorableStep(-1), std::nullopt);
    EXPECT_EQ(restorableStep(5), std::nullopt);
    EXPECT_EQ(restorableStep(7), std::nullopt);
    EXPECT_EQ(restorableStep(0), 0);
    EXPECT_EQ(restorableStep(4), 4);
}

TEST(ComposeWizardRules, HeaderTitleCaptionAndPublishTitle)
{
    // The typed title wins once trimmed, a blank one gives way to the stored title, and the
    // placeholder appears only when both are blank or there is no post.
    EXPECT_EQ(composeHeaderTitle(QStringLiteral("  Typed  "), post(QStringLiteral("Stored"))), QStringLiteral("Typed"));
    EXPECT_EQ(composeHeaderTitle(QStringLiteral("   "), post(QStringLiteral(" Stored "))), QStringLiteral("Stored"));
    EXPECT_EQ(composeHeaderTitle(QString(), post(QStringLiteral("  "))), QStringLiteral("New post"));
    EXPECT_EQ(composeHeaderTitle(QString(), std::nullopt), QStringLiteral("New post"));
    // The caption counts from one, unlike the stored step numbers, which start at zero.
    EXPECT_EQ(composeStepCaption(stepStyle), QStringLiteral("Step 3 of 5 · Style"));
    // Same order of typed, then stored, but with no placeholder: when neither exists the result
    // stays empty, so "New post" can't end up as a published title.
    EXPECT_EQ(currentPublishTitle(QStringLiteral(" "), post(QStringLiteral(" Stored "))), QStringLiteral("Stored"));
    EXPECT_EQ(currentPublishTitle(QString(), std::nullopt), QString());
    EXPECT_EQ(tuneSheetTitle(stepCover), QStringLiteral("Tune ▸ Cover"));
    EXPECT_EQ(tuneSheetSubtitle(stepCover),
        QStringLiteral("Image generation defaults applied to every Generate / Revise tap."));
    EXPECT_EQ(
        tuneSheetSubtitle(stepPublish), QStringLiteral("Settings for power users — defaults work for most posts."));
}

TEST(ComposeWizardRules, VersionsNeedTextInAVariantOfThePostsDraft)
{
    Draft other;
    other.id = "d0";
    other.postId = QStringLiteral("p0");
    Draft mine;
    mine.id = "d1";
    mine.postId = QStringLiteral("p1");
    Draft older = mine;
    older.id = "d2";
    // The first match in list order wins. d0 belongs to another post and is skipped, then d1 is
    // taken although d2 also belongs to p1, so the caller's ordering decides which draft counts.
    EXPECT_EQ(draftOfPost({other, mine, older}, "p1")->id, QStringLiteral("d1"));
    EXPECT_FALSE(draftOfPost({other}, "p1").has_value());
    Variant blank;
    // Spaces and line breaks alone don't count as text, so a list holding just this variant has no
    // versions.
    blank.body = QStringLiteral(" \n ");
    Variant text;
    text.body = QStringLiteral("Hello");
    EXPECT_FALSE(hasVersionText({}));
    EXPECT_FALSE(hasVersionText({blank}));
    EXPECT_TRUE(hasVersionText({blank, text}));
}

TEST(ComposeWizardRules, OnlyAStoredPostOfTheActiveProjectOrOfNoProjectIsWorthWaitingFor)
{
    // Wraps the post in an optional so that the same table column can also hold "not stored".
    const auto in = [](std::optional<QString> projectId) {
        Post p = post();
        p.projectId = std::move(projectId);
        return std::optional<Post>(p);
    };
    struct Case {
        std::optional<Post> stored;
        std::optional<QString> chosen;
        std::optional<QString> shown;
        bool arrives;
    };
    // The shown project outranks the chosen one: in the second row the choice is "gone", yet the
    // post arrives because "a" is shown. With nothing shown, as in the first row, the choice
    // decides. A post whose project id is missing or blank belongs to no project and arrives under
    // any of the projects tried here, while a post that isn't stored never does.
    const std::vector<Case> cases{
        {in(QStringLiteral("a")), QStringLiteral("a"), std::nullopt, true},
        {in(QStringLiteral("a")), QStringLiteral("gone"), QStringLiteral("a"), true},
        {in(QStringLiteral("a")), QStringLiteral("b"), QStringLiteral("b"), false},
        {in(std::nullopt), std::nullopt, std::nullopt, true},
        {in(std::nullopt), QStringLiteral("b"), QStringLiteral("b"), true},
        {in(QStringLiteral(" ")), QStringLiteral("b"), std::nullopt, true},
        {std::nullopt, QStringLiteral("a"), QStringLiteral("a"), false},
    };
    // The row index is the only label a failure gets, so new rows are best added at the end.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(activePostCanArrive(cases[i].stored, cases[i].chosen, cases[i].shown), cases[i].arrives) << i;
}

TEST(ComposeWizardRules, FailuresShowTheirOwnText)
{
    // An application error is shown word for word, and a state error keeps its "Bad state: "
    // prefix. A transport error is replaced by a general sentence, so the socket details and
    // address don't reach the user. The second argument, "test", appears in none of the texts.
    EXPECT_EQ(wizardFailureText(std::make_exception_ptr(AppException(QStringLiteral("Humanize failed: 502 (x)"))), "test"),
        QStringLiteral("Humanize failed: 502 (x)"));
    EXPECT_EQ(wizardFailureText(
                  std::make_exception_ptr(StateError(QStringLiteral("Failed to create draft for cover generation"))),
                  "test"),
        QStringLiteral("Bad state: Failed to create draft for cover generation"));
    EXPECT_EQ(wizardFailureText(std::make_exception_ptr(HttpTransportException(
                  QStringLiteral("Connection refused (QNetworkReply::ConnectionRefusedError, code 1), uri=x"))),
                  "test"),
        QStringLiteral("Could not reach the server. Check your connection."));
}

TEST(StyleRules, TonePresetMatching)
{
    struct Case {
        std::optional<double> tone, punch, confidence;
        std::optional<QString> emoji;
        int expected;
    };
    // A preset matches only when all three numbers and the emoji level agree; 0 means no match.
    // The numbers allow a small tolerance, and the emoji level ignores case, as "MEDIUM" shows.
    const Case cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0}, {0.2, 0.4, 0.7, QStringLiteral("none"), 1},
        {0.61, 0.5, 0.6, QStringLiteral("light"), 2}, // within 0.02
        {0.62, 0.5, 0.6, QStringLiteral("light"), 0}, // 0.02 is too far
        {0.85, 0.7, 0.7, QStringLiteral("MEDIUM"), 3}, {0.3, 0.9, 0.85, QStringLiteral("none"), 4},
        {std::nullopt, std::nullopt, std::nullopt, QStringLiteral("medium"), 0}, // numbers missing
        {0.2, 0.4, 0.7, std::nullopt, 0}, // emoji missing
    };
    for (const Case& c : cases) {
        Post p = post();
        p.toneOverride = c.tone;
        p.punchinessOverride = c.punch;
        p.confidenceOverride = c.confidence;
        p.emojiLevelOverride = c.emoji;
        // Missing values print as -1 and "-", which keeps them apart from real settings in a
        // failure message.
        EXPECT_EQ(matchTonePreset(p), c.expected) << c.tone.value_or(-1) << " " << c.emoji.value_or("-").toStdString();
    }
    EXPECT_EQ(toneLine(0), QStringLiteral("Using your style profile defaults."));
    EXPECT_EQ(toneLine(3), QStringLiteral("Overriding tone, punchiness, confidence, and emoji level for this post."));
}

TEST(StyleRules, VoicePresetMatching)
{
    struct Case {
        bool enabled;
        QStringList modes;
        QString expected;
    };
    // A preset needs the override switched on and exactly one mode. Two modes, none, or a disabled
    // override all give "custom", even if the list itself would match. The result is in lower
    // case: "Humorous" comes back as "humorous".
    const Case cases[] = {
        {true, {QStringLiteral("Humorous")}, QStringLiteral("humorous")},
        {true, {QStringLiteral("humorous"), QStringLiteral("contrarian")}, QStringLiteral("custom")},
        {false, {QStringLiteral("humorous")}, QStringLiteral("custom")},
        {true, {}, QStringLiteral("custom")},
        {true, {QStringLiteral("dry_sarcasm")}, QStringLiteral("dry_sarcasm")},
    };
    for (const Case& c : cases) {
        Post p = post();
        p.voiceModesOverrideEnabled = c.enabled;
        p.voiceModesOverride = c.modes;
        EXPECT_EQ(matchVoicePreset(p), c.expected) << c.modes.join(",").toStdString();
    }
    EXPECT_EQ(voiceLine(QStringLiteral("custom")), QStringLiteral("No voice override. Using style profile defaults."));
    EXPECT_EQ(voiceLine(QStringLiteral("mentoring")), QStringLiteral("Overriding voice for this post."));
}

TEST(StyleRules, ResetIsOfferedOnlyWhenSomethingIsOverridden)
{
    // The post holds 0.7, so 0.7004 is off by 0.0004 and counts as equal, while 0.702 is off by
    // 0.002 and counts as a change. The tolerance keeps tiny rounding differences from offering a
    // reset.
    EXPECT_FALSE(resetAllowed(post(), 0.7004));
    EXPECT_TRUE(resetAllowed(post(), 0.702));
    Post toned = post();
    // Strictness is equal from here on, so a single override has to be enough by itself.
    toned.emojiLevelOverride = QStringLiteral("light");
    EXPECT_TRUE(resetAllowed(toned, 0.7));
    Post voiced = post();
    // The switch alone counts as an override, even though no mode was added to the list.
    voiced.voiceModesOverrideEnabled = true;
    EXPECT_TRUE(resetAllowed(voiced, 0.7));
    // The percentage is rounded, not cut off: 0.125 is 12.5 and shows as 13.
    EXPECT_EQ(humanizePercentLine(0.125), QStringLiteral("13% — mirrors the slider on the Style step."));
    EXPECT_EQ(humanizePercentLine(0.7), QStringLiteral("70% — mirrors the slider on the Style step."));
}

TEST(StyleRules, ProfileRowTexts)
{
    StyleProfile a;
    a.id = "a";
    a.voiceName = "Alpha";
    a.casualFormal = 0.6;
    a.punchiness = 0.7;
    a.voiceModes = {QStringLiteral("mentoring")};
    // Only the id and name are set, so the subtitle check below sees untouched numbers as 0.0 and
    // no voice mode part.
    StyleProfile b;
    b.id = "b";
    b.voiceName = "Beta";
    EXPECT_EQ(styleProfileLabel(std::nullopt, {a}), QStringLiteral("Default (none selected)"));
    EXPECT_EQ(styleProfileLabel(QString(), {a}), QStringLiteral("Default (none selected)"));
    EXPECT_EQ(styleProfileLabel(QStringLiteral("b"), {a, b}), QStringLiteral("Beta"));
    // An id that is no longer in the list falls back to the first profile, and to plain "Default"
    // when the list is empty. Having no id is a separate case with its own text, even when
    // profiles exist.
    EXPECT_EQ(styleProfileLabel(QStringLiteral("gone"), {a, b}), QStringLiteral("Alpha"));
    EXPECT_EQ(styleProfileLabel(QStringLiteral("gone"), {}), QStringLiteral("Default"));
    EXPECT_EQ(styleProfileCountLine(0), QStringLiteral("No profiles created yet"));
    EXPECT_EQ(styleProfileCountLine(1), QStringLiteral("1 profile available"));
    EXPECT_EQ(styleProfileCountLine(2), QStringLiteral("2 profiles available"));
    EXPECT_EQ(styleProfileSubtitle(a), QStringLiteral("tone 0.6 · punch 0.7 · mentoring"));
    EXPECT_EQ(styleProfileSubtitle(b), QStringLiteral("tone 0.0 · punch 0.0"));
}

// Takes whole seconds and converts them to microseconds, so tests can order sources with small
// integers. Without the second argument, items share the same time.
SourceItem source(const QString& id, qint64 updatedSeconds = 0)
{
    SourceItem s;
    s.id = id;
    s.type = QStringLiteral("link");
    s.updatedAt = Instant::fromMicros(updatedSeconds * 1000000);
    return s;
}

TEST(SourceRules, RowTexts)
{
    // The title is looked for in order: own title, extracted title, link, then "Untitled" with the
    // type. Each candidate is trimmed, and a blank one is passed over.
    SourceItem titled = source("a");
    titled.title = QStringLiteral("  Title ");
    titled.extractedTitle = QStringLiteral("Extracted");
    EXPECT_EQ(wizardSourceTitle(titled), QStringLiteral("Title"));
    SourceItem extracted = source("b");
    extracted.title = QStringLiteral(" ");
    extracted.extractedTitle = QStringLiteral("Extracted");
    EXPECT_EQ(wizardSourceTitle(extracted), QStringLiteral("Extracted"));
    SourceItem linked = source("c");
    linked.url = QStringLiteral(" https://x.example ");
    EXPECT_EQ(wizardSourceTitle(linked), QStringLiteral("https://x.example"));
    SourceItem note = source("d");
    note.type = QStringLiteral("note");
    EXPECT_EQ(wizardSourceTitle(note), QStringLiteral("Untitled · note"));

    // Sixty characters is the longest note shown whole, measured after trimming: the padding
    // around this one doesn't cause a cut.
    const QString sixty(60, QLatin1Char('n'));
    SourceItem whole = source("e");
    whole.projectId = QStringLiteral("proj");
    whole.userNote = QStringLiteral("  ") + sixty + QStringLiteral(" ");
    EXPECT_EQ(wizardSourceSubtitle(whole), QStringLiteral("link · project · ") + sixty);
    SourceItem cut = source("f");
    // One character over the limit, 61, is cut to 57 plus the ellipsis, so 58 are shown.
    cut.userNote = sixty + QStringLiteral("x");
    EXPECT_EQ(wizardSourceSubtitle(cut), QStringLiteral("link · global · ") + QString(57, QLatin1Char('n')) + u'…');
    SourceItem bare = source("g");
    // A blank note drops the third part along with its separator.
    bare.userNote = QStringLiteral("   ");
    EXPECT_EQ(wizardSourceSubtitle(bare), QStringLiteral("link · global"));
}

TEST(SourceRules, TwelveMostRecentlyUpdatedAndTheCount)
{
    std::vector<SourceItem> scoped;
    // 7 and 15 share no factor, so (i * 7) % 15 gives every second from 0 to 14 once, in mixed
    // order: 0, 7, 14, 6 and so on. The input is therefore unsorted and has no ties. The twelve
    // newest are 14 down to 3.
    for (int i = 0; i < 15; ++i)
        scoped.push_back(source(QStringLiteral("s%1").arg(i), (i * 7) % 15));
    const auto kept = polishSourcesOf(scoped);
    // Has to stop the test on failure, since the lines below index into the list and call back()
    // on it.
    ASSERT_EQ(kept.size(), 12u);
    for (std::size_t i = 1; i < kept.size(); ++i)
        EXPECT_GE(kept[i - 1].updatedAt, kept[i].updatedAt);
    EXPECT_EQ(kept.back().updatedAt, Instant::fromMicros(3 * 1000000)) << "the three oldest are left out";

    // The second id matches no kept source and must not lower the count: 12 minus 1 is 11, not 10.
    const QSet<QString> excluded{kept[0].id, QStringLiteral("not-listed")};
    EXPECT_EQ(sourcesCountLine(kept, excluded), QStringLiteral("11 of 12 sources will inform AI passes."));
    EXPECT_EQ(includedSources(kept, excluded).size(), 11u);
    // The last argument says whether the source is included. False appends the id to the
    // exclusions unless it is already there, and true removes it.
    EXPECT_EQ(exclusionsWith({"a"}, "b", false), (QStringList{"a", "b"}));
    EXPECT_EQ(exclusionsWith({"a", "b"}, "a", true), (QStringList{"b"}));
    EXPECT_EQ(exclusionsWith({"b", "a"}, "c", false), (QStringList{"b", "a", "c"})) << "the order stays as held";
    EXPECT_EQ(exclusionsWith({"b", "a"}, "a", false), (QStringList{"b", "a"}));

    Draft d;
    d.postId = QStringLiteral("p1");
    d.polishExcludedSourceIds = {"x"};
    Draft older = d;
    older.polishExcludedSourceIds = {"y"};
    const std::vector<Draft> recent{d, older};
    // Comparing addresses shows that the result points into the caller's list and is the first
    // match, not a copy. The list must therefore outlive the pointer and stay unchanged while it
    // is used.
    EXPECT_EQ(latestDraftOf(recent, "p1"), &recent[0]);
    EXPECT_EQ(latestDraftOf(recent, "p2"), nullptr);
}

TEST(TopicRules, ProjectRowAndTagTexts)
{
    Project a;
    a.id = "a";
    a.name = "Alpha";
    a.status = "active";
    // A blank description counts as missing, so the picker shows the status until real text is set
    // further down.
    a.description = QStringLiteral("   ");
    Post filed = post();
    filed.projectId = QStringLiteral("a");
    EXPECT_EQ(projectRowTitle(projectOfPost(filed, {a})), QStringLiteral("Alpha"));
    // A project id that matches no listed project reads the same as having none.
    filed.projectId = QStringLiteral("gone");
    EXPECT_EQ(projectRowTitle(projectOfPost(filed, {a})), QStringLiteral("No project"));
    EXPECT_EQ(projectRowSubtitle(3), QStringLiteral("3 available"));
    EXPECT_EQ(projectRowSubtitle(0), QStringLiteral("Create a project from the More tab"));
    EXPECT_EQ(projectPickerSubtitle(a), QStringLiteral("Project · active"));
    a.description = QStringLiteral(" Notes ");
    EXPECT_EQ(projectPickerSubtitle(a), QStringLiteral("Notes"));
    EXPECT_EQ(copiedTagsMessage({QStringLiteral("one")}), QStringLiteral("Copied 1 tags"));
    // The accented letter makes this six bytes in UTF-8, but the message counts five characters.
    EXPECT_EQ(autoDraftSavedMessage(QStringLiteral("héllo")),
        QStringLiteral("Auto-draft saved (5 chars). Continue to Style or Publish."));
}

} // namespace

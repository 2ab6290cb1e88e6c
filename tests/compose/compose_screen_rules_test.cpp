/*
 * Covers the rules that turn the compose page's state into what it shows: toolbar actions,
 * overflow menu, section order, title row, variant filter, time labels and the polish instruction.
 * Each test fills a plain state or row, calls a rule and compares the result, so no page or
 * controller is needed. Times are passed in as a fixed "now", which keeps the labels independent
 * of the clock. Width and height rules are tested on both sides of their limits or at small,
 * middle and large sizes.
 */
#include "compose/compose_polish_instruction.h"
#include "compose/compose_screen_rules.h"
#include "support/scoped_time_zone.h"

#include <QUrl>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// A cut-down action that leaves out the label. The defaulted comparison lets whole lists be
// compared at once, which also fixes the order of the buttons.
struct ActionView {
    ComposeAction action;
    bool enabled;
    bool busy;
    bool operator==(const ActionView&) const = default;
};

std::vector<ActionView> viewOf(const std::vector<ComposeActionState>& actions)
{
    std::vector<ActionView> out;
    for (const auto& a : actions)
        out.push_back({a.action, a.enabled, a.busy});
    return out;
}

using A = ComposeAction;

TEST(ComposeScreenRulesTest, RouteValues)
{
    EXPECT_EQ(_parseExcludedSourceIdsCsv(std::nullopt), QStringList());
    EXPECT_EQ(_parseExcludedSourceIdsCsv(QString("")), QStringList());
    // Entries are trimmed, blank ones dropped and repeats removed, with the first occurrence
    // setting the order.
    EXPECT_EQ(_parseExcludedSourceIdsCsv(QString(" a , ,b ,a ")), (QStringList{"a", "b"}));
    EXPECT_TRUE(_isServerBackedDraftId("  draft_12"));
    EXPECT_FALSE(_isServerBackedDraftId("local-1"));

    // The checklist reads back exactly the id, whatever it holds.
    const QString id = "d 1&x=+/é";
    const QUrl route(composePublishChecklistRoute(id));
    EXPECT_EQ(route.path(), "/publish-checklist");
    EXPECT_EQ(QUrlQuery(route).queryItemValue("draftId", QUrl::FullyDecoded), id);
}

TEST(ComposeScreenRulesTest, AppBarEnableRules)
{
    ComposeScreenState none;
    // A default state has no draft id, and that alone disables each action.
    for (const auto& a : _buildComposeAppBarActions(none, false))
        EXPECT_FALSE(a.enabled) << a.label.toStdString() << " without a draft";
    EXPECT_EQ(_buildComposeAppBarActions(none, true).size(), 2u) << "compact: the rest is in the menu";

    ComposeScreenState loaded;
    loaded.draftId = "abcdefghij";
    EXPECT_EQ(viewOf(_buildComposeAppBarActions(loaded, false)),
        (std::vector<ActionView>{{A::runAutoFlow, true, false}, {A::polishDraft, true, false},
            {A::generateCoverImage, true, false}, {A::generateVariants, true, false},
            {A::exportVariantsCsv, true, false}, {A::openPublishChecklist, true, false},
            {A::deleteDraft, true, false}}));

    // A running auto flow locks the whole bar, but only its own button is shown as busy.
    ComposeScreenState autoFlow = loaded;
    autoFlow.isRunningAutoFlow = true;
    EXPECT_EQ(viewOf(_buildComposeAppBarActions(autoFlow, false)),
        (std::vector<ActionView>{{A::runAutoFlow, false, true}, {A::polishDraft, false, false},
            {A::generateCoverImage, false, false}, {A::generateVariants, false, false},
            {A::exportVariantsCsv, false, false}, {A::openPublishChecklist, false, false},
            {A::deleteDraft, false, false}}));

    // Three flags at once show that they act separately. Polish and cover are busy and disabled,
    // and generating variants is disabled without being busy. Auto flow, export, checklist and
    // delete stay available.
    ComposeScreenState regenerating = loaded;
    regenerating.isRegeneratingVisibleVariants = true;
    regenerating.isPolishingDraft = true;
    regenerating.isGeneratingCoverImage = true;
    EXPECT_EQ(viewOf(_buildComposeAppBarActions(regenerating, false)),
        (std::vector<ActionView>{{A::runAutoFlow, true, false}, {A::polishDraft, false, true},
            {A::generateCoverImage, false, true}, {A::generateVariants, false, false},
            {A::exportVariantsCsv, true, false}, {A::openPublishChecklist, true, false},
            {A::deleteDraft, true, false}}));
}

TEST(ComposeScreenRulesTest, OverflowMenu)
{
    ComposeScreenState none;
    const auto empty = _buildComposeToolbarOverflowMenuItems(none);
    ASSERT_EQ(empty.size(), 5u) << "no draft entry without a draft";
    for (const auto& e : empty)
        EXPECT_FALSE(e.enabled);

    ComposeScreenState s;
    s.draftId = "abcdefghij";
    // In the menu this flag also puts "(working...)" on the variants entry, whereas the app bar
    // test above expects that action disabled but not busy.
    s.isRegeneratingVisibleVariants = true;
    s.isGeneratingCoverImage = true;
    const auto entries = _buildComposeToolbarOverflowMenuItems(s);
    ASSERT_EQ(entries.size(), 6u);
    // The id is cut to its first eight characters, so "abcdefghij" becomes "abcdefgh"; the shorter
    // "abc" below is shown whole. The entry is a disabled heading, set apart by a divider, and it
    // moves the actions down by one.
    EXPECT_EQ(entries[0].label, "Draft abcdefgh");
    EXPECT_FALSE(entries[0].enabled);
    EXPECT_TRUE(entries[0].dividerAfter);
    EXPECT_EQ(entries[1].label, "Generate cover image (working...)");
    EXPECT_FALSE(entries[1].enabled);
    EXPECT_EQ(entries[2].label, "Generate variants (working...)");
    EXPECT_FALSE(entries[2].enabled);
    EXPECT_EQ(entries[3].label, "Export variants CSV");
    EXPECT_EQ(entries[4].label, "Open publish checklist");
    EXPECT_EQ(entries[5].label, "Delete draft");
    EXPECT_EQ(entries[5].action, A::deleteDraft);
    EXPECT_TRUE(entries[5].enabled);

    s.draftId = "abc";
    EXPECT_EQ(_buildComposeToolbarOverflowMenuItems(s)[0].label, "Draft abc");
    // 430 and 680 are the first widths that pass, so each pair checks the last value below the
    // limit and the limit itself.
    EXPECT_FALSE(showComposeDraftLabelInAppBar(429));
    EXPECT_TRUE(showComposeDraftLabelInAppBar(430));
    EXPECT_FALSE(composeVariantsHeaderInOneRow(679));
    EXPECT_TRUE(composeVariantsHeaderInOneRow(680));
}

TEST(ComposeScreenRulesTest, SectionOrderFollowsTheState)
{
    using S = ComposeSection;
    // A default state still shows nine sections. The fuller state below adds ten more between
    // them, and the nine keep their order.
    ComposeScreenState s;
    EXPECT_EQ(composeVisibleSections(s, {}),
        (std::vector<S>{S::postScopeHeader, S::postTitleRow, S::autoFlowTemplate, S::polishContext,
            S::voiceModeOverride, S::polishInstruction, S::draftEditor, S::humanizeStrength, S::variants}));
    s.lastCoverGeneratedAt = Instant::fromSeconds(1);
    s.autoFlowStatus = "Running";
    // An empty object is enough to count as style controls being present.
    s.lastStyleControls = Json::object();
    s.variantError = "bad";
    EXPECT_EQ(composeVisibleSections(
                  s, {.postActive = true, .wizard = true, .draftRowAvailable = true, .styleProfileResolved = true}),
        (std::vector<S>{S::postScopeHeader, S::postTitleRow, S::recentActivity, S::tagSuggestions, S::autoFlowTemplate,
            S::quickStart, S::autoFlowStatus, S::cover, S::polishContext, S::titleSuggestions, S::styleDebug,
            S::styleControlOverride, S::voiceModeOverride, S::polishInstruction, S::canonicalStatus, S::draftEditor,
            S::variantError, S::humanizeStrength, S::variants}));
    // The editor box goes from 180 to 320 and the variants box from 220 to 420 as the height grows
    // from 500 to 2000.
    EXPECT_EQ(composeEditorBoxHeight(500), 180);
    EXPECT_EQ(composeEditorBoxHeight(1000), 240);
    EXPECT_EQ(composeEditorBoxHeight(2000), 320);
    EXPECT_EQ(composeVariantsBoxHeight(500), 220);
    EXPECT_EQ(composeVariantsBoxHeight(1000), 320);
    EXPECT_EQ(composeVariantsBoxHeight(2000), 420);
}

TEST(ComposeScreenRulesTest, TitleRow)
{
    EXPECT_EQ(composeTitleRow(std::nullopt).title, "No active post selected");
    EXPECT_FALSE(composeTitleRow(std::nullopt).suggestEnabled);
    Post blank;
    // A title of spaces reads as no title, so copying is off and the placeholder appears.
    // Suggesting depends on there being a post, not on its title, and stays on.
    blank.title = "   ";
    const ComposeTitleRow row = composeTitleRow(blank);
    EXPECT_EQ(row.title, "No active post selected");
    EXPECT_FALSE(row.copyEnabled);
    EXPECT_EQ(row.copyTooltip, "No title to copy");
    EXPECT_TRUE(row.suggestEnabled) << "a post is active";
    Post titled;
    titled.title = "  Launch notes ";
    EXPECT_EQ(composeTitleRow(titled).title, "Launch notes");
    EXPECT_EQ(composeTitleRow(titled).copyTooltip, "Copy post title");
}

TEST(ComposeScreenRulesTest, VariantFilter)
{
    auto v = [](QString id, QString platform) { return Variant{.id = id, .platform = platform}; };
    // Platform x comes twice and out of alphabetical order. The keys list it once, sorted after
    // the others and behind "all", while the visible variants keep the order of this list.
    const std::vector<Variant> list{v("1", "x"), v("2", "linkedin"), v("3", "reddit"), v("4", "x")};
    ComposeVariantFilter f = composeVariantFilter(list, "x");
    EXPECT_EQ(f.keys, (QStringList{"all", "linkedin", "reddit", "x"}));
    QStringList labels;
    for (const QString& k : f.keys)
        labels.append(composeFilterChipLabel(k));
    EXPECT_EQ(labels, (QStringList{"ALL", "LINKEDIN", "REDDIT", "X"}));
    ASSERT_EQ(f.visible.size(), 2u);
    EXPECT_EQ(f.visible[0].id, "1");
    EXPECT_EQ(f.visible[1].id, "4");

    f = composeVariantFilter(list, "medium");
    EXPECT_EQ(f.current, "all") << "a platform without variants shows all";
    EXPECT_EQ(f.visible.size(), 4u);
}

TEST(ComposeScreenRulesTest, TimeFormats)
{
    // POSIX zone strings count westward, so -5:30 means five and a half hours ahead of UTC. The
    // zone has to be set before the first call to at(), which reads local time.
    ScopedTimeZone zone("XST-5:30");
    const auto at = [](int y, int mo, int d, int h, int mi) {
        return Instant::fromDateTime(QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime));
    };
    const Instant now = at(2025, 3, 10, 15, 0);
    struct Case {
        Instant time;
        QString expected;
    };
    // The date is left out only for the same local day. 0:30 on March 10 is 19:00 on March 9 in
    // UTC, yet it shows no date, so the days are compared in local time. Hours 0 and 12 both print
    // as 12. The year is never printed, as the 2024 case shows.
    const std::vector<Case> cases{
        {at(2025, 3, 10, 9, 5), "9:05 AM"},
        {at(2025, 3, 10, 0, 30), "12:30 AM"},
        {at(2025, 3, 10, 12, 0), "12:00 PM"},
        {at(2025, 3, 10, 23, 59), "11:59 PM"},
        {at(2025, 3, 9, 23, 59), "Mar 9, 11:59 PM"},
        {at(2024, 3, 3, 14, 7), "Mar 3, 2:07 PM"},
        {at(2025, 12, 25, 8, 0), "Dec 25, 8:00 AM"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatComposeTimestamp(c.time, now), c.expected);
    EXPECT_EQ(formatComposeActivityStamp("Variants", at(2025, 3, 10, 9, 5), now), "Variants 9:05 AM");

    ComposeScreenState s;
    s.lastDraftPolishedAt = at(2025, 3, 10, 9, 5);
    s.lastVariantsGeneratedAt = at(2025, 1, 2, 13, 0);
    const auto chips = composeActivityChips(s, now);
    // Only the two times that are set give a chip.
    ASSERT_EQ(chips.size(), 2u);
    EXPECT_EQ(chips[0].text, "Draft 9:05 AM");
    EXPECT_EQ(chips[1].text, "Variants Jan 2, 1:00 PM");
}

TEST(ComposeScreenRulesTest, CanonicalStatus)
{
    const Instant now = Instant::fromSeconds(1'700'000'000);
    EXPECT_FALSE(_buildCanonicalStatusRow(std::nullopt, "x", false, now).shown);
    Draft row;
    row.canonicalMarkdown = "saved";
    row.updatedAt = now;
    // The editor text differs from the saved row, which reads as an edit in progress. With the
    // flag set to true the same difference is not counted.
    EXPECT_EQ(_buildCanonicalStatusRow(row, "saved!", false, now).text, "Canonical editing now");
    EXPECT_FALSE(_buildCanonicalStatusRow(row, "saved!", true, now).edited) << "the page's own assignment";
    // The expected text uses the same formatter, so this holds in whatever time zone the test
    // runs.
    EXPECT_EQ(_buildCanonicalStatusRow(row, "saved", false, now).text,
        "Canonical updated " + formatComposeTimestamp(now, now));
}

TEST(ComposeScreenRulesTest, PolishInstructionDefault)
{
    const QString base = composeDefaultPolishInstructionBase();
    const QString full = composeFullDefaultPolishInstruction();
    EXPECT_TRUE(full.startsWith(base + "\n\nPersonal authenticity notes:\n- Add any lived experience"));
    struct Case {
        std::optional<QString> draft;
        std::optional<QString> post;
        QString expected;
    };
    // The post's instruction wins over the draft's, and blank ones count as absent. A text that
    // equals the bare base after trimming is taken for the default and replaced by the full one.
    // In the fifth case the post's base therefore gives the full default and not "Draft's".
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, full},
        {QString("  "), QString(""), full},
        {QString(" Draft's "), std::nullopt, "Draft's"},
        {QString("Draft's"), QString(" Post's "), "Post's"},
        {QString("Draft's"), " " + base + " ", full},
        {base, std::nullopt, full},
    };
    for (const Case& c : cases)
        EXPECT_EQ(resolveComposePolishInstruction(c.draft, c.post), c.expected);
}

} // namespace

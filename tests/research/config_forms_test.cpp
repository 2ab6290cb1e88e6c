/*
 * Checks the two form models that turn a stored configuration draft into editable text and back
 * again. Each test fills a draft, changes the form's fields or slots, and compares what
 * buildDraft() returns with what the form shows, because the two can differ. The forms treat
 * schedules and numbers differently: the automation form saves the preset's slots unless the
 * preset is custom and raises low numbers to a minimum, while the research form keeps slots that
 * are already there and takes numbers as typed.
 */
#include "research/automation_config_form.h"
#include "research/topic_research_config_form.h"

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

QStringList labelsOf(const std::vector<AutomationScheduleSlot>& slotList)
{
    QStringList out;
    for (const auto& slot : slotList)
        out << slot.label();
    return out;
}

// A template, so it takes slots of either form as long as they have a weekday, an hour and a
// minute. Numbers are not padded, so nine o'clock reads 9:0.
template <typename Slot>
QStringList daysOf(const std::vector<Slot>& slotList)
{
    QStringList out;
    for (const auto& slot : slotList)
        out << QStringLiteral("%1 %2:%3").arg(slot.weekday).arg(slot.hour).arg(slot.minute);
    return out;
}

// Leaves the review time, cover count, canonical count and budget unset, so tests that expect 72
// or 1.00 rely on default values.
AutomationConfigDraft newAutomationDraft()
{
    AutomationConfigDraft draft;
    draft.projectId = "p1";
    draft.postId = "post1";
    draft.status = "active";
    draft.timezone = "America/Los_Angeles";
    draft.reviewMode = "always";
    draft.preset = "twice_weekly";
    draft.slotList = {{"tue", 9, 0}, {"thu", 9, 0}};
    draft.keywords = {"Launch"};
    draft.sourceModes = {"manual_keywords"};
    draft.platforms = {"x", "linkedin"};
    draft.maxVariants = 2;
    return draft;
}

} // namespace

TEST(AutomationConfigForm, OpensWithTheDraftsValues)
{
    const AutomationConfigForm form(newAutomationDraft());
    EXPECT_EQ(form.status, "active");
    EXPECT_EQ(form.reviewTtl, "72");
    EXPECT_EQ(form.maxVariants, "2");
    EXPECT_EQ(form.budget, "1.00");
    EXPECT_EQ(form.keywords, "Launch");
    EXPECT_EQ(labelsOf(form.editableSlots()), (QStringList{"Tue 9:00 AM", "Thu 9:00 AM"}));
    EXPECT_EQ(form.platforms(), (QStringList{"x", "linkedin"}));
}

TEST(AutomationConfigForm, NumbersFallBackOrRiseToTheirMinimum)
{
    struct Case {
        QString ttl, variants, covers, canonical, budget;
        int ttlOut, variantsOut, coversOut, canonicalOut;
        double budgetOut;
    };
    // The first row lies below the minimums and is raised to them: 1, 1, 0, 1 and 0.0. The second
    // cannot be parsed and takes the defaults, and the third only needs trimming. In the last, 1.5
    // is not cut down to 1 but falls back to 72, and inf falls back too, although Qt can parse it
    // as a double.
    const std::vector<Case> cases{
        {"0", "0", "-1", "0", "-3", 1, 1, 0, 1, 0.0},
        {"", "abc", " ", "x", "lots", 72, 2, 2, 1, 1.0},
        {" 48 ", "5", "3", "2", " 2.5 ", 48, 5, 3, 2, 2.5},
        {"1.5", "", "", "", "inf", 72, 2, 2, 1, 1.0},
    };
    for (const Case& c : cases) {
        AutomationConfigForm form(newAutomationDraft());
        form.reviewTtl = c.ttl;
        form.maxVariants = c.variants;
        form.maxCoverCandidates = c.covers;
        form.maxCanonical = c.canonical;
        form.budget = c.budget;
        const AutomationConfigDraft draft = form.buildDraft();
        EXPECT_EQ(draft.reviewTtlHours, c.ttlOut) << c.ttl.toStdString();
        EXPECT_EQ(draft.maxVariants, c.variantsOut) << c.variants.toStdString();
        EXPECT_EQ(draft.maxCoverCandidates, c.coversOut) << c.covers.toStdString();
        EXPECT_EQ(draft.maxCanonical, c.canonicalOut) << c.canonical.toStdString();
        EXPECT_DOUBLE_EQ(draft.budgetUsdCap, c.budgetOut) << c.budget.toStdString();
    }
}

TEST(AutomationConfigForm, TextsAndChoicesFallBack)
{
    AutomationConfigForm form(newAutomationDraft());
    form.timezone = "   ";
    // Commas and line breaks both separate keywords and blank pieces are dropped, while the space
    // inside "new line" stays.
    form.keywords = " ai, ,ml,\nnew line ,";
    // Everything is switched off to reach the fallback, since a saved draft must name at least one
    // source and one platform.
    for (const QString& mode : AutomationConfigForm::sourceModeChoices())
        form.setSourceMode(mode, false);
    for (const QString& platform : AutomationConfigForm::platformChoices())
        form.setPlatform(platform, false);
    AutomationConfigDraft draft = form.buildDraft();
    EXPECT_EQ(draft.projectId, "p1");
    EXPECT_EQ(draft.postId, "post1");
    EXPECT_EQ(draft.timezone, "America/Los_Angeles");
    EXPECT_EQ(draft.keywords, (QStringList{"ai", "ml", "new line"}));
    EXPECT_EQ(draft.sourceModes, (QStringList{"manual_keywords"}));
    EXPECT_EQ(draft.platforms, (QStringList{"x"}));

    form.setPlatform("reddit", true);
    form.setPlatform("x", true);
    form.setPlatform("reddit", true);
    // The order is the order of choosing, and choosing reddit twice adds it once. Because x comes
    // second, the x that the earlier buildDraft() filled in was not written back into the form.
    EXPECT_EQ(form.buildDraft().platforms, (QStringList{"reddit", "x"}));
}

TEST(AutomationConfigForm, StoredSlotsArePreviewedButThePresetsAreSaved)
{
    AutomationConfigDraft stored = newAutomationDraft();
    stored.slotList = {{"wed", 10, 0}};
    AutomationConfigForm form(stored);
    EXPECT_EQ(labelsOf(form.editableSlots()), (QStringList{"Wed 10:00 AM"}));
    // The preview shows the stored Wednesday, but the preset is twice weekly, so its Tuesday and
    // Thursday are what gets saved.
    EXPECT_EQ(daysOf(form.buildDraft().slotList), (QStringList{"tue 9:0", "thu 9:0"}));

    // Custom to twice weekly keeps the user's slots listed.
    form.setPreset("custom_weekly");
    form.addSlot();
    // An empty preset name is ignored, so the form stays on custom.
    form.setPreset("");
    EXPECT_TRUE(form.isCustom());
    form.setPreset("twice_weekly");
    EXPECT_EQ(labelsOf(form.editableSlots()), (QStringList{"Wed 10:00 AM", "Mon 9:00 AM"}));
    EXPECT_EQ(daysOf(form.buildDraft().slotList), (QStringList{"tue 9:0", "thu 9:0"}));
}

TEST(AutomationConfigForm, EmptyStoredScheduleTakesThePresetAndCustomKeepsIt)
{
    AutomationConfigDraft stored = newAutomationDraft();
    stored.slotList.clear();
    AutomationConfigForm form(stored);
    form.setPreset("three_times_weekly");
    // An empty list is filled from the chosen preset; switching to custom afterwards keeps these
    // three slots as the starting point for editing.
    EXPECT_EQ(daysOf(form.slotList()), (QStringList{"mon 9:0", "wed 9:0", "fri 9:0"}));
    form.setPreset("custom_weekly");
    form.editSlot(1, {"wed", 14, 7}); // a minute outside the choices is kept
    const AutomationConfigDraft draft = form.buildDraft();
    EXPECT_EQ(daysOf(draft.slotList), (QStringList{"mon 9:0", "wed 14:7", "fri 9:0"}));

    // Custom with nothing stored shows stand-ins; Add Slot starts the list with Monday alone.
    stored.preset = "custom_weekly";
    AutomationConfigForm empty(stored);
    EXPECT_EQ(daysOf(empty.editableSlots()), (QStringList{"tue 9:0", "thu 9:0"}));
    empty.addSlot();
    // The shown Tuesday and Thursday were not part of the list, so adding a slot replaces them and
    // does not extend them.
    EXPECT_EQ(daysOf(empty.editableSlots()), (QStringList{"mon 9:0"}));
    while (empty.canAddSlot())
        empty.addSlot();
    // Seven slots are the limit at which canAddSlot() turns false.
    EXPECT_EQ(empty.slotList().size(), 7u);

    // Editing a stand-in adopts the shown slots first.
    AutomationConfigForm adopt(stored);
    // Unlike adding, editing first copies the shown slots into the list. Tuesday then becomes
    // Saturday, and Thursday is saved along with it.
    adopt.editSlot(0, {"sat", 9, 0});
    EXPECT_EQ(daysOf(adopt.buildDraft().slotList), (QStringList{"sat 9:0", "thu 9:0"}));
}

TEST(TopicResearchConfigForm, SplitsFieldsAndFallsBackOnNumbers)
{
    TopicResearchConfigDraft initial;
    initial.projectId = "p1";
    initial.status = "active";
    initial.preset = "twice_weekly";
    initial.sourceModes = {"internal_library", "manual_keywords", "rss"};
    TopicResearchConfigForm form(initial);
    form.timezone = "  ";
    form.keywords = "ai, , ml\ndata";
    // Feeds are split at line breaks alone, because an address may contain a comma, as in a=1,2.
    // Keywords and subreddits are split at both.
    form.feeds = " https://a.example/x?a=1,2 \n\n  https://b.example \n";
    form.subreddits = "r/rust,\n golang ";
    form.maxTopics = "abc";
    // A text that is not a number falls back to 10, but 0 and -2 are kept: this form sets no
    // minimum, unlike the automation form. A blank time zone also stays empty here.
    form.maxSources = " 0 ";
    form.freshnessDays = "-2";
    form.setSourceMode("rss", false);
    form.setSourceMode("rss", true);
    const TopicResearchConfigDraft draft = form.buildDraft();
    EXPECT_EQ(draft.projectId, "p1");
    EXPECT_EQ(draft.timezone, "");
    EXPECT_EQ(draft.keywords, (QStringList{"ai", "ml", "data"}));
    EXPECT_EQ(draft.feeds, (QStringList{"https://a.example/x?a=1,2", "https://b.example"}));
    EXPECT_EQ(draft.subreddits, (QStringList{"r/rust", "golang"}));
    EXPECT_EQ(draft.maxTopics, 10);
    EXPECT_EQ(draft.maxSourcesPerTopic, 0);
    EXPECT_EQ(draft.freshnessDays, -2);
    // Switching rss off and on again puts it at the end of the list, which is where it was before.
    EXPECT_EQ(draft.sourceModes, (QStringList{"internal_library", "manual_keywords", "rss"}));
    form.maxTopics = "";
    EXPECT_EQ(form.buildDraft().maxTopics, 10);
}

TEST(TopicResearchConfigForm, SlotsFollowThePresetRules)
{
    TopicResearchConfigDraft initial;
    initial.preset = "twice_weekly";
    TopicResearchConfigForm form(initial);
    EXPECT_EQ(daysOf(form.editableSlots()), (QStringList{"tue 9:0", "thu 9:0"}));
    EXPECT_EQ(daysOf(form.buildDraft().slotList), (QStringList{"tue 9:0", "thu 9:0"}));
    form.setPreset("three_times_weekly");
    // The stored list is still empty, so the saved slots follow the preset. Showing or building
    // the draft earlier did not store the Tuesday and Thursday slots.
    EXPECT_EQ(daysOf(form.buildDraft().slotList), (QStringList{"mon 9:0", "wed 9:0", "fri 9:0"}));

    // Non-empty slots stay when the preset changes.
    initial.slotList = {{"tue", 9, 0}, {"thu", 9, 0}};
    TopicResearchConfigForm kept(initial);
    kept.setPreset("three_times_weekly");
    const TopicResearchConfigDraft keptDraft = kept.buildDraft();
    EXPECT_EQ(keptDraft.preset, "three_times_weekly");
    EXPECT_EQ(daysOf(keptDraft.slotList), (QStringList{"tue 9:0", "thu 9:0"}));

    initial.preset = "custom_weekly";
    initial.slotList.clear();
    TopicResearchConfigForm custom(initial);
    EXPECT_TRUE(custom.editableSlots().empty());
    EXPECT_TRUE(custom.buildDraft().slotList.empty());
    custom.addSlot();
    custom.setSlotHourText(0, " 25 ");
    custom.setSlotMinuteText(0, "x");
    custom.setSlotHourText(0, "");
    custom.setSlotWeekday(0, "sun");
    // The hour is trimmed and stored as 25. The texts "x" and "" are not numbers and leave the
    // earlier values alone, so the minute stays 0 and the hour stays 25.
    EXPECT_EQ(daysOf(custom.buildDraft().slotList), (QStringList{"sun 25:0"}));
    while (custom.canAddSlot())
        custom.addSlot();
    EXPECT_EQ(custom.slotList().size(), 7u);
}

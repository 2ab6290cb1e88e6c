/*
 * Checks the form that holds surface habits between their stored JSON and the page that edits
 * them. Reading splits an object into rates, style choices, typos, notes and extras, the extras
 * being members the form has no control for. Writing puts the known parts first and the extras
 * after them, so unknown data survives an edit. A separate merge settles the extras when the
 * stored copy has changed since the page read it. Several checks compare dumped text, so the order
 * of members counts too.
 */
#include "writing/surface_habits_form.h"

#include "core/exception.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvanta;

namespace {

Json parsed(const char* text)
{
    return Json::parse(text);
}

double rate(const SurfaceHabitsForm& form, int index)
{
    return form.rates[size_t(index)];
}

} // namespace

TEST(SurfaceHabitsFormTest, AsDoubleTakesOnlyFiniteNumbers)
{
    struct Case {
        const char* json;
        std::optional<double> expected;
    };
    // Numbers inside text are accepted after trimming. Common number parsers also accept "nan" and
    // "inf", so a successful parse is not enough and the value must be finite. true is not read as
    // 1.
    const Case cases[] = {
        {"0.25", 0.25},
        {"40", 40.0},
        {R"(" 0.3 ")", 0.3},
        {R"("abc")", std::nullopt},
        {R"("nan")", std::nullopt},
        {R"("inf")", std::nullopt},
        {R"("-Infinity")", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
        {"[1]", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SurfaceHabitsForm::asDouble(parsed(c.json)), c.expected) << c.json;
    // JSON text has no way to write NaN, so the value is built directly.
    EXPECT_EQ(SurfaceHabitsForm::asDouble(Json(std::nan(""))), std::nullopt);
}

TEST(SurfaceHabitsFormTest, HydratingReadsRatesByTheUnitRuleAndKeepsTheRest)
{
    // Rates in key order: lowercase_open, all_caps_emphasis, intentional_typo, ellipsis,
    // exclamation, comma_splice.
    const Json stored = parsed(R"({
        "journal_entries": [{"text": "a"}],
        "lowercase_open_rate": 40, "all_caps_emphasis_rate": 150, "intentional_typo_rate": -0.2,
        "ellipsis_rate": "0.3", "exclamation_rate": 1, "comma_splice_tolerance": 100,
        "caps_style": "  lowercase_bias ", "dash_style": null, "newline_style": "sideways",
        "intentional_typos": [" teh ", 3, "smh"], "notes": "  keep blanks  ",
        "platform_polish_notes": {"x": "Claim first."}})");
    const SurfaceHabitsForm form = SurfaceHabitsForm::hydrateSurfaceHabits(stored);
    // Values above 1 are percentages and are divided by 100, and the result is limited to 0 to 1:
    // 40 gives 0.4, 150 gives 1.5 and so 1.0, and -0.2 gives 0.0. Exactly 1 is already a full rate
    // and not one percent, which is why 1 and 100 both end at 1.0.
    EXPECT_DOUBLE_EQ(rate(form, 0), 0.4);
    EXPECT_DOUBLE_EQ(rate(form, 1), 1.0);
    EXPECT_DOUBLE_EQ(rate(form, 2), 0.0);
    EXPECT_DOUBLE_EQ(rate(form, 3), 0.3);
    EXPECT_DOUBLE_EQ(rate(form, 4), 1.0);
    EXPECT_DOUBLE_EQ(rate(form, 5), 1.0);
    EXPECT_EQ(form.choices[0], "lowercase_bias");
    EXPECT_EQ(form.choices[1], "");
    EXPECT_EQ(form.choices[2], "sideways"); // not an option, yet kept
    // The number 3 is dropped without an error, and the blanks around " teh " stay.
    EXPECT_EQ(form.intentionalTypos, (QStringList{" teh ", "smh"}));
    // Blanks around the notes survive reading; they are trimmed when the object is built again
    // below.
    EXPECT_EQ(form.notes, "  keep blanks  ");
    EXPECT_EQ(form.extras.dump(), R"({"journal_entries":[{"text":"a"}],"platform_polish_notes":{"x":"Claim first."}})");

    // Built again: structured keys first (unset ones and zero rates left out), then the extras.
    EXPECT_EQ(form.surfaceHabitsFromControlsAndExtras().dump(),
        R"({"caps_style":"lowercase_bias","newline_style":"sideways","lowercase_open_rate":0.4,)"
        R"("all_caps_emphasis_rate":1.0,"ellipsis_rate":0.3,"exclamation_rate":1.0,"comma_splice_tolerance":1.0,)"
        R"("intentional_typos":[" teh ","smh"],"notes":"keep blanks","journal_entries":[{"text":"a"}],)"
        R"("platform_polish_notes":{"x":"Claim first."}})");

    // Only extras: every control unset, the object comes back unchanged.
    const Json extrasOnly = parsed(R"({"journal_entries":[],"platform_polish_notes":{"x":"n"}})");
    const SurfaceHabitsForm bare = SurfaceHabitsForm::hydrateSurfaceHabits(extrasOnly);
    // No default rates or styles are written for controls that are unset.
    EXPECT_EQ(bare.surfaceHabitsFromControls(), Json::object());
    EXPECT_EQ(bare.surfaceHabitsFromControlsAndExtras(), extrasOnly);
}

TEST(SurfaceHabitsFormTest, AStyleOfTheWrongKindFailsTheWholeRead)
{
    for (const char* text : {R"({"caps_style": 3})", R"({"dash_style": ["emdash"]})", R"({"newline_style": true})"}) {
        try {
            // A typo entry of the wrong kind is skipped on reading, but a style of the wrong kind
            // throws, so no half-read form is returned. A null style is different and reads as
            // unset.
            SurfaceHabitsForm::hydrateSurfaceHabits(parsed(text));
            ADD_FAILURE() << text;
        } catch (const FormatException& e) {
            EXPECT_TRUE(e.message().contains("must be a text")) << e.message().toStdString();
        }
    }
}

TEST(SurfaceHabitsFormTest, PrettyJsonIsEmptyForNothingAndIndentsTwoBlanksInOrder)
{
    EXPECT_EQ(SurfaceHabitsForm::prettyJson(Json::object()), "");
    // notes stays ahead of caps_style: members keep the order they were parsed in and are not
    // sorted.
    EXPECT_EQ(SurfaceHabitsForm::prettyJson(parsed(R"({"notes":"n","caps_style":"x"})")),
        "{\n  \"notes\": \"n\",\n  \"caps_style\": \"x\"\n}");
}

TEST(SurfaceHabitsFormTest, MergingExtrasKeepsOthersWritesWhereThePageChangedNothing)
{
    // base is what the page started from, mine is what it holds now, and theirs is what is stored
    // now.
    struct Case {
        const char* name;
        const char* mine;
        const char* base;
        const char* theirs;
        const char* expected;
    };
    // The merge goes member by member. If mine equals base, the page changed nothing and theirs is
    // taken, even when that means the member is gone; otherwise mine is taken, even when that is a
    // removal. In the first row [1] equals [1], so the stored [2,1] wins.
    const Case cases[] = {
        {"untouched member takes the stored value", R"({"journal_entries":[1]})", R"({"journal_entries":[1]})",
            R"({"journal_entries":[2,1]})", R"({"journal_entries":[2,1]})"},
        {"member stored meanwhile is added", R"({"a":1})", R"({"a":1})", R"({"a":1,"platform_polish_notes":{"x":"n"}})",
            R"({"a":1,"platform_polish_notes":{"x":"n"}})"},
        {"the page's change wins", R"({"a":"mine"})", R"({"a":"old"})", R"({"a":"theirs"})", R"({"a":"mine"})"},
        {"the page's removal wins", R"({})", R"({"a":1})", R"({"a":2})", R"({})"},
        {"the page's new member is kept", R"({"b":1})", R"({})", R"({})", R"({"b":1})"},
        {"removed meanwhile stays removed", R"({"a":1})", R"({"a":1})", R"({})", R"({})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SurfaceHabitsForm::mergeExtras(parsed(c.mine), parsed(c.base), parsed(c.theirs)).dump(),
            parsed(c.expected).dump())
            << c.name;
}

/*
 * Pins how JSON answers become models and how edited drafts become request bodies again. The
 * reader tests set the basic rules for defaults, trimming, number conversion and wrong kinds, and
 * the model tests show those rules applied to whole automation and topic-research records. Stray
 * list elements are dropped, while a wrong kind under a known key fails the whole record. Draft
 * tests compare compact text, so key order counts as well as content. The last test feeds one list
 * model a series of deliveries with repeated ids and checks its rows after each.
 */
#include "research/automation_models.h"
#include "research/job_run_list_model.h"
#include "research/strict_json_reader.h"
#include "research/topic_research_models.h"
#include "support/scoped_time_zone.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

Json parse(const char* text)
{
    return Json::parse(text);
}

} // namespace

TEST(StrictJsonReader, ReadsEachRuleWithDefaultsAndTrimming)
{
    // Every key here covers one edge: padding, null, blank text, fractions, a number beyond int,
    // and a list that mixes text, blanks and a number.
    const StrictJsonReader r(parse(R"({
        "t": "  Hi  ", "n": null, "k": " Paused ", "blank": "   ", "i": 12.9, "neg": -3.7, "big": 1e12,
        "r": 3, "list": ["  A ", "", 5, " b", "  "], "nested": {"x": 1}})"));
    EXPECT_EQ(r.text("t"), "Hi");
    EXPECT_EQ(r.text("n"), "");
    EXPECT_EQ(r.text("missing"), "");
    EXPECT_EQ(r.key("k", "active"), "paused");
    EXPECT_EQ(r.key("blank", "active"), ""); // present but blank is not the default
    // The default goes through the same trimming and lower-casing as a stored value.
    EXPECT_EQ(r.key("missing", " Queued "), "queued");
    // Absent and null both give no value, while blank text gives an empty string, so callers can
    // tell "not set" from "set to nothing".
    EXPECT_EQ(r.optionalText("missing"), std::nullopt);
    EXPECT_EQ(r.optionalText("n"), std::nullopt);
    EXPECT_EQ(r.optionalText("blank"), QString());
    // Fractions are cut toward zero: 12.9 gives 12 and -3.7 gives -3, where rounding down would
    // give -4.
    EXPECT_EQ(r.integer("i", 0), 12);
    EXPECT_EQ(r.integer("neg", 0), -3);
    // A value beyond the range of int stops at the limit: 1e12 becomes 2147483647.
    EXPECT_EQ(r.integer("big", 0), std::numeric_limits<int>::max());
    EXPECT_EQ(r.integer("missing", 72), 72);
    EXPECT_DOUBLE_EQ(r.real("r", 0), 3.0);
    // Elements that are blank or not text are left out without failing the read; the second
    // argument also lower-cases what stays.
    EXPECT_EQ(r.textList("list"), (QStringList{"A", "b"}));
    EXPECT_EQ(r.textList("list", true), (QStringList{"a", "b"}));
    EXPECT_EQ(r.nested("nested"), parse(R"({"x": 1})"));
    EXPECT_EQ(r.nested("n"), Json::object());
}

// The counterpart of the lenient rules above: absent or null falls back, but a present value of
// the wrong kind throws. Nothing is converted, so the text "3" is no integer and "a,b" is not
// split into a list.
TEST(StrictJsonReader, WrongKindUnderAReadKeyFailsTheRead)
{
    struct Case {
        const char* json;
        std::function<void(const StrictJsonReader&)> read;
    };
    const std::vector<Case> cases{
        {R"({"v": 5})", [](const auto& r) { r.text("v"); }},
        {R"({"v": true})", [](const auto& r) { r.key("v", "x"); }},
        {R"({"v": ["a"]})", [](const auto& r) { r.optionalText("v"); }},
        {R"({"v": "3"})", [](const auto& r) { r.integer("v", 0); }},
        {R"({"v": false})", [](const auto& r) { r.real("v", 0); }},
        {R"({"v": "a,b"})", [](const auto& r) { r.textList("v"); }},
        {R"({"v": "[]"})", [](const auto& r) { r.objects("v"); }},
        {R"({"v": []})", [](const auto& r) { r.nested("v"); }},
    };
    // Each reader is built inside the expectation, and the JSON is printed on failure to tell
    // which case broke.
    for (const Case& c : cases)
        EXPECT_THROW(c.read(StrictJsonReader(parse(c.json))), JsonTypeError) << c.json;
}

// Times are the exception to the strict rule: an unreadable value of whatever kind listed here
// gives no time instead of throwing.
TEST(StrictJsonReader, TimeNeverFailsAndReadsZonelessTextAsLocal)
{
    // POSIX zone text counts hours west of UTC, so XST-2 is two hours ahead: 09:05 local time is
    // 07:05 UTC. A fixed offset keeps the result independent of the machine's own zone.
    const ScopedTimeZone zone("XST-2");
    const StrictJsonReader r(parse(R"({"z": " 2025-03-07T09:05:00Z ", "local": "2025-03-07T09:05:00",
        "empty": "", "spaces": "  ", "number": 5, "junk": "not a date", "obj": {}})"));
    // Must stop the test on failure, because the next line dereferences the optional.
    ASSERT_TRUE(r.time("z"));
    EXPECT_EQ(r.time("z")->toUtcDateTime().toString(Qt::ISODate), "2025-03-07T09:05:00Z");
    ASSERT_TRUE(r.time("local"));
    EXPECT_EQ(r.time("local")->toUtcDateTime().toString(Qt::ISODate), "2025-03-07T07:05:00Z");
    for (const char* key : {"empty", "spaces", "number", "junk", "obj", "missing"})
        EXPECT_EQ(r.time(key), std::nullopt) << key;
}

TEST(AutomationModels, EmptyObjectsReadAsDefaults)
{
    const AutomationConfigModel config = AutomationConfigModel::fromJson(Json::object());
    EXPECT_EQ(config.id, "");
    EXPECT_EQ(config.projectId, "");
    // A missing post id stays unset, while the missing project id above reads as empty text.
    EXPECT_EQ(config.postId, std::nullopt);
    EXPECT_EQ(config.status, "active");
    EXPECT_EQ(config.timezone, "America/Los_Angeles");
    EXPECT_EQ(config.reviewMode, "always");
    EXPECT_EQ(config.reviewTtlHours, 72);
    EXPECT_EQ(config.schedule.preset, "twice_weekly");
    EXPECT_TRUE(config.schedule.slotList.empty());
    EXPECT_TRUE(config.topicConfig.keywords.isEmpty());
    EXPECT_TRUE(config.topicConfig.sourceModes.isEmpty());
    EXPECT_TRUE(config.outputPolicy.platforms.isEmpty());
    EXPECT_EQ(config.outputPolicy.maxVariants, 4);
    EXPECT_EQ(config.outputPolicy.maxCoverCandidates, 2);
    EXPECT_EQ(config.outputPolicy.maxCanonical, 1);
    EXPECT_DOUBLE_EQ(config.outputPolicy.budgetUsdCap, 1.0);
    // One condition covers all four times: a single one that is set makes it true and fails the
    // test.
    EXPECT_FALSE(config.nextRunAt || config.lastRunAt || config.createdAt || config.updatedAt);

    const AutomationRunModel run = AutomationRunModel::fromJson(Json::object());
    EXPECT_EQ(run.status, "queued");
    EXPECT_EQ(run.triggerType, "manual");
    EXPECT_DOUBLE_EQ(run.spendUsd, 0);
    EXPECT_EQ(run.summary, std::nullopt);
    EXPECT_TRUE(run.steps.empty());
    EXPECT_TRUE(run.outputs.empty());
}

// Mixes padded text, odd letter case, stray elements and an unknown key in one record, to show
// that all of these are tolerated together.
TEST(AutomationModels, ReadsAStoredConfigurationAndRun)
{
    const AutomationConfigModel config = AutomationConfigModel::fromJson(parse(R"({
        "id": "c1", "post_id": " p1 ", "status": "  Paused ", "timezone": " Europe/Berlin ", "review_ttl_hours": 12.9,
        "schedule": {"preset": "Custom_Weekly", "slots": [{"weekday": "WED", "hour": 10}, 3]},
        "topic_config": {"keywords": ["  AI tools ", "", 7, "Rust"], "source_modes": [" RSS "]},
        "output_policy": {"platforms": ["LinkedIn", " X ", "   "], "budget_usd_cap": 2},
        "next_run_at": "2025-03-07T09:05:00Z", "last_run_at": 17, "unknown": [1, 2]})"));
    EXPECT_EQ(config.postId, "p1");
    EXPECT_EQ(config.status, "paused");
    EXPECT_EQ(config.timezone, "Europe/Berlin");
    // The integer rule applies here too: 12.9 hours become 12.
    EXPECT_EQ(config.reviewTtlHours, 12);
    EXPECT_EQ(config.schedule.preset, "custom_weekly");
    // The bare 3 in the slots array is dropped, which leaves the one object.
    ASSERT_EQ(config.schedule.slotList.size(), 1u);
    EXPECT_EQ(config.schedule.slotList[0].weekday, "wed");
    EXPECT_EQ(config.schedule.slotList[0].hour, 10);
    // Keywords keep their letter case because they are free text; source modes and platforms are
    // lower-cased because they serve as keys.
    EXPECT_EQ(config.topicConfig.keywords, (QStringList{"AI tools", "Rust"}));
    EXPECT_EQ(config.topicConfig.sourceModes, (QStringList{"rss"}));
    EXPECT_EQ(config.outputPolicy.platforms, (QStringList{"linkedin", "x"}));
    EXPECT_DOUBLE_EQ(config.outputPolicy.budgetUsdCap, 2.0);
    ASSERT_TRUE(config.nextRunAt);
    // The number 17 is no readable time, so the field stays unset and the rest of the record still
    // loads.
    EXPECT_EQ(config.lastRunAt, std::nullopt);
    // The default "active" is for a missing status only; a blank one stays blank.
    EXPECT_EQ(AutomationConfigModel::fromJson(parse(R"({"status": "   "})")).status, "");

    const AutomationRunModel run = AutomationRunModel::fromJson(parse(R"({
        "spend_usd": 3, "steps": [4, {"step": " Draft "}, {"step": "x", "status": "ok", "details": {"n": 2, "t": "a"}}],
        "outputs": [{"entity_type": "Variant", "entity_id": " d1_x ", "label": null}, "x"]})"));
    EXPECT_DOUBLE_EQ(run.spendUsd, 3.0);
    // Elements that are not objects, here the 4 among the steps and the "x" among the outputs, are
    // skipped, and the others keep their order.
    ASSERT_EQ(run.steps.size(), 2u);
    EXPECT_EQ(run.steps[0].step, "draft");
    // A step has no default status, unlike a run, which starts as "queued".
    EXPECT_EQ(run.steps[0].status, "");
    EXPECT_TRUE(run.steps[0].details.empty());
    EXPECT_EQ(run.steps[1].details, parse(R"({"n": 2, "t": "a"})"));
    ASSERT_EQ(run.outputs.size(), 1u);
    EXPECT_EQ(run.outputs[0].entityType, "variant");
    EXPECT_EQ(run.outputs[0].entityId, "d1_x");
}

// One bad value deep inside a nested object throws out of the outer fromJson(), so callers never
// get a half-read record.
TEST(AutomationModels, WrongKindsFailTheWholeRecord)
{
    for (const char* json : {R"({"status": 5})", R"({"schedule": {"slots": "mon"}})", R"({"schedule": []})",
             R"({"output_policy": {"max_variants": "4"}})", R"({"topic_config": {"keywords": "ai"}})"})
        EXPECT_THROW(AutomationConfigModel::fromJson(parse(json)), JsonTypeError) << json;
    // A step that is not an object is skipped, but a step object whose details are an array fails
    // the run.
    for (const char* json : {R"({"steps": {}})", R"({"steps": [{"details": []}]})", R"({"spend_usd": "1"})",
             R"({"outputs": [{"entity_id": 9}]})"})
        EXPECT_THROW(AutomationRunModel::fromJson(parse(json)), JsonTypeError) << json;
}

TEST(AutomationModels, SlotLabels)
{
    struct Case {
        const char* weekday;
        int hour, minute;
        const char* label;
    };
    // Hours and minutes are held to their valid range before formatting: hour 30 counts as 23 and
    // shows 11 PM, minute -3 counts as 0. Hours 0 and 12 both print as 12, with AM and PM, and an
    // unknown weekday is shown as it stands.
    for (const Case& c : std::vector<Case>{{"mon", 9, 0, "Mon 9:00 AM"}, {"tue", 0, 5, "Tue 12:05 AM"},
             {"sun", 12, 0, "Sun 12:00 PM"}, {"sat", 23, 59, "Sat 11:59 PM"}, {"fri", 30, 0, "Fri 11:00 PM"},
             {"wed", 8, -3, "Wed 8:00 AM"}, {"funday", 13, 7, "funday 1:07 PM"}})
        EXPECT_EQ(AutomationScheduleSlot({c.weekday, c.hour, c.minute}).label(), c.label);
}

TEST(AutomationModels, DraftJsonKeepsKeyOrderAndSendsSlotsOnlyWhenDue)
{
    AutomationConfigModel stored = AutomationConfigModel::fromJson(parse(R"({"id": "c1", "project_id": "p",
        "topic_config": {"keywords": ["ai"], "source_modes": ["rss"]}, "output_policy": {"platforms": ["x"]}})"));
    AutomationConfigDraft draft = stored.toDraft();
    // The draft leaves out the configuration's id, sends a missing post as null, and for this
    // preset sends no slots key. The cap must print as 1.0, not 1.
    EXPECT_EQ(jsonCompact(draft.toJson()),
        R"({"project_id":"p","post_id":null,"status":"active","timezone":"America/Los_Angeles","review_mode":"always",)"
        R"("review_ttl_hours":72,"schedule":{"preset":"twice_weekly"},"topic_config":{"keywords":["ai"],)"
        R"("source_modes":["rss"]},"output_policy":{"platforms":["x"],"max_variants":4,"max_cover_candidates":2,)"
        R"("max_canonical":1,"budget_usd_cap":1.0}})");

    draft.preset = "custom_weekly";
    // The custom preset sends its slots even when there are none.
    EXPECT_EQ(draft.toJson()["schedule"], parse(R"({"preset": "custom_weekly", "slots": []})"));
    draft.preset = "three_times_weekly";
    draft.postId = "post";
    // With another preset the slots key appears once the list has an entry.
    draft.slotList = {{"mon", 9, 30}};
    const Json body = draft.toJson();
    EXPECT_EQ(body["post_id"], "post");
    EXPECT_EQ(jsonCompact(body["schedule"]),
        R"({"preset":"three_times_weekly","slots":[{"weekday":"mon","hour":9,"minute":30}]})");
    // The stored schedule's own JSON has no such condition and writes an empty slots list too.
    EXPECT_EQ(jsonCompact(stored.schedule.toJson()), R"({"preset":"twice_weekly","slots":[]})");
}

TEST(TopicResearchModels, EmptyObjectsReadAsDefaults)
{
    const TopicResearchConfigModel config = TopicResearchConfigModel::fromJson(Json::object());
    EXPECT_EQ(config.status, "active");
    EXPECT_EQ(config.timezone, "America/Los_Angeles");
    EXPECT_EQ(config.schedule.preset, "twice_weekly");
    EXPECT_TRUE(config.schedule.slotList.empty());
    EXPECT_TRUE(config.interestConfig.keywords.isEmpty() && config.interestConfig.sourceModes.isEmpty() &&
        config.interestConfig.feeds.isEmpty() && config.interestConfig.subreddits.isEmpty());
    // Discovery of sources is on unless it is turned off explicitly.
    EXPECT_TRUE(config.interestConfig.autoDiscoverSources);
    EXPECT_EQ(config.outputPolicy.maxTopics, 10);
    EXPECT_EQ(config.outputPolicy.maxSourcesPerTopic, 3);
    EXPECT_EQ(config.outputPolicy.freshnessDays, 7);
    EXPECT_FALSE(config.nextRunAt || config.lastRunAt);

    const TopicResearchRunModel run = TopicResearchRunModel::fromJson(Json::object());
    EXPECT_EQ(run.status, "queued");
    EXPECT_EQ(run.triggerType, "manual");
    EXPECT_EQ(run.summary, std::nullopt);
    EXPECT_EQ(run.error, std::nullopt);
    EXPECT_TRUE(run.steps.empty() && run.topics.empty());
}

// Feeds and subreddits keep their letter case, since the path of a URL may depend on it, while
// source modes are lower-cased.
TEST(TopicResearchModels, ReadsInterestsCardsAndSources)
{
    const TopicResearchInterestConfig interests = TopicResearchInterestConfig::fromJson(parse(R"({
        "keywords": [" AI ", ""], "source_modes": [" RSS ", "Manual_Keywords "], "feeds": ["https://a.example/Feed", " "],
        "subreddits": ["r/Rust", 3]})"));
    EXPECT_EQ(interests.keywords, (QStringList{"AI"}));
    EXPECT_EQ(interests.sourceModes, (QStringList{"rss", "manual_keywords"}));
    EXPECT_EQ(interests.feeds, (QStringList{"https://a.example/Feed"}));
    EXPECT_EQ(interests.subreddits, (QStringList{"r/Rust"}));

    struct Flag {
        const char* json;
        bool on;
    };
    // Only a JSON false turns the flag off. Zero, null and the text "false" leave it on, and none
    // of them throws, unlike a wrong kind under the other keys.
    for (const Flag& f : std::vector<Flag>{{R"({"auto_discover_sources": false})", false},
             {R"({"auto_discover_sources": 0})", true}, {R"({"auto_discover_sources": null})", true},
             {R"({"auto_discover_sources": "false"})", true}, {"{}", true}})
        EXPECT_EQ(TopicResearchInterestConfig::fromJson(parse(f.json)).autoDiscoverSources, f.on) << f.json;

    const TopicResearchRunModel run = TopicResearchRunModel::fromJson(parse(R"({"topics": ["x",
        {"topic": "B", "sources": [{"title": "T"}, {"url": " https://u "}]}, {"topic": "A", "score": 7}],
        "steps": [{"step": "Fetch", "details": {"n": 1}}, {"step": "b"}]})"));
    ASSERT_EQ(run.topics.size(), 2u);
    EXPECT_EQ(run.topics[0].topic, "B"); // answer order, not score order
    EXPECT_DOUBLE_EQ(run.topics[0].score, 0);
    EXPECT_DOUBLE_EQ(run.topics[1].score, 7.0);
    // A source without a url has no value there, but a source without a title has an empty one.
    EXPECT_EQ(run.topics[0].sources[0].url, std::nullopt);
    EXPECT_EQ(run.topics[0].sources[1].title, "");
    EXPECT_EQ(run.topics[0].sources[1].url, "https://u");
    // Details are optional in this model: a step without them has no value, where an automation
    // step holds an empty object.
    EXPECT_TRUE(run.steps[0].details.has_value());
    EXPECT_FALSE(run.steps[1].details.has_value());

    for (const char* json :
        {R"({"topics": [{"score": "high"}]})", R"({"steps": [{"details": "x"}]})", R"({"error": 500})"})
        EXPECT_THROW(TopicResearchRunModel::fromJson(parse(json)), JsonTypeError) << json;
}

TEST(TopicResearchModels, DraftJsonKeepsKeyOrder)
{
    TopicResearchConfigDraft draft = TopicResearchConfigModel::fromJson(parse(R"({"project_id": "p",
        "schedule": {"preset": "three_times_weekly"}, "interest_config": {"auto_discover_sources": false}})"))
                                         .toDraft();
    EXPECT_EQ(jsonCompact(draft.toJson()),
        R"({"project_id":"p","status":"active","timezone":"America/Los_Angeles","schedule":{"preset":"three_times_weekly"},)"
        R"("interest_config":{"keywords":[],"source_modes":[],"feeds":[],"subreddits":[],"auto_discover_sources":false},)"
        R"("output_policy":{"max_topics":10,"max_sources_per_topic":3,"freshness_days":7}})");
    draft.preset = "custom_weekly";
    // As with automation drafts, the custom preset sends an empty slots list, while the preset
    // above sends none.
    EXPECT_EQ(draft.toJson()["schedule"], parse(R"({"preset": "custom_weekly", "slots": []})"));
    // Hour 25 goes out unchanged; the limit seen in the slot labels does not apply to the request
    // body.
    draft.slotList = {{"sun", 25, 0}};
    EXPECT_EQ(jsonCompact(draft.toJson()["schedule"]["slots"]), R"([{"weekday":"sun","hour":25,"minute":0}])");
}

// Holds the model to showing exactly what was delivered last, in the same order, whatever it
// showed before.
TEST(JobRunListModel, RepeatedIdsKeepOneRowEachAcrossDeliveries)
{
    // The backend does not promise unique ids; every delivered run must stay one row.
    JobRunListModel<AutomationRunModel> model([](const AutomationRunModel& run, int role) {
        return role == Qt::DisplayRole ? QVariant(run.id + ':' + run.status) : QVariant();
    });
    // One model takes these in turn, so each step starts from the rows of the step before. They
    // shrink, grow, swap order, repeat blank ids and end empty, and the status differs each time
    // so that a stale row shows up.
    const std::vector<std::vector<std::pair<QString, QString>>> deliveries{
        {{"a", "1"}, {"a", "2"}, {"b", "3"}},
        {{"a", "4"}},
        {{"b", "5"}, {"a", "6"}, {"a", "7"}, {"", "8"}, {"", "9"}},
        {{"a", "10"}, {"b", "11"}},
        {},
    };
    for (const auto& delivery : deliveries) {
        std::vector<AutomationRunModel> runs;
        QStringList expected;
        for (const auto& [id, status] : delivery) {
            AutomationRunModel run;
            run.id = id;
            run.status = status;
            runs.push_back(run);
            expected << id + ':' + status;
        }
        model.setRuns(runs);
        QStringList shown;
        // Reads through index() and data(), as a view would, so both the row count and the
        // contents are checked.
        for (int row = 0; row < model.rowCount(); ++row)
            shown << model.index(row).data().toString();
        EXPECT_EQ(shown, expected);
    }
}

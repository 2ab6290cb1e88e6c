/*
 * Converts automation runs and configurations between JSON and plain structs. Reading goes through
 * StrictJsonReader: a record picks its members by name, and the larger records hand nested objects
 * to the fromJson of the smaller ones. A loaded AutomationConfigModel becomes an
 * AutomationConfigDraft through toDraft(), and the draft's toJson() builds the request body from
 * the same small records and jobScheduleJson(). Member names appear on both the reading and the
 * writing side, so a rename has to be made in both.
 */
#include "research/automation_models.h"

#include "research/strict_json_reader.h"

#include <algorithm>

namespace corvanta {

Json textListJson(const QStringList& list)
{
    // Starting from an array rather than a default value makes an empty list go out as [] and not
    // as null.
    Json out = Json::array();
    for (const QString& item : list)
        out.push_back(toStd(item));
    return out;
}

Json jobScheduleJson(const QString& preset, const Json& slotArray, bool hasSlots)
{
    Json out = Json::object();
    out["preset"] = toStd(preset);
    // Without slots, twice_weekly sends the preset name alone, while custom_weekly still sends an
    // empty array.
    if (preset == kCustomWeeklyPreset || hasSlots)
        out["slots"] = slotArray;
    return out;
}

AutomationRunStep AutomationRunStep::fromJson(const Json& json)
{
    const StrictJsonReader r(json);
    AutomationRunStep step;
    step.step = r.key("step");
    step.status = r.key("status");
    step.details = r.nested("details");
    return step;
}

AutomationRunOutput AutomationRunOutput::fromJson(const Json& json)
{
    const StrictJsonReader r(json);
    // Filled by position, so the order has to match the members of the struct. All three are
    // strings, and a swap would still compile.
    return {r.key("entity_type"), r.text("entity_id"), r.text("label")};
}

AutomationRunModel AutomationRunModel::fromJson(const Json& json)
{
    const StrictJsonReader r(json);
    AutomationRunModel run;
    run.id = r.text("id");
    run.configId = r.optionalText("config_id");
    run.projectId = r.text("project_id");
    // A run without a status reads as queued, which the screen controller's polling takes as not
    // yet finished.
    run.status = r.key("status", QStringLiteral("queued"));
    run.triggerType = r.key("trigger_type", QStringLiteral("manual"));
    run.spendUsd = r.real("spend_usd", 0);
    run.summary = r.optionalText("summary");
    run.steps = r.records<AutomationRunStep>("steps", AutomationRunStep::fromJson);
    run.outputs = r.records<AutomationRunOutput>("outputs", AutomationRunOutput::fromJson);
    run.reviewAction = r.optionalText("review_action");
    run.reviewReason = r.optionalText("review_reason");
    run.createdAt = r.time("created_at");
    run.updatedAt = r.time("updated_at");
    return run;
}

AutomationScheduleSlot AutomationScheduleSlot::fromJson(const Json& json)
{
    const StrictJsonReader r(json);
    // Hour and minute are kept as read, with no range check. label() clamps them for display,
    // while toJson() sends them back unchanged.
    return {r.key("weekday"), r.integer("hour", 0), r.integer("minute", 0)};
}

Json AutomationScheduleSlot::toJson() const
{
    Json out = Json::object();
    out["weekday"] = toStd(weekday);
    out["hour"] = hour;
    out["minute"] = minute;
    return out;
}

QString AutomationScheduleSlot::label() const
{
    static const QStringList days{"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    static const QStringList names{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    // Clamping keeps the text a possible clock time: hour 27 becomes 23 and shows as 11 PM, and
    // minute -5 shows as 00.
    const int h = std::clamp(hour, 0, 23);
    const int m = std::clamp(minute, 0, 59);
    // The position in one list picks the name in the other, so both must keep the same order. A
    // weekday outside the list is shown as it came.
    const qsizetype day = days.indexOf(weekday);
    const QString dayText = day >= 0 ? names.at(day) : weekday;
    // On the 12-hour clock 0 gives 12 AM, 9 gives 9 AM, 12 gives 12 PM and 13 gives 1 PM.
    const int clockHour = h % 12 == 0 ? 12 : h % 12;
    // The minute is padded to two digits, so hour 9 and minute 5 read "9:05".
    return QStringLiteral("%1 %2:%3 %4")
        .arg(dayText)
        .arg(clockHour)
        .arg(m, 2, 10, QLatin1Char('0'))
        .arg(h < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

AutomationSchedule AutomationSchedule::fromJson(const Json& json)
{
    const StrictJsonReader r(json);
    AutomationSchedule schedule;
    schedule.slotList = r.records<AutomationScheduleSlot>("slots", AutomationScheduleSlot::fromJson);
    schedule.preset = r.key("preset", QStringLiteral("twice_weekly"));
    return schedule;
}

namespace {
Json slotsJson(const std::vector<AutomationScheduleSlot>& slotList)
{
    Json out = Json::array();
    for (const AutomationScheduleSlot& slot : slotList)
        out.push_back(slot.toJson());
    return out;
}
} // namespace

Json AutomationSchedule::toJson() const
{
    Json out = Json::object();
    out["preset"] = toStd(preset);
    // Writes the slots even when there are none, unlike jobScheduleJson(), which can leave the
    // member out.
    out["slots"] = slotsJson(slotList);
    return out;
}

AutomationTopicConfig AutomationTopicConfig::fromJson(const Json& json)
{
    const StrictJsonReader r(json);
    return {r.textList("keywords"), r.textList("source_modes", true)};
}

Json AutomationTopicConfig::toJson() const
{
    Json out = Json::object();
    out["keywords"] = textListJson(keywords);
    out["source_modes"] = textListJson(sourceModes);
    return out;
}

AutomationOutputPolicy AutomationOutputPolicy::fromJson(const Json& json)
{
    const StrictJsonReader r(json);
    AutomationOutputPolicy policy;
    policy.platforms = r.textList("platforms", true);
    // These defaults repeat the struct's own initialisers. Change both together, or a policy read
    // without a member will differ from a freshly made one.
    policy.maxVariants = r.integer("max_variants", 4);
    policy.maxCoverCandidates = r.integer("max_cover_candidates", 2);
    policy.maxCanonical = r.integer("max_canonical", 1);
    policy.budgetUsdCap = r.real("budget_usd_cap", 1.0);
    return policy;
}

Json AutomationOutputPolicy::toJson() const
{
    Json out = Json::object();
    out["platforms"] = textListJson(platforms);
    out["max_variants"] = maxVariants;
    out["max_cover_candidates"] = maxCoverCandidates;
    out["max_canonical"] = maxCanonical;
    out["budget_usd_cap"] = budgetUsdCap; // a double, so 1 goes out as 1.0
    return out;
}

Json AutomationConfigDraft::toJson() const
{
    Json out = Json::object();
    out["project_id"] = toStd(projectId);
    // Without a post the member goes out as an explicit null instead of being left out.
    out["post_id"] = postId ? Json(toStd(*postId)) : Json(nullptr);
    out["status"] = toStd(status);
    out["timezone"] = toStd(timezone);
    out["review_mode"] = toStd(reviewMode);
    out["review_ttl_hours"] = reviewTtlHours;
    out["schedule"] = jobScheduleJson(preset, slotsJson(slotList), !slotList.empty());
    out["topic_config"] = AutomationTopicConfig{keywords, sourceModes}.toJson();
    // Filled by position: the three limits are neighbouring ints, so reordering the struct's
    // members would swap them without a compile error.
    out["output_policy"] =
        AutomationOutputPolicy{platforms, maxVariants, maxCoverCandidates, maxCanonical, budgetUsdCap}.toJson();
    return out;
}

AutomationConfigModel AutomationConfigModel::fromJson(const Json& json)
{
    const StrictJsonReader r(json);
    AutomationConfigModel config;
    config.id = r.text("id");
    config.projectId = r.text("project_id");
    config.postId = r.optionalText("post_id");
    config.status = r.key("status", QStringLiteral("active"));
    config.timezone = r.textOr("timezone", kDefaultJobTimezone);
    config.reviewMode = r.key("review_mode", QStringLiteral("always"));
    config.reviewTtlHours = r.integer("review_ttl_hours", 72);
    // Each nested object is parsed by its own record, and a wrong kind inside one throws out of
    // the whole read, so no half-filled configuration is returned.
    config.schedule = AutomationSchedule::fromJson(r.nested("schedule"));
    config.topicConfig = AutomationTopicConfig::fromJson(r.nested("topic_config"));
    config.outputPolicy = AutomationOutputPolicy::fromJson(r.nested("output_policy"));
    config.nextRunAt = r.time("next_run_at");
    config.lastRunAt = r.time("last_run_at");
    config.createdAt = r.time("created_at");
    config.updatedAt = r.time("updated_at");
    return config;
}

AutomationConfigDraft AutomationConfigModel::toDraft() const
{
    // Flattens the nested records into one level. The id and the times are not carried over, so
    // the saving side must keep the id apart, as the controller's loadedConfigId() does. A new
    // editable setting has to be copied here too, or editing an existing configuration would start
    // from the draft's default instead of the stored value.
    AutomationConfigDraft draft;
    draft.projectId = projectId;
    draft.postId = postId;
    draft.status = status;
    draft.timezone = timezone;
    draft.reviewMode = reviewMode;
    draft.reviewTtlHours = reviewTtlHours;
    draft.preset = schedule.preset;
    draft.slotList = schedule.slotList;
    draft.keywords = topicConfig.keywords;
    draft.sourceModes = topicConfig.sourceModes;
    draft.platforms = outputPolicy.platforms;
    draft.maxVariants = outputPolicy.maxVariants;
    draft.maxCoverCandidates = outputPolicy.maxCoverCandidates;
    draft.maxCanonical = outputPolicy.maxCanonical;
    draft.budgetUsdCap = outputPolicy.budgetUsdCap;
    return draft;
}

} // namespace corvanta

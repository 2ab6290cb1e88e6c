/*
 * Converts topic research records from and to JSON. The fromJson functions read through a
 * StrictJsonReader, so missing members take defaults while a wrong kind throws out of the whole
 * parse, and outer records hand their nested objects and lists to the inner records' fromJson. A
 * configuration makes a round trip: it is parsed into TopicResearchConfigModel, flattened by
 * toDraft() for editing, and nested again by the draft's toJson(). Runs are only read.
 */
#include "research/topic_research_models.h"

#include "research/automation_models.h"
#include "research/strict_json_reader.h"

namespace corvanta {

TopicResearchRunStep TopicResearchRunStep::fromJson(const Json& json)
{
    const StrictJsonReader r(json);
    // Filled by position, so the values must follow the declaration order of the members. The
    // details stay raw JSON, but anything there other than an object or null throws.
    return {r.key("step"), r.key("status"), r.optionalObject("details")};
}

TopicResearchSourcePreview TopicResearchSourcePreview::fromJson(const Json& json)
{
    const StrictJsonReader r(json);
    TopicResearchSourcePreview source;
    source.sourceId = r.text("source_id");
    source.title = r.text("title");
    // Unset when absent or null, yet set to an empty string when the text is blank, so a reader
    // has to handle both.
    source.url = r.optionalText("url");
    source.excerpt = r.optionalText("excerpt");
    source.origin = r.text("origin");
    // A date that is missing or not text leaves this unset without failing the source.
    source.publishedAt = r.time("published_at");
    return source;
}

TopicResearchTopicCard TopicResearchTopicCard::fromJson(const Json& json)
{
    const StrictJsonReader r(json);
    TopicResearchTopicCard card;
    card.id = r.text("id");
    card.topic = r.text("topic");
    // A missing score reads as 0, but a score sent as text such as "0.9" throws.
    card.score = r.real("score", 0);
    card.whyNow = r.text("why_now");
    card.angle = r.text("angle");
    // Elements that are not objects are skipped, while a wrong kind inside a source throws through
    // the card and on through the run that holds it.
    card.sources = r.records<TopicResearchSourcePreview>("sources", TopicResearchSourcePreview::fromJson);
    return card;
}

TopicResearchRunModel TopicResearchRunModel::fromJson(const Json& json)
{
    const StrictJsonReader r(json);
    TopicResearchRunModel run;
    run.id = r.text("id");
    run.configId = r.optionalText("config_id");
    run.projectId = r.text("project_id");
    // The key() reads lower-case the value, so "Queued" and "queued" compare equal later. The
    // default applies only when the member is absent or null; blank text stays empty.
    run.status = r.key("status", QStringLiteral("queued"));
    run.triggerType = r.key("trigger_type", QStringLiteral("manual"));
    run.summary = r.optionalText("summary");
    run.steps = r.records<TopicResearchRunStep>("steps", TopicResearchRunStep::fromJson);
    run.topics = r.records<TopicResearchTopicCard>("topics", TopicResearchTopicCard::fromJson);
    run.error = r.optionalText("error");
    run.createdAt = r.time("created_at");
    run.updatedAt = r.time("updated_at");
    return run;
}

TopicResearchScheduleSlot TopicResearchScheduleSlot::fromJson(const Json& json)
{
    const StrictJsonReader r(json);
    // A slot without hour or minute reads as 0:00, not as the nine o'clock that new slots in the
    // form start with.
    return {r.key("weekday"), r.integer("hour", 0), r.integer("minute", 0)};
}

Json TopicResearchScheduleSlot::toJson() const
{
    // Writes the same three names that fromJson() reads, so a slot survives the round trip; rename
    // them in both places.
    Json out = Json::object();
    out["weekday"] = toStd(weekday);
    out["hour"] = hour;
    out["minute"] = minute;
    return out;
}

TopicResearchSchedule TopicResearchSchedule::fromJson(const Json& json)
{
    const StrictJsonReader r(json);
    TopicResearchSchedule schedule;
    schedule.slotList = r.records<TopicResearchScheduleSlot>("slots", TopicResearchScheduleSlot::fromJson);
    // The default preset may come with an empty slot list. The form then derives the days, Tuesday
    // and Thursday for "twice_weekly".
    schedule.preset = r.key("preset", QStringLiteral("twice_weekly"));
    return schedule;
}

TopicResearchInterestConfig TopicResearchInterestConfig::fromJson(const Json& json)
{
    const StrictJsonReader r(json);
    TopicResearchInterestConfig interests;
    interests.keywords = r.textList("keywords");
    // Only the modes are lower-cased, being identifiers that are compared and toggled. Keywords,
    // feeds and subreddits keep their case.
    interests.sourceModes = r.textList("source_modes", true);
    interests.feeds = r.textList("feeds");
    interests.subreddits = r.textList("subreddits");
    // Only an explicit false turns discovery off; any other value leaves it on.
    auto flag = json.find("auto_discover_sources");
    interests.autoDiscoverSources = !(flag != json.end() && flag->is_boolean() && !flag->get<bool>());
    return interests;
}

TopicResearchOutputPolicy TopicResearchOutputPolicy::fromJson(const Json& json)
{
    const StrictJsonReader r(json);
    // Positional, in the order of the struct's members. The defaults stand in for absent values
    // only, so an explicit 0 stays 0.
    return {r.integer("max_topics", 10), r.integer("max_sources_per_topic", 3), r.integer("freshness_days", 7)};
}

Json TopicResearchConfigDraft::toJson() const
{
    Json slotArray = Json::array();
    // The slots are serialised in list order, and that order is what the form shows again after a
    // reload.
    for (const TopicResearchScheduleSlot& slot : slotList)
        slotArray.push_back(slot.toJson());
    Json interests = Json::object();
    interests["keywords"] = textListJson(keywords);
    interests["source_modes"] = textListJson(sourceModes);
    interests["feeds"] = textListJson(feeds);
    interests["subreddits"] = textListJson(subreddits);
    interests["auto_discover_sources"] = autoDiscoverSources;
    Json policy = Json::object();
    policy["max_topics"] = maxTopics;
    policy["max_sources_per_topic"] = maxSourcesPerTopic;
    policy["freshness_days"] = freshnessDays;

    Json out = Json::object();
    out["project_id"] = toStd(projectId);
    out["status"] = toStd(status);
    out["timezone"] = toStd(timezone);
    // The last argument tells whether the draft has any slots, because an empty array alone does
    // not say so to the helper by its type.
    out["schedule"] = jobScheduleJson(preset, slotArray, !slotList.empty());
    // Both objects are moved from here on, so members must be added to them above this point.
    out["interest_config"] = std::move(interests);
    out["output_policy"] = std::move(policy);
    return out;
}

TopicResearchConfigModel TopicResearchConfigModel::fromJson(const Json& json)
{
    const StrictJsonReader r(json);
    TopicResearchConfigModel config;
    config.id = r.text("id");
    config.projectId = r.text("project_id");
    config.status = r.key("status", QStringLiteral("active"));
    // Read with textOr() and not key(), because lower-casing would spoil a zone name such as
    // "America/Los_Angeles".
    config.timezone = r.textOr("timezone", kDefaultJobTimezone);
    // An absent schedule, interest or policy object is parsed as an empty one, so a bare
    // configuration still gets "twice_weekly", discovery on and limits of 10, 3 and 7.
    config.schedule = TopicResearchSchedule::fromJson(r.nested("schedule"));
    config.interestConfig = TopicResearchInterestConfig::fromJson(r.nested("interest_config"));
    config.outputPolicy = TopicResearchOutputPolicy::fromJson(r.nested("output_policy"));
    config.nextRunAt = r.time("next_run_at");
    config.lastRunAt = r.time("last_run_at");
    config.createdAt = r.time("created_at");
    config.updatedAt = r.time("updated_at");
    return config;
}

TopicResearchConfigDraft TopicResearchConfigModel::toDraft() const
{
    // Carries over the editable settings; the id and the run times stay behind in the model. A new
    // setting has to be added here, in the draft's toJson() and in the form's buildDraft(), or
    // saving an unchanged form would lose it.
    TopicResearchConfigDraft draft;
    draft.projectId = projectId;
    draft.status = status;
    draft.timezone = timezone;
    draft.preset = schedule.preset;
    draft.slotList = schedule.slotList;
    draft.keywords = interestConfig.keywords;
    draft.sourceModes = interestConfig.sourceModes;
    draft.feeds = interestConfig.feeds;
    draft.subreddits = interestConfig.subreddits;
    draft.autoDiscoverSources = interestConfig.autoDiscoverSources;
    draft.maxTopics = outputPolicy.maxTopics;
    draft.maxSourcesPerTopic = outputPolicy.maxSourcesPerTopic;
    draft.freshnessDays = outputPolicy.freshnessDays;
    return draft;
}

} // namespace corvanta

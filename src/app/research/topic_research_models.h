/*
 * Defines the plain value types of topic research. A run holds its steps and topic cards, and a
 * card holds its sources; a configuration holds its schedule, interests and output policy. The
 * draft is the flat, editable shape of a configuration: toDraft() fills it and its toJson()
 * restores the nesting. The types own their data by value, so copies are independent of each other
 * and of the JSON they were parsed from.
 */
#pragma once

#include "core/instant.h"
#include "core/json.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace corvanta {

// The records in which topic research configurations and runs travel; read by the same rules
// as the automation records.

struct TopicResearchRunStep {
    QString step;
    QString status;
    // Kept as the raw object, since its members are not interpreted here; unset when absent or
    // null.
    std::optional<Json> details;

    static TopicResearchRunStep fromJson(const Json& json);
};

// A source behind a topic. Its link, excerpt and date are optional, so a source without them still
// parses.
struct TopicResearchSourcePreview {
    QString sourceId;
    QString title;
    std::optional<QString> url;
    std::optional<QString> excerpt;
    QString origin;
    std::optional<Instant> publishedAt;

    static TopicResearchSourcePreview fromJson(const Json& json);
};

struct TopicResearchTopicCard {
    QString id;
    QString topic;
    // Shown with two decimals; a missing score is indistinguishable from a real 0.
    double score = 0;
    QString whyNow;
    QString angle;
    std::vector<TopicResearchSourcePreview> sources;

    static TopicResearchTopicCard fromJson(const Json& json);
};

struct TopicResearchRunModel {
    QString id;
    // Unset when the run names no configuration, unlike projectId, which is then an empty string.
    std::optional<QString> configId;
    QString projectId;
    QString status;
    QString triggerType;
    std::optional<QString> summary;
    std::vector<TopicResearchRunStep> steps;
    std::vector<TopicResearchTopicCard> topics;
    std::optional<QString> error;
    std::optional<Instant> createdAt;
    std::optional<Instant> updatedAt;

    static TopicResearchRunModel fromJson(const Json& json);
};

// Built by position as {weekday, hour, minute} in several places, so the member order must not
// change.
struct TopicResearchScheduleSlot {
    QString weekday;
    int hour = 0;
    int minute = 0;

    static TopicResearchScheduleSlot fromJson(const Json& json);
    Json toJson() const;
};

struct TopicResearchSchedule {
    // Can be empty under a fixed preset, whose name then determines the days.
    std::vector<TopicResearchScheduleSlot> slotList;
    QString preset;

    static TopicResearchSchedule fromJson(const Json& json);
};

struct TopicResearchInterestConfig {
    QStringList keywords;
    QStringList sourceModes;
    QStringList feeds;
    QStringList subreddits;
    // On by default; parsing turns it off only for an explicit JSON false.
    bool autoDiscoverSources = true;

    static TopicResearchInterestConfig fromJson(const Json& json);
};

struct TopicResearchOutputPolicy {
    int maxTopics = 10;
    int maxSourcesPerTopic = 3;
    int freshnessDays = 7;

    static TopicResearchOutputPolicy fromJson(const Json& json);
};

// Has no configuration id, so an update must pass the id separately from the body.
struct TopicResearchConfigDraft {
    QString projectId;
    QString status;
    QString timezone;
    QString preset;
    std::vector<TopicResearchScheduleSlot> slotList;
    QStringList keywords;
    QStringList sourceModes;
    QStringList feeds;
    QStringList subreddits;
    bool autoDiscoverSources = true;
    int maxTopics = 10;
    int maxSourcesPerTopic = 3;
    int freshnessDays = 7;

    Json toJson() const;
};

// A configuration as parsed from an answer. The four times are unset when absent or not text, for
// example before a first run.
struct TopicResearchConfigModel {
    QString id;
    QString projectId;
    QString status;
    QString timezone;
    TopicResearchSchedule schedule;
    TopicResearchInterestConfig interestConfig;
    TopicResearchOutputPolicy outputPolicy;
    std::optional<Instant> nextRunAt;
    std::optional<Instant> lastRunAt;
    std::optional<Instant> createdAt;
    std::optional<Instant> updatedAt;

    static TopicResearchConfigModel fromJson(const Json& json);
    TopicResearchConfigDraft toDraft() const;
};

} // namespace corvanta

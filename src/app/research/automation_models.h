#pragma once

#include "core/instant.h"
#include "core/json.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace corvanta {

// The records in which automation configurations and runs travel. Every fromJson is tolerant
// of missing members and throws JsonTypeError for a member of the wrong kind.

struct AutomationRunStep {
    QString step;
    QString status;
    Json details = Json::object(); // named values in the answer's order

    static AutomationRunStep fromJson(const Json& json);
};

struct AutomationRunOutput {
    QString entityType;
    QString entityId;
    QString label;

    static AutomationRunOutput fromJson(const Json& json);
};

struct AutomationRunModel {
    QString id;
    std::optional<QString> configId;
    QString projectId;
    QString status;
    QString triggerType;
    double spendUsd = 0;
    std::optional<QString> summary;
    std::vector<AutomationRunStep> steps;
    std::vector<AutomationRunOutput> outputs;
    std::optional<QString> reviewAction;
    std::optional<QString> reviewReason;
    std::optional<Instant> createdAt;
    std::optional<Instant> updatedAt;

    static AutomationRunModel fromJson(const Json& json);
};

struct AutomationScheduleSlot {
    QString weekday;
    int hour = 0;
    int minute = 0;

    static AutomationScheduleSlot fromJson(const Json& json);
    Json toJson() const;
    // "Mon 9:00 AM".
    QString label() const;
};

struct AutomationSchedule {
    std::vector<AutomationScheduleSlot> slotList;
    QString preset;

    static AutomationSchedule fromJson(const Json& json);
    Json toJson() const;
};

struct AutomationTopicConfig {
    QStringList keywords;
    QStringList sourceModes;

    static AutomationTopicConfig fromJson(const Json& json);
    Json toJson() const;
};

struct AutomationOutputPolicy {
    QStringList platforms;
    int maxVariants = 4;
    int maxCoverCandidates = 2;
    int maxCanonical = 1;
    double budgetUsdCap = 1.0;

    static AutomationOutputPolicy fromJson(const Json& json);
    Json toJson() const;
};

struct AutomationConfigDraft {
    QString projectId;
    std::optional<QString> postId;
    QString status;
    QString timezone;
    QString reviewMode;
    int reviewTtlHours = 72;
    QString preset;
    std::vector<AutomationScheduleSlot> slotList;
    QStringList keywords;
    QStringList sourceModes;
    QStringList platforms;
    int maxVariants = 4;
    int maxCoverCandidates = 2;
    int maxCanonical = 1;
    double budgetUsdCap = 1.0;

    // The body of a create or update request.
    Json toJson() const;
};

struct AutomationConfigModel {
    QString id;
    QString projectId;
    std::optional<QString> postId;
    QString status;
    QString timezone;
    QString reviewMode;
    int reviewTtlHours = 72;
    AutomationSchedule schedule;
    AutomationTopicConfig topicConfig;
    AutomationOutputPolicy outputPolicy;
    std::optional<Instant> nextRunAt;
    std::optional<Instant> lastRunAt;
    std::optional<Instant> createdAt;
    std::optional<Instant> updatedAt;

    static AutomationConfigModel fromJson(const Json& json);
    AutomationConfigDraft toDraft() const;
};

inline const QString kDefaultJobTimezone = QStringLiteral("America/Los_Angeles");
inline const QString kCustomWeeklyPreset = QStringLiteral("custom_weekly");

// The schedule body shared by both job kinds: the slots go along only for the custom preset or
// when there are any.
Json jobScheduleJson(const QString& preset, const Json& slotArray, bool hasSlots);
Json textListJson(const QStringList& list);

} // namespace corvanta

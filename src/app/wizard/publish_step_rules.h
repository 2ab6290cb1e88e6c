#pragma once

#include "core/pill_tone.h"
#include "data/db/tables/drafts_table.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/publish_logs_table.h"
#include "data/db/tables/source_items_table.h"
#include "data/db/tables/variants_table.h"
#include "publishing/publish_readiness_check.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>
#include <optional>
#include <set>
#include <vector>

namespace corvanta {

// The post's draft among the listed drafts (the newest first): the first that belongs to it.
std::optional<Draft> publishStepDraftForPost(const std::vector<Draft>& drafts, const QString& postId);

// The versions split as the step counts them, each list in the versions' order.
struct PublishStepVersions {
    std::vector<Variant> withText;
    std::vector<Variant> unpublished;
    std::set<QString> publishedIds;
};
PublishStepVersions classifyPublishStepVersions(
    const std::vector<Variant>& versions, const std::vector<PublishLog>& logs);

// The grey note under the Schedule and Post now buttons.
QString publishStepNote(const PublishStepVersions& versions);

// One version's row: its name, length line and pill.
struct PlatformRowView {
    QString name;
    QString lengthLine;
    bool hasText = false;
    bool tooLong = false;
    QString pillLabel;
    PillTone pillTone = PillTone::muted;
    QString pillTooltip;
    QString composerTooltip;
    // The letter of the generic chip for a key outside the known platforms; empty otherwise.
    QString genericChipLetter;
};
PlatformRowView platformRowView(const Variant& version, bool published);

// "Mar 5, 09:30": English month, unpadded day, padded hour and minute.
QString formatScheduleStamp(const QDateTime& local);

// Where the schedule pickers start: yesterday is the first day, one hour from now on the hour
// the suggestion, a year from now the last day.
struct SchedulePickerStart {
    QDate firstDate;
    QDate initialDate;
    QDate lastDate;
    QTime initialTime;
};
SchedulePickerStart schedulePickerStart(const QDateTime& nowLocal);

// The limit message of the first version over its platform's limit, if any.
std::optional<QString> firstScheduleLimitError(const std::vector<Variant>& versions);

QString scheduledMessage(int count, const QString& stamp);
QString generationMessage(bool regenerated, int storedCount);
QString readinessSheetSubtitle(int passed, int total);
QString noDraftMessage(const Post& post);
QString noVariantsMessage(bool canGenerate);

// The revision prompt of the step: the draft's type else the post's, "n/a" for absent
// audience and intent, "default" for a profile without a voice name.
QString publishStepRevisionPrompt(const Draft& draft, const Post& post, const QStringList& bannedPhrases,
    const std::optional<QString>& voiceName, const std::vector<PublishReadinessCheck>& checks,
    const std::vector<SourceItem>& sources, std::optional<int> sourceCount);

} // namespace corvanta

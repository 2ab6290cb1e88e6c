#pragma once

#include "core/instant.h"
#include "data/db/tables/publish_logs_table.h"
#include "data/db/tables/variants_table.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <exception>
#include <optional>
#include <vector>

namespace corvanta {

// A variants answer read whole: its status and its body as text.
// The counts one generation reports.
struct GenerateOutcome {
    int itemCount = 0; // n: stored items, locally filled ones included
    int aiCount = 0; // items the model wrote
    int changedCount = 0; // items whose text differs from the platform's newest previous text
    bool hadPrevious = false;
    bool usedBackupGeneration = false; // any item named a fallback reason
};
QString generateOutcomeMessage(const GenerateOutcome& outcome);

// The counts one regeneration of the visible variants reports.
struct RegenerateOutcome {
    int itemCount = 0; // n: answer items
    int aiCount = 0;
    int changedCount = 0; // k
    bool usedBackupGeneration = false;
};
QString regenerateOutcomeMessage(const RegenerateOutcome& outcome);

// A request that stalled past the client's limit, or a failure whose text says it timed out.
bool isTimeoutError(std::exception_ptr error);

// The body and update time of each variant, by id: what a recovery sync is compared against.
using VariantStamps = QHash<QString, std::pair<QString, Instant>>;
VariantStamps variantStamps(const std::vector<Variant>& variants);
// The variants a sync added or changed since `before` was taken.
int countRecoveredVariants(const VariantStamps& before, const std::vector<Variant>& after);

// The newest posted log of each variant id (trimmed); on equal times the first met stays.
QHash<QString, PublishLog> latestPostedLogsByVariantId(const std::vector<PublishLog>& logs);

// 280 for X, else the platform's limit, none for platforms without one.
std::optional<int> platformCharLimit(const QString& platform);

// "<length>/<limit>" of the trimmed body (UTF-16 units) and whether it is over; none without a limit.
struct VariantLengthLabel {
    QString text;
    bool overLimit = false;
};
std::optional<VariantLengthLabel> variantLengthLabel(const QString& platform, const QString& body);

// The tooltip of a posted variant's check mark.
QString markedPostedTooltip(const PublishLog& log);

// The old LinkedIn outline shape ("Context", "Tactic", "Result to watch" bullets).
bool isLegacyLinkedInOutlineVariant(const QString& text);

// The nine compose platforms, in order, that none of the variants covers.
QStringList missingComposePlatforms(const std::vector<Variant>& variants);
// A variant that still holds the local fallback text it was stored with (its first line and
// the fallback's fixed rest), whichever device stored it.
bool isUneditedFallbackVariant(const Variant& variant);
// Unedited fallbacks that another variant of the same platform makes redundant: all of them
// where the platform has a variant of its own, else all but the earliest created (then the
// smallest id). Every device that holds the same variants picks the same ones.
std::vector<Variant> redundantFallbackVariants(const std::vector<Variant>& variants);
// The LinkedIn variants still in the old outline shape.
std::vector<Variant> legacyLinkedInVariants(const std::vector<Variant>& variants);

// The distinct platform keys of the visible variants as stored, sorted by code units.
QStringList regenerationPlatforms(const std::vector<Variant>& visible);

// A visible variant as it was before a regeneration.
struct VariantSnapshot {
    QString id;
    QString draftId;
    QString platform;
    QString body;

    static VariantSnapshot fromVariant(const Variant& variant);
    bool operator==(const VariantSnapshot&) const = default;
};

// Where one regenerated answer item goes: the saved copy with its id, else the first copy of
// that exact platform; none: a new variant.
std::optional<VariantSnapshot> regenerationTarget(
    const std::vector<VariantSnapshot>& saved, const std::optional<QString>& itemId, const QString& platform);

// The CSV export's message, "Copied <n> variants as CSV".
QString copiedVariantsCsvMessage(int count);

} // namespace corvanta

#pragma once

// How one local row travels to the backend: the payload of each synchronised table, the
// sanitiser every push body passes through, the size guards and the small value rules the
// push, the cover promotion and the apply step share.

#include "core/json.h"
#include "data/db/tables/bundles_table.h"
#include "data/db/tables/drafts_table.h"
#include "data/db/tables/posts_table.h"
#include "data/db/tables/projects_table.h"
#include "data/db/tables/publish_logs_table.h"
#include "data/db/tables/scheduled_posts_table.h"
#include "data/db/tables/source_items_table.h"
#include "data/db/tables/style_profiles_table.h"
#include "data/db/tables/variants_table.h"

#include <QSet>
#include <QString>

#include <optional>
#include <string>

namespace corvanta {

// The most UTF-8 bytes of sanitised JSON a push body may take; also the limit of the
// single-row guards and the size from which bodies are offered to gzip.
inline constexpr qsizetype kSyncBatchLimitBytes = 95000;

// Progress lines of the sync engine go to the diagnostic console under this name.
inline const QString kSyncConsoleName = QStringLiteral("brellow.sync");
void writeSyncConsoleLine(const QString& line);

// The nine row payloads, keys in their wire order; absent values are JSON null.
// A source item without room for its URL (or an image source whose URL is a data URI)
// leaves "url" out. A post whose body alone exceeds the limit leaves its cover data URI
// out; when it has no durable cover address its id goes into `postsKeptDirty` (if given),
// so the push does not mark it clean.
// A value the push did not read because it alone exceeds the limit (a post's cover data, a
// source item's URL) is given by its size in UTF-8 bytes: it is left out as above.
Json sourceItemToPayload(const SourceItem& row, std::optional<qint64> urlBytesUnread = std::nullopt);
Json projectToPayload(const Project& row);
Json postToPayload(
    const Post& row, QSet<QString>* postsKeptDirty = nullptr, std::optional<qint64> coverBytesUnread = std::nullopt);
Json bundleToPayload(const Bundle& row);
Json draftToPayload(const Draft& row);
Json variantToPayload(const Variant& row);
Json publishLogToPayload(const PublishLog& row);
Json styleProfileToPayload(const StyleProfile& row);
Json scheduledPostToPayload(const ScheduledPost& row);

// The push payload of a local row, as the push would send it (with its omissions).
Json pushPayloadOf(const SourceItem& row);
Json pushPayloadOf(const Project& row);
Json pushPayloadOf(const Post& row);
Json pushPayloadOf(const Bundle& row);
Json pushPayloadOf(const Draft& row);
Json pushPayloadOf(const Variant& row);
Json pushPayloadOf(const PublishLog& row);
Json pushPayloadOf(const StyleProfile& row);
Json pushPayloadOf(const ScheduledPost& row);

// Every push body, and every measurement of one, passes through this: values under
// "created_at", "updated_at", "posted_at" and "scheduled_for", at any depth, become wire
// date-times; everything else is copied as it is.
Json sanitizeSyncPayload(const Json& map);
Json sanitizePayloadValue(const std::string& key, const Json& value);
// A date value as the wire text: date-times and ISO-8601 texts through formatApiDateTime;
// whole numbers (and number texts) read as seconds, milliseconds or microseconds by their
// size. Null stays null; anything else, or a number beyond the representable instants,
// is returned unchanged.
Json sanitizeApiDateValue(const Json& value);

// An ISO-8601 date-time text ("2024-03-01T12:00:00Z", "2024-03-01 12:00:00.123456+01:00",
// "2024-03-01"); without a zone it is local time. All-digit texts are no dates here.
std::optional<Instant> parseApiDateTimeText(const QString& text);

// After trimming it starts with "http://", "https://" or "/blog/assets/covers/" (as written).
bool hasDurableCoverImageUrl(const std::optional<QString>& url);

// The compact JSON text of the sanitised map, as it goes on the wire.
std::string syncPayloadText(const Json& map);
// UTF-8 bytes of the compact JSON of the sanitised body.
qsizetype batchPayloadBytes(const Json& body);
// The body {"upserts": {"posts": [p]}, "deletes": {}} measured the same way.
qsizetype singlePostPayloadBytes(const Json& payload);
// The body {"upserts": {"source_items": [p]}, "deletes": {}} measured the same way.
qsizetype singleSourceItemPayloadBytes(const Json& payload);

// "private" when the category's lower snake case form is "private", else "standard".
QString normalizeSourceCategory(const std::optional<QString>& category);

// White space runs collapsed to one blank and trimmed; beyond 280 UTF-16 code units, the
// first 280 without trailing white space, then "…".
QString capturedSummary(const QString& text);

} // namespace corvanta

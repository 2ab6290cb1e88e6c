#include "data/sync/sync_service.h"

#include "core/account_clock.h"
#include "core/background_job.h"
#include "core/pool_sharing.h"
#include "core/quit_coordinator.h"
#include "core/text.h"
#include "data/db/field_codec.h"
#include "data/db/sqlite_connection.h"
#include "data/network/gzip.h"
#include "data/network/http_exceptions.h"
#include "data/network/url_paths.h"
#include "data/sync/cleared_links.h"
#include "data/sync/delete_cards_of_held_rows.h"
#include "data/sync/listed_both_ways.h"
#include "data/sync/program_made_rows.h"
#include "data/sync/pushed_versions.h"
#include "data/sync/row_bases.h"
#include "data/sync/sync_row_payloads.h"
#include "data/sync/sync_tables.h"

#include <QHash>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <span>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace corvanta {

namespace {

// When a push reached the backend, on the time the devices stamp the rows around it on.
Instant arrivalTime(const Clock& clock)
{
    const auto* account = dynamic_cast<const AccountClock*>(&clock);
    return account ? account->nowBeforeStepBack() : clock.now();
}

constexpr int kPostsIndex = 2;
constexpr int kDraftsIndex = 4;
constexpr int kVariantsIndex = 5;
// Bound arguments per statement when rows are matched by id.
constexpr std::size_t kIdsPerStatement = 500;
// Pulls made for a row pushed alone while it keeps being changed during them.
constexpr int kPullsBeforeOnePush = 3;
// The page (after `since`, up to `cursor`) whose question about the order last failed a run.
const QString kOrderRefusedSinceKey = QStringLiteral("sync.order_refused.since");
const QString kOrderRefusedCursorKey = QStringLiteral("sync.order_refused.cursor");
// Set once the cards of deletes of rows the account holds were looked for.
const QString kDeleteCardsCheckedKey = QStringLiteral("sync.delete_cards_checked");
// Set when a question about the order of a page failed the look for cards of deletes of rows the
// account holds: the next look takes such a page as the pull does instead of failing again.
const QString kDeleteCardsOrderRefusedKey = QStringLiteral("sync.delete_cards_order_refused");

const QString kJsonContentType = QStringLiteral("application/json");

struct DirtyState {
    std::array<std::vector<Row>, 9> rows;
    std::vector<SyncTombstone> tombstones;
};

struct ParsedPage {
    PulledPage page;
    std::int64_t cursor = 0;
    bool hasMore = false;
    // The size of the page's text.
    qsizetype bytes = 0;
    // The page went past the size it was allowed and was not read further: nothing else is
    // set but how many entries its text had listed by then.
    bool overBudget = false;
    std::size_t entriesSeen = 0;
    // The rows the page lists both as a version and as a delete.
    ListedRows bothWays;
};

// How many entries of "upserts" and "deletes" the start of a page's text lists in full: the
// elements of the tables' arrays, three levels down. The text may end anywhere.
std::size_t countListedEntries(const QByteArray& head)
{
    std::size_t entries = 0;
    std::vector<char> open;
    bool inString = false;
    bool escaped = false;
    for (const char c : head) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"') {
                inString = false;
                if (open.size() == 3 && open.back() == '[')
                    ++entries;
            }
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '{':
        case '[':
            open.push_back(c);
            break;
        case '}':
        case ']':
            if (!open.empty())
                open.pop_back();
            if (open.size() == 3 && open.back() == '[')
                ++entries;
            break;
        default:
            break;
        }
    }
    return entries;
}

// The entries of a page: the upserts' rows and the deletes' ids.
std::size_t pageEntries(const PulledPage& page)
{
    std::size_t entries = 0;
    for (const auto& [table, rows] : page.upserts)
        entries += rows.size();
    for (const auto& [table, ids] : page.deletes)
        entries += std::size_t(ids.size());
    return entries;
}

QString statusText(int status)
{
    return QString::number(status);
}

// The answer's text, cut to `limit` UTF-16 code units with "..." after a cut.
QString previewOf(const QString& text, qsizetype limit)
{
    return text.size() <= limit ? text : cutToUnits(text, limit) + QStringLiteral("...");
}

QString refusedMessage(const QString& prefix, int status, const QString& preview)
{
    QString message = prefix + statusText(status);
    if (!trimText(preview).isEmpty())
        message += QStringLiteral(" (") + preview + QLatin1Char(')');
    return message;
}

Json decodeObject(const QString& text, const char* what)
{
    auto parsed = tryParseJson(text);
    if (!parsed || !parsed->is_object())
        throw FormatException(QStringLiteral("%1 is not a JSON object").arg(QLatin1String(what)));
    return std::move(*parsed);
}

// A cursor: a number taken as an integer (truncated); absent (nullptr) or null gives the fallback.
std::int64_t readCursorValue(const Json* value, std::int64_t fallback, const char* what)
{
    if (!value || value->is_null())
        return fallback;
    if (value->is_number_unsigned())
        return std::int64_t(std::min<std::uint64_t>(value->get<std::uint64_t>(), std::uint64_t(INT64_MAX)));
    if (value->is_number_integer())
        return value->get<std::int64_t>();
    if (value->is_number_float()) {
        const double number = value->get<double>();
        if (std::isfinite(number) && std::fabs(number) < 9.2e18)
            return std::int64_t(std::trunc(number));
    }
    throw FormatException(QStringLiteral("%1: \"cursor\" is not a number").arg(QLatin1String(what)));
}

// The "cursor" member of an answer object.
std::int64_t readCursor(const Json& object, std::int64_t fallback, const char* what)
{
    const auto it = object.find("cursor");
    return readCursorValue(it == object.end() ? nullptr : &*it, fallback, what);
}

void checkSection(PulledAnswer::Section section, const char* key)
{
    if (section == PulledAnswer::Section::Other)
        throw FormatException(QStringLiteral("Sync pull answer: \"%1\" is not an object").arg(QLatin1String(key)));
}

// A page can be large: read from its bytes when they are UTF-8 (no decoded copy of the text
// on the way), else through its declared charset. The rows of a small page are made here, in
// the same pass, off the database worker; a large page's rows stay in the text until applied.
ParsedPage parsePulledPage(const QByteArray& bytes, const QString& contentType, std::int64_t since)
{
    const QByteArray utf8 = decodesAsUtf8(contentType) ? bytes : decodeHttpText(bytes, contentType).toUtf8();
    const bool small = utf8.size() <= SyncService::kSmallPageBytes;
    std::optional<PulledAnswer> answer = readPulledAnswer(utf8, small ? RowsHeld::AsObjects : RowsHeld::AsText);
    if (!answer)
        throw FormatException(QStringLiteral("Sync pull answer is not a JSON object"));
    ParsedPage parsed;
    parsed.cursor = readCursorValue(&answer->cursor, since, "Sync pull answer");
    checkSection(answer->upserts, "upserts");
    checkSection(answer->deletes, "deletes");
    parsed.page = std::move(answer->page);
    parsed.hasMore = answer->hasMore;
    parsed.bytes = utf8.size();
    parsed.bothWays = rowsListedBothWays(parsed.page);
    return parsed;
}

QByteArray singleRowBody(const QString& table, const Json& payload)
{
    Json upserts = Json::object();
    upserts[toStd(table)] = Json::array({payload});
    Json body = Json::object();
    body["upserts"] = std::move(upserts);
    body["deletes"] = Json::object();
    return QByteArray::fromStdString(syncPayloadText(body));
}

QByteArray coverUploadBody(const QString& dataUri, const std::optional<QString>& prompt)
{
    Json body = Json::object();
    body["cover_image_data_uri"] = dataUri.toStdString();
    body["cover_image_prompt"] = prompt ? Json(prompt->toStdString()) : Json(nullptr);
    return jsonCompactUtf8(body);
}

// The "cover_image_url" of an upload answer, trimmed; none when absent, null or blank.
std::optional<QString> readCoverUrl(const QString& text)
{
    const Json answer = decodeObject(text, "Cover upload answer");
    const auto it = answer.find("cover_image_url");
    if (it == answer.end() || it->is_null())
        return std::nullopt;
    if (!it->is_string())
        throw FormatException(QStringLiteral("Cover upload answer: \"cover_image_url\" is not a text"));
    const QString url = trimText(fromStd(it->get<std::string>()));
    if (url.isEmpty())
        return std::nullopt;
    return url;
}

// A post's cover upload: the request, and the cover as stored, to match the post against once
// the backend has answered.
struct PendingCoverUpload {
    QByteArray body;
    QString storedDataUri;
};

// The upload a post still needs, read on the database worker: none when it holds no cover
// data or already has a durable address (it may have changed since the candidates were read).
std::optional<PendingCoverUpload> pendingCoverUpload(DbTx& tx, const QString& id)
{
    const std::vector<Row> rows = tx.customSelect(QStringLiteral("SELECT cover_image_data_uri, cover_image_prompt, "
                                                                 "cover_image_url FROM posts WHERE id = ?"),
        {SqlValue(id)});
    if (rows.empty() || rows.front().at(0).isNull() || hasDurableCoverImageUrl(rows.front().at(2).toOptText()))
        return std::nullopt;
    QString stored = rows.front().at(0).toText();
    const QString dataUri = trimText(stored);
    if (dataUri.isEmpty())
        return std::nullopt;
    return PendingCoverUpload{coverUploadBody(dataUri, rows.front().at(1).toOptText()), std::move(stored)};
}

std::vector<SqlValue> idValues(const QStringList& ids, std::size_t from, std::size_t count)
{
    std::vector<SqlValue> values;
    values.reserve(count);
    for (std::size_t i = from; i < from + count && i < std::size_t(ids.size()); ++i)
        values.emplace_back(ids[qsizetype(i)]);
    return values;
}

// The rows among `ids` that still hold the cells they were read with (a null snapshot matches
// any row).
QStringList rowsAsRead(
    DbTx& tx, const TableInfo& table, const QStringList& ids, const std::vector<std::shared_ptr<const Row>>& snapshots)
{
    QStringList same;
    for (std::size_t from = 0; from < std::size_t(ids.size()); from += kIdsPerStatement) {
        const auto values = idValues(ids, from, kIdsPerStatement);
        QHash<QString, Row> current;
        std::vector<Row> rows = readRowsForPush(tx, table, Where::in(QStringLiteral("id"), values));
        fillClearedLinks(tx, table.name(), rows);
        for (Row& row : rows)
            current.insert(row.value(QStringLiteral("id")).toText(), std::move(row));
        for (std::size_t i = from; i < from + values.size(); ++i) {
            const QString& id = ids[qsizetype(i)];
            const auto it = current.constFind(id);
            if (it == current.constEnd())
                continue;
            const auto& snapshot = i < snapshots.size() ? snapshots[i] : nullptr;
            if (!snapshot || *snapshot == *it)
                same.append(id);
        }
    }
    return same;
}

// Sets sync_status "clean" on the rows among `ids` that still hold the cells they were read
// with; runs on the database worker. When no row can have changed since they were read
// (`unchanged`), they are not read again.
void markClean(DbTx& tx, const TableInfo& table, const QStringList& ids,
    const std::vector<std::shared_ptr<const Row>>& snapshots, bool unchanged = false)
{
    const QStringList clean = unchanged ? ids : rowsAsRead(tx, table, ids, snapshots);
    const ColumnValues status{{QStringLiteral("sync_status"), SqlValue(QStringLiteral("clean"))}};
    for (std::size_t from = 0; from < std::size_t(clean.size()); from += kIdsPerStatement)
        tx.updateRows(table, status, Where::in(QStringLiteral("id"), idValues(clean, from, kIdsPerStatement)));
}


// Notes when the push of one row was answered and, when it was accepted, marks the row clean
// while it still holds what was pushed (an edit made meanwhile keeps it dirty for the next run).
// Built outside the coroutines: g++ 12 mishandles braced lists in a coroutine frame.
std::function<void(DbTx&)> markOneRowClean(const TableInfo& table, const QString& id, const Row& snapshot,
    std::optional<quint64> digest, Instant answeredAt, bool accepted)
{
    const TableInfo* info = &table;
    QStringList ids{id};
    std::vector<std::shared_ptr<const Row>> snapshots{std::make_shared<const Row>(snapshot)};
    std::vector<quint64> digests;
    if (digest)
        digests.push_back(*digest);
    return [info, ids, snapshots, digests, answeredAt, accepted](DbTx& tx) {
        notePushedDigestsAnswered(tx, digests, answeredAt, accepted);
        if (accepted)
            markClean(tx, *info, ids, snapshots);
    };
}

// A run's own writes (its pulled pages, the covers it promoted) are made with its pull in view:
// they are not noted as written since the pull began.
class OwnWrites {
public:
    explicit OwnWrites(DbTx& tx) : log_(tx.rowWriteLog()) { setPaused(true); }
    ~OwnWrites() { setPaused(false); }
    OwnWrites(const OwnWrites&) = delete;
    OwnWrites& operator=(const OwnWrites&) = delete;

private:
    void setPaused(bool paused)
    {
        if (log_)
            log_->paused = paused;
    }
    std::shared_ptr<RowWriteLog> log_;
};

// The tables whose writes since a pull began hold a row back from the push after it.
QSet<QString> pushedTables()
{
    QSet<QString> tables(syncTableOrder().begin(), syncTableOrder().end());
    tables.insert(TableTraits<SyncTombstone>::table().name());
    return tables;
}

// The ids of the rows of `table` written since the pull that `writes` was set for began.
QSet<QString> idsWrittenSincePull(DbTx& tx, const RowWriteLog& writes, const QString& table)
{
    QSet<QString> ids;
    const auto it = writes.rowids.constFind(table);
    if (it == writes.rowids.constEnd() || it->isEmpty())
        return ids;
    const std::vector<std::int64_t> rowids(it->begin(), it->end());
    const QString select = QStringLiteral("SELECT id FROM %1").arg(quoteIdentifier(table));
    for (std::size_t from = 0; from < rowids.size(); from += kIdsPerStatement) {
        std::vector<SqlValue> values;
        for (std::size_t i = from; i < std::min(from + kIdsPerStatement, rowids.size()); ++i)
            values.emplace_back(rowids[i]);
        QString sql = select;
        std::vector<SqlValue> args;
        Query(Where::in(QStringLiteral("rowid"), values)).appendTo(sql, args);
        for (const Row& row : tx.customSelect(sql, args))
            ids.insert(row.at(0).toText());
    }
    return ids;
}

// Stops noting writes for the pull `writes` was set for, unless a later pull has begun since.
void stopNotingWrites(DbTx& tx, const std::shared_ptr<RowWriteLog>& writes)
{
    if (writes && tx.rowWriteLog() == writes)
        tx.setRowWriteLog(nullptr);
}

// A post given the durable address of its uploaded cover, while it still holds that cover.
std::function<int(DbTx&)> giveCoverAddress(PostsCompanion change, Where stillUploaded)
{
    return [change = std::move(change), stillUploaded = std::move(stillUploaded)](DbTx& tx) {
        const OwnWrites own(tx);
        return tx.update(change, stillUploaded);
    };
}

HttpHeaders jsonHeaders()
{
    return HttpHeaders{{QStringLiteral("content-type"), kJsonContentType}};
}

// The operations of one slice of a table's rows, each with its wire text made: the costly
// part of packing, done here so that slices can run side by side.
template <TableRecord R, typename F>
std::vector<QueuedPushOperation> queueRows(
    const QString& table, const std::vector<Row>& rows, std::size_t from, std::size_t to, F toPayload)
{
    const std::span<const Row> slice = std::span<const Row>(rows).subspan(from, to - from);
    std::vector<R> records = TableTraits<R>::table().mapAll(slice);
    std::vector<QueuedPushOperation> operations;
    operations.reserve(slice.size());
    for (std::size_t i = 0; i < slice.size(); ++i) {
        const Row& row = slice[i];
        const R& record = records[i];
        if constexpr (std::is_same_v<R, SourceItem>) {
            // Private material never leaves the device, whatever its status says.
            if (normalizeSourceCategory(record.category) == QLatin1String("private"))
                continue;
        }
        Json payload;
        if constexpr (std::is_invocable_v<F, const R&, std::optional<qint64>>)
            payload = toPayload(record, unreadValueBytes(row));
        else
            payload = toPayload(record);
        operations.push_back(
            QueuedPushOperation::row(table, record.id, std::move(payload), std::make_shared<const Row>(row)));
        operations.back().wireText();
    }
    return operations;
}

// One slice of dirty rows to turn into operations; posts also collect the ids to keep dirty.
struct QueueSlice {
    std::size_t table = 0;
    std::size_t from = 0;
    std::size_t to = 0;
    std::vector<QueuedPushOperation> operations;
    QSet<QString> postsKeptDirty;
};

void queueSlice(const DirtyState& state, QueueSlice& slice)
{
    const QString& table = syncTableOrder()[slice.table];
    const std::vector<Row>& rows = state.rows[slice.table];
    const std::size_t from = slice.from, to = slice.to;
    switch (slice.table) {
    case 0:
        slice.operations = queueRows<SourceItem>(table, rows, from, to,
            [](const SourceItem& r, std::optional<qint64> unread) { return sourceItemToPayload(r, unread); });
        break;
    case 1:
        slice.operations =
            queueRows<Project>(table, rows, from, to, [](const Project& r) { return projectToPayload(r); });
        break;
    case 2: {
        QSet<QString>* kept = &slice.postsKeptDirty;
        slice.operations = queueRows<Post>(table, rows, from, to,
            [kept](const Post& r, std::optional<qint64> unread) { return postToPayload(r, kept, unread); });
        break;
    }
    case 3:
        slice.operations = queueRows<Bundle>(table, rows, from, to, [](const Bundle& r) { return bundleToPayload(r); });
        break;
    case 4:
        slice.operations = queueRows<Draft>(table, rows, from, to, [](const Draft& r) { return draftToPayload(r); });
        break;
    case 5:
        slice.operations =
            queueRows<Variant>(table, rows, from, to, [](const Variant& r) { return variantToPayload(r); });
        break;
    case 6:
        slice.operations =
            queueRows<PublishLog>(table, rows, from, to, [](const PublishLog& r) { return publishLogToPayload(r); });
        break;
    case 7:
        slice.operations = queueRows<StyleProfile>(
            table, rows, from, to, [](const StyleProfile& r) { return styleProfileToPayload(r); });
        break;
    default:
        slice.operations = queueRows<ScheduledPost>(
            table, rows, from, to, [](const ScheduledPost& r) { return scheduledPostToPayload(r); });
        break;
    }
}

// Every dirty row in sync table order, then every tombstone, a few slices at a time: the
// slices of one call are made at once by the calling thread and the pool threads free then,
// and joined in order.
PushOperationSource operationSource(std::shared_ptr<const DirtyState> state)
{
    constexpr std::size_t kRowsPerSlice = 100;
    std::vector<QueueSlice> slices;
    for (std::size_t t = 0; t < 9; ++t) {
        for (std::size_t from = 0; from < state->rows[t].size(); from += kRowsPerSlice) {
            QueueSlice slice;
            slice.table = t;
            slice.from = from;
            slice.to = std::min(from + kRowsPerSlice, state->rows[t].size());
            slices.push_back(std::move(slice));
        }
    }
    const std::size_t slicesPerCall = std::size_t(std::max(2, QThread::idealThreadCount()));
    return [state = std::move(state), slices = std::move(slices), slicesPerCall, next = std::size_t(0),
               tombstonesGiven = false](
               QSet<QString>& postsKeptDirty) mutable -> std::optional<std::vector<QueuedPushOperation>> {
        std::vector<QueuedPushOperation> operations;
        if (next < slices.size()) {
            // The first call makes one slice only, so that the first batch leaves early.
            const std::size_t count = next == 0 ? 1 : slicesPerCall;
            const auto first = slices.begin() + std::ptrdiff_t(next);
            const auto last = slices.begin() + std::ptrdiff_t(std::min(next + count, slices.size()));
            next = std::size_t(last - slices.begin());
            const DirtyState& rows = *state;
            // This runs on a pool thread: the slices are shared with free pool threads only,
            // never queued behind this one.
            forEachSharingPool(std::size_t(last - first),
                [&rows, first](std::size_t i) { queueSlice(rows, *(first + std::ptrdiff_t(i))); });
            for (auto it = first; it != last; ++it) {
                postsKeptDirty.unite(it->postsKeptDirty);
                std::move(it->operations.begin(), it->operations.end(), std::back_inserter(operations));
                it->operations = {};
            }
            return operations;
        }
        if (tombstonesGiven)
            return std::nullopt;
        tombstonesGiven = true;
        for (const SyncTombstone& tombstone : state->tombstones)
            operations.push_back(
                QueuedPushOperation::tombstone(tombstone.entityType, tombstone.id, tombstone.entityId));
        return operations;
    };
}

// Once the application quits, a run asks the backend nothing more: it ends at its next request
// (what it wrote so far is kept, the stored cursor stays), so the database can close after it.
void stopIfQuitting()
{
    if (QuitCoordinator::instance().isQuitting())
        throw SyncException(QStringLiteral("Sync stopped: the application is quitting."));
}

// Ends when the run ends, whatever its outcome (its callers get that).
Task<void> endOfRun(SharedTask<SyncSummary> run)
{
    try {
        co_await run.wait();
    } catch (...) {
    }
}

QUrl changesUrl(const QString& baseUrl, std::int64_t since, int limit)
{
    return QUrl(QStringLiteral("%1/sync/changes?since=%2&limit=%3").arg(baseUrl).arg(since).arg(limit));
}

// One page of the pull: asked for, read and decoded; the decoding runs on a worker. An answer
// beyond the client's cap fails with HttpBodyTooLargeException; one beyond `allowedBytes`
// (when given) is not read further and comes back over budget.
Task<ParsedPage> fetchPulledPage(
    std::shared_ptr<HttpClient> client, QString baseUrl, std::int64_t since, int limit, qint64 allowedBytes)
{
    stopIfQuitting();
    HttpRequest request(QStringLiteral("GET"), changesUrl(baseUrl, since, limit));
    if (allowedBytes > 0)
        request.maxBodyBytes = allowedBytes;
    auto sending = client->send(std::move(request));
    const HttpResponse response = co_await sending;
    if (response.statusCode() < 200 || response.statusCode() > 299) {
        const int status = response.statusCode();
        response.discard();
        throw SyncException(QStringLiteral("Sync pull failed: ") + statusText(status));
    }
    auto reading = response.body();
    QByteArray bytes = co_await reading;
    if (response.bodyTruncated()) {
        auto count = [bytes = std::move(bytes)] {
            ParsedPage over;
            over.overBudget = true;
            over.bytes = bytes.size();
            over.entriesSeen = countListedEntries(bytes);
            return over;
        };
        co_return co_await runInBackground(std::move(count));
    }
    const QString contentType = response.contentType();
    auto parse = [bytes = std::move(bytes), contentType, since] { return parsePulledPage(bytes, contentType, since); };
    co_return co_await runInBackground(std::move(parse));
}

// What a pull learnt of the order of the rows a page lists both ways; `failure` when a part could
// not be read (a refused answer, a dropped connection), and the search ended there.
struct LearntOrder {
    std::map<QString, QHash<QString, PulledPage::Last>> learnt;
    std::exception_ptr failure;
};

// Learns which came last of the rows a page from `since` lists both as a version and as a
// delete, asking for parts of it again (see listed_both_ways.h). A page's positions bound the
// parts worth asking for.
Task<LearntOrder> learnDeleteOrder(std::shared_ptr<HttpClient> client, QString baseUrl, std::int64_t since,
    std::int64_t cursor, std::size_t entries, ListedRows rows, qint64 allowedBytes)
{
    DeleteOrderSearch search(since, cursor, entries, rows, int(std::min<std::size_t>(entries, INT_MAX)));
    LearntOrder order;
    while (const std::optional<DeleteOrderSearch::Ask> ask = search.next()) {
        std::optional<ParsedPage> part;
        try {
            Task<ParsedPage> fetching =
                fetchPulledPage(client, baseUrl, ask->since, ask->limit, ask->limit > 1 ? allowedBytes : 0);
            part.emplace(co_await fetching);
        } catch (const HttpBodyTooLargeException&) {
        } catch (...) {
            if (QuitCoordinator::instance().isQuitting())
                throw;
            order.failure = std::current_exception();
            writeSyncConsoleLine(QStringLiteral("sync.pull.delete_order_failed since=%1 part_since=%2 error=%3")
                                     .arg(since)
                                     .arg(ask->since)
                                     .arg(describeException(order.failure)));
        }
        if (!part || part->overBudget) {
            search.fail();
            break;
        }
        const std::int64_t partCursor = part->cursor;
        const std::size_t partEntries = pageEntries(part->page);
        auto count = [rows, page = std::move(part->page)] { return countListedRows(page, rows); };
        part.reset();
        Task<ListedRows> counting = runInBackground(std::move(count));
        search.take(partCursor, partEntries, co_await counting);
    }
    std::size_t learnt = 0;
    for (const auto& [table, ids] : search.learnt())
        learnt += std::size_t(ids.size());
    writeSyncConsoleLine(QStringLiteral("sync.pull.delete_order since=%1 rows=%2 asks=%3 learnt=%4")
                             .arg(since)
                             .arg(rows.size())
                             .arg(search.asks())
                             .arg(learnt));
    order.learnt = search.learnt();
    co_return order;
}

// The table whose rows a page lists first, from the start of its text: the first table of
// "upserts" whose array opens with an object. Empty when the start does not show one.
QString firstUpsertTable(const QByteArray& head)
{
    const QString text = QString::fromUtf8(head);
    const qsizetype upserts = text.indexOf(QLatin1String("\"upserts\""));
    if (upserts < 0)
        return {};
    static const QRegularExpression opening(QStringLiteral("\"(%1)\"\\s*:\\s*\\[\\s*\\{")
                                                .arg(QStringList(syncTableOrder().begin(), syncTableOrder().end())
                                                         .join(QLatin1Char('|'))));
    const QRegularExpressionMatch match = opening.match(text, upserts);
    return match.hasMatch() ? match.captured(1) : QString();
}

const TableInfo& syncTable(std::size_t index)
{
    return *AppDatabase::tableNamed(syncTableOrder()[index]);
}

// A large page's rows were made, bound and dropped on the database worker a few at a time;
// glibc keeps such freed blocks in that thread's arena, where they would sit under the next
// large page. Handing them back costs a few milliseconds, off the interface thread.
Task<void> releaseFreedHeap()
{
#if defined(__GLIBC__)
    auto trim = [] { malloc_trim(0); };
    co_await runInBackground(std::move(trim));
#else
    co_return;
#endif
}

} // namespace

// Reading a batch's rows again to see whether they still hold what was pushed costs about as
// much as the push itself. While nothing but the run's own markings has changed a row since
// the dirty rows were read, none can have changed, and the marks of the file say so. Touched
// only by database jobs, which run one at a time.
struct SyncService::PushedRowsBaseline {
    // The mark the file should show if only the run's markings wrote since the read.
    DbTx::ChangeMark expected;
    // Cleared for good once anything else wrote.
    bool intact = true;
};

SyncService::SyncService(QString baseUrl, std::shared_ptr<HttpClient> client, std::shared_ptr<AppDatabase> database,
    std::shared_ptr<PreferencesStore> preferences, PulledPageApplier applyPage, std::shared_ptr<Clock> clock)
    : baseUrl_(stripTrailingSlashes(baseUrl)), client_(std::move(client)), database_(std::move(database)),
      preferences_(std::move(preferences)), applyPage_(std::move(applyPage)),
      clock_(clock ? std::move(clock) : systemClock()), oversizedRow_(storedOversizedRow())
{
    // That list knew versions by their stamps only, which cannot tell another device's
    // version from this one's, and every preference write rewrote it. Without it, a row
    // pushed just before the update and edited again since meets its own push as a conflict
    // once: both texts are kept.
    if (preferences_->contains(kLegacyPushedRowsKey))
        preferences_->remove(kLegacyPushedRowsKey);
}

QString SyncService::rowKindLabel(const QString& table)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("source_items"), QStringLiteral("a source")},
        {QStringLiteral("projects"), QStringLiteral("a project")},
        {QStringLiteral("posts"), QStringLiteral("a post")},
        {QStringLiteral("bundles"), QStringLiteral("a bundle")},
        {QStringLiteral("drafts"), QStringLiteral("a draft")},
        {QStringLiteral("variants"), QStringLiteral("a platform version")},
        {QStringLiteral("publish_logs"), QStringLiteral("a publishing record")},
        {QStringLiteral("style_profiles"), QStringLiteral("a style profile")},
        {QStringLiteral("scheduled_posts"), QStringLiteral("a scheduled post")},
    };
    return labels.value(table, QStringLiteral("a row"));
}

QString SyncService::oversizedRowNotice(const QString& table)
{
    QString kind = rowKindLabel(table);
    kind[0] = kind[0].toUpper();
    return kind + QStringLiteral(" on your account is too large to sync to this computer. Changes made after it are "
                                 "not synced here until it is smaller.");
}

std::int64_t SyncService::storedCursor() const
{
    return preferences_->getInt(kCursorKey).value_or(0);
}

Task<bool> SyncService::isFirstSyncPending()
{
    const bool pending = storedCursor() == 0;
    co_return pending;
}

Task<void> SyncService::resolveConflictUseLocal(QString conflictId)
{
    return resolveSyncConflictUseLocal(*database_, std::move(conflictId), clock_->now());
}

Task<void> SyncService::resolveShownConflict(SyncConflict shown, bool keepLocal)
{
    return resolveShownSyncConflict(*database_, std::move(shown), keepLocal, clock_->now());
}

Task<void> SyncService::resolveConflictKeepRemote(QString conflictId)
{
    return resolveSyncConflictKeepRemote(*database_, std::move(conflictId), clock_->now());
}

Task<SyncSummary> SyncService::syncNow()
{
    // The pull ahead of a row pushed alone pushes nothing: its caller gets a run of its own.
    auto pullsEnded = _noRunInFlight(true);
    co_await pullsEnded;
    // Overlapping runs would reset each other's state and push the same rows twice.
    if (!currentRun_.isPending()) {
        currentRunPushes_ = true;
        stopIfQuitting();
        currentRun_ = SharedTask<SyncSummary>(runSync());
        // The quit closes the database only after the run, which ends at its next request.
        runTrackedWrite(QStringLiteral("sync run"), endOfRun(currentRun_));
    }
    const SharedTask<SyncSummary> run = currentRun_;
    co_return co_await run.wait();
}

Task<SyncSummary> SyncService::runSync(bool pushRows)
{
    // A run commits a job per batch and per page; pages showing the synced tables follow
    // a few times a second instead of re-reading them after every one.
    const Subscription liveQueryHold = database_->holdLiveQueries(kLiveQueryInterval);
    runState_.detectedConflicts = 0;
    runState_.postsKeptDirty.clear();
    const std::int64_t startCursor = storedCursor();
    // What had reached the backend up to here comes back in this run's pull. Noted on the worker
    // before the pull's pages are written, without holding up the pull's request: any answer
    // that came before this point was noted in a job queued earlier.
    const bool newStart = !earlierPushesSettled_;
    earlierPushesSettled_ = true;
    // From here on, a row this device writes other than by this run was written without what
    // the pull brings: it waits for the next run, whose pull meets it first.
    auto writes = std::make_shared<RowWriteLog>(pushedTables());
    writesSincePull_ = writes;
    auto notePull = [now = clock_->now(), newStart, writes](DbTx& tx) {
        openPushedVersions(tx, now, newStart);
        // The local tables that bases, cards and filled-in versions are kept in: one found
        // damaged is made anew here, with its console line, before the run reads it.
        checkSyncRowBases(tx);
        checkClearedLinks(tx);
        checkSyncConflictTables(tx);
        checkProgramMadeRows(tx);
        notePullAsked(tx);
        tx.setRowWriteLog(writes);
    };
    // Bookkeeping only: the pull's first page commits it durably with that page, and one lost
    // with the run is made again by the next.
    Task<void> notingPull = database_->transactionSyncedLater(std::move(notePull));

    // The pull comes first: a row another device changed meets this device's unpushed edit
    // here, while both versions are at hand, instead of being overwritten on the account by
    // an older copy pushed without having seen it.
    SyncSummary summary;
    std::optional<PullEnd> pullEnd;
    std::exception_ptr pullError;
    try {
        auto pulling = _pullChanges(startCursor, summary);
        pullEnd = co_await pulling;
    } catch (...) {
        pullError = std::current_exception();
    }
    try {
        co_await std::move(notingPull);
    } catch (...) {
        earlierPushesSettled_ = !newStart;
        throw;
    }
    if (pullError)
        std::rethrow_exception(pullError);
    const PullEnd pulled = *pullEnd;
    auto settling = _settleDeleteCardsOfHeldRows(pulled.cursor);
    co_await settling;

    if (pushRows) {
        co_await _promoteLocalPostCoverAssets();
        auto pushing = _pushDirtyRows(summary);
        co_await pushing;
    }
    // What earlier runs pushed has been listed by this pull once its position is stored;
    // until then it may be pulled again and must still be known as this device's own.
    if (!pulled.stoppedWithMore) {
        auto forget = [](DbTx& tx) { forgetListedPushedVersions(tx); };
        co_await database_->transactionSyncedLater(std::move(forget));
    }

    // The pull's own position: what other devices pushed while this run pushed lies beyond
    // it, and the next pull brings it (with this run's own rows, which it recognises).
    preferences_->setInt(kCursorKey, pulled.cursor);
    summary.cursor = pulled.cursor;
    summary.detectedConflicts = runState_.detectedConflicts;
    co_return summary;
}

Task<void> SyncService::_settleDeleteCardsOfHeldRows(std::int64_t cursor)
{
    if (preferences_->getInt(kDeleteCardsCheckedKey))
        co_return;
    auto reading = [](DbTx& tx) { return rowsBehindDeleteCards(tx); };
    const std::map<QString, QSet<QString>> behind = co_await database_->run(std::move(reading));
    // A database without such cards looks again at its next run: one of another device's
    // delete made there later is looked for once too, and found to stand.
    if (behind.empty() || cursor <= 0)
        co_return;
    // Of each row behind a card, the account's latest change up to `cursor`: its version, or
    // none for a delete. A row listed both ways in a page whose order is not learnt counts as
    // held, as the pull takes it.
    std::map<ListedRowKey, std::optional<Json>> latest;
    const qint64 allowed = std::max<qint64>(1, pageBytesBudget_) * kPageBytesAllowance;
    std::int64_t since = 0;
    int limit = kPullPageLimit;
    try {
        while (since < cursor) {
            std::optional<ParsedPage> parsed;
            try {
                Task<ParsedPage> fetching = fetchPulledPage(client_, baseUrl_, since, limit, limit > 1 ? allowed : 0);
                parsed.emplace(co_await fetching);
            } catch (const HttpBodyTooLargeException&) {
                if (limit == 1)
                    throw;
            }
            if (!parsed || parsed->overBudget) {
                if (limit == 1)
                    throw SyncException(QStringLiteral("A row is too large to read"));
                limit = std::max(1, limit / 2);
                continue;
            }
            ListedRows bothWays;
            for (const auto& [key, counts] : parsed->bothWays) {
                const auto rows = behind.find(key.first);
                if (rows != behind.end() && rows->second.contains(key.second))
                    bothWays.emplace(key, counts);
            }
            std::map<QString, QHash<QString, PulledPage::Last>> learnt;
            if (!bothWays.empty()) {
                Task<LearntOrder> ordering = learnDeleteOrder(
                    client_, baseUrl_, since, parsed->cursor, pageEntries(parsed->page), bothWays, allowed);
                LearntOrder order = co_await ordering;
                if (order.failure) {
                    if (!preferences_->getInt(kDeleteCardsOrderRefusedKey)) {
                        preferences_->setInt(kDeleteCardsOrderRefusedKey, 1);
                        std::rethrow_exception(order.failure);
                    }
                    writeSyncConsoleLine(QStringLiteral("sync.delete_cards.order_refused_again since=%1 cursor=%2")
                                             .arg(since)
                                             .arg(parsed->cursor));
                }
                learnt = std::move(order.learnt);
            }
            for (const auto& [table, ids] : behind) {
                std::map<QString, Json> versions;
                if (const auto rows = parsed->page.upserts.find(table); rows != parsed->page.upserts.end()) {
                    rows->second.forEach([&](const Json& row) {
                        const auto id = row.find("id");
                        if (id != row.end() && id->is_string() && ids.contains(QString::fromStdString(id->get<std::string>())))
                            versions.insert_or_assign(QString::fromStdString(id->get<std::string>()), row);
                    });
                }
                QSet<QString> deleted;
                if (const auto listed = parsed->page.deletes.find(table); listed != parsed->page.deletes.end()) {
                    for (const QString& id : listed->second) {
                        if (ids.contains(id))
                            deleted.insert(id);
                    }
                }
                for (const QString& id : deleted) {
                    const auto order = learnt.find(table);
                    const bool deletedLast = !versions.contains(id) ||
                        (order != learnt.end() && order->second.value(id, PulledPage::Last::version) == PulledPage::Last::deletion);
                    if (deletedLast) {
                        latest[{table, id}] = std::nullopt;
                        versions.erase(id);
                    }
                }
                for (auto& [id, row] : versions)
                    latest[{table, id}] = std::move(row);
            }
            if (!parsed->hasMore || parsed->cursor <= since)
                break;
            since = parsed->cursor;
        }
    } catch (...) {
        if (QuitCoordinator::instance().isQuitting())
            throw;
        writeSyncConsoleLine(QStringLiteral("sync.delete_cards.check_failed since=%1 error=%2")
                                 .arg(since)
                                 .arg(describeException(std::current_exception())));
        co_return;
    }
    auto held = std::make_shared<std::map<QString, std::vector<Json>>>();
    int restored = 0;
    for (const auto& [key, version] : latest) {
        if (!version)
            continue;
        (*held)[key.first].push_back(*version);
        ++restored;
    }
    const PulledPageApplier* apply = &applyPage_;
    SyncRunState* state = &runState_;
    auto settle = [apply, state, held, now = clock_->now()](DbTx& tx) {
        const OwnWrites own(tx);
        settleDeleteCardsOfHeldRows(tx, *held, *state, now, [&](const PulledPage& page) {
            if (*apply)
                (*apply)(tx, page, *state);
        });
    };
    co_await database_->transaction(std::move(settle));
    std::size_t cards = 0;
    for (const auto& [table, ids] : behind)
        cards += std::size_t(ids.size());
    writeSyncConsoleLine(QStringLiteral("sync.delete_cards.checked rows=%1 held=%2").arg(cards).arg(restored));
    preferences_->setInt(kDeleteCardsCheckedKey, 1);
    preferences_->remove(kDeleteCardsOrderRefusedKey);
}

Task<SyncService::PullEnd> SyncService::_pullChanges(std::int64_t startCursor, SyncSummary& summary)
{
    std::int64_t since = startCursor;
    std::int64_t pageCursorMax = startCursor;
    bool stoppedWithMore = false;
    // Follows the size of the rows: a page is asked for with as many rows as fit the page
    // budget by the pages before it, halved after an answer beyond the client's cap, and not
    // again as large as one that went past a cap until the pull is past that page's rows.
    int limit = kPullPageLimit;
    struct SizeCap {
        int tooLargeFrom;
        // Entries still to pull before the pull is past every row the page could have held.
        qint64 entriesLeft;
    };
    std::vector<SizeCap> caps;
    auto capAt = [&caps](int tooLargeFrom) { caps.push_back(SizeCap{tooLargeFrom, tooLargeFrom}); };
    const qint64 budget = std::max<qint64>(1, pageBytesBudget_);
    const qint64 allowed = budget * kPageBytesAllowance;
    // The page size for rows of `bytes` per `entries`, at most doubled from `limit`.
    auto fitted = [&](qint64 bytes, std::size_t entries) {
        int most = kPullPageLimit;
        for (const SizeCap& cap : caps)
            most = std::min(most, cap.tooLargeFrom - 1);
        const qint64 fit = entries == 0 ? qint64(kPullPageLimit) : qint64(entries) * budget / std::max<qint64>(1, bytes);
        const qint64 grown = std::min<qint64>(fit, 2 * qint64(limit));
        return int(std::clamp<qint64>(grown, 1, std::max(1, most)));
    };
    // The page size before a row too large to pull was asked for again alone, for the pages
    // after it once it comes through.
    std::optional<int> limitBeforeRetry;
    // The next page, asked for while a small page is written: a run holds at most one page
    // being written and one arriving, and writes a large page alone.
    std::optional<Task<ParsedPage>> ahead;
    for (int pages = 1;;) {
        if (oversizedRow_ && oversizedRow_->since == since) {
            // Asked for again only now and then: each try downloads up to the cap. A clock that
            // went back since does not hold the pull for longer.
            const Instant now = clock_->now();
            if (oversizedRow_->foundAt <= now &&
                now < oversizedRow_->foundAt.plusSeconds(
                          std::chrono::duration_cast<std::chrono::seconds>(kOversizedRowRetryInterval).count())) {
                stoppedWithMore = true;
                break;
            }
            if (!limitBeforeRetry)
                limitBeforeRetry = limit;
            limit = 1;
        }
        std::optional<ParsedPage> fetched;
        bool tooLarge = false;
        try {
            Task<ParsedPage> fetching = ahead ? std::move(*ahead)
                                              : fetchPulledPage(client_, baseUrl_, since, limit, limit > 1 ? allowed : 0);
            ahead.reset();
            fetched.emplace(co_await fetching);
        } catch (const HttpBodyTooLargeException&) {
            tooLarge = true;
        }
        if (tooLarge && limit > 1) {
            capAt(limit);
            limit = std::max(1, limit / 2);
            writeSyncConsoleLine(
                QStringLiteral("sync.pull.page_too_large since=%1 next_limit=%2").arg(since).arg(limit));
            continue;
        }
        if (fetched && fetched->overBudget) {
            // Far past the budget: asked for again with as many rows as the part read shows fit.
            capAt(limit);
            const qint64 fit = qint64(fetched->entriesSeen) * budget / std::max<qint64>(1, fetched->bytes);
            limit = int(std::clamp<qint64>(fit, 1, std::max(1, limit / 2)));
            writeSyncConsoleLine(QStringLiteral("sync.pull.page_over_budget since=%1 bytes_read=%2 next_limit=%3")
                                     .arg(since)
                                     .arg(fetched->bytes)
                                     .arg(limit));
            // The part read was a block of the heap; it is handed back before the next page.
            fetched.reset();
            co_await releaseFreedHeap();
            continue;
        }
        if (tooLarge) {
            // One row alone is beyond the cap: the pull cannot go past it without losing it,
            // so it stops here, and the user learns which row holds the changes up. A retry
            // that meets the same row again keeps quiet.
            const bool known = oversizedRow_ && oversizedRow_->since == since;
            QString table = known ? oversizedRow_->table : QString();
            if (!known) {
                auto naming = _oversizedRowTable(since);
                table = co_await naming;
            }
            storeOversizedRow(OversizedRow{since, table, clock_->now()});
            writeSyncConsoleLine(QStringLiteral("sync.pull.row_too_large since=%1 table=%2").arg(since).arg(table));
            if (userNotice_ && !known)
                userNotice_(oversizedRowNotice(table));
            stoppedWithMore = true;
            break;
        }
        if (oversizedRow_ && oversizedRow_->since == since)
            storeOversizedRow(std::nullopt);
        if (limitBeforeRetry) {
            limit = *limitBeforeRetry;
            limitBeforeRetry.reset();
        }
        ParsedPage parsed = std::move(*fetched);
        fetched.reset();
        if (!parsed.bothWays.empty()) {
            Task<LearntOrder> ordering = learnDeleteOrder(
                client_, baseUrl_, since, parsed.cursor, pageEntries(parsed.page), parsed.bothWays, allowed);
            LearntOrder order = co_await ordering;
            // The run fails once, as any refused request fails it, so that a passing refusal
            // costs nothing; a page whose order keeps being refused is taken with what was
            // learnt (the apply keeps the rows left unknown), never holding the pull there.
            const std::optional<std::int64_t> refusedFrom = preferences_->getInt(kOrderRefusedSinceKey);
            const std::optional<std::int64_t> refusedTo = preferences_->getInt(kOrderRefusedCursorKey);
            const bool refusedBefore = refusedFrom && refusedTo && *refusedFrom < parsed.cursor && since < *refusedTo;
            if (order.failure && !refusedBefore) {
                preferences_->setInt(kOrderRefusedSinceKey, since);
                preferences_->setInt(kOrderRefusedCursorKey, parsed.cursor);
                std::rethrow_exception(order.failure);
            }
            if (order.failure) {
                writeSyncConsoleLine(
                    QStringLiteral("sync.pull.delete_order_refused_again since=%1 cursor=%2").arg(since).arg(parsed.cursor));
            } else if (refusedBefore) {
                preferences_->remove(kOrderRefusedSinceKey);
                preferences_->remove(kOrderRefusedCursorKey);
            }
            parsed.page.lastListed = std::move(order.learnt);
        }
        const bool goOn = parsed.hasMore && parsed.cursor > since && pages < kMaxPullPages;
        const std::size_t entries = pageEntries(parsed.page);
        for (SizeCap& cap : caps)
            cap.entriesLeft -= qint64(entries);
        std::erase_if(caps, [](const SizeCap& cap) { return cap.entriesLeft <= 0; });
        if (parsed.bytes > budget || entries >= std::size_t(limit))
            limit = fitted(parsed.bytes, entries);
        // Not at a position held by a row too large to pull: that one waits for its own turn.
        if (goOn && parsed.bytes <= kSmallPageBytes && !(oversizedRow_ && oversizedRow_->since == parsed.cursor))
            ahead.emplace(fetchPulledPage(client_, baseUrl_, parsed.cursor, limit, limit > 1 ? allowed : 0));

        const PulledPageApplier* apply = &applyPage_;
        SyncRunState* state = &runState_;
        const PulledPage* page = &parsed.page;
        // Jobs are named before the await: g++ 12 destroys a closure temporary in a
        // co_await expression twice.
        auto applyPage = [apply, state, page, now = clock_->now()](DbTx& tx) {
            const OwnWrites own(tx);
            if (*apply)
                (*apply)(tx, *page, *state);
            settleDeleteCardsOfRowsPulledBack(tx, *page, *state, now);
        };
        std::exception_ptr applyError;
        try {
            co_await database_->transaction(std::move(applyPage));
        } catch (...) {
            applyError = std::current_exception();
        }
        if (applyError) {
            // The page under way is let arrive and is not used: the run ends with nothing in flight.
            if (ahead) {
                try {
                    Task<ParsedPage> abandoned = std::move(*ahead);
                    ahead.reset();
                    co_await abandoned;
                } catch (...) {}
            }
            std::rethrow_exception(applyError);
        }
        if (parsed.bytes > kSmallPageBytes)
            co_await releaseFreedHeap();
        for (std::size_t t = 0; t < 9; ++t) {
            const QString& table = syncTableOrder()[t];
            summary.*SyncSummary::pulledFields()[t] += qsizetype(parsed.page.upserts.at(table).size());
            summary.*SyncSummary::deletedFields()[t] += parsed.page.deletes.at(table).size();
        }
        pageCursorMax = std::max(pageCursorMax, parsed.cursor);
        if (goOn) {
            since = parsed.cursor;
            ++pages;
            continue;
        }
        stoppedWithMore = parsed.hasMore;
        break;
    }

    co_return PullEnd{pageCursorMax, stoppedWithMore};
}

Task<void> SyncService::_pushDirtyRows(SyncSummary& summary)
{
    auto opening = _openPushBatches();
    const std::unique_ptr<PushBatchStream> batches = co_await opening;

    // An accepted batch is marked clean while the next one is on its way; each marking has
    // ended before the next answer is looked at, so a refused batch still finds the ones
    // before it clean.
    std::optional<Task<void>> marking;
    // Kept until its marking has ended.
    std::shared_ptr<const PushBatch> marked;
    auto countPushed = [&summary](const PushBatch& batch) {
        for (std::size_t t = 0; t < 9; ++t) {
            summary.*SyncSummary::pushedFields()[t] += batch.rowIds[t].size();
            summary.*SyncSummary::pushedDeletedFields()[t] += batch.deleteCounts[t];
        }
    };
    for (;;) {
        auto taking = batches->next();
        std::optional<PushBatchStream::Item> item = co_await taking;
        if (!item)
            break;
        runState_.postsKeptDirty = std::move(item->postsKeptDirty);
        const auto current = std::make_shared<const PushBatch>(std::move(item->batch));
        item.reset();
        const PushBatch& batch = *current;
        writeSyncConsoleLine(
            QStringLiteral("sync.push.request url=%1/sync/push payload_bytes=%2").arg(baseUrl_).arg(batch.body.size()));
        SyncHttpAnswer answer;
        std::exception_ptr sendError;
        // Remembered as it leaves, not once accepted: the backend may store it and the program
        // end before the answer is read. Queued on the worker before the request goes out, it
        // is written beside the request instead of holding it up.
        // These writes are the run's own, like its markings: they keep the baseline's promise.
        auto remember = [current, baseline = pushedRows_, sentAt = clock_->now()](DbTx& tx) {
            const bool unchanged = baseline && baseline->intact && tx.changeMark() == baseline->expected;
            rememberPushedDigests(tx, current->versionDigests, sentAt);
            if (baseline) {
                baseline->intact = unchanged;
                if (unchanged)
                    baseline->expected = tx.changeMark();
            }
        };
        Task<void> remembering = database_->transactionSyncedLater(std::move(remember));
        try {
            answer = co_await _postSyncJson(QStringLiteral("/sync/push"), batch.body);
        } catch (...) {
            sendError = std::current_exception();
        }
        const Instant answeredAt = arrivalTime(*clock_);
        std::exception_ptr rememberError;
        try {
            co_await std::move(remembering);
        } catch (...) {
            rememberError = std::current_exception();
        }
        if (marking) {
            Task<void> previous = std::move(*marking);
            marking.reset();
            co_await std::move(previous);
            countPushed(*marked);
        }
        if (sendError || rememberError || !answer.isSuccess()) {
            // The batch reached the backend by now if it ever did; its answer will not come.
            auto settle = [current, answeredAt](DbTx& tx) {
                notePushedDigestsAnswered(tx, current->versionDigests, answeredAt, false);
            };
            try {
                co_await database_->transactionSyncedLater(std::move(settle));
            } catch (...) {
                // Settled at the next start all the same.
            }
        }
        if (sendError)
            std::rethrow_exception(sendError);
        if (rememberError)
            std::rethrow_exception(rememberError);
        if (!answer.isSuccess()) {
            const QString preview = previewOf(answer.text, 400);
            writeSyncConsoleLine(
                QStringLiteral("sync.push.failed status=%1 body_preview=%2").arg(statusText(answer.status), preview));
            throw SyncException(refusedMessage(QStringLiteral("Sync push failed: "), answer.status, preview));
        }
        // The cursor an answer names is checked but not kept: pushes of other devices may lie
        // below it that this run's pull, made before the push, has not seen.
        readCursor(decodeObject(answer.text, "Sync push answer"), 0, "Sync push answer");
        // When it arrived is noted with the marking, which runs while the next batch is on its way.
        marking.emplace(_markPushedRowsClean(batch, answeredAt));
        marked = current;
    }
    if (marking) {
        Task<void> last = std::move(*marking);
        marking.reset();
        co_await std::move(last);
        countPushed(*marked);
    }

}

std::optional<SyncService::OversizedRow> SyncService::storedOversizedRow() const
{
    const auto since = preferences_->getInt(kOversizedRowSinceKey);
    const auto foundAt = preferences_->getInt(kOversizedRowFoundAtKey);
    if (!since || !foundAt)
        return std::nullopt;
    return OversizedRow{
        *since, preferences_->getString(kOversizedRowTableKey).value_or(QString()), Instant::fromMicros(*foundAt)};
}

void SyncService::storeOversizedRow(std::optional<OversizedRow> row)
{
    if (row) {
        preferences_->setInt(kOversizedRowSinceKey, row->since);
        preferences_->setString(kOversizedRowTableKey, row->table);
        preferences_->setInt(kOversizedRowFoundAtKey, row->foundAt.micros());
    } else {
        preferences_->remove(kOversizedRowSinceKey);
        preferences_->remove(kOversizedRowTableKey);
        preferences_->remove(kOversizedRowFoundAtKey);
    }
    oversizedRow_ = std::move(row);
}

Task<QString> SyncService::_oversizedRowTable(std::int64_t since)
{
    stopIfQuitting();
    HttpRequest probe(QStringLiteral("GET"), changesUrl(baseUrl_, since, 1));
    probe.maxBodyBytes = kOversizedRowProbeBytes;
    try {
        auto sending = client_->send(std::move(probe));
        const HttpResponse response = co_await sending;
        if (response.statusCode() < 200 || response.statusCode() > 299) {
            response.discard();
            co_return QString();
        }
        auto reading = response.body();
        const QByteArray head = co_await reading;
        co_return firstUpsertTable(head);
    } catch (...) {
        co_return QString();
    }
}

Task<void> SyncService::syncDraftForVariantGeneration(QString draftId)
{
    auto push = _pushOneRow(kDraftsIndex, std::move(draftId), false);
    co_await push;
}

Task<Variant> SyncService::pushVariantChange(QString variantId)
{
    auto push = _pushOneRow(kVariantsIndex, std::move(variantId), true);
    const Row row = co_await push;
    co_return TableTraits<Variant>::table().map(row);
}

Task<void> SyncService::_noRunInFlight(bool pullsOnly)
{
    while (currentRun_.isPending() && !(pullsOnly && currentRunPushes_)) {
        auto ended = endOfRun(currentRun_);
        co_await ended;
    }
}

Task<void> SyncService::_pullBeforeOnePush()
{
    // A run in flight may hold an older copy of the row in a batch not yet sent, and its pull
    // may have gone before another device's push: the row goes after it, and after a pull of
    // its own.
    auto runsEnded = _noRunInFlight(false);
    co_await runsEnded;
    stopIfQuitting();
    currentRunPushes_ = false;
    currentRun_ = SharedTask<SyncSummary>(runSync(false));
    runTrackedWrite(QStringLiteral("sync pull"), endOfRun(currentRun_));
    const SharedTask<SyncSummary> pull = currentRun_;
    co_await pull.wait();
}

Task<Row> SyncService::_pushOneRow(std::size_t tableIndex, QString id, bool onlyWhenDirty)
{
    // The row is read as a run in flight leaves it.
    auto runsEnded = _noRunInFlight(false);
    co_await runsEnded;
    co_await database_->repairLegacyDateTimeRows();
    const QString& tableName = syncTableOrder()[tableIndex];
    const TableInfo* table = &syncTable(tableIndex);
    // "draft", "variant": the words of its console line and its messages.
    const QString kind = tableName.chopped(1);
    const QString label = kind.left(1).toUpper() + kind.mid(1);
    auto readRow = [table, id](DbTx& tx) {
        std::vector<Row> rows = tx.selectRows(*table, Where::eq(QStringLiteral("id"), id));
        fillClearedLinks(tx, table->name(), rows);
        return rows;
    };
    std::vector<Row> rows = co_await database_->run(readRow);
    if (rows.empty())
        throw StateError(label + QStringLiteral(" not found locally: ") + id);
    auto holdsNothingToPush = [onlyWhenDirty](const Row& row) {
        return onlyWhenDirty && row.value(QStringLiteral("sync_status")).toText() != QLatin1String("dirty");
    };
    if (holdsNothingToPush(rows.front()))
        co_return rows.front();

    // Pushed blindly, the row would replace a version another device pushed since the last pull,
    // and where the backend lists only each row's latest version those words would be on no
    // device: the pull meets them with this row first, and keeps both where both changed.
    // Only a version written with that pull in view goes: one typed while it ran is stamped after
    // pushes of other devices it did not see, so the pull is made again.
    std::optional<Row> read;
    for (int pull = 1; !read; ++pull) {
        auto pulling = _pullBeforeOnePush();
        co_await pulling;
        auto readAfterPull = [table, id, writes = writesSincePull_](DbTx& tx) {
            std::vector<Row> found = tx.selectRows(*table, Where::eq(QStringLiteral("id"), id));
            fillClearedLinks(tx, table->name(), found);
            const bool writtenSince = writes && !found.empty() && idsWrittenSincePull(tx, *writes, table->name()).contains(id);
            stopNotingWrites(tx, writes);
            return std::pair<std::vector<Row>, bool>(std::move(found), writtenSince);
        };
        std::pair<std::vector<Row>, bool> afterPull = co_await database_->run(std::move(readAfterPull));
        std::vector<Row>& found = afterPull.first;
        const bool writtenSince = afterPull.second;
        if (found.empty())
            throw StateError(label + QStringLiteral(" not found locally: ") + id);
        if (!writtenSince)
            read = std::move(found.front());
        else if (pull == kPullsBeforeOnePush)
            throw SyncException(
                label + QStringLiteral(" changed while it was being synced; it goes with the next sync: ") + id);
    }
    const Row row = std::move(*read);
    if (holdsNothingToPush(row))
        co_return row;

    const Json payload = tableIndex == kDraftsIndex ? draftToPayload(TableTraits<Draft>::table().map(row))
                                                    : variantToPayload(TableTraits<Variant>::table().map(row));
    const QByteArray body = singleRowBody(tableName, payload);
    const bool newStart = !earlierPushesSettled_;
    earlierPushesSettled_ = true;
    auto remember = [tableName, id, payload, now = clock_->now(), newStart](DbTx& tx) {
        openPushedVersions(tx, now, newStart);
        noteClearedLinksSent(tx, tableName, id);
        return rememberPushedVersion(tx, tableName, payload, now);
    };
    std::optional<quint64> digest;
    try {
        digest = co_await database_->transactionSyncedLater(std::move(remember));
    } catch (...) {
        earlierPushesSettled_ = !newStart;
        throw;
    }
    writeSyncConsoleLine(QStringLiteral("sync.push_%1.request url=%2/sync/push %1_id=%3 payload_bytes=%4")
                             .arg(kind, baseUrl_, id)
                             .arg(body.size()));
    std::optional<SyncHttpAnswer> answer;
    std::exception_ptr sendError;
    try {
        answer = co_await _postSyncJson(QStringLiteral("/sync/push"), body);
    } catch (...) {
        sendError = std::current_exception();
    }
    // Reached the backend by now if ever: noted at once, ahead of a run's look at what has arrived.
    auto markRow = markOneRowClean(*table, id, row, digest, arrivalTime(*clock_), !sendError && answer->isSuccess());
    co_await database_->transaction(std::move(markRow));
    if (sendError)
        std::rethrow_exception(sendError);
    if (!answer->isSuccess())
        throw SyncException(refusedMessage(
            label + QStringLiteral(" sync push failed: "), answer->status, previewOf(answer->text, 400)));
    co_return row;
}

Task<void> SyncService::_promoteLocalPostCoverAssets()
{
    // Which posts may need an upload, from their addresses alone: a test for null does not
    // load the cover data, so covers the backend already keeps cost nothing here.
    auto readCandidates = [](DbTx& tx) {
        QStringList ids;
        for (const Row& row : tx.customSelect(QStringLiteral("SELECT id, cover_image_url FROM posts WHERE "
                                                             "cover_image_data_uri IS NOT NULL ORDER BY rowid"))) {
            if (!hasDurableCoverImageUrl(row.at(1).toOptText()))
                ids.append(row.at(0).toText());
        }
        return ids;
    };
    const QStringList candidates = co_await database_->run(std::move(readCandidates));
    for (const QString& id : candidates) {
        // Once the quit has begun no further cover is read or sent: the run ends here.
        stopIfQuitting();
        try {
            // One cover at a time, read and made into its request on the database worker.
            auto readCover = [id](DbTx& tx) { return pendingCoverUpload(tx, id); };
            const std::optional<PendingCoverUpload> upload = co_await database_->run(std::move(readCover));
            if (!upload)
                continue;
            writeSyncConsoleLine(QStringLiteral("sync.cover.promote.request post_id=%1 payload_bytes=%2")
                                     .arg(id)
                                     .arg(upload->body.size()));
            const SyncHttpAnswer answer = co_await _postSyncJson(
                QStringLiteral("/posts/") + encodePathSegment(id) + QStringLiteral("/cover-image"), upload->body);
            if (!answer.isSuccess()) {
                writeSyncConsoleLine(QStringLiteral("sync.cover.promote.failed post_id=%1 status=%2 body_preview=%3")
                                         .arg(id, statusText(answer.status), previewOf(answer.text, 240)));
                continue;
            }
            const std::optional<QString> url = readCoverUrl(answer.text);
            if (!url || !hasDurableCoverImageUrl(url)) {
                writeSyncConsoleLine(QStringLiteral("sync.cover.promote.no_durable_url post_id=%1").arg(id));
                continue;
            }
            PostsCompanion change;
            change.coverImageUrl = url;
            change.updatedAt = clock_->now();
            change.syncStatus = QStringLiteral("dirty");
            // Only while the post still holds the cover that was uploaded: a cover changed
            // meanwhile must not be paired with the old image's address.
            const Where stillUploaded = Where::eq(QStringLiteral("id"), id) &&
                Where::eq(QStringLiteral("cover_image_data_uri"), upload->storedDataUri);
            auto giving = giveCoverAddress(std::move(change), stillUploaded);
            const int changed = co_await database_->run(std::move(giving));
            if (changed == 0) {
                writeSyncConsoleLine(QStringLiteral("sync.cover.promote.cover_changed post_id=%1").arg(id));
                continue;
            }
            writeSyncConsoleLine(QStringLiteral("sync.cover.promote.succeeded post_id=%1").arg(id));
        } catch (...) {
            // A failed upload waits for the next run; the quit ends this one.
            if (QuitCoordinator::instance().isQuitting())
                throw;
            writeSyncConsoleLine(QStringLiteral("sync.cover.promote.exception post_id=%1 error=%2")
                                     .arg(id, describeException(std::current_exception())));
        }
    }
}

Task<std::unique_ptr<PushBatchStream>> SyncService::_openPushBatches()
{
    co_await database_->repairLegacyDateTimeRows();
    auto baseline = std::make_shared<PushedRowsBaseline>();
    auto readDirty = [baseline, writes = writesSincePull_](DbTx& tx) {
        DirtyState read;
        // Every version pushed was written with this run's pull in view: a row written since
        // the pull began (typed during the run) is stamped after pushes of other devices the
        // pull did not see, and would read as written over them.
        std::size_t heldBack = 0;
        auto withoutLaterWrites = [&](auto& rows, const QString& table, auto idOf) {
            if (!writes)
                return;
            const QSet<QString> later = idsWrittenSincePull(tx, *writes, table);
            if (!later.isEmpty())
                heldBack += std::erase_if(rows, [&](const auto& row) { return later.contains(idOf(row)); });
        };
        for (std::size_t t = 0; t < 9; ++t) {
            read.rows[t] = readRowsForPush(tx, syncTable(t), Where::eq(QStringLiteral("sync_status"), QStringLiteral("dirty")));
            withoutLaterWrites(read.rows[t], syncTableOrder()[t],
                [](const Row& row) { return row.value(QStringLiteral("id")).toText(); });
            fillClearedLinks(tx, syncTable(t).name(), read.rows[t]);
        }
        noteClearedLinksSent(tx);
        read.tombstones =
            tx.select<SyncTombstone>(Query().orderBy(QStringLiteral("created_at")).orderByRaw(QStringLiteral("rowid")));
        withoutLaterWrites(read.tombstones, TableTraits<SyncTombstone>::table().name(),
            [](const SyncTombstone& tombstone) { return tombstone.id; });
        stopNotingWrites(tx, writes);
        if (heldBack > 0)
            writeSyncConsoleLine(QStringLiteral("sync.push.written_during_run rows=%1").arg(heldBack));
        baseline->expected = tx.changeMark();
        return read;
    };
    DirtyState read = co_await database_->transaction(std::move(readDirty));
    pushedRows_ = baseline;
    // Payloads, their encoding and the packing take long for many rows: on pool threads,
    // with a copy of the kept-dirty set that comes back with each batch.
    auto state = std::make_shared<const DirtyState>(std::move(read));
    co_return std::make_unique<PushBatchStream>(operationSource(std::move(state)), runState_.postsKeptDirty);
}

Task<SyncHttpAnswer> SyncService::_postSyncJson(QString path, QByteArray utf8Json)
{
    stopIfQuitting();
    const QUrl url(baseUrl_ + path);
    HttpHeaders headers = jsonHeaders();
    QByteArray body = utf8Json;
    if (utf8Json.size() >= kSyncBatchLimitBytes) {
        auto compress = [utf8Json] { return gzipCompress(utf8Json, 6); };
        QByteArray compressed = co_await runInBackground(std::move(compress));
        if (compressed.size() < utf8Json.size()) {
            writeSyncConsoleLine(QStringLiteral("sync.push.request_gzip path=%1 payload_bytes=%2 compressed_bytes=%3")
                                     .arg(path)
                                     .arg(utf8Json.size())
                                     .arg(compressed.size()));
            headers.set(QStringLiteral("content-encoding"), QStringLiteral("gzip"));
            body = std::move(compressed);
        }
    }
    const HttpResponse response = co_await client_->post(url, headers, body);
    SyncHttpAnswer answer;
    answer.status = response.statusCode();
    answer.headers = response.headers();
    answer.text = co_await response.text();
    co_return answer;
}

Task<void> SyncService::_markPushedRowsClean(const PushBatch& batch, Instant answeredAt)
{
    const QSet<QString> keptDirty = runState_.postsKeptDirty;
    const PushBatch* pushed = &batch;
    const std::shared_ptr<PushedRowsBaseline> baseline = pushedRows_;
    auto mark = [pushed, keptDirty, baseline, answeredAt](DbTx& tx) {
        const bool unchanged = baseline && baseline->intact && tx.changeMark() == baseline->expected;
        notePushedDigestsAnswered(tx, pushed->versionDigests, answeredAt, true);
        for (std::size_t t = 0; t < 9; ++t) {
            QStringList ids = pushed->rowIds[t];
            std::vector<std::shared_ptr<const Row>> snapshots = pushed->rowSnapshots[t];
            if (t == kPostsIndex && !keptDirty.isEmpty()) {
                QStringList keptIds;
                std::vector<std::shared_ptr<const Row>> keptSnapshots;
                for (qsizetype i = 0; i < ids.size(); ++i) {
                    if (keptDirty.contains(ids[i]))
                        continue;
                    keptIds.append(ids[i]);
                    keptSnapshots.push_back(std::size_t(i) < snapshots.size() ? snapshots[std::size_t(i)] : nullptr);
                }
                ids = std::move(keptIds);
                snapshots = std::move(keptSnapshots);
            }
            if (!ids.isEmpty())
                markClean(tx, syncTable(t), ids, snapshots, unchanged);
        }
        const QStringList& tombstones = pushed->tombstoneIds;
        for (std::size_t from = 0; from < std::size_t(tombstones.size()); from += kIdsPerStatement)
            tx.deleteRows(TableTraits<SyncTombstone>::table(),
                Where::in(QStringLiteral("id"), idValues(tombstones, from, kIdsPerStatement)));
        if (baseline) {
            // This marking's own writes are expected; anything else's never were.
            baseline->intact = unchanged;
            if (unchanged)
                baseline->expected = tx.changeMark();
        }
    };
    // A marking lost to a power cut only leaves rows dirty: they are pushed again.
    co_await database_->transactionSyncedLater(std::move(mark));
}

} // namespace corvanta

/*
 * Reads the rows of a synchronised table for a push and packs queued row and tombstone operations
 * into size-limited JSON batches. An operation encodes its wire text once, and the builder keeps
 * these texts with running byte totals, so the exact size of a body is known before it is joined.
 * The packer trims an optional post cover, measures the body with the operation added, closes the
 * batch if that is too large, and then adds the operation. The arrays of nine are indexed by
 * position in syncTableOrder(), so sizes, texts, ids and payloads must all keep to that order.
 */
#include "data/sync/push_batch_builder.h"

#include "data/sync/pushed_versions.h"
#include "data/sync/sync_row_payloads.h"
#include "data/sync/sync_tables.h"

namespace corvanta {

namespace {

// Gives -1 for a table outside the sync order. Callers take that as an operation that adds
// nothing: addOperation drops it and bodyBytesWith returns the present size.
int tableIndex(const QString& table)
{
    const auto& order = syncTableOrder();
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i] == table)
            return int(i);
    }
    return -1;
}

// The compact JSON text of each table name, as a member key.
const std::array<std::string, 9>& tableKeys()
{
    // Built once, on first use. dump() adds the quotes and any escapes, so the size of a key here
    // is its size in the body: posts takes 7 bytes.
    static const std::array<std::string, 9> keys = [] {
        std::array<std::string, 9> out;
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = Json(syncTableOrder()[i].toStdString()).dump();
        return out;
    }();
    return keys;
}

// {"upserts":{ ... },"deletes":{ ... }}
constexpr qsizetype kBodyFrame = 27;

// Writes one table's "name":[a,b] part, or nothing for a table without texts. The caller's flag
// carries over from table to table, so a comma appears only between parts that were written.
// sectionBytes counts the same characters, so the two must change together.
void appendSection(std::string& out, const std::vector<std::string>& texts, std::size_t table, bool& first)
{
    if (texts.empty())
        return;
    if (!first)
        out += ',';
    first = false;
    out += tableKeys()[table];
    out += ":[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i)
            out += ',';
        out += texts[i];
    }
    out += ']';
}

// Name of a column that exists only in the result of readRowsForPush, not in the table. It is
// selected only for tables that have a large value column.
const QString kUnreadBytesColumn = QStringLiteral("push_unread_bytes");

// The column whose value the push leaves out of the table's payloads when it alone exceeds a
// batch; empty for tables without one.
QString largeValueColumn(const QString& table)
{
    if (table == QLatin1String("source_items"))
        return QStringLiteral("url");
    if (table == QLatin1String("posts"))
        return QStringLiteral("cover_image_data_uri");
    return {};
}

} // namespace

// ---- The push's read ----

std::vector<Row> readRowsForPush(DbTx& tx, const TableInfo& table, const Where& where)
{
    const QString large = largeValueColumn(table.name());
    if (large.isEmpty())
        return tx.selectRows(table, Query(where));
    // The size of a text needs no copy of it: the value is read once, inside SQLite.
    const QString bytes = QStringLiteral("length(CAST(%1 AS BLOB))").arg(quoteIdentifier(large));
    // Strictly greater: a value of exactly the limit is still read.
    const QString tooLarge = QStringLiteral("%1 > %2").arg(bytes).arg(kSyncBatchLimitBytes);
    QStringList columns;
    for (const ColumnInfo& column : table.columns()) {
        const QString name = quoteIdentifier(column.name());
        columns << (column.name() == large
                ? QStringLiteral("CASE WHEN %1 THEN NULL ELSE %2 END AS %2").arg(tooLarge, name)
                : name);
    }
    // A null value has a null length, the comparison is then null, and both CASE expressions end
    // in null. So a cell that was empty in the table reports no unread size.
    columns
        << QStringLiteral("CASE WHEN %1 THEN %2 END AS %3").arg(tooLarge, bytes, quoteIdentifier(kUnreadBytesColumn));
    QString sql = QStringLiteral("SELECT ") + columns.join(QStringLiteral(", ")) + QStringLiteral(" FROM ") +
        quoteIdentifier(table.name());
    // The limit is written into the SQL as a number, so the only bound arguments are those the
    // condition appends, in its own order.
    std::vector<SqlValue> args;
    Query(where).appendTo(sql, args);
    return tx.customSelect(sql, args);
}

// No value means either that the query had no such column or that the cell was read in full.
std::optional<qint64> unreadValueBytes(const Row& row)
{
    if (!row.contains(kUnreadBytesColumn))
        return std::nullopt;
    const SqlValue& cell = row.value(kUnreadBytesColumn);
    if (cell.isNull())
        return std::nullopt;
    return cell.toInt();
}

// ---- QueuedPushOperation ----

QueuedPushOperation QueuedPushOperation::row(
    QString table, QString id, Json payload, std::shared_ptr<const Row> snapshot)
{
    QueuedPushOperation op;
    op.table = std::move(table);
    op.id = std::move(id);
    op.payload = std::move(payload);
    op.snapshot = std::move(snapshot);
    return op;
}

QueuedPushOperation QueuedPushOperation::tombstone(QString entityType, QString tombstoneId, QString entityId)
{
    QueuedPushOperation op;
    op.table = std::move(entityType);
    op.id = std::move(tombstoneId);
    // Copied before the next line moves the id away; swapping the two would leave the marker with
    // a moved-from text.
    op.deleteMarker = entityId;
    op.deleteId = std::move(entityId);
    return op;
}

// Going through row() starts with an empty wire text cache, so the new payload is encoded afresh
// and the old payload's text is not sent in its place.
QueuedPushOperation QueuedPushOperation::copyWithPayload(Json newPayload) const
{
    return row(table, id, std::move(newPayload), snapshot);
}

// Encoded on the first call and kept from then on. The cache does not notice a later change of
// payload or deleteId, so these must be final before the size is first asked for.
const std::string& QueuedPushOperation::wireText() const
{
    if (!wireText_) {
        // Inside the body a row sits in its table's list, which the sanitiser walks like
        // any map; an id under "deletes" is a plain text.
        wireText_ = isDelete() ? Json(deleteId.value_or(QString()).toStdString()).dump()
                               : syncPayloadText(payload);
    }
    return *wireText_;
}

// ---- PushBatchBuilder ----

void PushBatchBuilder::add(const QueuedPushOperation& operation)
{
    addOperation(operation);
}

void PushBatchBuilder::add(QueuedPushOperation&& operation)
{
    addOperation(std::move(operation));
}

template <typename Op>
void PushBatchBuilder::addOperation(Op&& operation)
{
    const int t = tableIndex(operation.table);
    if (t < 0)
        return;
    // A reference into the operation's own cache, so it is used up before members are moved out
    // below.
    const std::string& text = operation.wireText();
    if (operation.isDelete()) {
        deleteIds_[t].append(operation.deleteId.value_or(QString()));
        deletes_[t].texts.push_back(text);
        deletes_[t].textBytes += qsizetype(text.size());
        tombstoneIds_.append(operation.id);
    } else {
        upserts_[t].texts.push_back(text);
        upserts_[t].textBytes += qsizetype(text.size());
        // Ids, snapshots and payloads of a table grow together: the same index in each list means
        // the same row.
        rowIds_[t].append(operation.id);
        // When the operation is an rvalue, forwarding it moves just the named member, so the
        // second forward still finds its payload intact.
        rowSnapshots_[t].push_back(std::forward<Op>(operation).snapshot);
        upsertPayloads_[t].push_back(std::forward<Op>(operation).payload);
    }
}

// Takes the payloads by value so that the caller chooses the cost: payload() copies them, while
// the rvalue build() moves them in. Tables without entries get no key, but "upserts" and "deletes"
// are present even when empty.
Json PushBatchBuilder::payloadFrom(
    std::array<std::vector<Json>, 9> upsertPayloads, const std::array<QStringList, 9>& deleteIds)
{
    Json upserts = Json::object();
    Json deletes = Json::object();
    for (std::size_t t = 0; t < 9; ++t) {
        const std::string key = syncTableOrder()[t].toStdString();
        if (!upsertPayloads[t].empty()) {
            // Json(vector) would copy every payload.
            Json rows = Json::array();
            // Moves the vector into the array's own storage, so the rows keep their order and none
            // is copied.
            rows.get_ref<Json::array_t&>() = std::move(upsertPayloads[t]);
            upserts[key] = std::move(rows);
        }
        if (!deleteIds[t].isEmpty()) {
            Json ids = Json::array();
            for (const auto& id : deleteIds[t])
                ids.push_back(id.toStdString());
            deletes[key] = std::move(ids);
        }
    }
    Json body = Json::object();
    body["upserts"] = std::move(upserts);
    body["deletes"] = std::move(deletes);
    return body;
}

Json PushBatchBuilder::payload() const
{
    return payloadFrom(upsertPayloads_, deleteIds_);
}

bool PushBatchBuilder::isNotEmpty() const
{
    if (!tombstoneIds_.isEmpty())
        return true;
    for (const auto& ids : rowIds_) {
        if (!ids.isEmpty())
            return true;
    }
    return false;
}

// Joins the stored texts without encoding anything again. The reserve is the exact final size,
// because bodyBytes() counts the same frame, keys and commas.
QByteArray PushBatchBuilder::bodyText() const
{
    std::string out;
    out.reserve(std::size_t(bodyBytes()));
    out += "{\"upserts\":{";
    bool first = true;
    for (std::size_t t = 0; t < 9; ++t)
        appendSection(out, upserts_[t].texts, t, first);
    out += "},\"deletes\":{";
    // The second object starts its own comma count; otherwise its first table would follow a stray
    // comma.
    first = true;
    for (std::size_t t = 0; t < 9; ++t)
        appendSection(out, deletes_[t].texts, t, first);
    out += "}}";
    return QByteArray::fromStdString(out);
}

// A payload without a usable id or update stamp yields no digest, so the list can be shorter than
// the number of rows and its indexes do not line up with them.
std::vector<quint64> PushBatchBuilder::versionDigests() const
{
    std::vector<quint64> digests;
    for (std::size_t t = 0; t < 9; ++t) {
        for (const Json& payload : upsertPayloads_[t]) {
            if (const auto digest = pushedPayloadDigest(syncTableOrder()[t], payload))
                digests.push_back(*digest);
        }
    }
    return digests;
}

PushBatch PushBatchBuilder::build() const&
{
    PushBatch batch;
    batch.versionDigests = versionDigests();
    batch.payload = payload();
    batch.rowIds = rowIds_;
    batch.rowSnapshots = rowSnapshots_;
    batch.tombstoneIds = tombstoneIds_;
    for (std::size_t t = 0; t < 9; ++t)
        batch.deleteCounts[t] = deleteIds_[t].size();
    batch.body = bodyText();
    return batch;
}

// Empties the builder for the next batch, which the packer relies on to go on filling the same
// object. Everything derived from payloads or ids is computed before these are moved out.
PushBatch PushBatchBuilder::build() &&
{
    PushBatch batch;
    batch.body = bodyText();
    batch.versionDigests = versionDigests();
    for (std::size_t t = 0; t < 9; ++t)
        batch.deleteCounts[t] = deleteIds_[t].size();
    batch.payload = payloadFrom(std::move(upsertPayloads_), deleteIds_);
    batch.rowIds = std::move(rowIds_);
    batch.rowSnapshots = std::move(rowSnapshots_);
    batch.tombstoneIds = std::move(tombstoneIds_);
    *this = PushBatchBuilder();
    return batch;
}

// Bytes of the tables inside one of the two objects, as if one more text of `extra` bytes stood in
// table `changed`; -1 matches no table and gives the present size. Two post rows of 10 bytes give
// 7 for the key, 3 for the colon and brackets, 20 for the texts and 1 for the comma: 31.
qsizetype PushBatchBuilder::sectionBytes(const std::array<Section, 9>& sections, int changed, qsizetype extra)
{
    qsizetype bytes = 0;
    int nonEmpty = 0;
    for (int t = 0; t < 9; ++t) {
        std::size_t count = sections[std::size_t(t)].texts.size();
        qsizetype textBytes = sections[std::size_t(t)].textBytes;
        if (t == changed) {
            ++count;
            textBytes += extra;
        }
        if (count == 0)
            continue;
        ++nonEmpty;
        // "name":[a,b,c]
        bytes += qsizetype(tableKeys()[std::size_t(t)].size()) + 3 + textBytes + qsizetype(count - 1);
    }
    // One comma between neighbouring tables: three tables with entries need two.
    return bytes + (nonEmpty > 1 ? nonEmpty - 1 : 0);
}

qsizetype PushBatchBuilder::bodyBytes() const
{
    return kBodyFrame + sectionBytes(upserts_, -1, 0) + sectionBytes(deletes_, -1, 0);
}

qsizetype PushBatchBuilder::bodyBytesWith(const QueuedPushOperation& operation) const
{
    const int t = tableIndex(operation.table);
    if (t < 0)
        return bodyBytes();
    // Only this operation may need encoding here; the rest comes from running totals. The text
    // stays cached, so adding the operation afterwards does not encode it again.
    const auto extra = qsizetype(operation.wireText().size());
    if (operation.isDelete())
        return kBodyFrame + sectionBytes(upserts_, -1, 0) + sectionBytes(deletes_, t, extra);
    return kBodyFrame + sectionBytes(upserts_, t, extra) + sectionBytes(deletes_, -1, 0);
}

// ---- Packing ----

QueuedPushOperation trimOptionalPostPayloadForBatch(
    QueuedPushOperation operation, const PushBatchBuilder& builder, QSet<QString>& postsKeptDirty)
{
    if (operation.isDelete() || operation.table != QLatin1String("posts"))
        return operation;
    const auto dataUri = operation.payload.find("cover_image_data_uri");
    if (dataUri == operation.payload.end() || !dataUri->is_string() || dataUri->get_ref<const std::string&>().empty())
        return operation;
    // Measured against what the batch already holds, so the same post may keep its cover in one
    // batch and lose it in a fuller one.
    if (builder.bodyBytesWith(operation) <= kSyncBatchLimitBytes)
        return operation;

    writeSyncConsoleLine(QStringLiteral(
        "sync.push.post.cover_image_data_uri_omitted_for_batch post_id=%1 data_uri_bytes=%2 batch_limit=%3")
                             .arg(operation.id)
                             .arg(qsizetype(dataUri->get_ref<const std::string&>().size()))
                             .arg(kSyncBatchLimitBytes));
    const auto coverUrl = operation.payload.find("cover_image_url");
    const std::optional<QString> url = coverUrl != operation.payload.end() && coverUrl->is_string()
        ? std::optional<QString>(fromStd(coverUrl->get<std::string>()))
        : std::nullopt;
    // A cover address that is missing or not a string is passed as no address.
    if (!hasDurableCoverImageUrl(url))
        postsKeptDirty.insert(operation.id);
    // The iterators above point into this payload, so the log line and the address check must come
    // before the move.
    Json trimmed = std::move(operation.payload);
    // The key is removed, not set to null: pushedPayloadDigest takes a missing key as a value left
    // out and digests the version accordingly.
    trimmed.erase("cover_image_data_uri");
    return operation.copyWithPayload(std::move(trimmed));
}

std::optional<PushBatch> PushBatchPacker::add(QueuedPushOperation original)
{
    std::optional<PushBatch> closed;
    QueuedPushOperation operation = trimOptionalPostPayloadForBatch(std::move(original), builder_, postsKeptDirty_);
    // An empty builder is not closed, so an oversized operation goes in by itself and the next one
    // closes it. With a limit of 1000, a batch of 900 that would grow to 1100 is closed at 900.
    if (builder_.isNotEmpty() && builder_.bodyBytesWith(operation) > kSyncBatchLimitBytes) {
        closed = std::move(builder_).build();
        operation = trimOptionalPostPayloadForBatch(std::move(operation), builder_, postsKeptDirty_);
    }
    builder_.add(std::move(operation));
    return closed;
}

// Building resets the builder, so a second call finds nothing and returns no batch.
std::optional<PushBatch> PushBatchPacker::finish()
{
    if (!builder_.isNotEmpty())
        return std::nullopt;
    return std::move(builder_).build();
}

std::vector<PushBatch> packPushBatches(std::vector<QueuedPushOperation> operations, QSet<QString>& postsKeptDirty)
{
    std::vector<PushBatch> batches;
    PushBatchPacker packer(postsKeptDirty);
    for (auto& operation : operations) {
        if (auto batch = packer.add(std::move(operation)))
            batches.push_back(std::move(*batch));
    }
    if (auto last = packer.finish())
        batches.push_back(std::move(*last));
    return batches;
}

} // namespace corvanta

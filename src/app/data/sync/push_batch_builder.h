#pragma once

#include "core/json.h"
#include "data/db/db_tx.h"
#include "data/db/row.h"
#include "data/db/where.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvanta {

// The dirty rows (or others matching `where`) of a synchronised table as a push reads them. A value the payload always leaves out because it alone
// exceeds a batch (a post's cover data, a source item's URL) is not read: it reads as null, and
// its size in UTF-8 bytes comes in a column of its own (unreadValueBytes).
std::vector<Row> readRowsForPush(DbTx& tx, const TableInfo& table, const Where& where);
// The size of the value a push read left out of the row, if it left one out.
std::optional<qint64> unreadValueBytes(const Row& row);

// One row or one tombstone waiting to be pushed.
struct QueuedPushOperation {
    // The row's table, or the tombstone's entity type.
    QString table;
    // The row's id, or the tombstone's own id.
    QString id;
    // The row payload (rows only).
    Json payload;
    // For a tombstone its entity id; a value makes the operation a delete.
    std::optional<QString> deleteMarker;
    // For a tombstone its entity id: what goes under "deletes".
    std::optional<QString> deleteId;
    // The row's stored cells when it was read; a row is marked clean only while it still
    // holds them. None marks by id alone.
    std::shared_ptr<const Row> snapshot;

    static QueuedPushOperation row(QString table, QString id, Json payload, std::shared_ptr<const Row> snapshot = {});
    static QueuedPushOperation tombstone(QString entityType, QString tombstoneId, QString entityId);

    bool isDelete() const { return deleteMarker.has_value(); }
    // A row operation with the same table, id and snapshot and the given payload.
    QueuedPushOperation copyWithPayload(Json payload) const;

    // The compact JSON of the sanitised payload (or of the delete id) as the body carries it.
    const std::string& wireText() const;

private:
    mutable std::optional<std::string> wireText_;
};

// One batch ready to send.
struct PushBatch {
    // The push body before sanitising: {"upserts": {...}, "deletes": {...}}.
    Json payload;
    // Row ids per table in sync table order, and the stored cells each row had when read.
    std::array<QStringList, 9> rowIds;
    std::array<std::vector<std::shared_ptr<const Row>>, 9> rowSnapshots;
    QStringList tombstoneIds;
    // Entity ids under "deletes", per table in sync table order.
    std::array<std::int64_t, 9> deleteCounts{};
    // The sanitised body as compact JSON (UTF-8): what is sent.
    QByteArray body;
    // The versions of its rows, as this device remembers what it pushed.
    std::vector<quint64> versionDigests;
};

// The batch being filled. Its body size is kept as operations are added, so asking what
// an operation would add costs no re-encoding of the batch.
class PushBatchBuilder {
public:
    static PushBatchBuilder empty() { return PushBatchBuilder(); }

    // Rows go under "upserts", tombstones under "deletes"; an operation whose table is none
    // of the synchronised ones is ignored.
    void add(const QueuedPushOperation& operation);
    void add(QueuedPushOperation&& operation);
    PushBatchBuilder clone() const { return *this; }

    // The push body built so far, only tables with entries; before sanitising.
    Json payload() const;
    bool isNotEmpty() const;
    PushBatch build() const&;
    // The same, taking the builder's contents instead of copying them.
    PushBatch build() &&;

    // UTF-8 bytes of the sanitised body.
    qsizetype bodyBytes() const;
    // The same with the operation added.
    qsizetype bodyBytesWith(const QueuedPushOperation& operation) const;

private:
    template <typename Op>
    void addOperation(Op&& operation);
    std::vector<quint64> versionDigests() const;
    static Json payloadFrom(std::array<std::vector<Json>, 9> upserts, const std::array<QStringList, 9>& deleteIds);
    QByteArray bodyText() const;

    struct Section {
        std::vector<std::string> texts;
        qsizetype textBytes = 0;
    };
    static qsizetype sectionBytes(const std::array<Section, 9>& sections, int changed, qsizetype extra);

    std::array<std::vector<Json>, 9> upsertPayloads_;
    std::array<Section, 9> upserts_;
    std::array<QStringList, 9> deleteIds_;
    std::array<Section, 9> deletes_;
    std::array<QStringList, 9> rowIds_;
    std::array<std::vector<std::shared_ptr<const Row>>, 9> rowSnapshots_;
    QStringList tombstoneIds_;
};

// Packs operations in order into batches whose sanitised body stays within the limit, one
// operation at a time, so that a batch can leave as soon as it is closed. An operation is
// never split or refused: one that does not fit even an empty batch travels alone, larger
// than the limit.
class PushBatchPacker {
public:
    explicit PushBatchPacker(QSet<QString>& postsKeptDirty) : postsKeptDirty_(postsKeptDirty) {}

    // Adds the next operation; returns the batch it closed, if it closed one.
    std::optional<PushBatch> add(QueuedPushOperation operation);
    // The last batch, if anything is left in it.
    std::optional<PushBatch> finish();

private:
    QSet<QString>& postsKeptDirty_;
    PushBatchBuilder builder_ = PushBatchBuilder::empty();
};

// All operations packed at once.
std::vector<PushBatch> packPushBatches(std::vector<QueuedPushOperation> operations, QSet<QString>& postsKeptDirty);

// A post whose cover data URI does not fit into the batch being filled leaves it out (and
// stays dirty when it has no durable cover address); anything else is returned as it is.
QueuedPushOperation trimOptionalPostPayloadForBatch(
    QueuedPushOperation operation, const PushBatchBuilder& builder, QSet<QString>& postsKeptDirty);

} // namespace corvanta

/*
 * Keeps a local table of digests of the row versions this device pushed, so that a version coming
 * back can be recognised as its own. pushedPayloadDigest reduces a payload to one number,
 * rememberPushedDigests stores it as unanswered, and notePushedDigestsAnswered settles it.
 * notePullAsked then marks settled versions as listed, and forgetListedPushedVersions deletes
 * those. The lookups compute the digest again from a row and read when it arrived, some of them
 * filling in an estimate. All state is in the table, reached through the caller's transaction, and
 * openPushedVersions brings that table to its present form.
 */
#include "data/sync/pushed_versions.h"

#include "data/db/db_tx.h"
#include "data/sync/local_sync_tables.h"
#include "data/sync/sync_row_payloads.h"
#include "data/sync/sync_tables.h"
#include "data/sync/sync_value_meaning.h"

#include <QCryptographicHash>
#include <QHash>

#include <algorithm>
#include <cstring>
#include <vector>

namespace corvanta {

namespace {

const QString kTable = QStringLiteral("sync_pushed_versions");
// sent_at and arrived_at in microseconds; settled is 1 once the push's answer came or its
// program ended, listed is 1 once a pull was asked for after that.
const QString kCreateTable = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS sync_pushed_versions (seq INTEGER PRIMARY KEY, digest INTEGER NOT NULL UNIQUE, "
    "sent_at INTEGER, arrived_at INTEGER, settled INTEGER, listed INTEGER)");
// The order matters: the first two are the earlier form, and openPushedVersions adds the rest by
// position.
const QStringList kColumns{QStringLiteral("seq"), QStringLiteral("digest"), QStringLiteral("sent_at"),
    QStringLiteral("arrived_at"), QStringLiteral("settled"), QStringLiteral("listed")};
// The form earlier versions of the program made.
const QStringList kEarlierColumns{QStringLiteral("seq"), QStringLiteral("digest")};

// The keys a version is compared by, per table, in wire order: those of the push payload
// but for the row's identity and stamps, which the digest takes apart.
const std::vector<std::string>& comparedKeys(const QString& table)
{
    // Taken from the payload of a default row, so a new payload field joins the digest by itself.
    // Versions remembered before such a change then no longer match. A key that a default row's
    // payload lacks is not compared.
    static const QHash<QString, std::vector<std::string>> keys = [] {
        auto keysOf = [](const Json& payload) {
            std::vector<std::string> out;
            for (const auto& [key, value] : payload.items()) {
                if (key != "id" && key != "created_at" && key != "updated_at")
                    out.push_back(key);
            }
            return out;
        };
        QHash<QString, std::vector<std::string>> all;
        const auto& order = syncTableOrder();
        // Each position is paired by hand with its payload function, so a change in
        // syncTableOrder() needs the same change here.
        all.insert(order[0], keysOf(sourceItemToPayload(SourceItem{})));
        all.insert(order[1], keysOf(projectToPayload(Project{})));
        all.insert(order[2], keysOf(postToPayload(Post{})));
        all.insert(order[3], keysOf(bundleToPayload(Bundle{})));
        all.insert(order[4], keysOf(draftToPayload(Draft{})));
        all.insert(order[5], keysOf(variantToPayload(Variant{})));
        all.insert(order[6], keysOf(publishLogToPayload(PublishLog{})));
        all.insert(order[7], keysOf(styleProfileToPayload(StyleProfile{})));
        all.insert(order[8], keysOf(scheduledPostToPayload(ScheduledPost{})));
        return all;
    }();
    static const std::vector<std::string> none;
    const auto it = keys.constFind(table);
    // An unknown table has no compared keys; its digest then rests on table, id and stamp alone.
    return it == keys.constEnd() ? none : *it;
}

// The key a push may leave out of a table's payloads (a value too large to send).
std::optional<std::string> omittableKey(const QString& table)
{
    // Must name the same keys as largeValueColumn in the batch builder. Otherwise a version pushed
    // without its large value would not be found again.
    if (table == QLatin1String("source_items"))
        return std::string("url");
    if (table == QLatin1String("posts"))
        return std::string("cover_image_data_uri");
    return std::nullopt;
}

// Collects the unambiguous byte form of a version and hashes it once at the end. The order of the
// calls is part of the stored digest, so reordering them makes every remembered version unknown.
class Digest {
public:
    // A row's form takes a few hundred bytes: one allocation, not one per doubling.
    Digest() { buffer_.reserve(512); }
    void bytes(const void* data, std::size_t size) { buffer_.append(static_cast<const char*>(data), size); }
    void tag(char t) { bytes(&t, 1); }
    // Written in the machine's own byte order, which is enough for digests compared within one
    // local database.
    void integer(std::int64_t v) { bytes(&v, sizeof v); }
    // The length goes first so that neighbouring texts cannot run together: "ab","c" and "a","bc"
    // hold the same letters but give different bytes.
    void text(const std::string& s)
    {
        integer(std::int64_t(s.size()));
        bytes(s.data(), s.size());
    }
    // Gives the same bytes as the other overload for the same UTF-8 text, since the length counted
    // is that of the encoded form.
    void text(const QString& s)
    {
        const QByteArray utf8 = s.toUtf8();
        integer(std::int64_t(utf8.size()));
        bytes(utf8.constData(), std::size_t(utf8.size()));
    }

    // One value by what it means: the forms a backend may give back for what was sent
    // digest alike.
    void value(const std::string& key, const Json& v) { appendSyncValueMeaning(key, v, buffer_); }

    quint64 result() const
    {
        // One call over the whole form: many small additions cost more than the hashing.
        const QByteArray sum = QCryptographicHash::hash(
            QByteArrayView(buffer_.data(), qsizetype(buffer_.size())), QCryptographicHash::Sha256);
        // Keeps the first 8 of the 32 hash bytes, which fit one SQLite integer column.
        quint64 out = 0;
        std::memcpy(&out, sum.constData(), sizeof out);
        return out;
    }

private:
    std::string buffer_;
};

const LocalSyncTableForm& pushedVersionsForm()
{
    static const LocalSyncTableForm f{kTable, kCreateTable, kColumns,
        {QStringLiteral("INTEGER"), QStringLiteral("INTEGER"), QStringLiteral("INTEGER"), QStringLiteral("INTEGER"),
            QStringLiteral("INTEGER"), QStringLiteral("INTEGER")},
        {QStringLiteral("seq")}, {QStringLiteral("digest")}, QStringLiteral("sync.pushed_versions.rebuilt"),
        QStringLiteral("versions_forgotten"),
        // Versions pushed here and not pulled back yet are no longer known as this device's
        // own, so one of them meeting a later edit here is kept as a conflict once.
        QStringLiteral("own_pushes_not_pulled_back_may_show_once_as_conflicts")};
    return f;
}

// The digests a version may have been stored under: first in full, then, for tables with an
// omittable key, without that value. The list has one or two entries, and the callers size their
// SQL by it. SQLite integers are signed, so the 64 bits are stored reinterpreted:
// 18446744073709551615 becomes -1 and casts back unchanged.
std::vector<SqlValue> candidateDigests(const QString& table, const QString& id, Instant stamp, const Json& version)
{
    std::vector<SqlValue> out{SqlValue(qint64(pushedVersionDigest(table, id, stamp, version)))};
    if (const auto omitted = omittableKey(table))
        out.emplace_back(qint64(pushedVersionDigest(table, id, stamp, version, omitted)));
    return out;
}

} // namespace

quint64 pushedVersionDigest(
    const QString& table, const QString& id, Instant stamp, const Json& version, const std::optional<std::string>& omitted)
{
    static const Json null;
    Digest d;
    d.text(table);
    d.text(id);
    d.integer(stamp.micros());
    for (const std::string& key : comparedKeys(table)) {
        d.text(key);
        if (omitted && key == *omitted) {
            // The key is still digested but its value is replaced by a mark, so the version
            // matches whatever value it holds there, or if it holds none.
            d.tag('-');
            continue;
        }
        // A missing key, or a version that is no object, counts as null, so {} and {"url":null}
        // digest alike here.
        const auto it = version.is_object() ? version.find(key) : version.end();
        d.value(key, it == version.end() ? null : *it);
    }
    return d.result();
}

// Creates the table only if there is none; it does not bring an older form up to date, which
// openPushedVersions does.
void preparePushedVersions(DbTx& tx)
{
    tx.customStatement(kCreateTable);
}

void openPushedVersions(DbTx& tx, Instant now, bool newStart)
{
    QStringList columns;
    const LocalSyncTableCheck check = checkLocalSyncTable(tx, pushedVersionsForm(), &columns);
    // The present form cut down to its first two columns, to test that the older table matches in
    // full and not just in its column names.
    LocalSyncTableForm earlier = pushedVersionsForm();
    earlier.columns = kEarlierColumns;
    earlier.types = pushedVersionsForm().types.mid(0, 2);
    if (check == LocalSyncTableCheck::otherColumns && columns == kEarlierColumns &&
        checkLocalSyncTable(tx, earlier) == LocalSyncTableCheck::matches) {
        // When those versions reached the backend is not known: as late as can be, so a
        // version of another device made before now is kept beside them rather than dropped.
        for (const QString& column : kColumns.mid(2))
            tx.customStatement(QStringLiteral("ALTER TABLE sync_pushed_versions ADD COLUMN %1 INTEGER").arg(column));
        // Touches every row, which is right only because all of them predate the new columns.
        // `listed` stays null until the next pull is asked for.
        tx.customStatement(QStringLiteral("UPDATE sync_pushed_versions SET sent_at = ?, arrived_at = ?, settled = 1"),
            {SqlValue(now.micros()), SqlValue(now.micros())});
    } else {
        openLocalSyncTable(tx, pushedVersionsForm());
    }
    if (newStart) {
        // The program that sent them has ended: whether they reached the backend is not known,
        // but a pull from now on lists them if they did.
        tx.customStatement(QStringLiteral("UPDATE sync_pushed_versions SET settled = 1 WHERE settled IS NULL"));
    }
}

// No digest if the payload is no object, or if its id or update stamp is missing, not a string or
// unreadable as a date. Such a row cannot be remembered, and callers skip it.
std::optional<quint64> pushedPayloadDigest(const QString& table, const Json& payload)
{
    if (!payload.is_object())
        return std::nullopt;
    const auto id = payload.find("id");
    const auto stamp = payload.find("updated_at");
    if (id == payload.end() || !id->is_string() || stamp == payload.end() || !stamp->is_string())
        return std::nullopt;
    const auto instant = readSyncDate(stamp->get_ref<const std::string&>());
    if (!instant)
        return std::nullopt;
    std::optional<std::string> omitted;
    // Absence is what counts: a key present with null is digested as a null value, not as one left
    // out.
    if (const auto key = omittableKey(table); key && !payload.contains(*key))
        omitted = key;
    return pushedVersionDigest(table, QString::fromStdString(id->get_ref<const std::string&>()), *instant, payload, omitted);
}

void rememberPushedDigests(DbTx& tx, const std::vector<quint64>& digests, Instant sentAt)
{
    if (digests.empty())
        return;
    // Lets a push be remembered even if the table has not been created yet.
    preparePushedVersions(tx);
    // A version pushed again keeps when it first reached the backend (another device may have
    // seen it since then) and waits for its answer again. A push's batch of 500 is one statement.
    constexpr std::size_t kPerStatement = 500;
    // 1100 digests take three statements of 500, 500 and 100. Each has at least one digest, so the
    // repeat count below does not go under zero.
    for (std::size_t from = 0; from < digests.size(); from += kPerStatement) {
        const std::size_t count = std::min(kPerStatement, digests.size() - from);
        std::vector<SqlValue> values{SqlValue(sentAt.micros())};
        values.reserve(1 + count);
        for (std::size_t i = from; i < from + count; ++i)
            values.emplace_back(qint64(digests[i]));
        // A plain ? takes the number after the highest used so far. Three digests thus bind to 2,
        // 3 and 4, while every row shares the send time in ?1.
        QString sql = QStringLiteral("INSERT INTO sync_pushed_versions (sent_at, digest) VALUES (?1, ?)");
        sql += QStringLiteral(", (?1, ?)").repeated(qsizetype(count) - 1);
        // arrived_at and seq are left out of the update on purpose: both stay as they were first
        // stored.
        sql += QStringLiteral(" ON CONFLICT (digest) DO UPDATE SET sent_at = excluded.sent_at, settled = NULL, listed = NULL");
        tx.customStatement(sql, values);
    }
    // Keeps the newest numbers only: with a maximum of 1000 and a highest seq of 1200, rows up to
    // 200 go. A version pushed again keeps its old seq, so it ages from its first insertion.
    tx.customStatement(
        QStringLiteral("DELETE FROM sync_pushed_versions WHERE seq <= (SELECT MAX(seq) FROM sync_pushed_versions) - ?"),
        {SqlValue(kMaxPushedVersions)});
}

// Closes the wait for an answer, whether the push was accepted or not. Only rows still unsettled
// change, so a repeated answer has no effect.
void notePushedDigestsAnswered(DbTx& tx, const std::vector<quint64>& digests, Instant answeredAt, bool accepted)
{
    if (digests.empty())
        return;
    // Null when refused: COALESCE then leaves arrived_at as it is, and an earlier arrival is kept
    // in both cases.
    const SqlValue arrived = accepted ? SqlValue(answeredAt.micros()) : SqlValue();
    constexpr std::size_t kPerStatement = 400;
    for (std::size_t from = 0; from < digests.size(); from += kPerStatement) {
        const std::size_t count = std::min(kPerStatement, digests.size() - from);
        std::vector<SqlValue> values{arrived};
        values.reserve(1 + count);
        for (std::size_t i = from; i < from + count; ++i)
            values.emplace_back(qint64(digests[i]));
        QString sql = QStringLiteral("UPDATE sync_pushed_versions SET arrived_at = COALESCE(arrived_at, ?), "
                                     "settled = 1 WHERE settled IS NULL AND digest IN (?");
        sql += QStringLiteral(", ?").repeated(qsizetype(count) - 1) + QLatin1Char(')');
        tx.customStatement(sql, values);
    }
}

// The digest returned is what notePushedDigestsAnswered needs later; none means that nothing was
// stored.
std::optional<quint64> rememberPushedVersion(DbTx& tx, const QString& table, const Json& payload, Instant sentAt)
{
    const auto digest = pushedPayloadDigest(table, payload);
    if (digest)
        rememberPushedDigests(tx, {*digest}, sentAt);
    return digest;
}

// Three outcomes: no value for a version not remembered, a value without arrivedBy for one whose
// arrival is unknown, and otherwise the latest arrival. Arrivals of 100 and 250 give 250, and a
// single unknown one outweighs both.
std::optional<PushedVersion> findPushedVersion(
    DbTx& tx, const QString& table, const QString& id, Instant stamp, const Json& version)
{
    const std::vector<SqlValue> digests = candidateDigests(table, id, stamp, version);
    const QString sql = digests.size() == 1
        ? QStringLiteral("SELECT arrived_at FROM sync_pushed_versions WHERE digest = ?")
        : QStringLiteral("SELECT arrived_at FROM sync_pushed_versions WHERE digest IN (?, ?)");
    const auto rows = tx.customSelect(sql, digests);
    if (rows.empty())
        return std::nullopt;
    PushedVersion found;
    for (const Row& row : rows) {
        // Either digest may match; the later arrival is the safe one to judge by.
        if (row.at(0).isNull())
            return PushedVersion{};
        const Instant arrived = Instant::fromMicros(row.at(0).toInt());
        if (!found.arrivedBy || *found.arrivedBy < arrived)
            found.arrivedBy = arrived;
    }
    return found;
}

// For a version seen in the backend's listing: it must have arrived by now, so an unknown arrival
// is replaced by an upper bound and stored. A version not remembered, or with a known arrival, is
// returned without a write.
std::optional<PushedVersion> findListedPushedVersion(
    DbTx& tx, const QString& table, const QString& id, Instant stamp, const Json& version, Instant now)
{
    std::optional<PushedVersion> found = findPushedVersion(tx, table, id, stamp, version);
    if (!found || found->arrivedBy)
        return found;
    const std::vector<SqlValue> digests = candidateDigests(table, id, stamp, version);
    // Bound by number: ?1 is now, ?2 the allowance turned from seconds into microseconds, and the
    // digests follow from 3. With an allowance of 60 seconds, a push sent at 10:00:00 and listed
    // at 10:00:30 gets 10:00:30; listed at 10:05:00, it gets 10:01:00. Without a send time the
    // result is now.
    std::vector<SqlValue> values{SqlValue(now.micros()), SqlValue(kUnansweredPushArrivalSeconds * 1'000'000)};
    values.insert(values.end(), digests.begin(), digests.end());
    tx.customStatement(QStringLiteral("UPDATE sync_pushed_versions SET arrived_at = MIN(?1, COALESCE(sent_at, ?1) + ?2) "
                                      "WHERE arrived_at IS NULL AND digest IN (?%1)")
                           .arg(digests.size() == 1 ? QString() : QStringLiteral(", ?")),
        values);
    // Read again, so the answer is the stored value and covers both digests.
    return findPushedVersion(tx, table, id, stamp, version);
}

// The lookups above for many rows of one table in few statements. The result has one entry per
// key, in the same order. The bound for unknown arrivals is applied only if listedAt is given.
// Each key's version pointer must be set, as it is dereferenced unchecked.
std::vector<std::optional<PushedVersion>> findPushedVersions(
    DbTx& tx, const QString& table, const std::vector<PushedVersionKey>& keys, std::optional<Instant> listedAt)
{
    std::vector<std::optional<PushedVersion>> found(keys.size());
    if (keys.empty())
        return found;
    // From a digest to the positions of the keys that have it, so equal keys share one query
    // argument and all get the answer.
    QHash<quint64, std::vector<std::size_t>> byDigest;
    std::vector<SqlValue> digests;
    digests.reserve(2 * keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        for (const SqlValue& digest : candidateDigests(table, keys[i].id, keys[i].stamp, *keys[i].version)) {
            auto& indices = byDigest[quint64(digest.toInt())];
            if (indices.empty())
                digests.push_back(digest);
            indices.push_back(i);
        }
    }
    // A key's two digests may fall into different statements, so the results are merged in `found`
    // and not per statement.
    constexpr std::size_t kPerStatement = 400;
    std::vector<SqlValue> unanswered;
    for (std::size_t from = 0; from < digests.size(); from += kPerStatement) {
        const std::size_t count = std::min(kPerStatement, digests.size() - from);
        const std::vector<SqlValue> chunk(digests.begin() + std::ptrdiff_t(from), digests.begin() + std::ptrdiff_t(from + count));
        const QString sql = QStringLiteral("SELECT digest, arrived_at, sent_at FROM sync_pushed_versions WHERE digest IN (?") +
            QStringLiteral(", ?").repeated(qsizetype(count) - 1) + QLatin1Char(')');
        for (const Row& row : tx.customSelect(sql, chunk)) {
            std::optional<Instant> arrived;
            if (!row.at(1).isNull()) {
                arrived = Instant::fromMicros(row.at(1).toInt());
            } else if (listedAt) {
                // The same bound as in the UPDATE below; the two must agree, or this call would
                // return another arrival than later calls read.
                const Instant bound = row.at(2).isNull()
                    ? *listedAt
                    : std::min(*listedAt, Instant::fromMicros(row.at(2).toInt()).plusSeconds(kUnansweredPushArrivalSeconds));
                arrived = bound;
                // Only noted here and written after the reading is done.
                unanswered.push_back(row.at(0));
            }
            for (const std::size_t i : byDigest.value(quint64(row.at(0).toInt()))) {
                std::optional<PushedVersion>& entry = found[i];
                // Either digest may match; the later arrival is the safe one to judge by, and
                // one not known yet is the latest of all.
                if (!entry) {
                    entry = PushedVersion{arrived};
                } else if (entry->arrivedBy && (!arrived || *entry->arrivedBy < *arrived)) {
                    // Once an entry's arrival is unknown it stays so, since the condition above
                    // needs a known one to replace.
                    entry->arrivedBy = arrived;
                }
            }
        }
    }
    for (std::size_t from = 0; from < unanswered.size(); from += kPerStatement) {
        const std::size_t count = std::min(kPerStatement, unanswered.size() - from);
        // listedAt can be dereferenced because `unanswered` gets entries only when it is set.
        std::vector<SqlValue> values{SqlValue(listedAt->micros()), SqlValue(kUnansweredPushArrivalSeconds * 1'000'000)};
        values.insert(values.end(), unanswered.begin() + std::ptrdiff_t(from), unanswered.begin() + std::ptrdiff_t(from + count));
        tx.customStatement(QStringLiteral("UPDATE sync_pushed_versions SET arrived_at = MIN(?1, COALESCE(sent_at, ?1) + ?2) "
                                          "WHERE arrived_at IS NULL AND digest IN (?") +
                QStringLiteral(", ?").repeated(qsizetype(count) - 1) + QLatin1Char(')'),
            values);
    }
    return found;
}

// Lets the stored form of a version be recognised as well, by giving its digest a row with the
// same times and marks as the version already known.
void rememberAsSameVersion(
    DbTx& tx, const QString& table, const QString& id, Instant stamp, const Json& version, const Json& stored)
{
    const auto digest = pushedPayloadDigest(table, stored);
    if (!digest)
        return;
    const std::vector<SqlValue> digests = candidateDigests(table, id, stamp, version);
    // Stored in the form it was pushed in: already known under that digest.
    if (std::any_of(digests.begin(), digests.end(), [&](const SqlValue& d) { return d.toInt() == qint64(*digest); }))
        return;
    std::vector<SqlValue> values{SqlValue(qint64(*digest))};
    values.insert(values.end(), digests.begin(), digests.end());
    // Copies from whichever candidate exists. If none does, the SELECT is empty and nothing is
    // inserted; if the new digest is already there, its row stays untouched.
    tx.customStatement(QStringLiteral("INSERT OR IGNORE INTO sync_pushed_versions (digest, sent_at, arrived_at, settled, "
                                      "listed) SELECT ?, sent_at, arrived_at, settled, listed FROM sync_pushed_versions "
                                      "WHERE digest IN (?%1) LIMIT 1")
                           .arg(digests.size() == 1 ? QString() : QStringLiteral(", ?")),
        values);
}

bool wasPushedHere(DbTx& tx, const QString& table, const QString& id, Instant stamp, const Json& version)
{
    // Whether it is known at all: the digest's index answers, the row itself is not read.
    const std::vector<SqlValue> digests = candidateDigests(table, id, stamp, version);
    const QString sql = digests.size() == 1
        ? QStringLiteral("SELECT 1 FROM sync_pushed_versions WHERE digest = ?")
        : QStringLiteral("SELECT 1 FROM sync_pushed_versions WHERE digest IN (?, ?) LIMIT 1");
    return !tx.customSelect(sql, digests).empty();
}

// Leaves unsettled versions out, since a pull asked for now may not list a push that is still
// under way.
void notePullAsked(DbTx& tx)
{
    tx.customStatement(QStringLiteral("UPDATE sync_pushed_versions SET listed = 1 WHERE settled = 1 AND listed IS NULL"));
}

// After this the lookups no longer find these versions, so the pulled rows must be compared first.
// One pushed again since the pull was asked for has `listed` back at null and stays.
void forgetListedPushedVersions(DbTx& tx)
{
    tx.customStatement(QStringLiteral("DELETE FROM sync_pushed_versions WHERE listed = 1"));
}

std::int64_t pushedVersionCount(DbTx& tx)
{
    const auto rows = tx.customSelect(QStringLiteral("SELECT COUNT(*) FROM sync_pushed_versions"));
    return rows.empty() ? 0 : rows.front().at(0).toInt();
}

} // namespace corvanta

#include "data/sync/pushed_versions.h"

#include "data/db/db_tx.h"
#include "data/sync/api_date_time.h"
#include "data/sync/lenient_date_time.h"
#include "data/sync/sync_row_payloads.h"
#include "data/sync/sync_tables.h"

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
const QStringList kColumns{QStringLiteral("seq"), QStringLiteral("digest"), QStringLiteral("sent_at"),
    QStringLiteral("arrived_at"), QStringLiteral("settled"), QStringLiteral("listed")};
// The form earlier versions of the program made.
const QStringList kEarlierColumns{QStringLiteral("seq"), QStringLiteral("digest")};

// The keys a version is compared by, per table, in wire order: those of the push payload
// but for the row's identity and stamps, which the digest takes apart.
const std::vector<std::string>& comparedKeys(const QString& table)
{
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
    return it == keys.constEnd() ? none : *it;
}

// The key a push may leave out of a table's payloads (a value too large to send).
std::optional<std::string> omittableKey(const QString& table)
{
    if (table == QLatin1String("source_items"))
        return std::string("url");
    if (table == QLatin1String("posts"))
        return std::string("cover_image_data_uri");
    return std::nullopt;
}

// A date text: the wire form the push writes is read directly, any other ISO form the lenient way.
std::optional<Instant> readDate(const std::string& text)
{
    if (text.size() == 24 && text[0] < '3') {
        if (const auto instant = readWireDateTime(text))
            return instant;
    }
    return parseLenientDateTime(QString::fromStdString(text));
}

bool isPushedDateKey(const std::string& key)
{
    return key == "created_at" || key == "updated_at" || key == "posted_at" || key == "scheduled_for";
}

bool isEmptyValue(const Json& value)
{
    return value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty()) ||
        (value.is_array() && value.empty()) || (value.is_object() && value.empty());
}

class Digest {
public:
    void bytes(const void* data, std::size_t size) { buffer_.append(static_cast<const char*>(data), size); }
    void tag(char t) { bytes(&t, 1); }
    void integer(std::int64_t v) { bytes(&v, sizeof v); }
    void text(const std::string& s)
    {
        integer(std::int64_t(s.size()));
        bytes(s.data(), s.size());
    }
    void text(const QString& s) { text(s.toStdString()); }

    // One value by what it means: the forms a backend may give back for what was sent
    // digest alike.
    void value(const std::string& key, const Json& v)
    {
        if (isEmptyValue(v)) {
            tag('n');
        } else if (v.is_string()) {
            const std::string& s = v.get_ref<const std::string&>();
            if (isPushedDateKey(key)) {
                if (const auto instant = readDate(s)) {
                    tag('t');
                    integer(instant->micros());
                    return;
                }
            }
            tag('s');
            text(s);
        } else if (v.is_boolean() || v.is_number()) {
            double d = v.is_boolean() ? (v.get<bool>() ? 1.0 : 0.0) : v.get<double>();
            if (d == 0)
                d = 0; // -0 and 0 alike
            std::int64_t bits = 0;
            std::memcpy(&bits, &d, sizeof bits);
            tag('d');
            integer(bits);
        } else if (v.is_array()) {
            tag('a');
            integer(std::int64_t(v.size()));
            for (const Json& item : v)
                value(key, item);
        } else if (v.is_object()) {
            std::vector<std::string> members;
            members.reserve(v.size());
            for (const auto& [member, child] : v.items())
                members.push_back(member);
            std::sort(members.begin(), members.end());
            tag('o');
            integer(std::int64_t(members.size()));
            for (const std::string& member : members) {
                text(member);
                value(member, v[member]);
            }
        } else {
            tag('?');
        }
    }

    quint64 result() const
    {
        // One call over the whole form: many small additions cost more than the hashing.
        const QByteArray sum = QCryptographicHash::hash(
            QByteArrayView(buffer_.data(), qsizetype(buffer_.size())), QCryptographicHash::Sha256);
        quint64 out = 0;
        std::memcpy(&out, sum.constData(), sizeof out);
        return out;
    }

private:
    std::string buffer_;
};

// The table's columns in order, and whether seq is its row id and digest is unique; none when
// the name is not a table.
struct TableShape {
    QStringList columns;
    bool keyed = false;
};

std::optional<TableShape> tableShape(DbTx& tx)
{
    const auto kinds =
        tx.customSelect(QStringLiteral("SELECT type FROM sqlite_master WHERE name = ?"), {SqlValue(kTable)});
    if (kinds.empty() || kinds.front().at(0).toText() != QLatin1String("table"))
        return std::nullopt;
    TableShape shape;
    bool seqIsKey = false;
    for (const Row& column : tx.customSelect(QStringLiteral("PRAGMA table_info(sync_pushed_versions)"))) {
        const QString name = column.at(1).toText();
        shape.columns.append(name);
        if (name == QLatin1String("seq"))
            seqIsKey = column.at(5).toInt() == 1 && column.at(2).toText().compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
    }
    bool digestUnique = false;
    for (const Row& index : tx.customSelect(QStringLiteral("PRAGMA index_list(sync_pushed_versions)"))) {
        if (index.at(2).toInt() != 1)
            continue;
        const auto columns = tx.customSelect(QStringLiteral("SELECT name FROM pragma_index_info(?)"), {index.at(1)});
        if (columns.size() == 1 && columns.front().at(0).toText() == QLatin1String("digest"))
            digestUnique = true;
    }
    shape.keyed = seqIsKey && digestUnique;
    return shape;
}

// Drops whatever holds the table's name and makes the table anew.
void rebuild(DbTx& tx, const QString& reason)
{
    const auto kinds =
        tx.customSelect(QStringLiteral("SELECT type FROM sqlite_master WHERE name = ?"), {SqlValue(kTable)});
    const QString kind = kinds.empty() ? QString() : kinds.front().at(0).toText();
    std::int64_t held = 0;
    try {
        const auto rows = tx.customSelect(QStringLiteral("SELECT COUNT(*) FROM sync_pushed_versions"));
        held = rows.empty() ? 0 : rows.front().at(0).toInt();
    } catch (...) {
        // A damaged table may not even be counted; it goes all the same.
    }
    if (kind == QLatin1String("view"))
        tx.customStatement(QStringLiteral("DROP VIEW sync_pushed_versions"));
    else if (kind == QLatin1String("index"))
        tx.customStatement(QStringLiteral("DROP INDEX sync_pushed_versions"));
    else if (kind == QLatin1String("trigger"))
        tx.customStatement(QStringLiteral("DROP TRIGGER sync_pushed_versions"));
    else if (!kind.isEmpty())
        tx.customStatement(QStringLiteral("DROP TABLE sync_pushed_versions"));
    tx.customStatement(kCreateTable);
    // The cost: versions pushed here and not pulled back yet are no longer known as this
    // device's own, so one of them meeting a later edit here is kept as a conflict once.
    writeSyncConsoleLine(QStringLiteral("sync.pushed_versions.rebuilt reason=%1 found=%2 versions_forgotten=%3 "
                                        "effect=own_pushes_not_pulled_back_may_show_once_as_conflicts")
                             .arg(reason, kind.isEmpty() ? QStringLiteral("none") : kind)
                             .arg(held));
}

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
            d.tag('-');
            continue;
        }
        const auto it = version.is_object() ? version.find(key) : version.end();
        d.value(key, it == version.end() ? null : *it);
    }
    return d.result();
}

void preparePushedVersions(DbTx& tx)
{
    tx.customStatement(kCreateTable);
}

void openPushedVersions(DbTx& tx, Instant now, bool newStart)
{
    const auto shape = tableShape(tx);
    const auto kinds =
        tx.customSelect(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = ?"), {SqlValue(kTable)});
    if (kinds.empty()) {
        tx.customStatement(kCreateTable);
    } else if (!shape) {
        rebuild(tx, QStringLiteral("not_a_table"));
    } else if (shape->keyed && shape->columns == kEarlierColumns) {
        // When those versions reached the backend is not known: as late as can be, so a
        // version of another device made before now is kept beside them rather than dropped.
        for (const QString& column : kColumns.mid(2))
            tx.customStatement(QStringLiteral("ALTER TABLE sync_pushed_versions ADD COLUMN %1 INTEGER").arg(column));
        tx.customStatement(QStringLiteral("UPDATE sync_pushed_versions SET sent_at = ?, arrived_at = ?, settled = 1"),
            {SqlValue(now.micros()), SqlValue(now.micros())});
    } else if (!shape->keyed || shape->columns != kColumns) {
        rebuild(tx, QStringLiteral("wrong_columns"));
    }
    if (newStart) {
        // The program that sent them has ended: whether they reached the backend is not known,
        // but a pull from now on lists them if they did.
        tx.customStatement(QStringLiteral("UPDATE sync_pushed_versions SET settled = 1 WHERE settled IS NULL"));
    }
}

std::optional<quint64> pushedPayloadDigest(const QString& table, const Json& payload)
{
    if (!payload.is_object())
        return std::nullopt;
    const auto id = payload.find("id");
    const auto stamp = payload.find("updated_at");
    if (id == payload.end() || !id->is_string() || stamp == payload.end() || !stamp->is_string())
        return std::nullopt;
    const auto instant = readDate(stamp->get_ref<const std::string&>());
    if (!instant)
        return std::nullopt;
    std::optional<std::string> omitted;
    if (const auto key = omittableKey(table); key && !payload.contains(*key))
        omitted = key;
    return pushedVersionDigest(table, QString::fromStdString(id->get_ref<const std::string&>()), *instant, payload, omitted);
}

void rememberPushedDigests(DbTx& tx, const std::vector<quint64>& digests, Instant sentAt)
{
    if (digests.empty())
        return;
    preparePushedVersions(tx);
    // A version pushed again keeps when it first reached the backend: another device may have
    // seen it since then.
    QHash<quint64, SqlValue> arrived;
    constexpr std::size_t kPerStatement = 400;
    for (std::size_t from = 0; from < digests.size(); from += kPerStatement) {
        const std::size_t count = std::min(kPerStatement, digests.size() - from);
        std::vector<SqlValue> values;
        values.reserve(count);
        for (std::size_t i = from; i < from + count; ++i)
            values.emplace_back(qint64(digests[i]));
        QString sql = QStringLiteral(
            "SELECT digest, arrived_at FROM sync_pushed_versions WHERE arrived_at IS NOT NULL AND digest IN (?");
        sql += QStringLiteral(", ?").repeated(qsizetype(count) - 1) + QLatin1Char(')');
        for (const Row& row : tx.customSelect(sql, values))
            arrived.insert(quint64(row.at(0).toInt()), row.at(1));
    }
    for (std::size_t from = 0; from < digests.size(); from += kPerStatement) {
        const std::size_t count = std::min(kPerStatement, digests.size() - from);
        std::vector<SqlValue> values{SqlValue(sentAt.micros())};
        values.reserve(1 + 2 * count);
        for (std::size_t i = from; i < from + count; ++i) {
            values.emplace_back(qint64(digests[i]));
            values.push_back(arrived.value(digests[i], SqlValue()));
        }
        QString sql = QStringLiteral("INSERT OR REPLACE INTO sync_pushed_versions (sent_at, digest, arrived_at) VALUES (?1, ?, ?)");
        sql += QStringLiteral(", (?1, ?, ?)").repeated(qsizetype(count) - 1);
        tx.customStatement(sql, values);
    }
    tx.customStatement(
        QStringLiteral("DELETE FROM sync_pushed_versions WHERE seq <= (SELECT MAX(seq) FROM sync_pushed_versions) - ?"),
        {SqlValue(kMaxPushedVersions)});
}

void notePushedDigestsAnswered(DbTx& tx, const std::vector<quint64>& digests, Instant answeredAt, bool accepted)
{
    if (digests.empty())
        return;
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

std::optional<quint64> rememberPushedVersion(DbTx& tx, const QString& table, const Json& payload, Instant sentAt)
{
    const auto digest = pushedPayloadDigest(table, payload);
    if (digest)
        rememberPushedDigests(tx, {*digest}, sentAt);
    return digest;
}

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

std::optional<PushedVersion> findListedPushedVersion(
    DbTx& tx, const QString& table, const QString& id, Instant stamp, const Json& version, Instant now)
{
    std::optional<PushedVersion> found = findPushedVersion(tx, table, id, stamp, version);
    if (!found || found->arrivedBy)
        return found;
    const std::vector<SqlValue> digests = candidateDigests(table, id, stamp, version);
    std::vector<SqlValue> values{SqlValue(now.micros()), SqlValue(kUnansweredPushArrivalSeconds * 1'000'000)};
    values.insert(values.end(), digests.begin(), digests.end());
    tx.customStatement(QStringLiteral("UPDATE sync_pushed_versions SET arrived_at = MIN(?1, COALESCE(sent_at, ?1) + ?2) "
                                      "WHERE arrived_at IS NULL AND digest IN (?%1)")
                           .arg(digests.size() == 1 ? QString() : QStringLiteral(", ?")),
        values);
    return findPushedVersion(tx, table, id, stamp, version);
}

void rememberAsSameVersion(
    DbTx& tx, const QString& table, const QString& id, Instant stamp, const Json& version, const Json& stored)
{
    const auto digest = pushedPayloadDigest(table, stored);
    if (!digest)
        return;
    const std::vector<SqlValue> digests = candidateDigests(table, id, stamp, version);
    std::vector<SqlValue> values{SqlValue(qint64(*digest))};
    values.insert(values.end(), digests.begin(), digests.end());
    tx.customStatement(QStringLiteral("INSERT OR IGNORE INTO sync_pushed_versions (digest, sent_at, arrived_at, settled, "
                                      "listed) SELECT ?, sent_at, arrived_at, settled, listed FROM sync_pushed_versions "
                                      "WHERE digest IN (?%1) LIMIT 1")
                           .arg(digests.size() == 1 ? QString() : QStringLiteral(", ?")),
        values);
}

bool wasPushedHere(DbTx& tx, const QString& table, const QString& id, Instant stamp, const Json& version)
{
    return findPushedVersion(tx, table, id, stamp, version).has_value();
}

void notePullAsked(DbTx& tx)
{
    tx.customStatement(QStringLiteral("UPDATE sync_pushed_versions SET listed = 1 WHERE settled = 1 AND listed IS NULL"));
}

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

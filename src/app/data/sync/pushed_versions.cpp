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

const QString kCreateTable = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS sync_pushed_versions (seq INTEGER PRIMARY KEY, digest INTEGER NOT NULL UNIQUE)");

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

void rememberPushedDigests(DbTx& tx, const std::vector<quint64>& digests)
{
    if (digests.empty())
        return;
    preparePushedVersions(tx);
    // A few hundred rows per statement: one statement per row costs more than the writing.
    constexpr std::size_t kPerStatement = 500;
    for (std::size_t from = 0; from < digests.size(); from += kPerStatement) {
        const std::size_t count = std::min(kPerStatement, digests.size() - from);
        std::vector<SqlValue> values;
        values.reserve(count);
        for (std::size_t i = from; i < from + count; ++i)
            values.emplace_back(qint64(digests[i]));
        QString sql = QStringLiteral("INSERT OR REPLACE INTO sync_pushed_versions (digest) VALUES (?)");
        sql += QStringLiteral(", (?)").repeated(qsizetype(count) - 1);
        tx.customStatement(sql, values);
    }
    tx.customStatement(
        QStringLiteral("DELETE FROM sync_pushed_versions WHERE seq <= (SELECT MAX(seq) FROM sync_pushed_versions) - ?"),
        {SqlValue(kMaxPushedVersions)});
}

void rememberPushedVersion(DbTx& tx, const QString& table, const Json& payload)
{
    if (const auto digest = pushedPayloadDigest(table, payload))
        rememberPushedDigests(tx, {*digest});
}

bool wasPushedHere(DbTx& tx, const QString& table, const QString& id, Instant stamp, const Json& version)
{
    const std::vector<SqlValue> digests = candidateDigests(table, id, stamp, version);
    const QString sql = digests.size() == 1
        ? QStringLiteral("SELECT 1 FROM sync_pushed_versions WHERE digest = ?")
        : QStringLiteral("SELECT 1 FROM sync_pushed_versions WHERE digest IN (?, ?)");
    return !tx.customSelect(sql, digests).empty();
}

std::int64_t pushedVersionsMark(DbTx& tx)
{
    const auto rows = tx.customSelect(QStringLiteral("SELECT COALESCE(MAX(seq), 0) FROM sync_pushed_versions"));
    return rows.empty() ? 0 : rows.front().at(0).toInt();
}

void forgetPushedVersionsUpTo(DbTx& tx, std::int64_t mark)
{
    tx.customStatement(QStringLiteral("DELETE FROM sync_pushed_versions WHERE seq <= ?"), {SqlValue(mark)});
}

std::int64_t pushedVersionCount(DbTx& tx)
{
    const auto rows = tx.customSelect(QStringLiteral("SELECT COUNT(*) FROM sync_pushed_versions"));
    return rows.empty() ? 0 : rows.front().at(0).toInt();
}

} // namespace corvanta

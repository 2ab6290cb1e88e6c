/*
 * Implements the preference stores, one on a map of variants and one on QSettings, both answering
 * a getter only when the stored kind matches the one asked for. The map relies on the variant's
 * own type. The QSettings store can't, since an INI file gives back text, so it keeps two entries
 * under the same escaped key: a tag under "kinds/" and the value under "values/". Setters go
 * through put(), getters through raw() and then parse the text. Writes only change QSettings'
 * memory; flush() forces them to the file.
 */
#include "platform/preferences_store.h"

#include "platform/private_files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>

namespace corvanta {

namespace {
// Compares the exact metatype and never converts, so a stored integer read as a double or a string
// gives nullopt.
template <typename T>
std::optional<T> typed(const std::map<QString, QVariant>& values, const QString& key)
{
    auto it = values.find(key);
    if (it == values.end() || it->second.metaType() != QMetaType::fromType<T>())
        return std::nullopt;
    return it->second.value<T>();
}

// Keys may contain "/" or "\" which QSettings treats as groups; store them escaped.
QString encodeKey(const QString& key)
{
    // Works on the UTF-8 bytes, so the result is plain ASCII: "a/b" becomes "a%2Fb", one key
    // rather than a key in a group "a".
    return QString::fromLatin1(key.toUtf8().toPercentEncoding("._-"));
}
QString decodeKey(const QString& stored)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(stored.toLatin1()));
}
} // namespace

std::optional<QString> MemoryPreferencesStore::getString(const QString& key) const
{
    return typed<QString>(values_, key);
}
std::optional<bool> MemoryPreferencesStore::getBool(const QString& key) const
{
    return typed<bool>(values_, key);
}
std::optional<std::int64_t> MemoryPreferencesStore::getInt(const QString& key) const
{
    // setInt() stores a qint64, and the lookup must name that same type: std::int64_t can be a
    // different type of equal width, whose metatype would not match.
    auto v = typed<qint64>(values_, key);
    return v ? std::optional<std::int64_t>(*v) : std::nullopt;
}
std::optional<double> MemoryPreferencesStore::getDouble(const QString& key) const
{
    return typed<double>(values_, key);
}
std::optional<QStringList> MemoryPreferencesStore::getStringList(const QString& key) const
{
    return typed<QStringList>(values_, key);
}

QStringList MemoryPreferencesStore::keys(const QString& prefix) const
{
    QStringList out;
    for (const auto& [key, value] : values_)
        if (key.startsWith(prefix))
            out << key;
    // Already sorted, because the map iterates in key order.
    return out;
}

// No sync per write: a sync rewrites and flushes the whole file on the calling thread. QSettings
// writes its changes itself once control is back in the event loop (one write for a burst of
// changes), and here at quit and when the store goes.
SettingsPreferencesStore::SettingsPreferencesStore(const QString& filePath)
    : settings_(filePath.isEmpty() ? std::make_unique<QSettings>()
                                   : std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
    // Account settings are the user's own: the file is created readable by the user only, in
    // a folder of the user's alone, and a file left readable by others is tightened. QSettings
    // replaces the file on each write and keeps the mode of the one it replaces.
    const QString file = settings_->fileName();
    // The folder comes first, since the next call creates the file inside it and can't do so while
    // the folder is missing.
    makePrivateFolder(QFileInfo(file).absolutePath());
    restrictFileToOwner(file, true);
    if (auto* app = QCoreApplication::instance()) {
        // The connection's context object: destroying it with the store drops the connection, so a
        // later quit can't call flush() on a store that is gone.
        quitHook_ = std::make_unique<QObject>();
        QObject::connect(app, &QCoreApplication::aboutToQuit, quitHook_.get(), [this] { flush(); });
    }
}

SettingsPreferencesStore::~SettingsPreferencesStore()
{
    flush();
}

void SettingsPreferencesStore::flush()
{
    settings_->sync();
}

std::optional<QVariant> SettingsPreferencesStore::raw(const QString& key, const char* kind) const
{
    const QString k = encodeKey(key);
    // A missing key reads as an empty tag, which equals none of the kinds, so it takes the same
    // way out as a value of another kind.
    if (settings_->value(QStringLiteral("kinds/") + k).toString() != QLatin1String(kind))
        return std::nullopt;
    QVariant v = settings_->value(QStringLiteral("values/") + k);
    if (!v.isValid())
        return std::nullopt;
    return v;
}

void SettingsPreferencesStore::put(const QString& key, const char* kind, const QVariant& value)
{
    const QString k = encodeKey(key);
    // Both entries are overwritten, so setting a key to a new kind makes the getter of its old
    // kind answer nullopt.
    settings_->setValue(QStringLiteral("kinds/") + k, QString::fromLatin1(kind));
    settings_->setValue(QStringLiteral("values/") + k, value);
}

std::optional<QString> SettingsPreferencesStore::getString(const QString& key) const
{
    auto v = raw(key, "string");
    return v ? std::optional<QString>(v->toString()) : std::nullopt;
}
std::optional<bool> SettingsPreferencesStore::getBool(const QString& key) const
{
    auto v = raw(key, "bool");
    return v ? std::optional<bool>(v->toString() == QLatin1String("true")) : std::nullopt;
}
std::optional<std::int64_t> SettingsPreferencesStore::getInt(const QString& key) const
{
    auto v = raw(key, "int");
    // Stays false when there is no value, so a missing key and text that doesn't parse or
    // overflows both end as nullopt.
    bool ok = false;
    const qint64 n = v ? v->toString().toLongLong(&ok) : 0;
    return ok ? std::optional<std::int64_t>(n) : std::nullopt;
}
std::optional<double> SettingsPreferencesStore::getDouble(const QString& key) const
{
    auto v = raw(key, "double");
    bool ok = false;
    const double d = v ? v->toString().toDouble(&ok) : 0;
    return ok ? std::optional<double>(d) : std::nullopt;
}
std::optional<QStringList> SettingsPreferencesStore::getStringList(const QString& key) const
{
    auto v = raw(key, "list");
    // An INI file keeps a list of one as a plain string; toStringList() makes it a list of one
    // again.
    return v ? std::optional<QStringList>(v->toStringList()) : std::nullopt;
}

void SettingsPreferencesStore::setString(const QString& key, const QString& value)
{
    put(key, "string", value);
}
void SettingsPreferencesStore::setBool(const QString& key, bool value)
{
    put(key, "bool", value ? QStringLiteral("true") : QStringLiteral("false"));
}
void SettingsPreferencesStore::setInt(const QString& key, std::int64_t value)
{
    put(key, "int", QString::number(value));
}
void SettingsPreferencesStore::setDouble(const QString& key, double value)
{
    // 17 significant digits are enough for any finite double to read back unchanged: 0.1 is
    // written as 0.10000000000000001 and parses to the same value.
    put(key, "double", QString::number(value, 'g', 17));
}
void SettingsPreferencesStore::setStringList(const QString& key, const QStringList& value)
{
    put(key, "list", value);
}

void SettingsPreferencesStore::remove(const QString& key)
{
    const QString k = encodeKey(key);
    // Both entries go together: contains() and keys() look at the tags alone and would still
    // report a key whose tag stayed behind.
    settings_->remove(QStringLiteral("kinds/") + k);
    settings_->remove(QStringLiteral("values/") + k);
}

bool SettingsPreferencesStore::contains(const QString& key) const
{
    return settings_->contains(QStringLiteral("kinds/") + encodeKey(key));
}

QStringList SettingsPreferencesStore::keys(const QString& prefix) const
{
    // The group prefixes every later access until endGroup(), so the two calls must stay paired or
    // raw() and put() would work below "kinds/".
    settings_->beginGroup(QStringLiteral("kinds"));
    const QStringList stored = settings_->childKeys();
    settings_->endGroup();
    QStringList out;
    for (const QString& s : stored) {
        const QString key = decodeKey(s);
        // The prefix is matched on the decoded key, as callers know it.
        if (key.startsWith(prefix))
            out << key;
    }
    // Sorted after decoding because escaping changes the order: "a%2Fb" comes before "a-b", but
    // "a/b" comes after it.
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace corvanta

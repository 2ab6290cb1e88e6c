#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

class QObject;
class QSettings;

namespace corvanta {

// Persistent key-value preferences. A getter answers nullopt when the key is missing or
// holds a value of another kind.
class PreferencesStore {
public:
    virtual ~PreferencesStore() = default;

    virtual std::optional<QString> getString(const QString& key) const = 0;
    virtual std::optional<bool> getBool(const QString& key) const = 0;
    virtual std::optional<std::int64_t> getInt(const QString& key) const = 0;
    virtual std::optional<double> getDouble(const QString& key) const = 0;
    virtual std::optional<QStringList> getStringList(const QString& key) const = 0;

    virtual void setString(const QString& key, const QString& value) = 0;
    virtual void setBool(const QString& key, bool value) = 0;
    virtual void setInt(const QString& key, std::int64_t value) = 0;
    virtual void setDouble(const QString& key, double value) = 0;
    virtual void setStringList(const QString& key, const QStringList& value) = 0;

    virtual void remove(const QString& key) = 0;
    virtual bool contains(const QString& key) const = 0;
    // Every stored key that starts with `prefix` (all keys for an empty prefix), sorted.
    virtual QStringList keys(const QString& prefix = {}) const = 0;
};

// Keeps values in memory with their kinds; the fake for tests and a stand-in when no
// settings file can be used.
class MemoryPreferencesStore final : public PreferencesStore {
public:
    std::optional<QString> getString(const QString& key) const override;
    std::optional<bool> getBool(const QString& key) const override;
    std::optional<std::int64_t> getInt(const QString& key) const override;
    std::optional<double> getDouble(const QString& key) const override;
    std::optional<QStringList> getStringList(const QString& key) const override;
    void setString(const QString& key, const QString& value) override { values_[key] = value; }
    void setBool(const QString& key, bool value) override { values_[key] = value; }
    void setInt(const QString& key, std::int64_t value) override { values_[key] = qint64(value); }
    void setDouble(const QString& key, double value) override { values_[key] = value; }
    void setStringList(const QString& key, const QStringList& value) override { values_[key] = value; }
    void remove(const QString& key) override { values_.erase(key); }
    bool contains(const QString& key) const override { return values_.count(key) > 0; }
    QStringList keys(const QString& prefix = {}) const override;

private:
    std::map<QString, QVariant> values_;
};

// QSettings in the platform's native store (a plist on macOS, an INI file here). Each value
// is stored with a kind tag so that reading back keeps texts, numbers and flags apart.
// Changes reach the file on their own soon after (once the event loop runs), and at the
// latest at quit or when the store goes.
class SettingsPreferencesStore final : public PreferencesStore {
public:
    // An empty path uses the application's default settings location.
    explicit SettingsPreferencesStore(const QString& filePath = {});
    ~SettingsPreferencesStore() override;

    std::optional<QString> getString(const QString& key) const override;
    std::optional<bool> getBool(const QString& key) const override;
    std::optional<std::int64_t> getInt(const QString& key) const override;
    std::optional<double> getDouble(const QString& key) const override;
    std::optional<QStringList> getStringList(const QString& key) const override;
    void setString(const QString& key, const QString& value) override;
    void setBool(const QString& key, bool value) override;
    void setInt(const QString& key, std::int64_t value) override;
    void setDouble(const QString& key, double value) override;
    void setStringList(const QString& key, const QStringList& value) override;
    void remove(const QString& key) override;
    bool contains(const QString& key) const override;
    QStringList keys(const QString& prefix = {}) const override;

    // Writes pending changes to the file now.
    void flush();

private:
    std::optional<QVariant> raw(const QString& key, const char* kind) const;
    void put(const QString& key, const char* kind, const QVariant& value);
    std::unique_ptr<QSettings> settings_;
    std::unique_ptr<QObject> quitHook_;
};

} // namespace corvanta

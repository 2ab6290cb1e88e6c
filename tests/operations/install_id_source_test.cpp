/*
 * Checks how identifiers are built and how the install id is kept in the preferences. A test
 * double forwards to an in-memory store, counts string writes and can refuse string reads. With it
 * the tests show that a fresh installation stores one id, that later calls are answered from
 * memory, and that a failed read is neither remembered nor answered with a new id.
 */
#include "core/exception.h"
#include "platform/preferences_store.h"
#include "config/app_providers.h"
#include "operations/app_identifier.h"
#include "operations/install_id_source.h"
#include "support/async_helpers.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Counts writes and can fail its reads, to show what the source does with the store.
class CountingPreferences final : public PreferencesStore {
public:
    std::optional<QString> getString(const QString& key) const override
    {
        // Throws before the inner store is asked. The flag acts on getString() alone; the other
        // reads go on working.
        if (failReads)
            throw AppException("store unavailable");
        return inner.getString(key);
    }
    std::optional<bool> getBool(const QString& key) const override { return inner.getBool(key); }
    std::optional<std::int64_t> getInt(const QString& key) const override { return inner.getInt(key); }
    std::optional<double> getDouble(const QString& key) const override { return inner.getDouble(key); }
    std::optional<QStringList> getStringList(const QString& key) const override { return inner.getStringList(key); }
    void setString(const QString& key, const QString& value) override
    {
        ++stringWrites;
        inner.setString(key, value);
    }
    void setBool(const QString& key, bool value) override { inner.setBool(key, value); }
    void setInt(const QString& key, std::int64_t value) override { inner.setInt(key, value); }
    void setDouble(const QString& key, double value) override { inner.setDouble(key, value); }
    void setStringList(const QString& key, const QStringList& value) override { inner.setStringList(key, value); }
    void remove(const QString& key) override { inner.remove(key); }
    bool contains(const QString& key) const override { return inner.contains(key); }
    QStringList keys(const QString& prefix = {}) const override { return inner.keys(prefix); }

    // Public, so a test can store or read a value without raising the write count or running into
    // failReads.
    MemoryPreferencesStore inner;
    bool failReads = false;
    int stringWrites = 0;
};

// Prefix, microseconds and random number are joined by underscores. The numbers aren't padded: 255
// becomes "ff", 16 becomes "10" and 0 stays "0".
TEST(AppIdentifier, PrefixTimeAndRandomInLowerCaseHex)
{
    EXPECT_EQ(
        newAppIdentifier("install", Instant::fromMicros(0x61f0c2a8e4b21), 0x9c3e01f), "install_61f0c2a8e4b21_9c3e01f");
    EXPECT_EQ(newAppIdentifier("session", Instant::fromMicros(255), 0), "session_ff_0");
    EXPECT_EQ(
        newAppIdentifier("feedback_session", Instant::fromMicros(16), 0xffffffffu), "feedback_session_10_ffffffff");
}

TEST(InstallIdSource, EveryConsumerOfAFreshInstallationGetsTheOneStoredId)
{
    auto prefs = std::make_shared<CountingPreferences>();
    ProviderContainer container({preferencesStoreProvider.overrideWithValue(prefs)});
    // Analytics and feedback reports both take the registry's one source.
    auto analytics = container.read(installIdSourceProvider);
    auto feedback = container.read(installIdSourceProvider);
    ASSERT_EQ(analytics.get(), feedback.get());

    // Both tasks are taken before either is awaited; the single write counted below shows that
    // they didn't store an id apiece.
    auto first = analytics->installId();
    auto second = feedback->installId();
    const QString a = await(std::move(first));
    const QString b = await(std::move(second));
    EXPECT_EQ(a, b);
    EXPECT_TRUE(a.startsWith("install_"));
    EXPECT_EQ(prefs->stringWrites, 1);
    EXPECT_EQ(prefs->inner.getString(InstallIdSource::kPreferenceKey), a);

    // Later calls answer the cached id without touching the store.
    prefs->failReads = true;
    // Reads fail now, so a look into the store would throw here.
    EXPECT_EQ(await(analytics->installId()), a);
}

TEST(InstallIdSource, AStoredIdIsKeptTrimmedAndAFailedReadIsTriedAgain)
{
    auto prefs = std::make_shared<CountingPreferences>();
    // Stored through inner, so the write count still starts at 0.
    prefs->inner.setString(InstallIdSource::kPreferenceKey, "  install_1_2 ");
    prefs->failReads = true;
    InstallIdSource source(prefs);
    EXPECT_THROW(await(source.installId()), AppException);

    prefs->failReads = false;
    // The same source succeeds after its failed first call, and the blanks around the stored value
    // are cut.
    EXPECT_EQ(await(source.installId()), "install_1_2");
    // Neither the failed read nor the trimming led to a write.
    EXPECT_EQ(prefs->stringWrites, 0) << "an existing id is never replaced";
}

} // namespace

#include "platform/preferences_store.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace corvanta {
namespace {

class SettingsPreferencesStoreTest : public ::testing::Test {
protected:
    // What another reader of the file sees right now.
    std::optional<QString> onDisk(const QString& key) const { return SettingsPreferencesStore(path).getString(key); }

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("prefs.ini"));
};

TEST_F(SettingsPreferencesStoreTest, WritesLeaveTheCallerAtOnceAndReachTheFileWhenTheLoopTurns)
{
    SettingsPreferencesStore store(path);
    for (int i = 0; i < 50; ++i)
        store.setString(QStringLiteral("post_scope.active_post_id"), QStringLiteral("post-%1").arg(i));
    store.setInt(QStringLiteral("sync.cursor"), 42);
    store.remove(QStringLiteral("absent"));
    EXPECT_FALSE(QFileInfo::exists(path)) << "no disk write per change";
    EXPECT_EQ(store.getString(QStringLiteral("post_scope.active_post_id")), "post-49") << "reads see the change";

    QCoreApplication::processEvents();
    EXPECT_EQ(onDisk(QStringLiteral("post_scope.active_post_id")), "post-49");
    EXPECT_EQ(SettingsPreferencesStore(path).getInt(QStringLiteral("sync.cursor")), 42);
}

TEST_F(SettingsPreferencesStoreTest, NothingIsLostWhenTheStoreGoesOrTheApplicationQuits)
{
    {
        SettingsPreferencesStore store(path);
        store.setString(QStringLiteral("a"), QStringLiteral("1"));
    }
    EXPECT_EQ(onDisk(QStringLiteral("a")), "1") << "written when the store goes";

    // A change made in the last turn of the event loop, right before quitting.
    SettingsPreferencesStore store(path);
    QTimer::singleShot(0, [&] {
        store.setString(QStringLiteral("b"), QStringLiteral("2"));
        store.remove(QStringLiteral("a"));
        QCoreApplication::quit();
    });
    QCoreApplication::exec();
    EXPECT_EQ(onDisk(QStringLiteral("b")), "2");
    EXPECT_EQ(onDisk(QStringLiteral("a")), std::nullopt);
}

} // namespace
} // namespace corvanta

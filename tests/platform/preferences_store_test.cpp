#include "platform/preferences_store.h"
#include "support/scoped_umask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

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
    EXPECT_EQ(QFileInfo(path).size(), 0) << "no disk write per change";
    EXPECT_EQ(store.getString(QStringLiteral("post_scope.active_post_id")), "post-49") << "reads see the change";

    QCoreApplication::processEvents();
    EXPECT_EQ(onDisk(QStringLiteral("post_scope.active_post_id")), "post-49");
    EXPECT_EQ(SettingsPreferencesStore(path).getInt(QStringLiteral("sync.cursor")), 42);
}

// Account settings are the user's own: under the common umask 022 the file is still readable
// by the user only, after QSettings has replaced it, and a file left open to others by an
// earlier version is tightened when the store opens it.
TEST_F(SettingsPreferencesStoreTest, TheFileIsReadableByTheUserOnlyWhateverTheUmask)
{
    testing::ScopedUmask mask(022);
    {
        SettingsPreferencesStore store(path);
        EXPECT_EQ(testing::fileMode(path), 0600);
        store.setString(QStringLiteral("post_scope.active_post_id"), QStringLiteral("post-1"));
        store.flush();
        EXPECT_EQ(testing::fileMode(path), 0600) << "the rewritten file keeps the mode";
    }
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    SettingsPreferencesStore again(path);
    EXPECT_EQ(testing::fileMode(path), 0600);
    EXPECT_EQ(again.getString(QStringLiteral("post_scope.active_post_id")), "post-1");

    const QString fresh = dir.filePath(QStringLiteral("nested/folder/prefs.ini"));
    SettingsPreferencesStore elsewhere(fresh);
    elsewhere.setBool(QStringLiteral("flag"), true);
    elsewhere.flush();
    EXPECT_EQ(testing::fileMode(fresh), 0600);
}

// The folder made for the file is the user's alone whatever the umask: another user who could
// write there could put a settings file of theirs in its place. A folder made on the way is an
// ordinary one, never open to others' writes; a settings folder that is there keeps its mode.
TEST_F(SettingsPreferencesStoreTest, TheFolderMadeForTheFileIsTheUsersAloneAndOneThatIsThereKeepsItsMode)
{
    testing::ScopedUmask mask(0000);
    const QString fresh = dir.filePath(QStringLiteral("config/Corvanta/Corvanta.conf"));
    {
        SettingsPreferencesStore store(fresh);
        store.setBool(QStringLiteral("flag"), true);
        store.flush();
    }
    EXPECT_EQ(testing::fileMode(dir.filePath(QStringLiteral("config/Corvanta"))), 0700);
    EXPECT_EQ(testing::fileMode(dir.filePath(QStringLiteral("config"))), 0755);
    EXPECT_EQ(testing::fileMode(fresh), 0600);

    const QString shared = dir.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 0775), 0);
    SettingsPreferencesStore store(shared + QStringLiteral("/Corvanta.conf"));
    store.setBool(QStringLiteral("flag"), true);
    store.flush();
    EXPECT_EQ(testing::fileMode(shared), 0775);
    EXPECT_EQ(testing::fileMode(shared + QStringLiteral("/Corvanta.conf")), 0600);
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

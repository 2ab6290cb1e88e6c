/*
 * Checks that a database file which cannot be opened or written leads to one message for the user,
 * naming the path and the cause, and that the file itself is left untouched. showDatabaseFailures
 * connects a database, or the current account's database in a provider container, to a message
 * host; the tests then run statements and count what the host recorded. Statement errors such as a
 * missing table must not produce a message. The event loop is run before the counts are checked,
 * so queued messages are included.
 */
#include "frame/database_failure_notice.h"

#include "core/transient_message_host.h"
#include "config/app_providers.h"
#include "data/db/account_database.h"
#include "data/db/app_database.h"
#include "data/db/database_providers.h"
#include "support/async_helpers.h"
#include "support/unprivileged.h"

#include "platform/standard_directories.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <optional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Keeps each message text in order. Hiding does nothing, so a message that was shown and then
// withdrawn would still be counted.
class NoticeRecordingHost final : public TransientMessageHost {
public:
    void show(const TransientMessage& message) override { shown.append(message.text); }
    void hideCurrent() override {}
    QStringList shown;
};

// A file that is missing or cannot be opened reads as empty, so the comparison also works for a
// path where no database could be made.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Two jobs that would each fail on a broken file: a write and a read.
void useTwice(AppDatabase& db)
{
    // Two rounds make four jobs in all, so a notice per failed job would show up as more than one
    // message. The ids differ, p0 and p1, so the inserts do not clash with each other. Errors are
    // swallowed because the notice is what is being tested.
    for (int i = 0; i < 2; ++i) {
        try {
            await(db.customStatement(QStringLiteral("INSERT INTO projects(id, name) VALUES (?, ?)"),
                {SqlValue(QStringLiteral("p%1").arg(i)), SqlValue(QStringLiteral("x"))}));
        } catch (...) {}
        try {
            await(db.customSelect(QStringLiteral("SELECT count(*) FROM projects")));
        } catch (...) {}
    }
}

} // namespace

TEST(DatabaseFailureNotice, TheUserIsToldOnceNamingTheFileAndTheCauseAndTheFileIsKept)
{
    struct Case {
        const char* name;
        // Prepares the documents folder; answers the folder to hand to the database.
        std::function<QString(const QString& root)> prepare;
        // A fragment of the expected message, matched with contains().
        const char* cause;
        // The superuser may write regardless of file modes, so the read-only case has to run with
        // those rights dropped.
        bool unprivileged = false;
    };
    const Case cases[] = {
        {"a damaged file",
            [](const QString& root) {
                // 4096 bytes of 'Z' have no SQLite header, so SQLite refuses the file. The QFile
                // closes at the end of the lambda, which flushes the bytes before the database
                // looks at them.
                QFile f(root + "/brellow.sqlite");
                f.open(QIODevice::WriteOnly);
                f.write(QByteArray(4096, 'Z'));
                return root;
            },
            "file is not a database"},
        {"the documents folder is a file",
            [](const QString& root) {
                // An empty regular file takes the folder's name, so the folder for the database
                // cannot be created there.
                QFile f(root + "/docs");
                f.open(QIODevice::WriteOnly);
                return root + "/docs";
            },
            "Cannot create the folder"},
        {"a read-only file",
            [](const QString& root) {
                {
                    // The inner scope creates a valid database and closes it before the modes
                    // change, so the case fails on writing and not on a damaged file.
                    AppDatabase db(std::make_shared<FixedStandardDirectories>(root, QDir::tempPath()));
                    await(db.customSelect(QStringLiteral("SELECT 1")));
                }
                // Readable by anyone, writable by no one; the folder too, so no journal can appear.
                ::chmod(QFile::encodeName(root + "/brellow.sqlite").constData(), 0444);
                ::chmod(QFile::encodeName(root).constData(), 0555);
                return root;
            },
            "readonly", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QString folder = c.prepare(root.path());
        const QString file = folder + "/brellow.sqlite";
        // Taken before the database touches the path; the same bytes must be there afterwards.
        const QByteArray before = readAll(file);

        auto host = std::make_shared<NoticeRecordingHost>();
        {
            // Declared before the database so that it is destroyed after it: the database is
            // opened, used and closed under the reduced rights, and they end with this block,
            // before the chmod below.
            std::optional<UnprivilegedWhileRoot> unprivileged;
            if (c.unprivileged) {
                unprivileged.emplace();
                ASSERT_TRUE(unprivileged->usable()) << "cannot leave the superuser's rights";
            }
            AppDatabase db(std::make_shared<FixedStandardDirectories>(folder, QDir::tempPath()));
            // Connected before the first statement, so a failure on opening is noticed as well.
            showDatabaseFailures(db, host);
            useTwice(db);
            QCoreApplication::processEvents();
        }
        ::chmod(QFile::encodeName(root.path()).constData(), 0700); // so the folder can be removed

        ASSERT_EQ(host->shown.size(), 1) << host->shown.join("\n").toStdString();
        EXPECT_TRUE(host->shown[0].contains(file)) << host->shown[0].toStdString();
        EXPECT_TRUE(host->shown[0].contains(c.cause)) << host->shown[0].toStdString();
        EXPECT_EQ(readAll(file), before) << "never replaced or created over";
    }
}

TEST(DatabaseFailureNotice, AWriteThatFailsLaterIsShownOnceAndStatementErrorsAreNot)
{
    QTemporaryDir root;
    auto host = std::make_shared<NoticeRecordingHost>();
    AppDatabase db(std::make_shared<FixedStandardDirectories>(root.path(), QDir::tempPath()));
    // Opens the file in good order first, so the failure further down hits a database that was
    // already working.
    await(db.customSelect(QStringLiteral("SELECT 1")));
    showDatabaseFailures(db, host);

    // A statement error is the caller's business, not a broken file.
    EXPECT_ANY_THROW(await(db.customSelect(QStringLiteral("SELECT * FROM no_such_table"))));
    // Gives a wrongly queued notice the chance to arrive; without this the empty check could pass
    // too early.
    QCoreApplication::processEvents();
    EXPECT_TRUE(host->shown.isEmpty());

    // A full disk: the file cannot grow any more.
    const int pages = await(db.customSelect(QStringLiteral("PRAGMA page_count"))).front().at(0).toInt();
    // The limit equals the present size, so any insert that needs a new page fails as on a full
    // disk. At SQLite's default page size of 4096 bytes, a name of 20000 characters cannot fit in
    // one page and needs more.
    await(db.customSelect(QStringLiteral("PRAGMA max_page_count = %1").arg(pages)));
    for (int i = 0; i < 3; ++i) {
        EXPECT_ANY_THROW(await(db.customStatement(QStringLiteral("INSERT INTO projects(id, name) VALUES (?, ?)"),
            {SqlValue(QStringLiteral("p%1").arg(i)), SqlValue(QString(20000, QLatin1Char('x')))})));
    }
    QCoreApplication::processEvents();
    ASSERT_EQ(host->shown.size(), 1);
    EXPECT_TRUE(host->shown[0].contains(root.filePath("brellow.sqlite")));
    EXPECT_TRUE(host->shown[0].contains("full")) << host->shown[0].toStdString();
    // The database keeps the same text that the user was shown.
    EXPECT_EQ(db.storageFailure(), host->shown[0]);
}

// The database opened at another account's sign-in is watched as the first one was: its
// failure is told too.
TEST(DatabaseFailureNotice, TheDatabaseOfAnAccountThatSignsInLaterIsWatchedToo)
{
    QTemporaryDir root;
    auto host = std::make_shared<NoticeRecordingHost>();
    // Uses a temporary folder, preferences in memory and the recording host, so switching accounts
    // runs through the real providers without touching the user's data.
    ProviderContainer ref({standardDirectoriesProvider.overrideWithValue(std::shared_ptr<StandardDirectories>(
                               std::make_shared<FixedStandardDirectories>(root.path(), QDir::tempPath()))),
        preferencesStoreProvider.overrideWithValue(
            std::shared_ptr<PreferencesStore>(std::make_shared<MemoryPreferencesStore>())),
        messageHostProvider.overrideWithValue(std::shared_ptr<TransientMessageHost>(host))});
    showDatabaseFailures(ref);
    openDatabaseOf(ref, QStringLiteral("u1"));
    // These statements work for u1, so the single message at the end belongs to u2. The provider
    // is read again after each sign-in, because it answers with the database of the account now
    // open.
    useTwice(*ref.read(appDatabaseProvider));
    // A file where the other accounts' folders go: the second account's database cannot be made.
    QFile blocker(root.filePath(QString::fromLatin1(kAccountsFolderName)));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    openDatabaseOf(ref, QStringLiteral("u2"));
    useTwice(*ref.read(appDatabaseProvider));
    QCoreApplication::processEvents();

    ASSERT_EQ(host->shown.size(), 1) << host->shown.join("\n").toStdString();
    EXPECT_TRUE(host->shown[0].contains(QString::fromLatin1(kAccountsFolderName))) << host->shown[0].toStdString();
}

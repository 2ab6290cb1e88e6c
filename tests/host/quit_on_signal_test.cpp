// The real program (Corvanta loading App) in a child process, signed in against the fake
// backend: a test plugin types like a user and says so on stdout; 100 ms later the child gets
// SIGTERM, as at logout. Everything typed must be in the database file afterwards. A signal
// that comes while the program starts must end in the orderly quit as well.
#include "data/db/app_database.h"
#include "data/db/row.h"
#include "data/repos/draft_repo.h"
#include "data/repos/post_repo.h"
#include "data/repos/post_scope_persistence.h"
#include "data/repos/project_repo.h"
#include "platform/preferences_store.h"
#include "support/async_helpers.h"
#include "support/fake_backend.h"
#include "support/fake_sync_store.h"
#include "support/second_device.h"
#include "support/platform_fakes.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <csignal>
#include <thread>

using namespace corvanta;
using namespace corvanta::testing;

namespace quit_on_signal_test {

// Far above what a start-up and a few clicks take on a loaded machine; only a hang reaches it.
constexpr int kChildBoundMs = 120'000;

const QString kWords = QStringLiteral("every last word typed before the signal");

struct Scenario {
    const char* name;
    // Where the words must be found: the posts' titles or the drafts' texts (Create starts a
    // post of its own).
    const char* query;
};

void PrintTo(const Scenario& s, std::ostream* os)
{
    *os << s.name;
}

class ChildProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.isValid());
        for (const char* sub : {"home/Documents", "config", "data", "cache", "runtime"})
            QDir(scratch.path()).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(path("runtime"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

        backend.setValidToken(QStringLiteral("tok"));
        backend.on("POST", "/auth/login", FakeResponse::json(200, Json{{"access", "tok"}, {"refresh", "ref"}}));
        backend.on("GET", "/auth/me", FakeResponse::json(200, Json{{"id", "u1"}, {"email", "me@example.com"}}));
        backend.on("GET", "/app/version-policy", FakeResponse::json(200, Json{{"version_check_enabled", false}}));

        seedDatabase();
        seedPostScope();
        writeConfiguration();
    }

    QString path(const QString& sub) const { return QDir(scratch.path()).filePath(sub); }

    // One project, one post and its draft, as an earlier run left them.
    void seedDatabase()
    {
        AppDatabase db(std::make_shared<FixedStandardDirectories>(path("home/Documents"), QDir::tempPath()));
        auto clock = systemClock();
        ProjectRepo projects(db, clock);
        PostRepo posts(db, clock);
        DraftRepo drafts(db, clock);
        projectId = await(projects.createProject(QStringLiteral("Work"), QString()));
        NewPost post;
        post.title = QStringLiteral("Before");
        post.projectId = projectId;
        post.contentType = QStringLiteral("general_post");
        postId = await(posts.createPost(post));
        draftId = await(drafts.createDraft(QStringLiteral("start"), QStringLiteral("general_post"), postId));
    }

    // The post is the active one when the program starts.
    void seedPostScope()
    {
        SettingsPreferencesStore prefs(path("config/Corvanta/Corvanta.conf"));
        prefs.setString(QString::fromLatin1(kPostScopeActiveProjectIdKey), projectId);
        prefs.setString(QString::fromLatin1(kPostScopeActivePostIdKey), postId);
        prefs.flush();
    }

    // The packaged configuration of the child, pointing at the fake backend with a sign-in of
    // its own, compiled to a binary resource the test plugin registers first.
    void writeConfiguration()
    {
        const Json config{{"api_base_url", toStd(backend.baseUrl())}, {"api_auth_email", "me@example.com"},
            {"api_auth_password", "secret"},
            {"logging", {{"enabled", true}, {"log_directory", toStd(path("logs"))}, {"log_file_name", "app.log"}}}};
        QFile json(path("app_config.json"));
        ASSERT_TRUE(json.open(QIODevice::WriteOnly));
        json.write(QByteArray::fromStdString(config.dump(2)));
        json.close();
        // No build overrides either: the child talks to this backend whatever the build was configured with.
        QFile overrides(path("build_overrides.json"));
        ASSERT_TRUE(overrides.open(QIODevice::WriteOnly));
        overrides.write("{}\n");
        overrides.close();
        QFile qrc(path("config.qrc"));
        ASSERT_TRUE(qrc.open(QIODevice::WriteOnly));
        qrc.write("<RCC><qresource prefix=\"/assets/config\"><file alias=\"app_config.json\">app_config.json</file>"
                  "<file alias=\"build_overrides.json\">build_overrides.json</file></qresource></RCC>\n");
        qrc.close();
        QProcess rcc;
        rcc.setWorkingDirectory(scratch.path());
        rcc.start(QStringLiteral(CORVANTA_RCC_PROGRAM),
            {QStringLiteral("--binary"), QStringLiteral("-o"), path("config.rcc"), path("config.qrc")});
        ASSERT_TRUE(rcc.waitForFinished(60'000));
        ASSERT_EQ(rcc.exitCode(), 0) << rcc.readAllStandardError().toStdString();
    }

    QProcessEnvironment childEnvironment(const QString& scenario) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", path("home"));
        env.insert("XDG_CONFIG_HOME", path("config"));
        env.insert("XDG_DATA_HOME", path("data"));
        env.insert("XDG_CACHE_HOME", path("cache"));
        env.insert("XDG_RUNTIME_DIR", path("runtime"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_PLUGIN_PATH", QStringLiteral(CORVANTA_TEST_PLUGIN_DIR));
        env.insert("QT_QPA_GENERIC_PLUGINS", QStringLiteral("corvanta_test_driver:") + scenario);
        env.insert("CORVANTA_TEST_CONFIG_RCC", path("config.rcc"));
        env.insert("CORVANTA_TEST_WORDS", kWords);
        // No session bus: the child never reaches the user's real keyring.
        env.insert("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=") + path("no-bus"));
        env.remove("CORVANTA_FIRST_FRAME_PROBE");
        return env;
    }

    void startChild(QProcess& child, const QString& scenario)
    {
        child.setProcessEnvironment(childEnvironment(scenario));
        child.setStandardErrorFile(path("child.err"));
        child.start(QStringLiteral(CORVANTA_PROGRAM), {});
        ASSERT_TRUE(child.waitForStarted(kChildBoundMs));
    }

    // Reads the child's stdout until `marker` is in it; false when the child ended first.
    bool readUntil(QProcess& child, const QByteArray& marker)
    {
        QElapsedTimer waited;
        waited.start();
        while (!out.contains(marker) && child.state() == QProcess::Running && waited.elapsed() < kChildBoundMs) {
            child.waitForReadyRead(1000);
            out += child.readAllStandardOutput();
        }
        return out.contains(marker);
    }

    std::string childLog()
    {
        QFile err(path("child.err"));
        err.open(QIODevice::ReadOnly);
        QFile log(path("logs/app.log"));
        log.open(QIODevice::ReadOnly);
        return (out + "\n--- stderr\n" + err.readAll() + "\n--- log\n" + log.readAll()).toStdString();
    }

    // Waits for the child's end; it must have come through the orderly quit.
    void expectOrderlyQuit(QProcess& child)
    {
        const bool ended = child.waitForFinished(kChildBoundMs);
        out += child.readAllStandardOutput();
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        ASSERT_TRUE(ended) << "the child did not end after the signal:\n" << childLog();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << "ended by the orderly quit, not by the signal";
        EXPECT_EQ(child.exitCode(), 0) << childLog();
        QFile log(path("logs/app.log"));
        log.open(QIODevice::ReadOnly);
        EXPECT_TRUE(log.readAll().contains("\"app.quit.finished\"")) << childLog();
    }

    QTemporaryDir scratch;
    FakeBackend backend;
    QString projectId;
    QString postId;
    QString draftId;
    QByteArray out;
};

class QuitOnSignalTest : public ChildProgramTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(QuitOnSignalTest, WordsTypedJustBeforeSigtermAreInTheFile)
{
    QProcess child;
    startChild(child, QString::fromLatin1(GetParam().name));

    // Ready when the plugin says the words are in: the marker, never a guessed delay.
    if (!readUntil(child, "corvanta.driver.typed\n")) {
        child.kill();
        child.waitForFinished();
        FAIL() << "the child never typed:\n" << childLog();
    }

    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    child.terminate(); // SIGTERM
    expectOrderlyQuit(child);

    AppDatabase db(std::make_shared<FixedStandardDirectories>(path("home/Documents"), QDir::tempPath()));
    QStringList stored;
    for (const Row& row : await(db.customSelect(QString::fromLatin1(GetParam().query))))
        stored << row.at(0).toText();
    EXPECT_TRUE(stored.contains(kWords)) << "stored: " << stored.join(" | ").toStdString() << "\n" << childLog();
}

INSTANTIATE_TEST_SUITE_P(RealProgram, QuitOnSignalTest,
    ::testing::Values(Scenario{"wizard", "SELECT title FROM posts"},
        Scenario{"compose", "SELECT canonical_markdown FROM drafts"}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// Where in start-up the signal comes: the test plugin holds the child at a point (while the
// application object is built, before the signals are read; at the event loop's first turn,
// with the library started and the window not yet shown; or when the window first shows) and
// the signal is sent there, or so long after the child went on. A second one follows 100 ms
// later, as a desktop sends them. Each of the three signals must end in the orderly quit.
struct StartPoint {
    const char* point;
    int afterMs;
    int signal;
};

void PrintTo(const StartPoint& p, std::ostream* os)
{
    *os << p.point << " +" << p.afterMs << " ms, signal " << p.signal;
}

class SignalDuringStartTest : public ChildProgramTest, public ::testing::WithParamInterface<StartPoint> {};

TEST_P(SignalDuringStartTest, EndsInTheOrderlyQuit)
{
    const StartPoint& at = GetParam();
    QProcess child;
    startChild(child, QStringLiteral("startup"));
    const QByteArray marker = QByteArray("corvanta.driver.at ") + at.point + "\n";
    const auto send = [&] { ::kill(pid_t(child.processId()), at.signal); };
    for (const QByteArray& point : {QByteArray("construct"), QByteArray("loop"), QByteArray("shown")}) {
        const QByteArray held = "corvanta.driver.at " + point + "\n";
        if (!readUntil(child, held)) {
            child.kill();
            child.waitForFinished();
            FAIL() << "the child never reached " << point.toStdString() << ":\n" << childLog();
        }
        if (held != marker) {
            child.write("go\n");
            continue;
        }
        if (at.afterMs == 0)
            send();
        // Every later hold goes on at once.
        child.closeWriteChannel();
        if (at.afterMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(at.afterMs));
            send();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        send();
        break;
    }
    expectOrderlyQuit(child);
}

INSTANTIATE_TEST_SUITE_P(RealProgram, SignalDuringStartTest,
    ::testing::Values(StartPoint{"construct", 0, SIGHUP}, StartPoint{"construct", 100, SIGTERM},
        StartPoint{"construct", 300, SIGINT}, StartPoint{"loop", 0, SIGTERM}, StartPoint{"loop", 100, SIGHUP},
        StartPoint{"loop", 300, SIGINT}, StartPoint{"shown", 0, SIGHUP}),
    [](const ::testing::TestParamInfo<StartPoint>& info) {
        return std::string(info.param.point) + "_after_" + std::to_string(info.param.afterMs) + "ms_signal_" +
            std::to_string(info.param.signal);
    });

// A signal at any moment of a start whose sign-in is still waiting for its answer (and, later in
// the window, whose first sync has just begun): one start per 100 ms of the first two seconds.
// Each ends in the orderly quit, and no local table of the sync engine, opened meanwhile, is
// judged damaged and made anew.
bool catchesSigterm(const QProcess& child)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(child.processId()));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    }
    return false;
}

TEST_F(ChildProgramTest, ASignalAtAnyMomentOfTheStartWithSignInInFlightEndsInOrder)
{
    FakeSyncStore store{backend};
    FakeResponse signedIn = FakeResponse::json(200, Json{{"access", "tok"}, {"refresh", "ref"}});
    backend.on("POST", "/auth/login", signedIn.withHeaderDelay(std::chrono::milliseconds(1500)));
    for (int afterMs = 0; afterMs < 2000; afterMs += 100) {
        SCOPED_TRACE(afterMs);
        out.clear();
        QFile::remove(path("logs/app.log"));
        QProcess child;
        startChild(child, QStringLiteral("idle"));
        // Counted from the moment the program can hear a signal at all.
        ASSERT_TRUE(waitUntil([&] { return catchesSigterm(child); }, kChildBoundMs)) << childLog();
        std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
        child.terminate();
        expectOrderlyQuit(child);
        QFile err(path("child.err"));
        ASSERT_TRUE(err.open(QIODevice::ReadOnly));
        const QByteArray said = err.readAll();
        EXPECT_FALSE(said.contains(".rebuilt")) << childLog();
        if (HasFailure())
            break;
    }
}

// Another program holds the database file for 8 s while the guided title is typed word by word:
// the title's saves fail meanwhile, and every word is in the file once the hold ends, whether
// the program goes on or is asked to quit right then.
class HeldFileTest : public ChildProgramTest, public ::testing::WithParamInterface<bool> {
protected:
    QStringList titlesInFile()
    {
        sqlite3* db = nullptr;
        QStringList titles;
        if (sqlite3_open_v2(path("home/Documents/" + QString::fromLatin1(kDatabaseFileName)).toUtf8().constData(),
                &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_busy_timeout(db, 60'000);
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT title FROM posts", -1, &stmt, nullptr) == SQLITE_OK) {
                while (sqlite3_step(stmt) == SQLITE_ROW)
                    titles << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            }
            sqlite3_finalize(stmt);
        }
        sqlite3_close(db);
        return titles;
    }
};

TEST_P(HeldFileTest, EveryWordOfTheGuidedTitleIsInTheFileAfterTheHold)
{
    const bool quitAtRelease = GetParam();
    QProcess child;
    startChild(child, QStringLiteral("held"));
    if (!readUntil(child, "corvanta.driver.at ready\n")) {
        child.kill();
        child.waitForFinished();
        FAIL() << "the guided page never opened:\n" << childLog();
    }
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path("home/Documents/" + QString::fromLatin1(kDatabaseFileName)).toUtf8().constData(),
                  &holder, SQLITE_OPEN_READWRITE, nullptr),
        SQLITE_OK);
    sqlite3_busy_timeout(holder, 60'000);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto heldSince = std::chrono::steady_clock::now();
    child.write("go\n");
    const bool typed = readUntil(child, "corvanta.driver.typed\n");
    std::this_thread::sleep_until(heldSince + std::chrono::seconds(8));
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    if (!typed) {
        child.kill();
        child.waitForFinished();
        FAIL() << "the words were never typed:\n" << childLog();
    }
    if (!quitAtRelease) {
        EXPECT_TRUE(waitUntil([&] { return titlesInFile().contains(kWords); }, kChildBoundMs))
            << "stored: " << titlesInFile().join(" | ").toStdString() << "\n" << childLog();
    }
    child.terminate();
    expectOrderlyQuit(child);
    EXPECT_TRUE(titlesInFile().contains(kWords)) << "stored: " << titlesInFile().join(" | ").toStdString() << "\n"
                                                 << childLog();
}

// The hold outlasts the quit's bounds: the program asked to quit while another program still
// holds the file keeps the title beside the database, ends in order, and the next start
// writes it before any page reads it.
TEST_F(HeldFileTest, WordsTypedDuringAHoldLongerThanTheQuitAreInTheFileAfterTheNextStart)
{
    QProcess child;
    startChild(child, QStringLiteral("held"));
    if (!readUntil(child, "corvanta.driver.at ready\n")) {
        child.kill();
        child.waitForFinished();
        FAIL() << "the guided page never opened:\n" << childLog();
    }
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path("home/Documents/" + QString::fromLatin1(kDatabaseFileName)).toUtf8().constData(),
                  &holder, SQLITE_OPEN_READWRITE, nullptr),
        SQLITE_OK);
    sqlite3_busy_timeout(holder, 60'000);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    child.write("go\n");
    const bool typed = readUntil(child, "corvanta.driver.typed\n");
    child.terminate();
    // Held until the program has ended: nothing it tried could be written meanwhile.
    expectOrderlyQuit(child);
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    ASSERT_TRUE(typed) << "the words were never typed:\n" << childLog();
    EXPECT_FALSE(titlesInFile().contains(kWords)) << "written only by the next start";
    QFile log(path("logs/app.log"));
    log.open(QIODevice::ReadOnly);
    EXPECT_TRUE(log.readAll().contains("\"app.quit.kept_edits\"")) << childLog();

    QProcess next;
    out.clear();
    startChild(next, QStringLiteral("idle"));
    EXPECT_TRUE(waitUntil([&] { return titlesInFile().contains(kWords); }, kChildBoundMs))
        << "stored: " << titlesInFile().join(" | ").toStdString() << "\n" << childLog();
    next.terminate();
    expectOrderlyQuit(next);
    EXPECT_TRUE(titlesInFile().contains(kWords));
}

// A session manager that does not wait: the program is killed (SIGKILL) while its quit waits for
// a file another program holds. Every word typed is in the file after the next start.
TEST_F(HeldFileTest, AKillDuringTheQuitsWaitLosesNoHeldWord)
{
    QProcess child;
    startChild(child, QStringLiteral("held"));
    if (!readUntil(child, "corvanta.driver.at ready\n")) {
        child.kill();
        child.waitForFinished();
        FAIL() << "the guided page never opened:\n" << childLog();
    }
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path("home/Documents/" + QString::fromLatin1(kDatabaseFileName)).toUtf8().constData(),
                  &holder, SQLITE_OPEN_READWRITE, nullptr),
        SQLITE_OK);
    sqlite3_busy_timeout(holder, 60'000);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    child.write("go\n");
    const bool typed = readUntil(child, "corvanta.driver.typed\n");
    child.terminate();
    // Killed as soon as the window says it is saving: the quit waits from then on.
    const bool quitting = typed && readUntil(child, "corvanta.driver.quitting\n");
    child.kill();
    child.waitForFinished(kChildBoundMs);
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    ASSERT_TRUE(quitting) << "the words were never typed, or the quit never began:\n" << childLog();
    ASSERT_FALSE(titlesInFile().contains(kWords)) << "written only by the next start";

    QProcess next;
    out.clear();
    startChild(next, QStringLiteral("idle"));
    EXPECT_TRUE(waitUntil([&] { return titlesInFile().contains(kWords); }, kChildBoundMs))
        << "stored: " << titlesInFile().join(" | ").toStdString() << "\n" << childLog();
    next.terminate();
    expectOrderlyQuit(next);
    EXPECT_TRUE(titlesInFile().contains(kWords));
}

INSTANTIATE_TEST_SUITE_P(RealProgram, HeldFileTest, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "quit_at_release" : "going_on"; });

// Two devices on one account: the real program has the classic page open on a draft while the
// other device changes that draft's text; the program's background sync brings the change into
// the open editor, and leaving the page writes nothing over it. Every copy ends with the other
// device's text. (Waits for the program's background sync, a minute after its start.)
class TwoDevicesTest : public ChildProgramTest {};

TEST_F(TwoDevicesTest, LeavingAPageOpenAcrossAPullKeepsTheOtherDevicesText)
{
    FakeSyncStore store{backend};
    QProcess child;
    startChild(child, QStringLiteral("follow"));
    if (!readUntil(child, "corvanta.driver.open\n")) {
        child.kill();
        child.waitForFinished();
        FAIL() << "the page never opened:\n" << childLog();
    }
    // The program's start-up sync has pushed the draft; the other device takes it and edits it.
    ASSERT_TRUE(waitUntil([&] { return store.row(QStringLiteral("drafts"), draftId).has_value(); }, kChildBoundMs))
        << childLog();
    SecondDevice other(backend);
    other.sync();
    await(other.drafts.updateCanonicalMarkdown(kWords, draftId));
    other.sync();

    const bool left = readUntil(child, "corvanta.driver.left\n");
    child.terminate();
    expectOrderlyQuit(child);
    ASSERT_TRUE(left) << "the other device's text never reached the open page:\n" << childLog();

    other.sync();
    AppDatabase db(std::make_shared<FixedStandardDirectories>(path("home/Documents"), QDir::tempPath()));
    const auto here = await(DraftRepo(db).getDraftById(draftId));
    ASSERT_TRUE(here.has_value());
    EXPECT_EQ(here->canonicalMarkdown, kWords);
    EXPECT_EQ(store.row(QStringLiteral("drafts"), draftId).value()["canonical_markdown"], kWords.toStdString());
    EXPECT_EQ(await(other.drafts.getDraftById(draftId))->canonicalMarkdown, kWords);
}

} // namespace quit_on_signal_test

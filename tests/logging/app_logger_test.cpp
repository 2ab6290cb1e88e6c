/*
 * Checks a process-wide JSON-lines logger: what it writes, where, with which file modes, and how
 * failures elsewhere in the program reach it. Most tests start the logger on a folder below a
 * fresh temporary directory, log something, then flush and read the file back as lines, so the
 * line right after start-up is the logger's own first record and test records follow from index 1.
 * The encoding tests call the static encoder directly and need no logger or file. The logger, the
 * Qt message handler, the error boundary, TMPDIR and the umask belong to the whole process, so
 * tests that change them mostly put them back before the next one runs.
 */
#include "core/exception.h"
#include "core/task.h"
#include "data/network/http_exceptions.h"
#include "logging/app_logger.h"
#include "logging/user_error_log.h"
#include "support/async_helpers.h"
#include "support/scoped_umask.h"

#include <QCoroTimer>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <sys/stat.h>

using namespace corvanta;

namespace {

// The clock stays at this instant, so a timestamp computed after the log call equals the one in
// the record. The fraction .123456 is not zero, so dropped digits can show.
const Instant kNow = Instant::fromMicros(1'700'000'000'123'456);

// A text ending in a line feed splits into one empty item too many: "a\nb\n" gives "a", "b" and
// "". Just that last item is dropped, so an empty line in the middle still counts. A file that
// cannot be opened and an empty file both give an empty list.
QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(file.readAll());
    QStringList lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Text that is not valid JSON gives a default Json value instead of an exception, so a broken line
// shows up as a failed comparison in the test.
Json parseLine(const QString& line)
{
    return tryParseJson(line).value_or(Json());
}

// Owns the temporary directory and the manual clock for one test. TearDown drops the logger while
// both still exist, and the next test begins without an instance.
class AppLoggerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    void TearDown() override { AppLogger::resetForTests(); }

    // Names a folder below the temporary directory without creating it, since making the missing
    // folders is part of what the logger is tested for.
    AppRuntimeConfig config(const QString& sub = QStringLiteral("logs")) const
    {
        AppRuntimeConfig c;
        c.logDirectory = dir.path() + "/" + sub;
        return c;
    }
    // May be called again without a reset in between, as the switches test does. Take the returned
    // reference anew each time, because instance() then stands for the newly configured logger.
    AppLogger& start(const AppRuntimeConfig& c)
    {
        AppLogger::initialize(c, clock);
        return AppLogger::instance();
    }
    // The flush comes first so that records logged just before are in the file when it is read.
    // Needs an initialized logger: without one, instance() throws.
    QStringList lines()
    {
        AppLogger::instance().flush();
        return readLines(AppLogger::instance().filePath());
    }
    QString ts() const { return clock->now().toIsoLocal(); }

    QTemporaryDir dir;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(kNow);
};

// Records what reaches the handler that was installed before the logger's hook.
struct RecordedMessage {
    QtMsgType type;
    QString text;
};
// The message handler is a plain function pointer and cannot capture anything, so the list lives
// in a static. It is not cleared, so the indexes used below count from the first message after the
// handler is installed.
QList<RecordedMessage>& recorded()
{
    static QList<RecordedMessage> list;
    return list;
}
void recordingHandler(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    recorded().append({type, text});
}

} // namespace

// The reset at the start makes the test independent of whatever ran before it in the same process.
TEST_F(AppLoggerTest, InstanceBeforeInitializeIsAStateError)
{
    AppLogger::resetForTests();
    EXPECT_FALSE(AppLogger::isInitialized());
    try {
        AppLogger::instance();
        FAIL() << "no error";
    } catch (const StateError& e) {
        EXPECT_EQ(e.message(), "AppLogger is not initialized.");
    }
}

TEST_F(AppLoggerTest, FirstLineIsLoggerInitialized)
{
    QStringList console;
    // A lambda passed as a Qt message handler must not capture, so it reaches the local list
    // through this static pointer. The earlier handler is put back before the list goes out of
    // scope.
    static QStringList* sink = nullptr;
    sink = &console;
    const QtMessageHandler before =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) { sink->append(text); });
    // Two folder levels are missing here and both must be made. The console line is printed during
    // start-up, so the handler has to be in place before this call.
    AppLogger& logger = start(config("a/b"));
    qInstallMessageHandler(before);

    const QString path = dir.path() + "/a/b/app.log";
    EXPECT_EQ(logger.filePath(), path);
    // Compared as raw text, not as parsed JSON, so the order of the fields and the absence of
    // spaces are checked too.
    EXPECT_EQ(lines(),
        QStringList{"{\"timestamp\":\"" + ts() +
            "\",\"level\":\"INFO\",\"message\":\"logger.initialized\",\"file_path\":\"" + path +
            "\",\"network_logging_enabled\":true,\"exception_logging_enabled\":true}"});
    EXPECT_EQ(console, QStringList{"App log file: " + path});
}

TEST_F(AppLoggerTest, SwitchesDecideWhatIsWritten)
{
    // One row sets the three switches and gives the messages expected in the file, then the two
    // flags expected in the first record. With logging off there is no first record, so the flags
    // of that row are not compared.
    struct Case {
        bool logging, network, exceptions;
        QStringList messages;
        bool networkFlag, exceptionFlag;
    };
    const QStringList all{"logger.initialized", "event", "exception", "http.request", "http.response"};
    const Case cases[] = {
        {true, true, true, all, true, true},
        {false, true, true, {}, false, false},
        {true, true, false, {"logger.initialized", "event", "http.request", "http.response"}, true, false},
        {true, false, true, {"logger.initialized", "event", "exception"}, false, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each row gets a folder of its own ("0", "1" and so on). The logger appends to an
        // existing file, so a shared one would mix the records of the rows.
        AppRuntimeConfig cfg = config(QString::number(n++));
        cfg.loggingEnabled = c.logging;
        cfg.networkLoggingEnabled = c.network;
        cfg.exceptionLoggingEnabled = c.exceptions;
        AppLogger& logger = start(cfg);
        logger.logInfo("event");
        logger.logException(std::make_exception_ptr(AppException("x")), "test.source");
        logger.logNetworkRequest("GET", "https://x.test/a", 0);
        logger.logNetworkResponse("GET", "https://x.test/a", 200, 5, std::nullopt);

        const QStringList written = lines();
        // The file exists even with logging switched off; it just stays empty.
        EXPECT_TRUE(QFile::exists(logger.filePath())) << n;
        QStringList messages;
        for (const auto& line : written)
            messages << jsonString(parseLine(line), "message");
        EXPECT_EQ(messages, c.messages) << n;
        if (!written.isEmpty()) {
            const Json first = parseLine(written.first());
            EXPECT_EQ(first["network_logging_enabled"], c.networkFlag) << n;
            EXPECT_EQ(first["exception_logging_enabled"], c.exceptionFlag) << n;
        }
    }
}

// Extra fields are merged into the fixed ones. A key that is already there has its value replaced
// in its old place, so "source" stays before "error" with the value "replaced", while the new key
// "post_id" goes to the end.
TEST_F(AppLoggerTest, RecordShapes)
{
    AppLogger& logger = start(config());
    logger.logException(std::make_exception_ptr(StateError("not ready")), "auth.autosync", "#0 a\n#1 b",
        Json{{"post_id", "p1"}, {"source", "replaced"}});
    logger.logException(std::make_exception_ptr(std::runtime_error("plain")), "version.check");
    logger.logNetworkRequest("POST", "https://x.test/sync/push?since=1", 1234);
    logger.logNetworkResponse("POST", "https://x.test/sync/push", 503, 87, std::nullopt);
    logger.logNetworkResponse("GET", "https://x.test/health", 200, 3, 42);
    // All three fixed fields can be overridden, even with null. The fields are passed as level, n,
    // message, timestamp, yet the record keeps its fixed order and just "n" is appended. The
    // expected line therefore cannot use the common timestamp prefix.
    logger.logInfo("event", Json{{"level", "WARN"}, {"n", 1}, {"message", "renamed"}, {"timestamp", nullptr}});

    const QString t = "{\"timestamp\":\"" + ts() + "\",";
    const QStringList expected{
        t +
            R"("level":"ERROR","message":"exception","source":"replaced","error":"Bad state: not ready",)"
            R"("stack_trace":"#0 a\n#1 b","post_id":"p1"})",
        t + R"("level":"ERROR","message":"exception","source":"version.check","error":"plain","stack_trace":""})",
        t +
            R"("level":"NETWORK","message":"http.request","method":"POST",)"
            R"("url":"https://x.test/sync/push?since=1","body_bytes":1234})",
        t +
            R"("level":"NETWORK","message":"http.response","method":"POST","url":"https://x.test/sync/push",)"
            R"("status_code":503,"elapsed_ms":87,"response_bytes":null})",
        t +
            R"("level":"NETWORK","message":"http.response","method":"GET","url":"https://x.test/health",)"
            R"("status_code":200,"elapsed_ms":3,"response_bytes":42})",
        R"({"timestamp":null,"level":"WARN","message":"renamed","n":1})",
    };
    // Skips the logger's own first record, leaving the six logged here.
    EXPECT_EQ(lines().mid(1), expected);
}

TEST(AppLoggerEncoding, ValuesAreEscapedAndFormattedExactly)
{
    struct Case {
        const char* name;
        Json value;
        std::string encoded;
    };
    // The control-character string gives its length, 3, because it ends in a zero byte that a C
    // string would lose. The literal with the lone high surrogate is split before "b", since b is
    // a hex digit and would be read as part of the escape. Among the doubles, whole values keep
    // ".0", and the exponent form starts at 1e21 and below 0.000001: about 1.2e20 is written out
    // in full, 1e-7 is not.
    const Case cases[] = {
        {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
        {"named controls", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {"other controls", std::string("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")"},
        {"delete and non-ASCII as they are", "\x7f\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80",
            "\"\x7f\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\""},
        {"lone high surrogate",
            AppLogger::logText(QString::fromUtf16(u"a\xD800"
                                                  "b")),
            R"("a\ud800b")"},
        {"lone low surrogate", AppLogger::logText(QString::fromUtf16(u"\xDC1F")), R"("\udc1f")"},
        {"reversed pair", AppLogger::logText(QString::fromUtf16(u"\xDE00\xD83D")), R"("\ude00\ud83d")"},
        {"proper pair", AppLogger::logText(QString::fromUtf16(u"\U0001F600")), "\"\xf0\x9f\x98\x80\""},
        {"invalid UTF-8", "a\xff", "\"a\xef\xbf\xbd\""},
        {"integers",
            Json::array(
                {0, 42, -7, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::uint64_t>::max()}),
            "[0,42,-7,-9223372036854775808,18446744073709551615]"},
        {"doubles", Json::array({1.5, 0.1, 1.0, 100.0, -0.0, 1e21, 1e-7, 0.000001, 123456789012345680000.0, -2.5e-10}),
            "[1.5,0.1,1.0,100.0,-0.0,1e+21,1e-7,0.000001,123456789012345680000.0,-2.5e-10]"},
        {"non-finite", Json::array({std::nan(""), std::numeric_limits<double>::infinity()}), "[null,null]"},
        {"nested", Json::parse(R"({"a\"k":[true,false,null,{"b":[]},{}]})"),
            R"({"a\"k":[true,false,null,{"b":[]},{}]})"},
    };
    for (const auto& c : cases) {
        // Calls the encoder with fixed arguments, so the text around the value is known and the
        // whole line can be compared.
        const QByteArray line = AppLogger::encodeRecord("T", "INFO", "m", Json{{"v", c.value}});
        EXPECT_EQ(line.toStdString(), R"({"timestamp":"T","level":"INFO","message":"m","v":)" + c.encoded + "}")
            << c.name;
    }
    // Texts given as QString (message, source, error) keep their unpaired surrogates too.
    EXPECT_EQ(AppLogger::encodeRecord("T", "INFO", QString::fromUtf16(u"x\xD800"), Json()).toStdString(),
        R"({"timestamp":"T","level":"INFO","message":"x\ud800"})");
}

TEST(AppLoggerEncoding, DoublesReadBackToTheSameValue)
{
    // Values where a shortened output would lose digits: 0.1 + 0.2 is not the double 0.3, and
    // 5e-324 is the smallest one above zero. 9007199254740993 is 2^53 + 1, which a double cannot
    // hold, so the value tested is 9007199254740992.
    const double values[] = {0.1 + 0.2, 1.0 / 3, 5e-324, std::numeric_limits<double>::min(),
        std::numeric_limits<double>::max(), 1e20, 123.456e-12, 9007199254740993.0, 2.0 / 3 * 1e-7};
    for (double v : values) {
        const std::string text = AppLogger::encodeRecord("T", "INFO", "m", Json{{"v", v}}).toStdString();
        const Json back = Json::parse(text);
        // A whole number written without ".0" or an exponent, such as 9007199254740992, would be
        // read back as an integer, so the type is checked as well as the value.
        EXPECT_TRUE(back["v"].is_number_float()) << text;
        EXPECT_EQ(back["v"].get<double>(), v) << text;
    }
}

TEST_F(AppLoggerTest, LineFeedInMessageStaysOnOneLine)
{
    AppLogger& logger = start(config());
    logger.logInfo("first\nsecond", Json{{"note", "a\r\nb"}});
    const QStringList written = lines();
    // One line for start-up and one for the record. A raw line feed from the message or the note
    // would add more, and readers that take one record per line would break.
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(jsonString(parseLine(written[1]), "message"), "first\nsecond");
    EXPECT_EQ(jsonString(parseLine(written[1]), "note"), "a\r\nb");
}

TEST_F(AppLoggerTest, LinesKeepCallOrderUnderLoad)
{
    AppLogger& logger = start(config());
    constexpr int kCount = 5000;
    for (int i = 0; i < kCount; ++i)
        logger.logInfo("n", Json{{"i", i}});
    // All 5000 records are logged without a flush in between, so the single flush here has to
    // bring out the whole backlog in call order.
    const QStringList written = lines();
    ASSERT_EQ(written.size(), kCount + 1);
    // The offset of one skips the start-up record. An assertion stops at the first record out of
    // place instead of reporting thousands.
    for (int i = 0; i < kCount; ++i)
        ASSERT_EQ(jsonOptInt(parseLine(written[i + 1]), "i"), i);
}

TEST_F(AppLoggerTest, FailedWriteIsDroppedAndLaterLinesStillArrive)
{
    AppLogger& logger = start(config());
    const QString path = logger.filePath();
    // The start-up record must be on disk before the file is removed. Written later, it could
    // bring the file back and make the mkdir below fail.
    logger.flush();

    // A folder in the file's place makes the append fail.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkdir(path));
    logger.logInfo("lost");
    // Makes the logger try the write while the folder is still in the way. Without this flush
    // "lost" could be written after the folder is gone, and the test would count two lines.
    logger.flush();
    ASSERT_TRUE(QDir(path).removeRecursively());

    // A removed file is simply created again.
    logger.logInfo("kept");
    const QStringList written = lines();
    // The start-up record went with the removed file and "lost" was dropped, not kept for a retry,
    // so one line remains.
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(jsonString(parseLine(written[0]), "message"), "kept");
}

// Points the system temporary folder somewhere of the test's own while it lives.
class ScopedTempDir {
public:
    // The old value is read before the variable is changed. The folder is created as well, since a
    // temporary folder is expected to exist. Must be built before the logger starts, because the
    // fallback place is chosen then.
    explicit ScopedTempDir(const QString& path) : before_(qgetenv("TMPDIR"))
    {
        QDir().mkpath(path);
        qputenv("TMPDIR", path.toUtf8());
    }
    ~ScopedTempDir()
    {
        // A null value means TMPDIR was not set, so it is removed again rather than left behind as
        // an empty string.
        if (before_.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", before_);
    }

private:
    QByteArray before_;
};

// Collects what start-up prints on the console.
class ConsoleCapture {
public:
    // The handler cannot capture, so it finds the list through a static pointer that is set before
    // the handler is installed. Two captures must not overlap: the second would take over the
    // pointer of the first.
    ConsoleCapture()
    {
        sink() = &lines;
        before_ = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext&, const QString& text) { sink()->append(text); });
    }
    ~ConsoleCapture() { qInstallMessageHandler(before_); }
    QStringList lines;

private:
    static QStringList*& sink()
    {
        static QStringList* s = nullptr;
        return s;
    }
    QtMessageHandler before_;
};

TEST_F(AppLoggerTest, FallsBackToAPrivateTemporaryFolderWithAFileOnlyTheUserCanRead)
{
    const QString tmp = dir.path() + "/tmp";
    ScopedTempDir scopedTemp(tmp);
    QFile blocker(dir.path() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/logs/app.log")); // a folder where the file belongs

    // The configured place fails in two ways: "blocker/logs" lies below a plain file, so the
    // folder cannot be made, and in "logs" the folder is fine but app.log itself is a folder.
    for (const QString& sub : {QStringLiteral("blocker/logs"), QStringLiteral("logs")}) {
        SCOPED_TRACE(sub.toStdString());
        AppLogger& logger = start(config(sub));
        // The logger reports the path with links resolved, so the expected one is made canonical
        // too; a temporary directory reached through a link would otherwise differ.
        EXPECT_EQ(logger.filePath(), QDir(tmp).canonicalPath() + "/corvanta-logs/app.log");
        EXPECT_EQ(jsonString(parseLine(lines().value(0)), "file_path"), logger.filePath());
        const auto permissions = QFile::permissions(logger.filePath());
        EXPECT_EQ(permissions & (QFile::ReadOwner | QFile::WriteOwner), QFile::ReadOwner | QFile::WriteOwner);
        EXPECT_EQ(permissions & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther), 0)
            << "readable by the user only";
        // Reset before the removal, so the next round has to create the file itself and its
        // permissions are those of a new file, not of the one left here.
        AppLogger::resetForTests();
        QFile::remove(QDir(tmp).canonicalPath() + "/corvanta-logs/app.log");
    }
}

// The log folder the logger makes is the user's alone, whatever the umask: the log names the
// user's posts and errors. A folder it makes on the way (the desktop folder) is an ordinary one,
// never open to others' writes; a log folder that is there keeps its mode.
TEST_F(AppLoggerTest, TheLogFolderItMakesIsTheUsersAloneAndOneThatIsThereKeepsItsMode)
{
    using corvanta::testing::fileMode;
    // With a umask of 0 nothing is masked away, so the modes below are the ones the logger asks
    // for. Under 022 a folder requested with 0777 would also end up as 0755 and the difference
    // would not show.
    corvanta::testing::ScopedUmask mask(0000);
    AppLogger& logger = start(config(QStringLiteral("Desktop/corvanta-logs")));
    EXPECT_EQ(logger.filePath(), dir.path() + "/Desktop/corvanta-logs/app.log");
    EXPECT_EQ(fileMode(dir.path() + "/Desktop/corvanta-logs"), 0700);
    EXPECT_EQ(fileMode(dir.path() + "/Desktop"), 0755);
    EXPECT_EQ(fileMode(logger.filePath()), 0600);
    AppLogger::resetForTests();

    ASSERT_TRUE(QDir().mkpath(dir.path() + "/shared-logs"));
    // 02775 is set with chmod because the mode given by mkpath depends on the umask. It has group
    // write and the setgid bit, so the check below would notice either one being lost, while the
    // file inside still gets 0600.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path() + "/shared-logs").constData(), 02775), 0);
    AppLogger& again = start(config(QStringLiteral("shared-logs")));
    EXPECT_EQ(again.filePath(), dir.path() + "/shared-logs/app.log");
    EXPECT_EQ(fileMode(dir.path() + "/shared-logs"), 02775);
    EXPECT_EQ(fileMode(again.filePath()), 0600);
}

// A log file left readable by others (an earlier version, a copy, a wide umask) is made the
// user's own at start, and again at the next line when it is widened while the program runs.
TEST_F(AppLoggerTest, AnExistingLogFileOpenToOthersIsMadeTheUsersOwn)
{
    const QString path = dir.path() + "/logs/app.log";
    // The last mode, 0600, is already right and must come through unchanged.
    for (const mode_t before : {mode_t(0644), mode_t(0666), mode_t(0600)}) {
        SCOPED_TRACE(before);
        ASSERT_TRUE(QDir().mkpath(dir.path() + "/logs"));
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly | QIODevice::Append));
        old.write("{\"earlier\":true}\n");
        old.close();
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), before), 0);

        AppLogger& logger = start(config());
        EXPECT_EQ(logger.filePath(), path) << "the configured file is kept";
        const auto mode = [&] {
            struct stat st {};
            ::stat(QFile::encodeName(path).constData(), &st);
            // Keeps the permission and special bits and drops the file type, which stat puts in
            // the same field.
            return st.st_mode & 07777;
        };
        EXPECT_EQ(mode(), 0600u);
        // Widens the file again under the running logger; the start-up repair alone would leave it
        // that way.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), before), 0);
        logger.logInfo("later");
        // The earlier line, the start-up record and "later" make three. The flush inside lines()
        // also gets "later" written, which is what narrows the mode, so this must come before the
        // mode check.
        EXPECT_EQ(lines().size(), 3) << "the earlier line is kept";
        EXPECT_EQ(mode(), 0600u);
        AppLogger::resetForTests();
        QFile::remove(path);
    }
}

TEST_F(AppLoggerTest, WithoutACreatableFileTheLoggerRunsWithFileLoggingOff)
{
    QFile blocker(dir.path() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QFile victim(dir.path() + "/victim.txt");
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("mine\n");
    victim.close();

    struct Case {
        const char* name;
        // Prepares "<tmp>/corvanta-logs" in the given temporary folder.
        std::function<void(const QString& tmp)> plant;
    };
    // Each plant spoils the fallback folder in a different way. The configured folder fails in
    // every case, because it lies below the plain file "blocker".
    const Case cases[] = {
        {"temporary folder blocked by a file",
            [&](const QString& tmp) {
                QFile f(tmp + "/corvanta-logs");
                f.open(QIODevice::WriteOnly);
            }},
        {"a link planted at the log file's place",
            [&](const QString& tmp) {
                QDir().mkpath(tmp + "/corvanta-logs");
                // The folder is private to the user here, so the link at the log file's place is
                // the one thing left to refuse.
                QFile::setPermissions(tmp + "/corvanta-logs", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                QFile::link(victim.fileName(), tmp + "/corvanta-logs/app.log");
            }},
        {"a folder others may write into",
            [&](const QString& tmp) {
                QDir().mkpath(tmp + "/corvanta-logs");
                // Qt's permission flags use one hex digit each for owner, user, group and others,
                // so 0x7777 grants everything to everyone.
                QFile::setPermissions(tmp + "/corvanta-logs", QFileDevice::Permissions(0x7777));
            }},
        {"a link in the folder's place",
            [&](const QString& tmp) {
                QDir().mkpath(dir.path() + "/elsewhere");
                QFile::link(dir.path() + "/elsewhere", tmp + "/corvanta-logs");
            }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString tmp = dir.path() + QStringLiteral("/tmp%1").arg(n++);
        ScopedTempDir scopedTemp(tmp);
        // Runs after ScopedTempDir has created the folder it writes into, and before the logger
        // starts and looks there.
        c.plant(tmp);
        ConsoleCapture console;
        EXPECT_NO_THROW(AppLogger::initialize(config("blocker/logs"), clock));
        ASSERT_TRUE(AppLogger::isInitialized()) << "start-up goes on";
        AppLogger& logger = AppLogger::instance();
        // An empty path is how a logger without a file can be told apart.
        EXPECT_TRUE(logger.filePath().isEmpty());
        logger.logInfo("nowhere");
        logger.logException(QStringLiteral("boom"), "test");
        logger.flush();
        // Counted after the log calls and the flush, so the records meant for the file must not
        // spill onto the console either.
        ASSERT_EQ(console.lines.size(), 1) << console.lines.join("\n").toStdString();
        EXPECT_TRUE(console.lines[0].startsWith("File logging is off: ")) << console.lines[0].toStdString();
        EXPECT_TRUE(QDir(dir.path() + "/elsewhere").isEmpty());
        AppLogger::resetForTests();
    }
    QFile check(victim.fileName());
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), "mine\n") << "nothing appended through the link";
}

TEST_F(AppLoggerTest, ErrorBoundaryWritesRunZonedGuardedLines)
{
    AppLogger::routeErrorBoundaryToLogger();
    // Without a logger the boundary falls back to the console and does not throw.
    reportToErrorBoundary(std::make_exception_ptr(AppException("too early")));

    start(config());
    bool ran = false;
    // The flag is passed as an argument instead of being captured. Arguments are copied into the
    // coroutine frame, while captures live in the temporary lambda, which is gone when the
    // coroutine resumes after its sleep.
    runDetached([](bool* ran) -> Task<void> {
        // Suspends the task, so the exception is thrown after runDetached has returned and no
        // caller is left to catch it.
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        *ran = true;
        throw AppException("late failure");
    }(&ran));
    // Two lines are the start-up record and the late failure; "too early" went to the console and
    // is not in the file. The wait also keeps the local flag alive until the task has written it.
    ASSERT_TRUE(corvanta::testing::waitUntil([&] { return ran && lines().size() == 2; }));
    const Json line = parseLine(lines()[1]);
    EXPECT_EQ(jsonString(line, "message"), "exception");
    EXPECT_EQ(jsonString(line, "source"), "run_zoned_guarded");
    EXPECT_EQ(jsonString(line, "error"), "Exception: late failure");
    // The handler is shared by the whole process, so it is cleared for the tests that follow.
    setErrorBoundaryHandler({});
}

TEST_F(AppLoggerTest, AFailureShownInPlainWordsLeavesItsDetailInTheLog)
{
    start(config());
    const auto unreachable = std::make_exception_ptr(HttpTransportException(
        "Host images.example not found (QNetworkReply::HostNotFoundError, code 3), uri=https://images.example/s"));
    EXPECT_EQ(loggedUserErrorMessage(unreachable, "image_search", "the image library"),
        "Could not reach the image library. Check your connection.");
    // The application's own words are the whole story: nothing more to log.
    EXPECT_EQ(loggedUserErrorText(std::make_exception_ptr(AppException("Getty search failed (503)")), "image_search"),
        "Exception: Getty search failed (503)");

    const QStringList written = lines();
    // The start-up record and one error: the first call logs the detail its plain sentence leaves
    // out, the second adds nothing.
    ASSERT_EQ(written.size(), 2) << written.join("\n").toStdString();
    const Json line = parseLine(written[1]);
    EXPECT_EQ(jsonString(line, "level"), "ERROR");
    EXPECT_EQ(jsonString(line, "source"), "image_search");
    EXPECT_EQ(jsonString(line, "error"), describeException(unreachable));
    EXPECT_TRUE(jsonString(line, "error").contains("QNetworkReply::HostNotFoundError"));
}

// The hooks are process-wide and installed once, so this is the only test that installs them.
TEST_F(AppLoggerTest, ToolkitAndDispatchErrorsBecomeErrorLines)
{
    AppLogger& logger = start(config());
    const auto failure = std::make_exception_ptr(std::runtime_error("handler threw"));
    EXPECT_FALSE(AppLogger::handleDispatchError(failure));
    EXPECT_EQ(lines().size(), 1) << "nothing is logged before the hooks are installed";

    // Must come before the hooks are installed, because the hook passes messages on to the handler
    // it finds at that moment.
    const QtMessageHandler original = qInstallMessageHandler(recordingHandler);
    logger.installExceptionHooks();
    logger.installExceptionHooks(); // a second call must not chain the hook to itself

    qWarning("just a warning");
    qCritical("layout broke");
    static const QLoggingCategory category("corvanta.test");
    qCCritical(category) << "paint failed";
    // The result is false with the hooks installed as well; what changes is that the failure is
    // now logged.
    EXPECT_FALSE(AppLogger::handleDispatchError(failure));

    // The warning and the two critical messages. The dispatch error does not pass through Qt's
    // message handler, so it is missing here.
    ASSERT_EQ(recorded().size(), 3) << "the previous handler sees every message";
    EXPECT_EQ(recorded()[1].type, QtCriticalMsg);
    EXPECT_EQ(recorded()[1].text, "layout broke");

    const QStringList written = lines();
    // The start-up record, two critical messages and the dispatch error. The warning was passed on
    // to the previous handler but not logged.
    ASSERT_EQ(written.size(), 4);
    struct Expected {
        const char* source;
        const char* error;
    };
    // A message from a named category carries that name in front of its text; one from the default
    // category does not.
    const Expected expected[] = {
        {"qt_toolkit", "layout broke"},
        {"qt_toolkit", "corvanta.test: paint failed"},
        {"platform_dispatcher", "handler threw"},
    };
    for (int i = 0; i < 3; ++i) {
        const Json line = parseLine(written[i + 1]);
        EXPECT_EQ(jsonString(line, "level"), "ERROR");
        EXPECT_EQ(jsonString(line, "source"), expected[i].source);
        EXPECT_EQ(jsonString(line, "error"), expected[i].error);
    }
    EXPECT_FALSE(jsonString(parseLine(written[1]), "stack_trace").isEmpty()) << "the current stack is attached";
    Q_UNUSED(original);
}

TEST_F(AppLoggerTest, FatalMessageReachesTheFileBeforeTheAbort)
{
    const AppRuntimeConfig cfg = config();
    const QString path = cfg.logDirectory + "/app.log";
    // The block runs in a child process that qFatal aborts, so the parent has no logger of its own
    // here and reads the file the child left. The child does not flush, so the hook has to get the
    // record written before the abort. The empty pattern accepts whatever the child prints.
    EXPECT_DEATH(
        {
            AppLogger::initialize(cfg, clock);
            AppLogger::instance().installExceptionHooks();
            qFatal("fatal boom");
        },
        "");
    const QStringList written = readLines(path);
    ASSERT_EQ(written.size(), 2);
    EXPECT_EQ(jsonString(parseLine(written[1]), "error"), "fatal boom");
    EXPECT_EQ(jsonString(parseLine(written[1]), "source"), "qt_toolkit");
}

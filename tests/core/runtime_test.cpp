/*
 * Checks basic helpers: the wording of exceptions, ISO text of instants, lenient JSON reading,
 * trimming and cutting of text, and errors of detached tasks. Exceptions travel as
 * std::exception_ptr and are worded by describeException with full detail for the log, or by
 * userErrorText and userErrorMessage for a person. Two tests change state of the whole process:
 * one sets TZ and leaves it set, the other installs an error handler and removes it at its end.
 */
#include "core/exception.h"
#include "core/instant.h"
#include "core/json.h"
#include "core/task.h"
#include "core/text.h"
#include "data/db/database_exceptions.h"
#include "data/network/api_auth_exception.h"
#include "data/network/http_exceptions.h"
#include "support/async_helpers.h"

#include <QCoroTimer>

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace std::chrono_literals;

TEST(Exceptions, TextForms)
{
    EXPECT_EQ(AppException("disk full").toString(), "Exception: disk full");
    EXPECT_EQ(StateError("not ready").toString(), "Bad state: not ready");
    EXPECT_EQ(describeException(std::make_exception_ptr(StateError("x"))), "Bad state: x");
    // A plain standard exception has no kind prefix; its what() text is used alone.
    EXPECT_EQ(describeException(std::make_exception_ptr(std::runtime_error("raw"))), "raw");
}

// What the JSON library throws for a value of the wrong kind.
std::exception_ptr jsonTypeError()
{
    // The stored value is a number, so asking for a string makes the library throw its own
    // exception type.
    try {
        (void)Json(5).get<std::string>();
    } catch (...) {
        return std::current_exception();
    }
    return {};
}

TEST(Exceptions, UserTextsKeepTheApplicationsWordsAndSayALibrarysFailurePlainly)
{
    const QString unexpected = "An unexpected error occurred.";
    struct Case {
        const char* name;
        std::exception_ptr error;
        QString text; // the text form a page shows after "Save failed: "
        QString message; // the message form
    };
    // The application's exceptions keep their words, and the two forms differ where the text form
    // adds a kind prefix. Network and database failures become fixed sentences without address or
    // SQL. A FormatException is worded by its origin: the server by default, the device for
    // stored, its own text for typed. 2067 is an extended SQLite code whose low byte, 19, is the
    // constraint class. A std::runtime_error keeps its text while std::out_of_range does not. The
    // last row holds a null pointer, which must not be rethrown, so it has to be recognised first.
    const Case cases[] = {
        {"application", std::make_exception_ptr(AppException("Getty search failed (503)")),
            "Exception: Getty search failed (503)", "Getty search failed (503)"},
        {"state", std::make_exception_ptr(StateError("Backend returned empty humanized text")),
            "Bad state: Backend returned empty humanized text", "Backend returned empty humanized text"},
        {"unreadable answer", std::make_exception_ptr(FormatException("The answer is not JSON.")),
            "The server sent an answer that could not be read.", "The server sent an answer that could not be read."},
        {"unreadable stored value",
            std::make_exception_ptr(
                FormatException("drafts.tags: Not a JSON text list: [a", FormatException::Origin::stored)),
            "Data saved on this device could not be read.", "Data saved on this device could not be read."},
        {"typed JSON",
            std::make_exception_ptr(FormatException("emoji_level must be a text", FormatException::Origin::typed)),
            "emoji_level must be a text", "emoji_level must be a text"},
        {"backend refusal", std::make_exception_ptr(ApiAuthException(502, "Humanize failed")),
            "ApiAuthException(502, Humanize failed)", "Humanize failed"},
        {"host not found",
            std::make_exception_ptr(
                HttpTransportException("Host api.example.com not found (QNetworkReply::HostNotFoundError, code 3), "
                                       "uri=https://api.example.com")),
            "Could not reach the server. Check your connection.", "Could not reach the server. Check your connection."},
        {"time-out", std::make_exception_ptr(HttpTimeoutException("No answer within 30000 ms, uri=x", 30000ms)),
            "The server did not answer in time. Try again.", "The server did not answer in time. Try again."},
        {"too large", std::make_exception_ptr(HttpBodyTooLargeException("The answer exceeds 64 MB, uri=x")),
            "The server sent an answer too large to read.", "The server sent an answer too large to read."},
        {"redirect", std::make_exception_ptr(HttpRedirectException("Insecure redirect refused, uri=x")),
            "The server sent the request on to an address that was not followed.",
            "The server sent the request on to an address that was not followed."},
        {"disk full", std::make_exception_ptr(SqliteException(13, "database or disk is full", "INSERT ...")),
            "The disk is full.", "The disk is full."},
        {"constraint", std::make_exception_ptr(SqliteException(2067, "UNIQUE constraint failed: posts.id")),
            "The change does not fit the data already stored.", "The change does not fit the data already stored."},
        {"platform port", std::make_exception_ptr(std::runtime_error("secure storage unavailable")),
            "secure storage unavailable", "secure storage unavailable"},
        {"parser", jsonTypeError(), unexpected, unexpected},
        {"runtime", std::make_exception_ptr(std::out_of_range("vector::_M_range_check: __n (which is 3)")), unexpected,
            unexpected},
        {"not an exception", std::make_exception_ptr(42), unexpected, unexpected},
        {"none", std::exception_ptr(), unexpected, unexpected},
    };
    for (const Case& c : cases) {
        // The expectations are shared by all rows, so the trace tells which one failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(userErrorText(c.error), c.text);
        EXPECT_EQ(userErrorMessage(c.error), c.message);
    }
    // A request to something other than the backend names it.
    const auto unreachable = std::make_exception_ptr(HttpTransportException("Connection refused, uri=x"));
    // The name goes into the sentence as given; where it opens the sentence, as in the next two
    // checks, its first letter becomes a capital.
    EXPECT_EQ(userErrorMessage(unreachable, "the image library"),
        "Could not reach the image library. Check your connection.");
    EXPECT_EQ(userErrorText(std::make_exception_ptr(HttpTimeoutException("slow", 5000ms)), "the image library"),
        "The image library did not answer in time. Try again.");
    EXPECT_EQ(userErrorText(std::make_exception_ptr(FormatException("Not JSON")), "the image library"),
        "The image library sent an answer that could not be read.");
    // The log's form keeps every detail.
    EXPECT_EQ(describeException(unreachable), "ClientException: Connection refused, uri=x");
    EXPECT_EQ(describeException(std::make_exception_ptr(FormatException("The answer is not JSON."))),
        "FormatException: The answer is not JSON.");
}

TEST(InstantFormat, IsoFormsShowMicrosOnlyWhenNotZero)
{
    // Must come before the local-time check below, which depends on the process's zone.
    qputenv("TZ", "UTC");
    struct Case {
        std::int64_t us;
        const char* utc;
    };
    // Three digits are always shown, and six once the part below a millisecond is not zero:
    // 123'000 gives .123, 123'456 gives .123456, and 1 gives .000001. An instant of -1 belongs to
    // the second before the epoch, with 999999 microseconds.
    const Case cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1'700'000'000'123'000, "2023-11-14T22:13:20.123Z"},
        {1'700'000'000'123'456, "2023-11-14T22:13:20.123456Z"},
        {1'700'000'000'000'001, "2023-11-14T22:13:20.000001Z"},
        {-1, "1969-12-31T23:59:59.999999Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Instant::fromMicros(c.us).toIsoUtc(), c.utc) << c.us;
    const auto t = Instant::fromMicros(1'700'000'000'123'456);
    // Qt's zzz stops at milliseconds, so the last three digits, 456, are appended by hand.
    EXPECT_EQ(t.toIsoLocal(), t.toLocalDateTime().toString("yyyy-MM-ddTHH:mm:ss.zzz") + "456");
    // Seconds round down: plain integer division of -1 by 1'000'000 would give 0.
    EXPECT_EQ(Instant::fromMicros(-1).seconds(), -1);
}

TEST(Json, LenientObjectsAndKeyOrder)
{
    // Another kind of JSON, broken text and null all become an empty object, so the caller can
    // look up keys without checking first.
    EXPECT_EQ(parseJsonObjectLenient(QStringLiteral("[1,2]")), Json::object());
    EXPECT_EQ(parseJsonObjectLenient(QStringLiteral("not json")), Json::object());
    EXPECT_EQ(parseJsonObjectLenient(QStringLiteral("null")), Json::object());
    // "z" goes in before "a" and must come out first: keys keep their insertion order and are not
    // sorted.
    Json o = Json::object();
    o["z"] = 1;
    o["a"] = "é";
    EXPECT_EQ(jsonCompact(o), QStringLiteral("{\"z\":1,\"a\":\"é\"}"));
    EXPECT_EQ(jsonPretty(o), QStringLiteral("{\n  \"z\": 1,\n  \"a\": \"é\"\n}"));
    EXPECT_EQ(jsonString(o, "a"), "é");
    // "z" is present but holds the number 1, so the fallback is returned just as for a value that
    // is not text.
    EXPECT_EQ(jsonString(o, "z", "d"), "d");
}

TEST(Text, TrimAndCut)
{
    // U+FEFF is not a space to Qt, so QString::trimmed alone would leave it in place.
    EXPECT_EQ(trimText(QString::fromUtf16(u"\uFEFF\u3000 hi \u00A0\n")), "hi");
    EXPECT_EQ(trimText(QStringLiteral("   ")), "");
    // Five UTF-16 units: a, b, the two halves of the emoji, and c. A cut at 3 falls between the
    // halves and backs up to 2, a cut at 4 keeps the pair, and 99 lies past the end and returns
    // the whole text.
    const QString emoji = QString::fromUtf16(u"ab\U0001F600c");
    EXPECT_EQ(cutToUnits(emoji, 3), "ab"); // would split the pair
    EXPECT_EQ(cutToUnits(emoji, 4), QString::fromUtf16(u"ab\U0001F600"));
    EXPECT_EQ(cutToUnits(emoji, 0), "");
    EXPECT_EQ(cutToUnits(emoji, 99), emoji);
    EXPECT_EQ(leadingCharacter(QString::fromUtf16(u"\U0001F600c")), QString::fromUtf16(u"\U0001F600"));
    EXPECT_EQ(leadingCharacter(QStringLiteral("xy")), "x");
    EXPECT_EQ(leadingCharacter(QString()), "");
}

TEST(Tasks, DetachedTaskErrorsReachTheBoundary)
{
    QString source;
    QString text;
    // The handler writes to this test's locals by reference, so it must be removed before the test
    // returns.
    setErrorBoundaryHandler([&](std::exception_ptr e, const QString& s) {
        source = s;
        text = describeException(e);
    });
    // The sleep lets the throw happen after runDetached has returned, when no caller can catch it.
    // The lambda captures nothing because the closure is destroyed at the end of this statement,
    // while the coroutine is still suspended.
    runDetached([]() -> Task<void> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        throw AppException("late failure");
    }());
    // Waiting on `source` is enough for both values, since the handler sets `text` in the same
    // call.
    EXPECT_TRUE(corvanta::testing::waitUntil([&] { return !source.isEmpty(); }));
    EXPECT_EQ(source, "run_zoned_guarded");
    EXPECT_EQ(text, "Exception: late failure");
    setErrorBoundaryHandler(nullptr);
}

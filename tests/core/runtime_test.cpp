#include "core/exception.h"
#include "core/instant.h"
#include "core/json.h"
#include "core/task.h"
#include "core/text.h"
#include "support/async_helpers.h"

#include <QCoroTimer>

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace corvanta;

TEST(Exceptions, TextForms)
{
    EXPECT_EQ(AppException("disk full").toString(), "Exception: disk full");
    EXPECT_EQ(StateError("not ready").toString(), "Bad state: not ready");
    EXPECT_EQ(describeException(std::make_exception_ptr(StateError("x"))), "Bad state: x");
    EXPECT_EQ(describeException(std::make_exception_ptr(std::runtime_error("raw"))), "raw");
}

TEST(InstantFormat, IsoFormsShowMicrosOnlyWhenNotZero)
{
    qputenv("TZ", "UTC");
    struct Case {
        std::int64_t us;
        const char* utc;
    };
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
    EXPECT_EQ(t.toIsoLocal(), t.toLocalDateTime().toString("yyyy-MM-ddTHH:mm:ss.zzz") + "456");
    EXPECT_EQ(Instant::fromMicros(-1).seconds(), -1);
}

TEST(Json, LenientObjectsAndKeyOrder)
{
    EXPECT_EQ(parseJsonObjectLenient(QStringLiteral("[1,2]")), Json::object());
    EXPECT_EQ(parseJsonObjectLenient(QStringLiteral("not json")), Json::object());
    EXPECT_EQ(parseJsonObjectLenient(QStringLiteral("null")), Json::object());
    Json o = Json::object();
    o["z"] = 1;
    o["a"] = "é";
    EXPECT_EQ(jsonCompact(o), QStringLiteral("{\"z\":1,\"a\":\"é\"}"));
    EXPECT_EQ(jsonPretty(o), QStringLiteral("{\n  \"z\": 1,\n  \"a\": \"é\"\n}"));
    EXPECT_EQ(jsonString(o, "a"), "é");
    EXPECT_EQ(jsonString(o, "z", "d"), "d");
}

TEST(Text, TrimAndCut)
{
    EXPECT_EQ(trimText(QString::fromUtf16(u"\uFEFF\u3000 hi \u00A0\n")), "hi");
    EXPECT_EQ(trimText(QStringLiteral("   ")), "");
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
    setErrorBoundaryHandler([&](std::exception_ptr e, const QString& s) {
        source = s;
        text = describeException(e);
    });
    runDetached([]() -> Task<void> {
        co_await QCoro::sleepFor(std::chrono::milliseconds(1));
        throw AppException("late failure");
    }());
    EXPECT_TRUE(corvanta::testing::waitUntil([&] { return !source.isEmpty(); }));
    EXPECT_EQ(source, "run_zoned_guarded");
    EXPECT_EQ(text, "Exception: late failure");
    setErrorBoundaryHandler(nullptr);
}

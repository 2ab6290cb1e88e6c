/*
 * Checks the path of a feedback report through BugReportService: the input is validated, a JSON
 * body is built and posted to /bug-reports, and the outcome goes to the log and, if attached, to
 * analytics before the caller gets a receipt or the exception. The fixture supplies user, project
 * and version from fields that tests change between submits, and picks out what the fake backend
 * recorded. The last test drives the screenshot picker with scripted file panels; the picker keeps
 * to the same size limit as the service.
 */
#include "operations/bug_report_service.h"

#include "operations/analytics_service.h"
#include "operations/bug_report_screenshot_picker.h"
#include "operations/install_id_source.h"
#include "platform/app_info.h"
#include "support/auth_fixture.h"
#include "support/platform_fakes.h"

#include <QTemporaryDir>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

constexpr std::int64_t kReportNowMicros = 1709647629123456;

// Starts signed out: SetUp just registers answers, so tests that need a bearer token or analytics
// events call storeTokens first.
class BugReportServiceTest : public AuthFixture {
protected:
    void SetUp() override
    {
        backend.on("POST", "/bug-reports", FakeResponse::json(201, Json{{"report", {{"id", 42}}}}));
        backend.on("POST", "/analytics/events", FakeResponse::json(202, Json::object()));
    }

    // Builds a service with two optional parts. Without a logger there are no log lines and no
    // log_file_path in the metadata. The analytics service gets neither the recorder nor a user
    // reader, so recorded lines come from the report service, and a user_id in an event must have
    // been passed in by it.
    std::shared_ptr<BugReportService> makeService(bool withAnalytics = false, bool withLogger = true)
    {
        BugReportService::Deps deps;
        deps.api = api;
        if (withAnalytics) {
            AnalyticsService::Deps a;
            a.api = api;
            a.installIds = installIds;
            a.appInfo = [this]() -> const AppInfo& { return appInfo; };
            a.clock = clock;
            deps.analytics = std::make_shared<AnalyticsService>(std::move(a));
        }
        if (withLogger)
            deps.logger = BugReportService::Logger{logRecorder.sink(), QStringLiteral("/logs/app.log")};
        deps.userId = [this] { return userId; };
        deps.userEmail = [this] { return email; };
        deps.userDisplayName = [this] { return displayName; };
        deps.activeProjectId = [this] { return projectId; };
        deps.activePostId = [this] { return postId; };
        deps.installIds = installIds;
        deps.appInfo = [this]() -> const AppInfo& {
            if (appInfoFails)
                throw StateError("package information unavailable");
            return appInfo;
        };
        deps.osVersion = [] { return QStringLiteral("24.04"); };
        deps.clock = clock;
        return std::make_shared<BugReportService>(std::move(deps));
    }

    std::vector<Json> sentReports() const
    {
        std::vector<Json> out;
        for (const auto& request : backend.requestsTo("POST", "/bug-reports"))
            out.push_back(request.json());
        return out;
    }

    // Skips events with other names, so the counts in the tests cover feedback_submit alone.
    std::vector<Json> feedbackEvents() const
    {
        std::vector<Json> out;
        for (const auto& request : backend.requestsTo("POST", "/analytics/events")) {
            const Json event = request.json()["events"][0];
            if (event["name"] == "feedback_submit")
                out.push_back(event);
        }
        return out;
    }

    std::shared_ptr<BrellowApi> api = std::make_shared<BrellowApi>(backend.baseUrl(), plain, authClient, session);
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromMicros(kReportNowMicros));
    std::shared_ptr<InstallIdSource> installIds = std::make_shared<InstallIdSource>(prefs, clock);
    FixedAppInfo appInfo{"Corvanta", "1.4.2", "37"};
    bool appInfoFails = false;
    // Padded values are trimmed on the way out, and one that is blank after trimming is left out
    // like a missing one.
    std::optional<QString> userId = QString(" u1 ");
    std::optional<QString> email = QString("me@example.com ");
    std::optional<QString> displayName = QString(" Me ");
    std::optional<QString> projectId = QString(" p1 ");
    std::optional<QString> postId = QString("post-1");
    LogRecorder logRecorder;
};

} // namespace

// Compares the whole body as text, which fixes key order as well as trimming; the line break after
// the message goes too. The numeric id 42 in the answer comes back as text.
TEST_F(BugReportServiceTest, SignedInReportCarriesEveryKeyInOrder)
{
    storeTokens("a1");
    prefs->setString("analytics.install_id", " install_abc ");
    const auto service = makeService();
    // The hex escape ends at P, which is not a hex digit, giving the four bytes 89 50 4E 47. In
    // base64 the first three make iVBO and the last makes Rw==, which together are the data_base64
    // value expected below.
    const BugReportAttachment shot{"shot.png", "image/png", QByteArray("\x89PNG", 4)};

    const auto receipt = await(service->submit(FeedbackCategory::bugReport, QStringLiteral("  It broke \n"),
        QStringLiteral("/settings/system"), shot, QStringLiteral(" It should not ")));
    EXPECT_EQ(receipt.reportId, "42");

    const auto sent = backend.requestsTo("POST", "/bug-reports");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bearerToken(), "a1");
    EXPECT_EQ(QString::fromUtf8(sent[0].body),
        R"({"category":"bug_report","message":"It broke","expected_behavior":"It should not","user_id":"u1",)"
        R"("user_email":"me@example.com","user_display_name":"Me","route":"/settings/system",)"
        R"("app_version":"1.4.2+37","device_platform":"macOS","metadata":{"install_id":"install_abc",)"
        R"("session_id":")" +
            service->sessionId() +
            R"(","project_id":"p1","post_id":"post-1","log_file_path":"/logs/app.log","os_name":"macos",)"
            R"("os_version":"24.04"},"screenshot":{"filename":"shot.png","mime_type":"image/png",)"
            R"("data_base64":"iVBORw=="}})");
    // With no analytics service attached, the session id carries this prefix of the report
    // service.
    EXPECT_TRUE(service->sessionId().startsWith("feedback_session_"));

    ASSERT_EQ(logRecorder.lines.size(), 1u);
    EXPECT_EQ(logRecorder.lines[0].level, "INFO");
    EXPECT_EQ(logRecorder.lines[0].message, "feedback.submitted");
    EXPECT_EQ(logRecorder.lines[0].fields.dump(),
        R"({"category":"bug_report","report_id":"42","route":"/settings/system","has_screenshot":true})");
}

// Being signed out does not stop a report; it goes without a bearer token. Blank and missing
// values lead to absent keys, not to nulls or empty text.
TEST_F(BugReportServiceTest, SignedOutFeatureRequestLeavesOptionalKeysOut)
{
    backend.on("POST", "/bug-reports", FakeResponse::json(201, Json{{"ok", true}}));
    userId = QString("  ");
    email = std::nullopt;
    displayName = std::nullopt;
    projectId = std::nullopt;
    postId = QString(" ");
    const auto service = makeService(false, false);

    const auto receipt = await(service->submit(FeedbackCategory::featureRequest, QStringLiteral("Dark mode"),
        QStringLiteral("/queue"), std::nullopt, QStringLiteral("   ")));
    // The answer has no report object, so the receipt falls back to the fixed id bug_report and
    // the submit still succeeds.
    EXPECT_EQ(receipt.reportId, "bug_report");

    const auto sent = backend.requestsTo("POST", "/bug-reports");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].bearerToken(), std::nullopt);
    const Json body = sent[0].json();
    QStringList keys;
    for (const auto& [key, value] : body.items())
        keys << QString::fromStdString(key);
    EXPECT_EQ(keys, QStringList({"category", "message", "route", "app_version", "device_platform", "metadata"}));
    EXPECT_EQ(body["category"], "feature_request");
    QStringList metadataKeys;
    for (const auto& [key, value] : body["metadata"].items())
        metadataKeys << QString::fromStdString(key);
    EXPECT_EQ(metadataKeys, QStringList({"install_id", "session_id", "os_name", "os_version"}));
    EXPECT_TRUE(logRecorder.lines.empty());
}

// The receipt id comes from report.id in the answer. Text is trimmed, a number becomes text, and a
// blank id or a report that is not an object gives bug_report.
TEST_F(BugReportServiceTest, ReportIdForms)
{
    const struct {
        const char* name;
        Json answer;
        const char* id;
    } cases[] = {
        {"text id trimmed", Json{{"report", {{"id", " r-7 "}}}}, "r-7"},
        {"blank id", Json{{"report", {{"id", "  "}}}}, "bug_report"},
        {"report not an object", Json{{"report", "r-1"}}, "bug_report"},
        {"numeric id", Json{{"report", {{"id", 42}}}}, "42"},
    };
    const auto service = makeService(false, false);
    for (const auto& c : cases) {
        backend.on("POST", "/bug-reports", FakeResponse::json(200, c.answer));
        EXPECT_EQ(await(service->submit(FeedbackCategory::bugReport, "x", "/r", std::nullopt)).reportId, c.id)
            << c.name;
    }
}

// The size limit is inclusive and applies to the raw bytes, before base64 makes them longer:
// exactly kMaxBugReportScreenshotBytes passes and one byte more is refused. Refused input leaves
// neither a request nor a log line.
TEST_F(BugReportServiceTest, BadInputIsRefusedBeforeAnythingIsSent)
{
    const auto service = makeService(true);
    const QByteArray limit(kMaxBugReportScreenshotBytes, 'a');
    // Turns the outcome into text: the StateError message, or a marker when the submit went
    // through. Other exceptions are not caught here and fail the test.
    const auto refused = [&](const QString& message, std::optional<BugReportAttachment> attachment) {
        try {
            await(service->submit(FeedbackCategory::featureRequest, message, "/r", std::move(attachment)));
        } catch (const StateError& e) {
            return e.message();
        }
        return QStringLiteral("<accepted>");
    };
    EXPECT_EQ(refused(" \n ", std::nullopt), "Bug details are required.");
    EXPECT_EQ(refused("ok", BugReportAttachment{"a.png", "image/png", limit + 'b'}), "Screenshot must be under 2 MB.");
    EXPECT_EQ(backend.requests().size(), 0u);
    EXPECT_TRUE(logRecorder.lines.empty());

    EXPECT_EQ(refused("ok", BugReportAttachment{"a.png", "image/png", limit}), "<accepted>");
    EXPECT_EQ(sentReports().size(), 1u);
}

TEST_F(BugReportServiceTest, RefusedReportIsLoggedRecordedAndRethrown)
{
    // Analytics events are dropped without a session, so the feedback_submit checks below need
    // these tokens.
    storeTokens("a1");
    backend.on("POST", "/bug-reports", FakeResponse::json(500, Json{{"detail", "Server down"}}));
    const auto service = makeService(true);

    EXPECT_THROW(
        await(service->submit(FeedbackCategory::bugReport, "It broke", "/compose", std::nullopt)), ApiAuthException);

    ASSERT_FALSE(logRecorder.lines.empty());
    const auto& line = logRecorder.lines.back();
    EXPECT_EQ(line.level, "ERROR");
    EXPECT_EQ(line.message, "bug_report.submit");
    EXPECT_EQ(line.fields.dump(), R"({"category":"bug_report","route":"/compose","has_screenshot":false})");

    // Read without waiting: the failed event must have reached the backend by the time submit
    // throws.
    const auto events = feedbackEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["status"], "failed");
    EXPECT_EQ(events[0]["route"], "/compose");
    // The analytics service has no user reader here, so u1 was passed in by the report service,
    // already trimmed.
    EXPECT_EQ(events[0]["user_id"], "u1");
    EXPECT_EQ(events[0]["properties"]["feedback_category"], "bug_report");
    EXPECT_EQ(events[0]["properties"]["has_screenshot"], false);
    EXPECT_TRUE(events[0]["properties"]["error_message"].get<std::string>().find("Server down") != std::string::npos);

    backend.on("POST", "/bug-reports", FakeResponse::json(201, Json{{"report", {{"id", "r9"}}}}));
    await(service->submit(FeedbackCategory::bugReport, "It broke", "/compose", std::nullopt));
    // Requests were not cleared, so index 0 is still the failed event and index 1 the new one. On
    // success the properties hold report_id and no error_message.
    const auto after = feedbackEvents();
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1]["status"], "succeeded");
    EXPECT_EQ(
        after[1]["properties"].dump(), R"({"feedback_category":"bug_report","has_screenshot":false,"report_id":"r9"})");
}

// Unlike an analytics event, a report is still sent when the application info cannot be read, with
// unknown as its version. A blank build drops the plus sign too. The failing case comes last,
// which shows that a version read earlier is not reused.
TEST_F(BugReportServiceTest, AppVersionAndSharedIdentifiers)
{
    const struct {
        const char* version;
        const char* build;
        bool fails;
        const char* expected;
    } cases[] = {
        {" 1.4.2 ", " 37 ", false, "1.4.2+37"},
        {"1.4.2", "  ", false, "1.4.2"},
        {" ", "", false, "unknown"},
        {"1.4.2", "37", true, "unknown"},
    };
    const auto service = makeService(false, false);
    for (const auto& c : cases) {
        appInfo = FixedAppInfo("Corvanta", c.version, c.build);
        appInfoFails = c.fails;
        await(service->submit(FeedbackCategory::bugReport, "x", "/r", std::nullopt));
        EXPECT_EQ(sentReports().back()["app_version"], c.expected) << c.version << "+" << c.build;
    }

    const auto reports = sentReports();
    ASSERT_EQ(reports.size(), 4u);
    // No id is stored beforehand, so the first submit creates it and the later reports must repeat
    // it.
    const auto installId = reports[0]["metadata"]["install_id"].get<std::string>();
    EXPECT_EQ(QString::fromStdString(installId), prefs->getString("analytics.install_id"));
    EXPECT_TRUE(QString::fromStdString(installId).startsWith("install_"));
    for (const auto& report : reports) {
        EXPECT_EQ(report["metadata"]["install_id"], installId);
        EXPECT_EQ(report["metadata"]["session_id"], service->sessionId().toStdString());
    }
}

// Scripted answers are used up in order, one per call, so the calls must follow the list: two
// accepted files, two refusals and a cancel.
TEST(BugReportScreenshotPickerTest, AcceptsSupportedFilesUpToTheLimit)
{
    QTemporaryDir dir;
    // Destroying the QFile on return closes it, so the bytes are written out before the picker
    // reads them.
    const auto write = [&](const QString& name, qint64 size) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(size, 'x'));
        return file.fileName();
    };
    auto panels = std::make_shared<ScriptedOpenSavePanels>();
    panels->answerPath(write("exact.png", kMaxBugReportScreenshotBytes));
    panels->answerPath(write("SHOT.JPEG", 10));
    panels->answerPath(write("big.webp", kMaxBugReportScreenshotBytes + 1));
    panels->answerPath(dir.filePath("never-written.gif"));
    panels->answerCancel();

    const auto exact = await(pickBugReportScreenshot(panels));
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->fileName, "exact.png");
    EXPECT_EQ(exact->mimeType, "image/png");
    EXPECT_EQ(exact->byteLength(), kMaxBugReportScreenshotBytes);

    const auto jpeg = await(pickBugReportScreenshot(panels));
    ASSERT_TRUE(jpeg);
    // The extension is matched without regard to case, while the file name keeps its own spelling.
    EXPECT_EQ(jpeg->mimeType, "image/jpeg");
    EXPECT_EQ(jpeg->fileName, "SHOT.JPEG");

    // Gives the refusal text, or an empty string if the file was accepted, which would match
    // neither message expected below.
    const auto refusal = [&] {
        try {
            await(pickBugReportScreenshot(panels));
        } catch (const StateError& e) {
            return e.message();
        }
        return QString();
    };
    EXPECT_EQ(refusal(), "Screenshot must be under 2 MB.");
    // The gif does not exist: a read would fail differently, so this proves it was not read.
    EXPECT_EQ(refusal(), "Only PNG, JPG, and WebP screenshots are supported.");
    // Cancelling is a normal result without a value, not an error.
    EXPECT_EQ(await(pickBugReportScreenshot(panels)), std::nullopt);

    // Each pick opens one panel, the cancelled one included. The panel is given the allowed
    // extensions, yet the picker checks the chosen file again, as the gif shows.
    ASSERT_EQ(panels->requests.size(), 5u);
    ASSERT_EQ(panels->requests[0].size(), 1u);
    EXPECT_EQ(panels->requests[0][0].label, "images");
    EXPECT_EQ(panels->requests[0][0].extensions, QStringList({"png", "jpg", "jpeg", "webp"}));
}

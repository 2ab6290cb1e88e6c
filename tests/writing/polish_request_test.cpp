/*
 * Runs the polish request against a fake backend and checks which body is sent after which
 * refusal. The full body goes first; a 422 leads to one more try with the compatibility body and a
 * 413 to one with the minimal body, while a 500 ends the request. Along the way a callback
 * receives named log lines, which the tests collect and compare in order. The last answer is
 * returned to the caller whether it was accepted or not.
 */
#include "writing/polish_request.h"

#include "data/network/network_logging_client.h"
#include "support/async_helpers.h"
#include "support/fake_backend.h"
#include "support/recording_network_log.h"

#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Holds copies, because the callback gets its event and fields by reference and the lines are read
// after the request has finished.
struct PolishLogLine {
    QString event;
    Json fields;
};

std::vector<std::string> polishLogKeys(const Json& object)
{
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

// The polish request's retry tiers and the log lines that tell them apart, in their order.
TEST(PolishRequest, TiersAndTheirLogLines)
{
    struct Case {
        const char* name;
        std::vector<FakeResponse> answers;
        QStringList wantEvents;
        QStringList wantBodies;
    };
    // Answers are served in order, one per request, so wantBodies has as many entries as answers.
    // A successful retry adds no line of its own: the third case ends with p.retry_after_422.
    const std::vector<Case> cases = {
        {"accepted", {FakeResponse::json(200, {{"canonical_markdown", "ok"}})}, {"p.request"}, {"full"}},
        {"refused", {FakeResponse::json(500, {{"detail", "down"}})}, {"p.request", "p.response_error"}, {"full"}},
        {"422, then the compatibility body is accepted",
            {FakeResponse::json(422, {{"detail", "bad field"}}), FakeResponse::json(200, {})},
            {"p.request", "p.response_error", "p.retry_after_422"}, {"full", "compatibility"}},
        {"422, then the compatibility body is refused", {FakeResponse::json(422, {}), FakeResponse::json(500, {})},
            {"p.request", "p.response_error", "p.retry_after_422", "p.compatibility.response_error"},
            {"full", "compatibility"}},
        {"413 twice", {FakeResponse::json(413, {}), FakeResponse::json(413, {})},
            {"p.request", "p.response_error", "p.retry_after_413", "p.retry_after_413.response_error"},
            {"full", "minimal"}},
    };
    PolishRequestInput input;
    input.canonicalMarkdown = QStringLiteral("Draft text");
    // A source and a voice mode are needed to tell the bodies apart: with no source the full body
    // would look like the minimal one.
    input.sourceMaterials = Json::array({Json{{"id", "s1"}, {"type", "note"}, {"title", "One"}}});
    input.voiceModes = QStringList{QStringLiteral("mentoring")};
    const PolishRequestBodies bodies = PolishRequestBodies::from(input);
    const auto kind = [](const Json& body) {
        // This test has to come first. A compatibility body also carries the sources, so looking
        // at them first would report it as full.
        if (!body.contains("voice_modes"))
            return QString("compatibility");
        return body["source_materials"].empty() ? QString("minimal") : QString("full");
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new backend for each case starts with no recorded requests and no leftover answers.
        FakeBackend backend;
        NetworkLoggingClient client(std::chrono::milliseconds(5000), std::make_shared<RecordingNetworkLog>());
        backend.onSequence("POST", "/drafts/polish_preview", c.answers);
        const QString uri = backend.baseUrl() + "/drafts/polish_preview";
        std::vector<PolishLogLine> lines;
        const BackendAnswer answer =
            await(postPolishRequest(client, uri, bodies, "p", [&](const QString& event, const Json& fields) {
                lines.push_back({event, fields});
            }));
        // After a retry the caller sees the second answer, not the refusal that caused it.
        EXPECT_EQ(answer.status, c.answers.back().status);

        QStringList events;
        for (const PolishLogLine& line : lines)
            events.append(line.event);
        EXPECT_EQ(events, c.wantEvents);
        QStringList sent;
        for (const RecordedRequest& request : backend.requestsTo("POST", "/drafts/polish_preview"))
            sent.append(kind(request.json()));
        EXPECT_EQ(sent, c.wantBodies);

        // Each line describes the body it is about.
        for (const PolishLogLine& line : lines) {
            EXPECT_EQ(line.fields["url"], toStd(uri)) << line.event.toStdString();
            // The retry line already describes the body about to be sent, not the one just
            // refused. The first prefix also covers "p.retry_after_413.response_error".
            const bool aboutRetry = line.event.startsWith("p.retry_after") || line.event.startsWith("p.compatibility");
            // With a single body sent, value(1) gives an empty string, so both flags are expected
            // to be false.
            const QString retried = c.wantBodies.value(1);
            EXPECT_EQ(line.fields["compatibility"], aboutRetry && retried == "compatibility")
                << line.event.toStdString();
            EXPECT_EQ(line.fields["minimal"], aboutRetry && retried == "minimal") << line.event.toStdString();
            if (line.event.endsWith(".response_error")) {
                EXPECT_EQ(polishLogKeys(line.fields),
                    (std::vector<std::string>{"url", "status_code", "payload_bytes", "sources_trimmed",
                        "canonical_trimmed", "compatibility", "minimal", "detail"}));
            }
        }
    }
}

TEST(PolishRequest, RetryLinesCarryTheRefusalsDetail)
{
    FakeBackend backend;
    NetworkLoggingClient client(std::chrono::milliseconds(5000), std::make_shared<RecordingNetworkLog>());
    backend.onSequence("POST", "/drafts/polish_preview",
        {FakeResponse::json(422, {{"detail", "unknown field voice_modes"}}), FakeResponse::json(500, Json::object())});
    PolishRequestInput input;
    input.canonicalMarkdown = QStringLiteral("Draft text");
    std::vector<PolishLogLine> lines;
    await(postPolishRequest(client, backend.baseUrl() + "/drafts/polish_preview", PolishRequestBodies::from(input), "p",
        [&](const QString& event, const Json& fields) {
            lines.push_back({event, fields});
        }));
    // Four lines are the request, its refusal, the retry and the refusal of the retry. The
    // assertion stops the test before a missing line is indexed.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1].fields["status_code"], 422);
    EXPECT_EQ(lines[1].fields["detail"], "unknown field voice_modes");
    EXPECT_EQ(lines[2].fields["detail"], "unknown field voice_modes") << "the retry line says why";
    EXPECT_EQ(lines[3].fields["status_code"], 500);
    // The second refusal has no detail, and the field is null: the text from the 422 must not be
    // carried over.
    EXPECT_TRUE(lines[3].fields["detail"].is_null());
}

} // namespace

#include "support/platform_fakes.h"
#include "core/exception.h"
#include "platform/link_opener.h"
#include "platform/preferences_store.h"
#include "frame/version_check_service.h"
#include "frame/version_prompt_controller.h"
#include "support/async_helpers.h"
#include "data/network/network_logging_client.h"
#include "support/fake_backend.h"
#include "support/recording_network_log.h"

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using testing::await;
using testing::FakeBackend;
using testing::FakeResponse;
using testing::RecordingNetworkLog;

// The policy route of a real loopback peer, read through the plain client.
struct PolicyPeer {
    FakeBackend backend;
    std::shared_ptr<RecordingNetworkLog> log = std::make_shared<RecordingNetworkLog>();
    std::shared_ptr<NetworkLoggingClient> client =
        std::make_shared<NetworkLoggingClient>(std::chrono::seconds(60), log);

    void respond(int status, const char* json)
    {
        // A later call replaces the answer, so one peer can serve several in turn.
        backend.on("GET", "/app/version-policy", FakeResponse::text(status, QByteArray(json), "application/json"));
    }
    int requests() const { return backend.count("GET", "/app/version-policy"); }
};

// Builds a new service for each call, so nothing can carry over from one check to the next; the
// peer's request count does add up. Without a base the peer's own address is used.
VersionCheckResult check(PolicyPeer& peer, const QString& current, std::optional<QString> base = std::nullopt)
{
    VersionCheckService service(base.value_or(peer.backend.baseUrl()), peer.client, [current] { return current; });
    return await(service.checkForUpdate());
}

TEST(VersionParsing, ReadsNumericPiecesAndComparesByNumber)
{
    struct Case {
        const char* text;
        std::optional<QStringList> pieces;
    };
    // Pieces stay digit strings, so a number too long for 64 bits survives. Blanks around a piece
    // and leading zeros are dropped (".010" gives 10), and a "+" or "-" tail after a number is
    // ignored. A sign with no number before it, as in "+5" or "1.-2", makes the whole text
    // unreadable, as does an empty or non-numeric piece.
    const Case cases[] = {
        {"1.4.2+17", QStringList{"1", "4", "2"}},
        {" 2.0.0-beta.1 ", QStringList{"2", "0", "0"}},
        {"1. 4 .010", QStringList{"1", "4", "10"}},
        {"99999999999999999999.1", QStringList{"99999999999999999999", "1"}},
        {"2.x", std::nullopt},
        {"1..2", std::nullopt},
        {"-1.0", std::nullopt},
        {"+5", std::nullopt},
        {"1.-2", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"v1.2", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseVersion(QString::fromLatin1(c.text)), c.pieces) << c.text;
    // Both texts must parse, since the optionals are dereferenced unchecked.
    auto cmp = [](const char* a, const char* b) { return compareVersions(*parseVersion(a), *parseVersion(b)); };
    // As text "2" would sort after "10"; as numbers 2 is smaller.
    EXPECT_LT(cmp("1.4.2", "1.4.10"), 0);
    // Missing pieces count as zero.
    EXPECT_EQ(cmp("1.4", "1.4.0"), 0);
    EXPECT_GT(cmp("2", "1.99.99"), 0);
    // Nineteen digits against twenty, both above the signed 64-bit maximum, so neither a plain
    // integer conversion nor a text comparison would do.
    EXPECT_LT(cmp("9999999999999999999", "10000000000000000000"), 0);
}

TEST(VersionPolicyReading, EnabledFlagAndTexts)
{
    struct Case {
        const char* json;
        bool enabled;
    };
    // Without the flag, a version that is not blank switches the check on; an update link alone
    // does not. A flag that is set wins over the versions: words are read without regard to blanks
    // or case, any number but zero means on, and an unknown word does not switch it off. A null
    // flag with no version leaves it off.
    const Case cases[] = {
        {R"({"latest_version":"1.0.0"})", true},
        {R"({"minimum_supported_version":"1.0.0"})", true},
        {R"({"latest_version":"  "})", false},
        {R"({"update_url":"https://x"})", false},
        {R"({"version_check_enabled":"no","latest_version":"9.0.0"})", false},
        {R"({"version_check_enabled":" YES "})", true},
        {R"({"version_check_enabled":0,"latest_version":"9"})", false},
        {R"({"version_check_enabled":0.5})", true},
        {R"({"version_check_enabled":"maybe","latest_version":"9"})", true},
        {R"({"version_check_enabled":null})", false},
        {R"({"version_check_enabled":false,"minimum_supported_version":"9"})", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VersionPolicy::fromJson(Json::parse(c.json)).enabled, c.enabled) << c.json;

    // Texts are trimmed; an empty one or a value of another type counts as absent instead of
    // failing the whole policy.
    const VersionPolicy p = VersionPolicy::fromJson(Json::parse(
        R"({"latest_version":" 2.0.0 ","update_url":5,"optional_update_message":"","mandatory_update_message":" Now. "})"));
    EXPECT_EQ(p.latestVersion, QString("2.0.0"));
    EXPECT_EQ(p.updateUrl, std::nullopt);
    EXPECT_EQ(p.optionalUpdateMessage, std::nullopt);
    EXPECT_EQ(p.mandatoryUpdateMessage, QString("Now."));
}

TEST(VersionCheck, RequirementFromRunningLatestAndMinimumVersions)
{
    struct Case {
        const char* current;
        const char* policy;
        VersionUpdateRequirement expected;
        const char* message;
    };
    // Falling below the minimum makes the update mandatory, and falling below just the latest
    // makes it optional; equal versions ask for nothing, and 1.4 equals 1.4.0. An unreadable
    // latest version is passed over without spoiling the minimum: 1.4.0 against 1.5 is still
    // mandatory. The message follows the outcome, so the last case shows the mandatory text
    // although both are given.
    const Case cases[] = {
        {"1.4.2+17", R"({"latest_version":"1.4.10","optional_update_message":"New!"})",
            VersionUpdateRequirement::optional, "New!"},
        {"1.4", R"({"minimum_supported_version":"1.4.0","latest_version":"1.4"})", VersionUpdateRequirement::none,
            nullptr},
        {"1.4.0", R"({"latest_version":"2.x","minimum_supported_version":"1.5"})", VersionUpdateRequirement::mandatory,
            nullptr},
        {"1.4.0", R"({"latest_version":"2.x"})", VersionUpdateRequirement::none, nullptr},
        {"3.0.0", R"({"latest_version":"2.0.0","minimum_supported_version":"1.0"})", VersionUpdateRequirement::none,
            nullptr},
        {"1.0.0", R"({"version_check_enabled":"no","minimum_supported_version":"9.0"})", VersionUpdateRequirement::none,
            nullptr},
        {"1.0.0",
            R"({"minimum_supported_version":"1.1","mandatory_update_message":"Must update","optional_update_message":"x"})",
            VersionUpdateRequirement::mandatory, "Must update"},
    };
    for (const auto& c : cases) {
        PolicyPeer peer;
        peer.respond(200, c.policy);
        const VersionCheckResult r = check(peer, c.current);
        EXPECT_EQ(r.requirement, c.expected) << c.current << " " << c.policy;
        // A null message means that none is expected. It has to become nullopt, because a QString
        // made from null would be a value and compare unequal.
        EXPECT_EQ(r.message, c.message ? std::optional<QString>(c.message) : std::nullopt) << c.policy;
        // The running version is reported as given, with its build suffix.
        EXPECT_EQ(r.currentVersion, QString::fromLatin1(c.current));
    }
}

TEST(VersionCheck, AnswersThatCarryNoPolicyGiveNoneWithOnlyTheCurrentVersion)
{
    PolicyPeer peer;
    // Looks at everything in the result except the running version, which is the one thing such
    // answers may leave set.
    const auto onlyCurrent = [](const VersionCheckResult& r) {
        return r.requirement == VersionUpdateRequirement::none && !r.latestVersion && !r.minimumSupportedVersion &&
            !r.updateUrl && !r.message;
    };
    // The body would offer an update, so it must be the status that rules it out.
    peer.respond(503, R"({"latest_version":"9.0.0"})");
    EXPECT_TRUE(onlyCurrent(check(peer, "1.0.0")));
    peer.respond(200, R"(["latest_version"])");
    EXPECT_TRUE(onlyCurrent(check(peer, "1.0.0")));
    // A switched-off policy does not even pass on the version it names.
    peer.respond(200, R"({"version_check_enabled":false,"latest_version":"9.0.0"})");
    EXPECT_TRUE(onlyCurrent(check(peer, "1.0.0")));
    EXPECT_EQ(peer.requests(), 3);

    // An unreadable running version never contacts the backend.
    const VersionCheckResult unreadable = check(peer, "dev");
    EXPECT_TRUE(onlyCurrent(unreadable));
    EXPECT_EQ(unreadable.currentVersion, "dev");
    // Still the three requests from above.
    EXPECT_EQ(peer.requests(), 3);
}

TEST(VersionCheck, FailsOnTransportErrorsAndMalformedJson)
{
    PolicyPeer peer;
    peer.respond(200, "{not json");
    // Broken JSON in a 200 answer is an error, unlike the valid array above, which merely counts
    // as no policy.
    EXPECT_THROW(check(peer, "1.0.0"), AppException);
    peer.backend.on("GET", "/app/version-policy", FakeResponse::dropped());
    // The type thrown for a dropped connection is left open here.
    EXPECT_ANY_THROW(check(peer, "1.0.0"));
}

TEST(VersionCheck, PlainGetWithExactlyOneSlashBeforeThePolicyPath)
{
    PolicyPeer peer;
    peer.respond(200, R"({"latest_version":"1.0.0"})");
    // Three extra slashes at the end of the base must shrink to one, while the base's own path
    // stays in the target.
    check(peer, "1.0.0", peer.backend.baseUrl() + "///");
    const auto requests = peer.backend.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/brellow/app/version-policy");
    // The policy is asked for without credentials.
    EXPECT_EQ(requests[0].header("authorization"), std::nullopt);
    EXPECT_TRUE(requests[0].body.isEmpty());
}

TEST(VersionCheck, TheAnswerIsDecodedByItsCharset)
{
    PolicyPeer peer;
    // The byte 0xE9 is é in ISO-8859-1 but not valid UTF-8 at this place, so the right text
    // appears only if the charset of the header is used.
    peer.backend.on("GET", "/app/version-policy",
        FakeResponse::text(200, QByteArray("{\"latest_version\":\"2.0\",\"optional_update_message\":\"Caf\xe9\"}"),
            "application/json; charset=ISO-8859-1"));
    EXPECT_EQ(check(peer, "1.0").message, QString::fromUtf8("Café"));
}

class PromptGate : public ::testing::Test {
protected:
    VersionCheckResult result(VersionUpdateRequirement r, const char* latest)
    {
        VersionCheckResult v;
        v.requirement = r;
        v.currentVersion = "1.0.0";
        if (latest)
            v.latestVersion = QString::fromLatin1(latest);
        return v;
    }
    // Starts at 2023-11-14 22:13:20 UTC. Declared before the gate, which takes the clock in its
    // initializer.
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Instant::fromSeconds(1'700'000'000));
    VersionPromptGate gate{clock};
    MemoryPreferencesStore store;
};

TEST_F(PromptGate, LaterSnoozesThatVersionForSevenDays)
{
    const auto offered = result(VersionUpdateRequirement::optional, "2.0.0");
    EXPECT_TRUE(gate.shouldPrompt(store, offered));
    gate.markOptionalDismissed(store, offered);
    EXPECT_EQ(store.getString(VersionPromptGate::kSnoozedVersionKey), QString("2.0.0"));
    // Seven days after the start of the clock, stored as UTC text with milliseconds.
    EXPECT_EQ(store.getString(VersionPromptGate::kSnoozedUntilKey), QString("2023-11-21T22:13:20.000Z"));
    EXPECT_FALSE(gate.shouldPrompt(store, offered));

    // One second short of the stored time the snooze still holds; on the very second it is over.
    clock->advanceSeconds(7 * 24 * 3600 - 1);
    EXPECT_FALSE(gate.shouldPrompt(store, offered));
    clock->advanceSeconds(1);
    EXPECT_TRUE(gate.shouldPrompt(store, offered));
}

TEST_F(PromptGate, SnoozeHoldsOneVersionAndNeverAMandatoryUpdate)
{
    gate.markOptionalDismissed(store, result(VersionUpdateRequirement::optional, "2.0.0"));
    // The snooze is tied to the version text, so 2.0.1 prompts at once. A mandatory update ignores
    // it even for the same version.
    EXPECT_TRUE(gate.shouldPrompt(store, result(VersionUpdateRequirement::optional, "2.0.1")));
    EXPECT_TRUE(gate.shouldPrompt(store, result(VersionUpdateRequirement::mandatory, "2.0.0")));
    EXPECT_FALSE(gate.shouldPrompt(store, result(VersionUpdateRequirement::none, "2.0.0")));

    // An end time that cannot be read does not hold the snooze, so a damaged entry cannot silence
    // prompts for good.
    store.setString(VersionPromptGate::kSnoozedUntilKey, "next week");
    EXPECT_TRUE(gate.shouldPrompt(store, result(VersionUpdateRequirement::optional, "2.0.0")));

    // Only optional results with a version are snoozed.
    MemoryPreferencesStore empty;
    gate.markOptionalDismissed(empty, result(VersionUpdateRequirement::mandatory, "3.0.0"));
    gate.markOptionalDismissed(empty, result(VersionUpdateRequirement::optional, "  "));
    // Neither call may write anything, not even one of the two keys.
    EXPECT_TRUE(empty.keys().isEmpty());
}

TEST(UpdateLink, OnlyWebAddressesWithAHostReachTheOpener)
{
    struct Case {
        const char* link;
        bool opened;
    };
    const Case cases[] = {
        {"https://example.com/download", true},
        {" http://example.com ", true},
        {"HTTPS://EXAMPLE.COM/x", true},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"https://", false},
        {"ftp://example.com/app.dmg", false},
        {"example.com/download", false},
        {"", false},
        {"smb://share/app", false},
    };
    for (const auto& c : cases) {
        RecordingLinkOpener opener;
        EXPECT_EQ(openUpdateLink(opener, QString::fromLatin1(c.link)), c.opened) << c.link;
        // A refused link must not reach the opener at all; returning false is not enough.
        EXPECT_EQ(opener.opened.size(), c.opened ? 1 : 0) << c.link;
    }
    RecordingLinkOpener failing;
    // An exception from the opener is turned into false and does not reach the caller.
    failing.throwing = true;
    EXPECT_FALSE(openUpdateLink(failing, "https://example.com"));
    RecordingLinkOpener refusing;
    // The opener's own refusal is passed on.
    refusing.answer = false;
    EXPECT_FALSE(openUpdateLink(refusing, "https://example.com"));
}

class FakePresenter final : public VersionPromptPresenter {
public:
    bool isRootShown() const override { return shown; }
    // Counts its calls and says no to the first navigatorMissingFor of them: with 2, calls one and
    // two fail and the third succeeds. The counter is mutable because the method is const.
    bool hasNavigator() const override { return navigatorChecks++ >= navigatorMissingFor; }
    void present(std::shared_ptr<VersionPromptActions> a, std::function<void()> c) override
    {
        actions = std::move(a);
        // Kept so that the test can close the prompt itself. It is empty until a prompt has been
        // presented.
        closed = std::move(c);
        ++presented;
    }
    bool shown = true;
    int navigatorMissingFor = 0;
    mutable int navigatorChecks = 0;
    int presented = 0;
    std::shared_ptr<VersionPromptActions> actions;
    std::function<void()> closed;
};

class Runner : public ::testing::Test {
protected:
    // The runner gets plain pointers to the fixture's members and must not outlive them; the tests
    // hold it in a local, which goes first.
    std::unique_ptr<VersionCheckRunner> make()
    {
        VersionCheckRunner::Deps deps;
        deps.store = &store;
        deps.linkOpener = &opener;
        deps.makeService = [this] {
            return VersionCheckService(peer.backend.baseUrl() + "/", peer.client, [] { return QString("1.0.0+3"); });
        };
        deps.presenter = &presenter;
        deps.log = log.sink();
        // A short pause between navigator checks keeps the waiting test quick.
        deps.navigatorRetryMs = 5;
        return std::make_unique<VersionCheckRunner>(std::move(deps));
    }
    PolicyPeer peer;
    MemoryPreferencesStore store;
    RecordingLinkOpener opener;
    FakePresenter presenter;
    LogRecorder log;
};

TEST_F(Runner, LogsTheOutcomeAndShowsADuePrompt)
{
    peer.respond(200, R"({"latest_version":"1.2.0","update_url":"https://example.com/get"})");
    auto runner = make();
    await(runner->run());
    ASSERT_EQ(log.messages(), QStringList{"version.check.completed"});
    // Absent values are logged as null rather than left out, and the running version keeps its
    // build suffix.
    EXPECT_EQ(
        log.lines[0].fields, Json::parse(R"({"result":"optional","current_version":"1.0.0+3","latest_version":"1.2.0",
            "minimum_supported_version":null,"update_url":"https://example.com/get"})"));
    EXPECT_EQ(presenter.presented, 1);
    EXPECT_TRUE(runner->promptVisible());
    // Closing goes through the callback handed to the presenter, and that is what clears the
    // visible state.
    presenter.closed();
    EXPECT_FALSE(runner->promptVisible());
}

TEST_F(Runner, NoPromptWhenSnoozedOrNotDueAndFailuresAreLoggedOnly)
{
    peer.respond(200, R"({"latest_version":"1.2.0"})");
    VersionCheckResult offered;
    offered.requirement = VersionUpdateRequirement::optional;
    offered.latestVersion = QStringLiteral("1.2.0");
    // Snoozed through a separate gate: the runner learns of it from the shared preferences alone.
    VersionPromptGate().markOptionalDismissed(store, offered);
    auto runner = make();
    await(runner->run());
    EXPECT_EQ(presenter.presented, 0);
    EXPECT_EQ(log.messages(), QStringList{"version.check.completed"});

    peer.backend.on("GET", "/app/version-policy", FakeResponse::dropped());
    // The failure ends in the log: run() finishes normally and no prompt appears.
    await(runner->run());
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[1].level, "ERROR");
    EXPECT_EQ(log.lines[1].message, "version.check");
    EXPECT_EQ(presenter.presented, 0);
}

TEST_F(Runner, WaitsForTheNavigatorAndNeverShowsTwoPrompts)
{
    peer.respond(200, R"({"minimum_supported_version":"2.0"})");
    presenter.navigatorMissingFor = 2;
    auto runner = make();
    await(runner->run());
    // run() does not wait for the navigator; the prompt comes later from the repeated checks,
    // which waitUntil gives time to happen.
    EXPECT_EQ(presenter.presented, 0);
    ASSERT_TRUE(testing::waitUntil([&] { return presenter.presented == 1; }));
    // One line for each failed check, matching navigatorMissingFor.
    EXPECT_EQ(log.messages().count("version.prompt.navigator_unavailable"), 2);
    await(runner->run());
    EXPECT_EQ(presenter.presented, 1) << "a prompt already on screen is not shown again";
}

} // namespace
} // namespace corvanta

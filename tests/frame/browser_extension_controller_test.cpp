/*
 * Drives BrowserExtensionController against a fake HTTP backend, covering how capture keys are
 * listed, created and revoked and which error texts appear. The controller gets its API client
 * from a provider container and reaches the user through three ports: one asks for a name, one
 * shows the new token, one confirms a revoke. The fixture replaces these with coroutines that
 * answer from its fields and record what they were given. The last test checks the free functions
 * that word key rows and errors.
 */
#include "data/network/network_providers.h"
#include "frame/browser_extension_controller.h"
#include "support/auth_fixture.h"
#include "support/scoped_time_zone.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace corvanta;
using namespace corvanta::testing;

namespace {

// Builds one key as the backend lists it; the prefix follows from the id, so "k1" gets "cap_k1".
Json keyJson(const char* id, const char* name, const char* status = "active")
{
    return Json{{"id", id}, {"name", name}, {"token_prefix", std::string("cap_") + id}, {"status", status}};
}

class BrowserExtensionControllerTest : public AuthFixture {
protected:
    void SetUp() override
    {
        storeTokens("a1");
        BrowserExtensionController::Ports ports;
        // The ports read typedName and confirm when they are called, so a test can change the
        // answers after SetUp has built the page.
        ports.askName = [this]() -> Task<std::optional<QString>> {
            ++nameAsks;
            co_return typedName;
        };
        ports.showToken = [this](QString token) -> Task<void> {
            shownTokens << token;
            co_return;
        };
        ports.confirmRevoke = [this](QString title, QString text) -> Task<bool> {
            asked << title + " | " + text;
            co_return confirm;
        };
        page = std::make_unique<BrowserExtensionController>(container, ports);
    }

    BrellowApi* makeApi() { return new BrellowApi(backend.baseUrl(), plain, authClient, session); }
    std::shared_ptr<BrellowApi> api{makeApi()};
    ProviderContainer container{{brellowApiProvider.overrideWithValue(api)}};
    // Declared after the container it was built with, so it is destroyed first.
    std::unique_ptr<BrowserExtensionController> page;
    std::optional<QString> typedName = QStringLiteral("Chrome");
    QStringList shownTokens;
    QStringList asked;
    bool confirm = true;
    int nameAsks = 0;
};

TEST_F(BrowserExtensionControllerTest, LoadsCreatesAtTheTopAndRevokesAfterTheBackendConfirms)
{
    EXPECT_TRUE(page->isLoading()) << "loading from the start";
    backend.on("GET", "/capture/keys",
        FakeResponse::json(200, Json{{"keys", {keyJson("k1", "Old"), keyJson("k2", "Firefox", "revoked")}}}));
    await(page->load());
    EXPECT_FALSE(page->isLoading());
    // The revoked key is listed along with the active one.
    ASSERT_EQ(page->keys().size(), 2u);

    // The backend answers with an id the list already holds: one row for it, at the top.
    backend.on("POST", "/capture/keys",
        FakeResponse::json(
            201, Json{{"id", "k2"}, {"name", "Chrome"}, {"token", "cap_secret"}, {"token_prefix", "cap_s"}}));
    // The spaces at both ends must be gone from the request body, while those inside the name
    // stay.
    typedName = QStringLiteral("  Chrome on my Mac ");
    await(page->create());
    EXPECT_EQ(backend.requestsTo("POST", "/capture/keys").at(0).json()["name"], "Chrome on my Mac");
    ASSERT_EQ(page->keys().size(), 2u);
    EXPECT_EQ(page->keys()[0].id, "k2");
    EXPECT_EQ(page->keys()[1].id, "k1");
    // The full token comes from the create response and goes to the showToken port; list entries
    // carry just the prefix.
    EXPECT_EQ(shownTokens, QStringList{"cap_secret"});
    EXPECT_FALSE(page->isCreating());

    // Declining the confirmation ends the revoke before a request is made. The question is still
    // recorded, which is why asked has an entry to compare.
    confirm = false;
    await(page->revoke(page->keys()[1]));
    EXPECT_EQ(backend.count("DELETE", "/capture/keys/k1"), 0) << "\"Cancel\" sends nothing";
    EXPECT_EQ(asked.at(0),
        "Disconnect this browser? | \"Old\" will stop saving pages immediately. Sources it "
        "already saved stay in your library.");

    confirm = true;
    // The row is removed after the backend confirms, not before, so a 500 leaves both keys in the
    // list and sets the error text.
    backend.on("DELETE", "/capture/keys/k1", FakeResponse::json(500, Json{{"detail", "busy"}}));
    await(page->revoke(page->keys()[1]));
    EXPECT_EQ(page->keys().size(), 2u) << "a failed revoke leaves the row";
    EXPECT_TRUE(page->errorText().has_value());
    const auto failure = page->errorText();

    backend.on("DELETE", "/capture/keys/k1", FakeResponse::empty(204));
    await(page->revoke(page->keys()[1]));
    ASSERT_EQ(page->keys().size(), 1u);
    EXPECT_EQ(page->keys()[0].id, "k2");
    EXPECT_EQ(page->errorText(), failure) << "a later revoke does not clear the error";
}

TEST_F(BrowserExtensionControllerTest, ABlankOrCancelledNameSendsNothing)
{
    // Three spaces trim to nothing and an empty optional stands for a cancelled dialog. Both end
    // quietly, and the second ask shows that the first attempt did not leave the page stuck in its
    // creating state.
    for (const std::optional<QString>& typed : {std::optional<QString>("   "), std::optional<QString>()}) {
        typedName = typed;
        await(page->create());
    }
    EXPECT_EQ(nameAsks, 2);
    EXPECT_EQ(backend.count("POST", "/capture/keys"), 0);
    EXPECT_FALSE(page->errorText().has_value());
    EXPECT_FALSE(page->isCreating());
}

TEST_F(BrowserExtensionControllerTest, FailuresShowTheirTexts)
{
    // The body has no "detail", so the fixed text for loading is shown. The 403 below does carry
    // one, and that text replaces the earlier error.
    backend.on("GET", "/capture/keys", FakeResponse::json(404, Json::object()));
    await(page->load());
    EXPECT_EQ(page->errorText(), "Failed loading browser extension keys");
    EXPECT_TRUE(page->keys().empty());
    EXPECT_FALSE(page->isLoading());

    backend.on("POST", "/capture/keys", FakeResponse::json(403, Json{{"detail", "Plan limit reached"}}));
    await(page->create());
    EXPECT_EQ(page->errorText(), "Plan limit reached");
    EXPECT_TRUE(shownTokens.isEmpty());

    // A 401 that survives the client's refresh.
    storeTokens("old", "r1");
    // The stored access token no longer matches, and the refresh is refused as well, so the client
    // has no way to recover and the page asks for a new sign-in.
    backend.setValidToken("something-else");
    backend.on("POST", "/auth/refresh", FakeResponse::json(401, Json{{"detail", "expired"}}));
    await(page->load());
    EXPECT_EQ(page->errorText(), "Session expired. Sign in again to manage browser connections.");
}

TEST_F(BrowserExtensionControllerTest, CreatingWhileTheBackendIsUnreachable)
{
    // Nothing listens on this port, so the request fails without an HTTP response. The wording
    // then comes from the network layer, which is why the test asks for some text and not for an
    // exact one.
    auto offline = std::make_shared<BrellowApi>(
        QStringLiteral("http://127.0.0.1:%1/brellow").arg(closedLoopbackPort()), plain, authClient, session);
    ProviderContainer other({brellowApiProvider.overrideWithValue(offline)});
    BrowserExtensionController::Ports ports;
    ports.askName = []() -> Task<std::optional<QString>> { co_return QStringLiteral("Chrome"); };
    ports.showToken = [this](QString token) -> Task<void> {
        shownTokens << token;
        co_return;
    };
    ports.confirmRevoke = [](QString, QString) -> Task<bool> { co_return true; };
    BrowserExtensionController offlinePage(other, ports);
    await(offlinePage.create());
    EXPECT_FALSE(offlinePage.isCreating());
    ASSERT_TRUE(offlinePage.errorText().has_value());
    EXPECT_FALSE(offlinePage.errorText()->isEmpty());
    EXPECT_TRUE(shownTokens.isEmpty()) << "no token dialog";
}

TEST_F(BrowserExtensionControllerTest, AClosedPageStopsAfterTheRequest)
{
    // The delay keeps the answer outstanding while the page is destroyed, so the coroutine resumes
    // with its controller already gone.
    backend.on("GET", "/capture/keys",
        FakeResponse::json(200, Json{{"keys", {keyJson("k1", "Old")}}})
            .withHeaderDelay(std::chrono::milliseconds(100)));
    auto task = page->load();
    page.reset();
    await(std::move(task)); // must not touch the destroyed controller
    EXPECT_EQ(backend.count("GET", "/capture/keys"), 1);
}

TEST(BrowserExtensionTexts, KeyRowsAndErrorTexts)
{
    // POSIX zone strings count the offset westward, so "-5:30" means local time is five and a half
    // hours ahead of UTC. 18:15Z becomes 23:45 on the same day and 18:30Z becomes midnight of the
    // next, which shows that the date is taken in local time.
    ScopedTimeZone zone("XST-5:30");
    BlogFeedApiKey key;
    key.tokenPrefix = "cap_12";
    EXPECT_EQ(captureKeySubtitle(key), QString::fromUtf8("cap_12… · never used"));
    key.lastUsedAt = Instant::fromSeconds(1772561700); // 2026-03-03 18:15Z, 23:45 local
    EXPECT_EQ(captureKeySubtitle(key), QString::fromUtf8("cap_12… · last used Mar 3"));
    key.lastUsedAt = Instant::fromSeconds(1772562600); // 18:30Z is already the 4th locally
    EXPECT_EQ(captureKeySubtitle(key), QString::fromUtf8("cap_12… · last used Mar 4"));

    // The status must be exactly "active": a capital letter or a leading space already turns the
    // action off and labels the row "Revoked".
    for (const auto& [status, enabled] : std::vector<std::pair<QString, bool>>{
             {"active", true}, {"Active", false}, {"revoked", false}, {" active", false}}) {
        key.status = status;
        EXPECT_EQ(canDisconnectKey(key), enabled) << status.toStdString();
        EXPECT_EQ(keyActionLabel(key), enabled ? "Disconnect" : "Revoked");
    }

    // Generic so that each exception is stored under its own type; the error text depends on that
    // type.
    auto textOf = [](auto error) { return browserExtensionErrorText(std::make_exception_ptr(error)); };
    // A 401 gives the session text whatever message it carries. Other statuses show the
    // exception's own message, and an AppException is shown with "Exception: " in front.
    EXPECT_EQ(textOf(ApiAuthException(401, "x")), "Session expired. Sign in again to manage browser connections.");
    EXPECT_EQ(textOf(ApiAuthException(500, "Failed revoking browser extension key")),
        "Failed revoking browser extension key");
    EXPECT_EQ(textOf(AppException("offline")), "Exception: offline");
}

} // namespace

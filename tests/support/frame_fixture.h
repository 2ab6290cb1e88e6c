/*
 * Brings up a whole application window for a test and takes it down again. The constructor
 * registers the fake plugins, gathers the provider overrides, builds the container from them,
 * starts the frame with it and shows the window. Tests then navigate with go(), read the page with
 * current() and inspect the public fakes. Container, plugins and messenger are shared by reference
 * or pointer, so the order of construction and teardown matters.
 */
#pragma once

#include "support/recording_hosts.h"
#include "support/platform_fakes.h"
#include "frame/views/app_frame.h"
#include "frame/views/page_stack_router.h"
#include "core/registry.h"
#include "platform/app_info.h"
#include "platform/clipboard.h"
#include "platform/link_opener.h"
#include "platform/method_channel.h"
#include "platform/platform_plugin_registry.h"
#include "platform/preferences_store.h"
#include "platform/standard_directories.h"
#include "core/platform_providers.h"
#include "frame/views/page_stack_router.h"
#include "operations/analytics_sink.h"
#include "support/async_helpers.h"
#include "ui/kestrum_theme.h"
#include "account/views/sign_in_gate.h"
#include "account/auth_providers.h"
#include "data/network/api_auth_client.h"
#include "data/network/integration_providers.h"
#include "data/network/network_logging_client.h"
#include "platform/secure_storage.h"
#include "support/fake_backend.h"
#include "support/recording_network_log.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QMainWindow>
#include <QStackedWidget>
#include <QTest>
#include <memory>

namespace corvanta::testing {

// A real offscreen main window with the frame, its router and message host, fake
// platform plugins, a recording analytics sink and a gate that lets every page through
// (tests of sign-in replace it).
class FrameFixture {
public:
    explicit FrameFixture(QSize size = {1280, 820}, std::vector<Override> extra = {}, const QString& start = {})
    {
        // Applied to the whole application before the frame is built; a QApplication must already
        // exist.
        applyKestrumTheme(*qApp);
        // The link opener, preferences and analytics sink are also members, so a test can look at
        // what the pages did with them.
        plugins.add<LinkOpener>(linkOpener);
        plugins.add<Clipboard>(std::make_shared<MemoryClipboard>());
        plugins.add<PreferencesStore>(preferences);
        plugins.add<StandardDirectories>(
            std::make_shared<FixedStandardDirectories>(documents.path(), QDir::tempPath()));
        plugins.add<AppInfo>(
            std::make_shared<FixedAppInfo>(QStringLiteral("Corvanta"), QStringLiteral("1.0.0"), QStringLiteral("1")));
        frame = new AppFrame(&window);
        std::vector<Override> overrides = frame->overrides();
        // The container gets bare pointers to plugins and messenger, which therefore have to
        // outlive it.
        overrides.push_back(platformPluginsProvider.overrideWithValue(&plugins));
        overrides.push_back(methodMessengerProvider.overrideWithValue(&messenger));
        overrides.push_back(analyticsSinkProvider.overrideWithValue(analytics));
        // The shell has no backend; pages that show integrations see the defaults.
        overrides.push_back(integrationsProvider.overrideWithValue(
            AsyncValue<std::vector<IntegrationStatusItem>>::data(defaultIntegrationStatuses())));
        overrides.push_back(signInGateProvider.overrideWithValue(std::make_shared<OpenSignInGate>()));
        overrides.push_back(authControllerProvider.overrideWith([this](Ref&) { return signedOutAuthController(); }));
        // Overrides of the test go in last, after the defaults they are meant to replace.
        for (auto& o : extra)
            overrides.push_back(std::move(o));
        ref = std::make_unique<ProviderContainer>(std::move(overrides));
        // The window takes ownership of the frame here.
        window.setCentralWidget(frame);
        window.resize(size);
        // The frame gets its container and start location before the window is shown.
        frame->start(*ref, start);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        QCoreApplication::processEvents();
    }

    ~FrameFixture()
    {
        // The frame was started with a reference to the container, so it is deleted while the
        // container still exists. Deleting it by hand also detaches it from the window, which
        // would otherwise delete it later, after the container.
        window.close();
        delete frame;
        ref.reset();
    }

    Router& router() { return *frame->router(); }

    // Pages that show the account read the sign-in controller; unless a test brings its own,
    // it is signed out and its backend unreachable.
    std::shared_ptr<AuthController> signedOutAuthController()
    {
        // Nothing listens on this port, so connections are refused and no test depends on a
        // running server.
        const QString unreachable = QStringLiteral("http://127.0.0.1:%1/brellow").arg(closedLoopbackPort());
        auto plain = std::make_shared<NetworkLoggingClient>(
            std::chrono::seconds(60), std::make_shared<RecordingNetworkLog>());
        // One session serves the controller, the authenticated client and the API object, so they
        // share a single sign-in state.
        auto session = std::make_shared<ApiAuthSession>(
            unreachable, plain, std::make_shared<MemorySecureStorage>(), std::make_shared<MemoryPreferencesStore>());
        AuthController::Deps deps;
        deps.session = session;
        deps.api = std::make_shared<BrellowApi>(
            unreachable, plain, std::make_shared<ApiAuthClient>(plain, session, unreachable), session);
        deps.autoSignIn = [] { return AuthController::AutoSignIn{}; };
        deps.log = authLog.sink();
        return std::make_shared<AuthController>(std::move(deps));
    }

    // Null when the current page is not a T, so a test can also use it to check which page is
    // showing.
    template <typename T = QWidget>
    T* current() const
    {
        return qobject_cast<T*>(frame->router()->currentPage());
    }

    // Goes to a location and lets deferred deletes and first-frame callbacks run.
    void go(const QString& location)
    {
        router().go(location);
        settle();
    }

    void resizeContent(int width, int height = 820)
    {
        // Sets the size of the whole window, so whatever the frame places around a page comes out
        // of this width and height.
        window.resize(width, height);
        settle();
    }

    static void settle()
    {
        // Handling one event can post others, so a single pass may not be enough. Three passes are
        // a fixed bound: this does not wait for timers or for work on other threads.
        for (int i = 0; i < 3; ++i) {
            // processEvents alone can leave deleteLater objects alive when called outside a
            // running event loop, so these deletions are sent explicitly.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }

    // Members are destroyed in reverse order, so the temporary directory is removed after the
    // window and the plugins are gone.
    QTemporaryDir documents;
    QMainWindow window;
    AppFrame* frame = nullptr;
    PlatformPluginRegistry plugins;
    LocalMethodMessenger messenger;
    std::shared_ptr<RecordingLinkOpener> linkOpener = std::make_shared<RecordingLinkOpener>();
    std::shared_ptr<MemoryPreferencesStore> preferences = std::make_shared<MemoryPreferencesStore>();
    std::shared_ptr<RecordingAnalyticsSink> analytics = std::make_shared<RecordingAnalyticsSink>();
    LogRecorder authLog;
    // Declared last, so it would go before the plugins and messenger it points to even without the
    // explicit reset.
    std::unique_ptr<ProviderContainer> ref;
};

} // namespace corvanta::testing

/*
 * Connects the root widget to the registry and to the duties that run beside the pages. The
 * constructor builds the frame and the host adapter without a registry. overrides() supplies seeds
 * for that registry, so it belongs before start(), which stores the registry, subscribes to the
 * locale, fills the duties' dependencies and starts the frame and then the duties. The duties call
 * back through Host, which turns their timer, frame and message requests into Qt calls on this
 * widget. Callbacks for the next frame collect in frameCallbacks_, and an event filter on the
 * whole application releases them; it is installed only while some are waiting.
 */
#include "frame/views/brellow_app.h"

#include "frame/views/app_frame.h"
#include "account/views/auth_gate.h"
#include "l10n/locale_provider.h"
#include "account/auth_providers.h"
#include "data/sync/sync_providers.h"
#include "frame/views/page_stack_router.h"
#include "operations/analytics_sink.h"
#include "frame/app_duties_controller.h"
#include "frame/kept_edits.h"
#include "core/transient_message_host.h"
#include "frame/version_prompt_controller.h"
#include "ui/kestrum_theme.h"
#include "frame/views/version_prompt_dialog.h"
#include "sources/views/dialog_startup_journal_prompter.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QPointer>
#include <QStackedWidget>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// A handle on a timer that is also a child of the view, so either side may go first. If the view
// deletes the timer, the QPointer turns null and the delete here does nothing.
class QtDutyTimer final : public DutyTimer {
public:
    explicit QtDutyTimer(QTimer* timer) : timer_(timer) {}
    ~QtDutyTimer() override { delete timer_.data(); }

private:
    QPointer<QTimer> timer_;
};

} // namespace

// The duties' view of this widget: its frames, its timers (stopped with it) and the frame's
// navigator and message host.
class BrellowApp::Host final : public DutyHost {
public:
    explicit Host(BrellowApp& view) : view_(view) {}

    void afterNextFrame(std::function<void()> callback) override { view_.afterNextFrame(std::move(callback)); }

    void runAfter(int delayMs, std::function<void()> callback) override
    {
        // The view is the context object: if it is destroyed before the delay is over, the
        // callback is dropped.
        QTimer::singleShot(delayMs, &view_, [callback] { runGuarded(callback); });
    }

    std::unique_ptr<DutyTimer> startPeriodic(int periodMs, std::function<void()> tick) override
    {
        auto* timer = new QTimer(&view_);
        timer->setInterval(periodMs);
        // With the timer itself as context, the connection ends when the handle deletes it, and no
        // tick follows.
        QObject::connect(timer, &QTimer::timeout, timer, [tick] { runGuarded(tick); });
        timer->start();
        return std::make_unique<QtDutyTimer>(timer);
    }

    bool isShown() const override { return view_.isVisible(); }

    bool hasNavigator() const override
    {
        Router* router = view_.frame_->router();
        // isVisible() also needs each parent to be shown, so a page area inside a hidden parent
        // counts as no navigator.
        return router && router->pageArea() && router->pageArea()->isVisible();
    }

    void showMessage(const QString& text, int durationMs) override
    {
        // ref_ is null until start(); a message that comes earlier is dropped.
        if (view_.ref_)
            showTransientMessage(*view_.ref_, text, durationMs);
    }

private:
    BrellowApp& view_;
};

BrellowApp::BrellowApp(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("BrellowApp"));
    // The cast gives null when there is no QApplication, and the theme is then skipped.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        applyKestrumTheme(*app);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    frame_ = new AppFrame(this);
    layout->addWidget(frame_);
    host_ = std::make_unique<Host>(*this);
}

BrellowApp::~BrellowApp()
{
    // Closed first, so that no locale change calls applyLocale() on a view that is being torn
    // down.
    localeSub_.close();
    // The duties hold a raw pointer to host_ and are disposed while it still exists. The member
    // order keeps this too: duties_ is declared after host_ and presenter_, and so is destroyed
    // before them.
    if (duties_)
        duties_->dispose();
    if (watchingFrames_)
        qApp->removeEventFilter(this);
    if (toolkitTranslator_)
        QCoreApplication::removeTranslator(toolkitTranslator_);
}

std::vector<Override> BrellowApp::overrides() const
{
    std::vector<Override> overrides = frame_->overrides();
    overrides.push_back(dialogStartupJournalPrompterOverride());
    return overrides;
}

void BrellowApp::showRestoringKeptWords()
{
    // A second call keeps the screen that is already there.
    if (restoring_)
        return;
    restoring_ = new AuthLoadingScreen(true, this);
    layout()->addWidget(restoring_);
    frame_->hide();
}

void BrellowApp::start(ProviderContainer& ref, const QString& initialLocation, std::function<void()> firstPageReady)
{
    // Deleting the screen also clears the QPointer. Without a restoring screen the frame was never
    // hidden here, so there is nothing to show again.
    if (restoring_) {
        delete restoring_.data();
        frame_->show();
    }
    ref_ = &ref;
    // The duties keep the callbacks built below, so these test a QPointer instead of using `ref`.
    // Once the container is gone they do nothing, or answer `initializing` for the sign-in state.
    QPointer<ProviderContainer> container(&ref);
    localeSub_ = ref.listen(appLocaleProvider, [this](const auto&, const QLocale&) { applyLocale(); });

    auto* window = this->window();
    presenter_ = std::make_unique<DialogVersionPromptPresenter>(window, ref);

    AppDutiesController::Deps deps;
    deps.host = host_.get();
    deps.sync = ref.read(backgroundSyncRunnerProvider);
    deps.journal = ref.read(startupJournalPrompterProvider);
    deps.makeShareIntentController = ref.read(shareIntentControllerFactoryProvider);
    deps.setInitialSyncInProgress = [container](bool value) {
        if (container)
            container->set(initialSyncInProgressProvider, value);
    };
    deps.trackAppOpened = [container] {
        if (container)
            container->read(analyticsSinkProvider)->trackAppOpened();
    };
    QPointer<BrellowApp> self(this);
    deps.runVersionCheck = [self] {
        if (self)
            self->runVersionCheck();
    };
    // False until runVersionCheck() has created the runner.
    deps.isVersionPromptVisible = [self] {
        return self && self->versionCheck_ && self->versionCheck_->promptVisible();
    };
    deps.currentAuthStatus = [container] {
        return container ? container->read(authStateProvider).status : AuthStatus::initializing;
    };
    deps.authStateChanges = authStateChanges(ref);
    deps.whenKeptWordsIn = [container](std::function<void()> then) -> Subscription {
        if (!container)
            return {};
        return whenKeptWordsIn(*container, std::move(then));
    };
    // The frame's gate follows the sign-in state first (it starts before the duties): by the
    // time the state is known it has put the sign-in screen or the shell in place.
    deps.firstPageReady = std::move(firstPageReady);
    deps.log = appLoggerFrameLog();
    duties_ = std::make_unique<AppDutiesController>(std::move(deps));

    frame_->start(ref, initialLocation);
    duties_->start();
}

void BrellowApp::runVersionCheck()
{
    // A runner that exists, running or finished, blocks a second check.
    if (versionCheck_ || !ref_)
        return;
    auto deps = versionCheckDepsFrom(*ref_, presenter_.get(), appLoggerFrameLog());
    // Stored before run() starts, so isVersionPromptVisible can already see a prompt that the run
    // opens.
    versionCheck_ = new VersionCheckRunner(std::move(deps), this);
    runDetached(versionCheck_->run());
}

void BrellowApp::applyLocale()
{
    const QLocale locale = ref_->read(appLocaleProvider);
    QLocale::setDefault(locale);
    window()->setLocale(locale);
    window()->setWindowTitle(ref_->read(appLocalizationsProvider)->appTitle());
    // The toolkit's own texts (standard buttons, context menus) follow the language too.
    if (toolkitTranslator_) {
        // The old translator goes before a new one is tried, so two languages are never installed
        // together.
        QCoreApplication::removeTranslator(toolkitTranslator_);
        delete toolkitTranslator_;
        toolkitTranslator_ = nullptr;
    }
    // Qt's built-in texts are English and need no translator. Going from German to English removes
    // the German one above, skips this block and leaves toolkitTranslator_ null.
    if (locale.language() != QLocale::English) {
        auto* translator = new QTranslator(this);
        // For de_DE this looks for names such as qtbase_de_DE and then the shorter qtbase_de. If
        // none loads, Qt's English texts stay.
        if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            QCoreApplication::installTranslator(translator);
            toolkitTranslator_ = translator;
        } else {
            delete translator;
        }
    }
}

void BrellowApp::afterNextFrame(std::function<void()> callback)
{
    // Callbacks added before the next paint share one filter and one batch.
    frameCallbacks_.push_back(std::move(callback));
    if (!watchingFrames_) {
        watchingFrames_ = true;
        qApp->installEventFilter(this);
    }
    // Asks for a frame; one that is already due serves as well.
    window()->update();
}

bool BrellowApp::eventFilter(QObject* watched, QEvent* event)
{
    // The filter sees the events of the whole application. A dialog is its own window(), so its
    // paint does not count, and the widget check must come before the cast.
    if (watchingFrames_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == window()) {
        // The paint pass runs to its end before queued calls: these run after the frame.
        // Callbacks registered from here on wait for the next frame.
        watchingFrames_ = false;
        qApp->removeEventFilter(this);
        auto batch = std::make_shared<std::vector<std::function<void()>>>(std::exchange(frameCallbacks_, {}));
        // Two turns of the loop: what the frame itself queued while it was painted (input,
        // its own follow-ups) goes before these duties, which may take a while.
        QPointer<BrellowApp> self(this);
        QTimer::singleShot(0, this, [self, batch] {
            if (!self)
                return;
            // The view is the context again: if it goes between the two turns, the batch is
            // dropped.
            QTimer::singleShot(0, self, [batch] {
                for (auto& callback : *batch)
                    runGuarded(callback);
            });
        });
    }
    // The paint event is only observed; it still reaches its widget.
    return QWidget::eventFilter(watched, event);
}

} // namespace corvanta

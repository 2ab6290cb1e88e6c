#pragma once

#include "core/registry.h"
#include "frame/version_prompt_controller.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

class QTranslator;

namespace corvanta {

class AppDutiesController;
class AppFrame;

// The root view: the application frame over the route table, with the application's title,
// dark theme and language, and the duties that belong to no page (share intake, "app opened",
// the version check, background sync while signed in, the start-up journal prompt).
class BrellowApp : public QWidget {
    Q_OBJECT
public:
    explicit BrellowApp(QWidget* parent = nullptr);
    ~BrellowApp() override;

    AppFrame* frame() const { return frame_; }
    // The seeds that make the frame's router and message host reachable, and the journal prompt.
    std::vector<Override> overrides() const;

    // Goes to the initial location and starts the duties; `ref` must outlive this view.
    // `firstPageReady` is called once, when the page the user is meant to see first (the
    // sign-in screen or the shell, not the loading page) is in place.
    void start(ProviderContainer& ref, const QString& initialLocation = {}, std::function<void()> firstPageReady = {});

    // Until start(): kept words are restored before the first page (saying so when that takes
    // longer than a moment).
    void showRestoringKeptWords();

    AppDutiesController* duties() const { return duties_.get(); }
    // Exists once the version check has started.
    VersionCheckRunner* versionCheck() const { return versionCheck_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Host;
    void runVersionCheck();
    void applyLocale();
    void afterNextFrame(std::function<void()> callback);

    ProviderContainer* ref_ = nullptr;
    AppFrame* frame_ = nullptr;
    QPointer<QWidget> restoring_;
    std::unique_ptr<Host> host_;
    std::unique_ptr<VersionPromptPresenter> presenter_;
    QPointer<VersionCheckRunner> versionCheck_;
    std::unique_ptr<AppDutiesController> duties_;
    std::vector<std::function<void()>> frameCallbacks_;
    bool watchingFrames_ = false;
    QTranslator* toolkitTranslator_ = nullptr;
    Subscription localeSub_;
};

} // namespace corvanta

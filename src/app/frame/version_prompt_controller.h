#pragma once

#include "frame/frame_log.h"
#include "frame/version_check_service.h"

#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta {

class LinkOpener;
class PreferencesStore;
class ProviderContainer;

// What the update dialog shows.
struct VersionPromptModel {
    bool mandatory = false;
    QString title; // "Update required" / "Update available"
    QString text; // the backend's message, else the fixed text for the kind
    QString link; // the update address, trimmed (may be empty)
    bool showLater = false;
    bool dismissible = true; // escape or closing the window dismisses (optional only)
};

VersionPromptModel versionPromptModelFor(const VersionCheckResult& result);

// True only when the link opener opened the address. Only http/https addresses with a
// host are handed to it; anything else counts as "could not open".
bool openUpdateLink(LinkOpener& opener, const QString& link);

// What the dialog does after one of its buttons.
struct VersionPromptOutcome {
    bool closeDialog = false;
    std::optional<QString> message; // a transient message to show
};

// The dialog's two actions, free of widgets.
class VersionPromptActions {
public:
    VersionPromptActions(
        VersionCheckResult result, PreferencesStore& store, VersionPromptGate gate, LinkOpener& opener);

    const VersionPromptModel& model() const { return model_; }
    const VersionCheckResult& result() const { return result_; }

    // Snoozes the offered optional version, then closes.
    VersionPromptOutcome later();
    // Opens the update link. Optional: closes either way, with a message when opening
    // failed. Mandatory: stays open, with a message when opening failed.
    VersionPromptOutcome updateNow();

private:
    VersionCheckResult result_;
    VersionPromptModel model_;
    PreferencesStore& store_;
    VersionPromptGate gate_;
    LinkOpener& opener_;
};

// Shows the update dialog on the root navigator.
class VersionPromptPresenter {
public:
    virtual ~VersionPromptPresenter() = default;
    // False while the root view has gone.
    virtual bool isRootShown() const = 0;
    // False until the root navigator can host a dialog.
    virtual bool hasNavigator() const = 0;
    // Shows the dialog; `closed` runs once when it has closed in whatever way. Throws when
    // the dialog cannot be shown.
    virtual void present(std::shared_ptr<VersionPromptActions> actions, std::function<void()> closed) = 0;
};

// The once-per-run version check of the root view: ask the backend, log the outcome and
// show the dialog when it is due. Every failure is logged with source "version.check".
class VersionCheckRunner : public QObject {
    Q_OBJECT
public:
    struct Deps {
        PreferencesStore* store = nullptr;
        LinkOpener* linkOpener = nullptr;
        std::function<VersionCheckService()> makeService;
        VersionPromptGate gate;
        VersionPromptPresenter* presenter = nullptr;
        FrameLog log;
        int navigatorRetryMs = 500;
    };

    explicit VersionCheckRunner(Deps deps, QObject* parent = nullptr);

    Task<void> run();
    bool promptVisible() const { return promptVisible_; }

signals:
    void promptVisibleChanged(bool visible);

private:
    void showPrompt(const VersionCheckResult& result);
    void setPromptVisible(bool visible);

    Deps deps_;
    bool promptVisible_ = false;
};

// The runner's dependencies from the registry: the preferences store, the host's link opener
// and application info, the configured base URL and the plain HTTP client.
VersionCheckRunner::Deps versionCheckDepsFrom(ProviderContainer& ref, VersionPromptPresenter* presenter, FrameLog log);

} // namespace corvanta

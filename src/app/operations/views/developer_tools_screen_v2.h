/*
 * Declares a developer settings screen and a dialog that shows a text with an optional token and a
 * copy button. The screen keeps plain pointers to the widgets it works with and hands them out
 * through const accessors, while its private render methods bring those widgets up to date. One
 * controller pointer is held for the whole screen. Copies of the data last drawn are kept next to
 * the widgets, so that a render can tell whether the tiles or key rows need building again.
 */
#pragma once

#include "data/network/blog_feed_api_key.h"
#include "data/network/integration_status.h"
#include "operations/views/log_viewer_dialog.h"
#include "ui/busy_focus_keeper.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Only pointers and references to these types appear below, so declarations are enough. Code that
// calls through an accessor has to include the matching header itself.
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace corvanta {

class Clock;
class CircularProgressIndicator;
class DialogMessageLine;
class DeveloperToolsController;

class ProviderContainer;

// The dialogs of a website feed key: the created token (shown once, with "Copy") and the
// reveal notice of an existing key (with "Copy prefix"). Copying keeps the dialog open.
class WebsiteKeyInfoDialog : public QDialog {
    Q_OBJECT
public:
    // `copiedMessage` shows in the dialog once `onCopy` has copied.
    WebsiteKeyInfoDialog(const QString& title, const QString& text, const QString& token, const QString& copyLabel,
        bool copyEnabled, std::function<void()> onCopy, const QString& copiedMessage, QWidget* parent);
    QPushButton* copyButton() const { return copy_; }
    DialogMessageLine* messageLine() const { return message_; }
    QPushButton* doneButton() const { return done_; }
    // Empty for the reveal notice.
    QString shownToken() const;
    // A fixed 0: this dialog has no choice to report, so a caller that reads the answer learns
    // only that it was closed.
    int answer() const { return 0; }

private:
    QLineEdit* token_ = nullptr;
    QPushButton* copy_ = nullptr;
    QPushButton* done_ = nullptr;
    DialogMessageLine* message_ = nullptr;
};

// Website feed keys, debug logs, diagnostics and integrations, for developers.
class DeveloperToolsScreenV2 : public QWidget {
    Q_OBJECT
public:
    // `ref` is kept as a reference in ref_, so the registry has to outlive the screen.
    DeveloperToolsScreenV2(ProviderContainer& ref, std::shared_ptr<const Clock> clock, QWidget* parent = nullptr);
    ~DeveloperToolsScreenV2() override;

    DeveloperToolsController* controller() const { return controller_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* originField() const { return origins_; }
    QPushButton* createKeyButton() const { return create_; }
    QPushButton* expiryChip() const { return expiry_; }
    QPushButton* clearExpiryButton() const { return clearExpiry_; }
    QToolButton* refreshKeysButton() const { return refreshKeys_; }
    QLabel* keyErrorLabel() const { return keyError_; }
    QLabel* signInHint() const { return signInHint_; }
    QLabel* keysEmptyLabel() const { return keysEmpty_; }
    // Rows are looked up by key id and have no member pointer of their own. Don't hold on to the
    // result, as a change of keys can rebuild the rows.
    QWidget* keyRow(const QString& keyId) const;
    QCheckBox* debugSwitch() const { return debug_; }
    QLabel* logPathLabel() const { return logPath_; }
    QPushButton* showLogsButton() const { return showLogs_; }
    QPushButton* copyLogPathButton() const { return copyLogPath_; }
    QLabel* countsLabel() const { return counts_; }
    QLabel* lastRunLabel() const { return lastRun_; }
    QLabel* summaryLabel() const { return summary_; }
    QLabel* syncErrorLabel() const { return syncError_; }
    QLabel* runsLabel() const { return runs_; }
    QPushButton* runSyncButton() const { return runSync_; }
    QPushButton* copyJsonButton() const { return copyJson_; }
    QPushButton* copyRunsButton() const { return copyRuns_; }
    QLabel* integrationsStatus() const { return integrationsStatus_; }
    QWidget* integrationTiles() const { return tiles_; }
    // The log viewer opened by "Show logs", while it is open.
    LogViewerDialog* logViewer() const { return logViewer_; }

private:
    void render();
    void renderKeys();
    void renderIntegrations();

    // A reference member: it is bound in the constructor and can't be pointed at another registry
    // later.
    ProviderContainer& ref_;
    DeveloperToolsController* controller_ = nullptr;
    QWidget* keysBody_ = nullptr;
    QLabel* signInHint_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* origins_ = nullptr;
    QPushButton* expiry_ = nullptr;
    QPushButton* clearExpiry_ = nullptr;
    QPushButton* create_ = nullptr;
    CircularProgressIndicator* createSpinner_ = nullptr;
    QToolButton* refreshKeys_ = nullptr;
    QLabel* keyError_ = nullptr;
    QProgressBar* keysProgress_ = nullptr;
    QLabel* keysEmpty_ = nullptr;
    // The layout is kept, not the single rows, because their number follows the key list.
    QVBoxLayout* keyRows_ = nullptr;
    QCheckBox* debug_ = nullptr;
    QLabel* logPath_ = nullptr;
    QPushButton* showLogs_ = nullptr;
    QPushButton* copyLogPath_ = nullptr;
    QLabel* counts_ = nullptr;
    QLabel* lastRun_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* syncError_ = nullptr;
    QLabel* runsHeading_ = nullptr;
    QLabel* runs_ = nullptr;
    QPushButton* runSync_ = nullptr;
    // Receives `this` while the members are still being initialised: the QWidget base is complete
    // by then, but members declared further down are not.
    BusyFocusKeeper focusKeeper_{this};
    CircularProgressIndicator* syncSpinner_ = nullptr;
    QPushButton* copyJson_ = nullptr;
    QPushButton* copyRuns_ = nullptr;
    QProgressBar* integrationsProgress_ = nullptr;
    QLabel* integrationsStatus_ = nullptr;
    QWidget* tiles_ = nullptr;
    QVBoxLayout* tilesLayout_ = nullptr;
    // What the tiles and key rows were last built from, so an unrelated change keeps them.
    std::optional<std::vector<IntegrationStatusItem>> shownIntegrations_;
    // An unset optional means nothing was built yet, which is different from having been built
    // from an empty list. A plain vector could not tell the first load with no keys from no load
    // at all.
    std::optional<std::vector<BlogFeedApiKey>> shownKeys_;
    std::optional<QString> shownRevoking_;
    // The viewer deletes itself on close (see showLogViewerDialog), so a plain pointer would
    // dangle; QPointer turns null instead.
    QPointer<LogViewerDialog> logViewer_;
};

// The Settings page's "Developer tools" row.
void pushDeveloperToolsScreen(ProviderContainer& ref);

} // namespace corvanta

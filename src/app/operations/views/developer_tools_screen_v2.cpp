/*
 * Builds a scrolling page of four panels (website feed keys, debug logs, diagnostics,
 * integrations) on top of a DeveloperToolsController, which holds the state and runs the
 * operations. The constructor gives the controller callbacks for dialogs, clipboard, messages and
 * the log path, builds the widgets, then creates the controller, connects it and renders once.
 * Clicks and typed text go to the controller, and its changed signal leads back to render(), which
 * copies the state into the widgets. Key rows and integration tiles are rebuilt only when their
 * data differs from the copy last shown; the other widgets are updated in place. The key dialogs
 * and the revoke question are coroutines that hold the page through a QPointer and open nothing
 * once it is gone.
 */
#include "operations/views/developer_tools_screen_v2.h"

#include "config/app_providers.h"
#include "core/platform_providers.h"
#include "core/transient_message_host.h"
#include "frame/views/pushed_page.h"
#include "logging/app_logger.h"
#include "operations/developer_tools_controller.h"
#include "operations/views/log_viewer_dialog.h"
#include "platform/clipboard.h"
#include "platform/date_time_pickers.h"
#include "publishing/views/integration_status_tile.h"
#include "ui/app_icons.h"
#include "ui/circular_progress_indicator.h"
#include "ui/components/kestrum_app_bar.h"
#include "ui/components/thin_progress_bar.h"
#include "ui/confirm_action_dialog.h"
#include "ui/dialog_message_line.h"
#include "ui/dialog_request.h"
#include "ui/kestrum_theme.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// A rounded card: icon, title and the trailing button in one row, the content below.
QVBoxLayout* buildPanel(QVBoxLayout* column, QWidget* parent, const QString& objectName, AppIcon icon,
    const QString& title, QWidget* trailing = nullptr)
{
    // The frame goes into the given column, while the returned layout is the one inside the frame,
    // so callers add their content to the result and not to the column.
    auto* frame = new QFrame(parent);
    frame->setObjectName(objectName);
    frame->setProperty("role", "card");
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(16, 14, 16, 16);
    layout->setSpacing(10);
    auto* header = new QHBoxLayout();
    auto* glyph = new QLabel(frame);
    glyph->setPixmap(appIcon(icon, KestrumColors::textPrimary).pixmap(20, 20));
    auto* label = new QLabel(title, frame);
    label->setProperty("role", "title");
    header->addWidget(glyph);
    header->addWidget(label, 1);
    // The trailing button may arrive without a parent, as those from refreshButton() do.
    // Reparenting it here gives it an owner and places it inside the card.
    if (trailing) {
        trailing->setParent(frame);
        header->addWidget(trailing);
    }
    layout->addLayout(header);
    column->addWidget(frame);
    return layout;
}

// The label starts without text; render() sets its text and visibility together. Mouse selection
// is on so that an error can be copied out of the page.
QLabel* errorLabel(QWidget* parent, const QString& objectName)
{
    auto* label = new QLabel(parent);
    label->setObjectName(objectName);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(KestrumColors::danger.name()));
    return label;
}

// Returned without a parent, so the caller must pass it on as the trailing widget of buildPanel(),
// which takes it over.
QToolButton* refreshButton(const QString& tooltip)
{
    auto* button = new QToolButton();
    button->setIcon(appIcon(AppIcon::sync, KestrumColors::textPrimary));
    button->setToolTip(tooltip);
    button->setAutoRaise(true);
    return button;
}

// Lays a hidden spinner over the left end of the button and returns it through the last argument,
// which must not be null. While work runs, the caller clears the icon and shows the spinner
// instead. The spinner ignores the mouse, so a click on it still reaches the button.
QPushButton* buttonWithSpinner(const QString& text, AppIcon icon, QWidget* parent, CircularProgressIndicator** spinner)
{
    auto* button = new QPushButton(appIcon(icon, KestrumColors::textPrimary), text, parent);
    auto* row = new QHBoxLayout(button);
    row->setContentsMargins(10, 0, 10, 0);
    *spinner = new CircularProgressIndicator(14, 2, KestrumColors::textPrimary, button);
    (*spinner)->setAttribute(Qt::WA_TransparentForMouseEvents);
    (*spinner)->hide();
    row->addWidget(*spinner);
    // The stretch takes up the remaining width and so keeps the spinner at the left edge.
    row->addStretch(1);
    return button;
}

// Shared by the key dialogs, the controller's copyText callback and the log viewer. The clipboard
// is looked up on each call, not kept.
void copyToClipboard(ProviderContainer& ref, const QString& text)
{
    requirePlatformPlugin<Clipboard>(ref).setText(text);
}

// The arguments are taken by value because a coroutine keeps its own copies across the wait; a
// reference to the caller's token could dangle by then. The container is held as a plain pointer
// and must outlive the dialog.
Task<void> showTokenDialog(QPointer<QWidget> page, ProviderContainer* ref, QString token)
{
    if (!page)
        co_return;
    auto* dialog = new WebsiteKeyInfoDialog(
        QStringLiteral("Website feed key created"), QStringLiteral("Token is shown once. Rotate the key if lost."),
        token, QStringLiteral("Copy"), true,
        [ref, token] { copyToClipboard(*ref, token); }, QStringLiteral("Token copied"), page);
    dialog->setObjectName(QStringLiteral("WebsiteKeyTokenDialog"));
    auto ask = askDialog(dialog);
    co_await std::move(ask);
}

// Works from the key record alone and can offer only the token prefix. The empty token argument
// makes the dialog leave out its token field, and a key without a prefix gets a disabled copy
// button.
Task<void> showRevealDialog(QPointer<QWidget> page, ProviderContainer* ref, BlogFeedApiKey key)
{
    if (!page)
        co_return;
    const QString prefix = key.tokenPrefix;
    auto* dialog = new WebsiteKeyInfoDialog(
        QStringLiteral("Full token unavailable"), websiteKeyRevealText(key), QString(), QStringLiteral("Copy prefix"),
        !prefix.isEmpty(),
        [ref, prefix] { copyToClipboard(*ref, prefix); }, QStringLiteral("Token prefix copied"), page);
    dialog->setObjectName(QStringLiteral("WebsiteKeyRevealDialog"));
    auto ask = askDialog(dialog);
    co_await std::move(ask);
}

// A page that is already gone counts as a refusal, so the caller never gets a yes that nobody
// gave.
Task<bool> confirmRevoke(QPointer<QWidget> page, QString title, QString text)
{
    if (!page)
        co_return false;
    auto ask =
        ConfirmActionDialog::ask(page, title, text, QStringLiteral("Revoke"), ConfirmActionDialog::Tone::destructive);
    const bool confirmed = co_await std::move(ask);
    co_return confirmed;
}

// Takes the range and the start day in the order first, initial, last, and passes an empty result
// on unchanged.
Task<std::optional<QDate>> pickDay(ProviderContainer* ref, QDate first, QDate initial, QDate last)
{
    auto ask = requirePlatformPlugin<DateTimePickers>(*ref).pickDate(first, initial, last);
    const std::optional<QDate> day = co_await std::move(ask);
    co_return day;
}


// Worked out afresh on each call, so the answer follows the logger and the configuration as they
// are now. If reading the configuration throws, a default AppRuntimeConfig is used, and the page
// can still show a path.
QString resolvedLogPath(ProviderContainer& ref)
{
    AppRuntimeConfig config;
    try {
        config = ref.read(appRuntimeConfigProvider);
    } catch (...) {
        // Not loaded: the built-in folder and file name.
    }
    // Read once so that the flag and the path passed below agree. The logger instance is asked for
    // its path only when it is initialized; otherwise an empty path goes in.
    const bool initialized = AppLogger::isInitialized();
    return resolveLogFilePath(initialized, initialized ? AppLogger::instance().filePath() : QString(), config);
}

} // namespace

// One dialog serves both the new token and the prefix notice; the arguments decide whether there
// is a token field and whether copying is possible. Copying leaves the dialog open, and Done
// closes it as accepted.
WebsiteKeyInfoDialog::WebsiteKeyInfoDialog(const QString& title, const QString& text, const QString& token,
    const QString& copyLabel, bool copyEnabled, std::function<void()> onCopy, const QString& copiedMessage,
    QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    setModal(true);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(12);
    auto* heading = new QLabel(title, this);
    heading->setProperty("role", "title");
    column->addWidget(heading);
    auto* body = new QLabel(text, this);
    body->setWordWrap(true);
    body->setMinimumWidth(420);
    column->addWidget(body);
    // With an empty token no field is created, which is why shownToken() tests the pointer first.
    if (!token.isEmpty()) {
        token_ = new QLineEdit(token, this);
        token_->setObjectName(QStringLiteral("WebsiteKeyToken"));
        // Read-only still lets the user select the text and copy it by hand.
        token_->setReadOnly(true);
        column->addWidget(token_);
    }
    message_ = new DialogMessageLine(this);
    column->addWidget(message_);
    auto* actions = new QHBoxLayout();
    actions->addStretch(1);
    copy_ = new QPushButton(appIcon(AppIcon::copy, KestrumColors::textPrimary), copyLabel, this);
    copy_->setEnabled(copyEnabled);
    done_ = new QPushButton(QStringLiteral("Done"), this);
    done_->setProperty("variant", "filled");
    actions->addWidget(copy_);
    actions->addWidget(done_);
    column->addLayout(actions);
    // The confirmation follows the copy inside the guarded block, so if onCopy() throws, the
    // "copied" message is not set. The callback is moved into the lambda and must not be used
    // afterwards in the constructor.
    connect(copy_, &QPushButton::clicked, this, [this, onCopy = std::move(onCopy), copiedMessage] {
        runGuarded([&] {
            onCopy();
            message_->setMessage(copiedMessage, MessageTone::done);
        });
    });
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
}

// Gives an empty string for a dialog that was built without a token.
QString WebsiteKeyInfoDialog::shownToken() const
{
    return token_ ? token_->text() : QString();
}

// The order matters: the callbacks are filled in first, the widgets come next, and the controller
// is created only after them, because render() uses both the widgets and controller_.
DeveloperToolsScreenV2::DeveloperToolsScreenV2(
    ProviderContainer& ref, std::shared_ptr<const Clock> clock, QWidget* parent)
    : QWidget(parent), ref_(ref)
{
    setObjectName(QStringLiteral("DeveloperToolsScreenV2"));
    ProviderContainer* container = &ref;
    // The dialog callbacks capture this guarded pointer instead of the bare page, so a task that
    // gets its turn after the page was destroyed sees null and stops.
    const QPointer<QWidget> page(this);

    DeveloperToolsController::Deps deps;
    deps.clock = std::move(clock);
    deps.pickDate = [container](
                        QDate first, QDate initial, QDate last) { return pickDay(container, first, initial, last); };
    deps.showToken = [page, container](QString token) { return showTokenDialog(page, container, std::move(token)); };
    deps.confirmRevoke = [page](QString title, QString text) { return confirmRevoke(page, title, text); };
    deps.copyText = [container](const QString& text) { copyToClipboard(*container, text); };
    deps.showMessage = [container](const QString& text) { showTransientMessage(*container, text); };
    deps.showFailure = [container](const QString& text) { showFailureMessage(*container, text); };
    deps.log = appLoggerFrameLog();
    // Passed as a function and not as a string, so the controller can ask for the current path
    // whenever it needs it.
    deps.logFilePath = [container] { return resolvedLogPath(*container); };
    // The viewer's pointer is kept in logViewer_, and the viewer gets its own copy callback, which
    // needs only the container and not this page.
    deps.showLogs = [this, container](const LogDisplayTail& tail) {
        logViewer_ =
            showLogViewerDialog(this, tail, [container](const QString& text) { copyToClipboard(*container, text); });
    };

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // The app bar sits outside the scroll area and therefore stays in place while the panels
    // scroll.
    outer->addWidget(buildKestrumAppBar(ref, QStringLiteral("Developer tools"), {}, this));
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(16);

    // Website feed keys.
    refreshKeys_ = refreshButton(QStringLiteral("Refresh keys"));
    auto* keys = buildPanel(column, content, QStringLiteral("WebsiteKeysPanel"), AppIcon::link,
        QStringLiteral("Website feed keys"), refreshKeys_);
    // The hint and keysBody_ are siblings, and render() shows exactly one of them. Anything that
    // needs a signed-in account belongs inside keysBody_, so that it is hidden along with the
    // form.
    signInHint_ = new QLabel(QStringLiteral("Sign in with a normal app account to manage website feed keys."), content);
    signInHint_->setWordWrap(true);
    keys->addWidget(signInHint_);
    keysBody_ = new QWidget(content);
    auto* keysColumn = new QVBoxLayout(keysBody_);
    keysColumn->setContentsMargins(0, 0, 0, 0);
    keysColumn->setSpacing(8);
    auto* intro =
        new QLabel(QStringLiteral("Read-only keys for website blog feeds. Tokens are revealed once."), keysBody_);
    intro->setWordWrap(true);
    intro->setProperty("role", "secondary");
    keysColumn->addWidget(intro);
    name_ = new QLineEdit(keysBody_);
    name_->setObjectName(QStringLiteral("WebsiteKeyName"));
    name_->setPlaceholderText(QStringLiteral("Name (e.g. Company blog)"));
    name_->setAccessibleName(QStringLiteral("Name"));
    origins_ = new QLineEdit(keysBody_);
    origins_->setObjectName(QStringLiteral("WebsiteKeyOrigins"));
    origins_->setPlaceholderText(QStringLiteral("Allowed origin (e.g. https://blog.example.com)"));
    origins_->setAccessibleName(QStringLiteral("Allowed origin"));
    keysColumn->addWidget(name_);
    keysColumn->addWidget(origins_);
    auto* createRow = new QHBoxLayout();
    expiry_ = new QPushButton(keysBody_);
    expiry_->setObjectName(QStringLiteral("WebsiteKeyExpiry"));
    expiry_->setProperty("variant", "outlined");
    clearExpiry_ = new QPushButton(QStringLiteral("Clear expiration"), keysBody_);
    clearExpiry_->setProperty("variant", "text");
    create_ = buttonWithSpinner(QStringLiteral("Create key"), AppIcon::plus, keysBody_, &createSpinner_);
    create_->setObjectName(QStringLiteral("CreateWebsiteKey"));
    createRow->addWidget(expiry_);
    createRow->addWidget(clearExpiry_);
    createRow->addStretch(1);
    createRow->addWidget(create_);
    keysColumn->addLayout(createRow);
    keyError_ = errorLabel(keysBody_, QStringLiteral("WebsiteKeyError"));
    keysColumn->addWidget(keyError_);
    keysProgress_ = newThinProgressBar(keysBody_);
    keysColumn->addWidget(keysProgress_);
    keysEmpty_ = new QLabel(QStringLiteral("No website feed keys."), keysBody_);
    keysEmpty_->setProperty("role", "muted");
    keysColumn->addWidget(keysEmpty_);
    // Holds nothing but key rows, so renderKeys() can empty it completely without touching the
    // form above.
    keyRows_ = new QVBoxLayout();
    keyRows_->setSpacing(8);
    keysColumn->addLayout(keyRows_);
    keys->addWidget(keysBody_);

    // Debug logs.
    auto* debugPanel =
        buildPanel(column, content, QStringLiteral("DebugLogsPanel"), AppIcon::bug, QStringLiteral("Debug logs"));
    debug_ = new QCheckBox(QStringLiteral("Debug mode"), content);
    debug_->setObjectName(QStringLiteral("DebugModeSwitch"));
    auto* debugSub = new QLabel(QStringLiteral("Enable diagnostics and quick log access"), content);
    debugSub->setProperty("role", "muted");
    logPath_ = new QLabel(content);
    logPath_->setObjectName(QStringLiteral("LogFilePath"));
    logPath_->setWordWrap(true);
    logPath_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* logButtons = new QHBoxLayout();
    showLogs_ = new QPushButton(QStringLiteral("Show logs"), content);
    copyLogPath_ =
        new QPushButton(appIcon(AppIcon::copy, KestrumColors::textPrimary), QStringLiteral("Copy log path"), content);
    logButtons->addWidget(showLogs_);
    logButtons->addWidget(copyLogPath_);
    logButtons->addStretch(1);
    debugPanel->addWidget(debug_);
    debugPanel->addWidget(debugSub);
    debugPanel->addWidget(logPath_);
    debugPanel->addLayout(logButtons);

    // Diagnostics.
    auto* diagnostics =
        buildPanel(column, content, QStringLiteral("DiagnosticsPanel"), AppIcon::chart, QStringLiteral("Diagnostics"));
    counts_ = new QLabel(content);
    counts_->setObjectName(QStringLiteral("DiagnosticsCounts"));
    counts_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lastRun_ = new QLabel(content);
    lastRun_->setProperty("role", "muted");
    summary_ = new QLabel(content);
    syncError_ = errorLabel(content, QStringLiteral("DiagnosticsSyncError"));
    auto* diagButtons = new QHBoxLayout();
    runSync_ = buttonWithSpinner(QStringLiteral("Run sync"), AppIcon::sync, content, &syncSpinner_);
    runSync_->setObjectName(QStringLiteral("RunSyncButton"));
    copyJson_ = new QPushButton(QStringLiteral("Copy diagnostics JSON"), content);
    copyRuns_ = new QPushButton(QStringLiteral("Copy sync runs"), content);
    diagButtons->addWidget(runSync_);
    diagButtons->addWidget(copyJson_);
    diagButtons->addWidget(copyRuns_);
    diagButtons->addStretch(1);
    runsHeading_ = new QLabel(QStringLiteral("Recent sync runs"), content);
    runsHeading_->setStyleSheet(QStringLiteral("font-weight: 600;"));
    runs_ = new QLabel(content);
    runs_->setObjectName(QStringLiteral("RecentSyncRuns"));
    runs_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    runs_->setWordWrap(true);
    diagnostics->addWidget(counts_);
    diagnostics->addWidget(lastRun_);
    diagnostics->addWidget(summary_);
    diagnostics->addWidget(syncError_);
    diagnostics->addLayout(diagButtons);
    diagnostics->addWidget(runsHeading_);
    diagnostics->addWidget(runs_);

    // Integrations.
    auto* refreshIntegrations = refreshButton(QStringLiteral("Refresh integrations"));
    auto* integrations = buildPanel(column, content, QStringLiteral("IntegrationsPanel"), AppIcon::layers,
        QStringLiteral("Integrations"), refreshIntegrations);
    integrationsProgress_ = newThinProgressBar(content);
    integrationsStatus_ = new QLabel(content);
    integrationsStatus_->setObjectName(QStringLiteral("IntegrationsStatus"));
    integrationsStatus_->setWordWrap(true);
    // The tiles have a container of their own, so they can be hidden as a group and cleared
    // without affecting the progress bar and status line.
    tiles_ = new QWidget(content);
    tilesLayout_ = new QVBoxLayout(tiles_);
    tilesLayout_->setContentsMargins(0, 0, 0, 0);
    tilesLayout_->setSpacing(8);
    integrations->addWidget(integrationsProgress_);
    integrations->addWidget(integrationsStatus_);
    integrations->addWidget(tiles_);

    // Takes the spare height when the panels are shorter than the window, so they stay at the top
    // instead of being spread out.
    column->addStretch(1);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // The page is the parent, so the controller is destroyed with it. The callbacks are moved in
    // here; deps must not be used below this line.
    controller_ = new DeveloperToolsController(ref, std::move(deps), this);

    // Text flows from the fields to the controller; render() never writes it back, so a redraw
    // cannot disturb the cursor while the user types.
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) { controller_->setNameText(text); });
    connect(
        origins_, &QLineEdit::textChanged, this, [this](const QString& text) { controller_->setOriginsText(text); });
    // Clearing a field that holds text fires textChanged, so the controller also receives the
    // empty string: "Blog" in the name field leads to setNameText("").
    connect(controller_, &DeveloperToolsController::formCleared, this, [this] {
        name_->clear();
        origins_->clear();
    });
    // The task is started without waiting for its result; progress and errors come back through
    // the controller's state and the changed signal.
    connect(refreshKeys_, &QToolButton::clicked, this, [this] { runDetached(controller_->loadKeys()); });
    connect(expiry_, &QPushButton::clicked, this, [this] { runDetached(controller_->pickExpiry()); });
    connect(clearExpiry_, &QPushButton::clicked, this, [this] { controller_->clearExpiry(); });
    connect(create_, &QPushButton::clicked, this, [this] { runDetached(controller_->createKey()); });
    // clicked is used because it reports user clicks, not the setChecked() call in render(). With
    // toggled, a redraw that changes the box would call setDebugEnabled() again.
    connect(debug_, &QCheckBox::clicked, this, [this](bool on) { runDetached(controller_->setDebugEnabled(on)); });
    connect(showLogs_, &QPushButton::clicked, this, [this] { controller_->showLogs(); });
    connect(copyLogPath_, &QPushButton::clicked, this, [this] { controller_->copyLogPath(); });
    connect(runSync_, &QPushButton::clicked, this, [this] { runDetached(controller_->runSync()); });
    connect(copyJson_, &QPushButton::clicked, this, [this] { controller_->copyDiagnosticsJson(); });
    connect(copyRuns_, &QPushButton::clicked, this, [this] { controller_->copySyncRuns(); });
    connect(refreshIntegrations, &QToolButton::clicked, this, [this] { controller_->refreshIntegrations(); });
    connect(controller_, &DeveloperToolsController::changed, this, &DeveloperToolsScreenV2::render);
    // The controller's state is drawn once by hand, since the signal was connected only after the
    // controller had been constructed.
    render();
}

DeveloperToolsScreenV2::~DeveloperToolsScreenV2() = default;

// Finds a row by the keyId property that renderKeys() sets, and returns null when no row carries
// that id.
QWidget* DeveloperToolsScreenV2::keyRow(const QString& keyId) const
{
    for (QWidget* row : findChildren<QWidget*>(QStringLiteral("WebsiteKeyRow")))
        if (row->property("keyId").toString() == keyId)
            return row;
    return nullptr;
}

// Copies the whole state on each change and takes nothing from the widgets, so it can run at any
// time once controller_ is set. A new control needs its busy, hidden and empty states handled
// here.
void DeveloperToolsScreenV2::render()
{
    const DeveloperToolsController& c = *controller_;
    const bool canManage = c.canManageKeys();
    signInHint_->setVisible(!canManage);
    keysBody_->setVisible(canManage);
    focusKeeper_.setEnabled(refreshKeys_, canManage && !c.keysLoading());
    expiry_->setText(c.expiryChipText());
    // Clearing is offered only while a date is chosen.
    clearExpiry_->setVisible(c.chosenExpiry().has_value());
    focusKeeper_.setEnabled(create_, !c.creatingKey());
    create_->setText(c.creatingKey() ? QStringLiteral("Creating...") : QStringLiteral("Create key"));
    // The icon makes way for the spinner, which is placed at the same end of the button; the two
    // must switch on the same condition. The sync button below works the same way.
    create_->setIcon(c.creatingKey() ? QIcon() : appIcon(AppIcon::plus, KestrumColors::textPrimary));
    createSpinner_->setVisible(c.creatingKey());
    keyError_->setText(c.keyError().value_or(QString()));
    keyError_->setVisible(c.keyError().has_value());
    renderKeys();

    focusKeeper_.setEnabled(debug_, !c.debugLoading());
    // A click flips the box at once, so this line brings it back to what the controller holds, for
    // instance when the setting did not change.
    debug_->setChecked(c.debugEnabled());
    logPath_->setText(QStringLiteral("Log file: ") + c.logFilePath());

    counts_->setText(diagnosticsCountsText(c.counts()));
    // The line is hidden when there has been no run. Its text is still set, but nobody sees it.
    lastRun_->setVisible(c.lastRunAt().has_value());
    lastRun_->setText(QStringLiteral("Last run ") + formatDeveloperToolsTime(c.lastRunAt()));
    summary_->setVisible(c.lastSummary().has_value());
    summary_->setText(c.lastSummary() ? developerToolsSummaryText(*c.lastSummary()) : QString());
    syncError_->setVisible(c.lastSyncError().has_value());
    syncError_->setText(c.lastSyncError().value_or(QString()));
    focusKeeper_.setEnabled(runSync_, !c.syncing());
    runSync_->setText(c.syncing() ? QStringLiteral("Syncing...") : QStringLiteral("Run sync"));
    runSync_->setIcon(c.syncing() ? QIcon() : appIcon(AppIcon::sync, KestrumColors::textPrimary));
    syncSpinner_->setVisible(c.syncing());
    // Depends on the full list of runs, while the text below shows only the first kShownSyncRuns
    // of them.
    copyRuns_->setEnabled(!c.runs().empty());
    QStringList lines;
    // Stops at whichever comes first, the end of the list or the limit: with a limit of 5, 3 runs
    // give 3 lines and 8 runs give 5. The order is the controller's.
    for (std::size_t i = 0; i < c.runs().size() && i < std::size_t(kShownSyncRuns); ++i)
        lines << syncRunLine(c.runs()[i]);
    runsHeading_->setVisible(!lines.isEmpty());
    runs_->setVisible(!lines.isEmpty());
    runs_->setText(lines.join(QLatin1Char('\n')));
    renderIntegrations();
}

void DeveloperToolsScreenV2::renderKeys()
{
    const DeveloperToolsController& c = *controller_;
    // The bar is only for the first load. On a later refresh keysLoaded() is already true, so the
    // bar stays hidden and the old rows remain until the new list arrives.
    keysProgress_->setVisible(c.keysLoading() && !c.keysLoaded());
    // The empty text waits for the first load to end. Loading with nothing loaded yet hides it; a
    // refresh of a list already known to be empty keeps it visible.
    keysEmpty_->setVisible(!(c.keysLoading() && !c.keysLoaded()) && c.keys().empty());
    // Changes elsewhere on the page also lead here, and rebuilding would throw away focus and
    // selected text in the rows. The rows are built once from these values, so any further state
    // they come to show must join this comparison.
    if (shownKeys_ == c.keys() && shownRevoking_ == c.revokingKeyId())
        return;
    shownKeys_ = c.keys();
    shownRevoking_ = c.revokingKeyId();
    // Read before the loop, because hiding widgets and calling setFocus() change it. Asking the
    // window also works when the focus is outside this page.
    QWidget* focused = window()->focusWidget();
    // takeAt() hands the layout item to the caller, so it is deleted here, and it returns null on
    // an empty layout, which ends the loop. Deleting the item does not delete its widget; that is
    // handled separately.
    while (QLayoutItem* item = keyRows_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hiding the focused "Revoke" hands the focus on to the next control (the app bar's
            // back button), where the next Space would act: the page keeps it instead.
            if (focused && w->isAncestorOf(focused))
                setFocus(Qt::OtherFocusReason);
            // Hidden at once so the old row does not show beside the new ones, but deleted later,
            // because this code can run from a click on a button in that very row.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (const BlogFeedApiKey& key : c.keys()) {
        auto* row = new QFrame(keysBody_);
        row->setObjectName(QStringLiteral("WebsiteKeyRow"));
        row->setProperty("keyId", key.id);
        // The selector names the frame, so the border is not inherited by the labels inside it. It
        // must match the object name set above.
        row->setStyleSheet(QStringLiteral("#WebsiteKeyRow { border: 1px solid %1; border-radius: 10px; }")
                               .arg(KestrumColors::border.name()));
        auto* layout = new QVBoxLayout(row);
        layout->setContentsMargins(12, 10, 12, 10);
        auto* top = new QHBoxLayout();
        const bool active = isActiveWebsiteKey(key);
        auto* status = new QLabel(row);
        status->setPixmap(appIcon(
            active ? AppIcon::checkCircle : AppIcon::error, active ? KestrumColors::success : KestrumColors::danger)
                              .pixmap(18, 18));
        auto* name = new QLabel(key.name.isEmpty() ? QStringLiteral("Untitled key") : key.name, row);
        // The name input field has the same object name, so a lookup must also state the type:
        // QLabel for a row, QLineEdit for the form.
        name->setObjectName(QStringLiteral("WebsiteKeyName"));
        name->setStyleSheet(QStringLiteral("font-weight: 600;"));
        top->addWidget(status);
        top->addWidget(name, 1);
        layout->addLayout(top);
        auto* details = new QLabel(websiteKeyDetails(key), row);
        details->setObjectName(QStringLiteral("WebsiteKeyDetails"));
        details->setWordWrap(true);
        details->setProperty("role", "secondary");
        details->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(details);
        auto* buttons = new QHBoxLayout();
        auto* copy =
            new QPushButton(appIcon(AppIcon::copy, KestrumColors::textPrimary), QStringLiteral("Copy prefix"), row);
        copy->setObjectName(QStringLiteral("CopyPrefix"));
        copy->setEnabled(!key.tokenPrefix.isEmpty());
        auto* reveal =
            new QPushButton(appIcon(AppIcon::eye, KestrumColors::textPrimary), QStringLiteral("Reveal"), row);
        reveal->setObjectName(QStringLiteral("Reveal"));
        CircularProgressIndicator* spinner = nullptr;
        auto* revoke = buttonWithSpinner(QStringLiteral("Revoke"), AppIcon::trash, row, &spinner);
        revoke->setObjectName(QStringLiteral("Revoke"));
        // Only the row whose id matches shows the spinner. Whether the other rows can be revoked
        // in the meantime is up to canRevoke().
        const bool revoking = c.revokingKeyId() == key.id;
        revoke->setEnabled(c.canRevoke(key));
        if (revoking) {
            revoke->setIcon(QIcon());
            spinner->show();
        }
        buttons->addWidget(copy);
        buttons->addWidget(reveal);
        buttons->addWidget(revoke);
        buttons->addStretch(1);
        layout->addLayout(buttons);
        keyRows_->addWidget(row);
        ProviderContainer* container = &ref_;
        const QPointer<QWidget> page(this);
        // The handlers hold a copy of the key, not a reference into the controller's list, which
        // may be replaced while the row is still on screen.
        connect(copy, &QPushButton::clicked, this, [this, key] { controller_->copyPrefix(key); });
        // Revealing needs only the data in the key, so it opens the dialog directly, without going
        // through the controller.
        connect(reveal, &QPushButton::clicked, this,
            [page, container, key] { runDetached(showRevealDialog(page, container, key)); });
        connect(revoke, &QPushButton::clicked, this, [this, key] { runDetached(controller_->revokeKey(key)); });
    }
}

// Shows a progress bar, a message or the tiles. The value can carry a list and a loading or error
// state together, so each case tests more than one of them.
void DeveloperToolsScreenV2::renderIntegrations()
{
    const auto& value = controller_->integrations();
    const auto* list = value.valueOrNull();
    // A refresh that still has a list does not count as loading here, so the tiles stay visible
    // instead of giving way to the bar.
    const bool loading = value.isLoading() && !list;
    integrationsProgress_->setVisible(loading);
    // An error is shown only once loading has ended. During a retry the old message disappears,
    // and the bar or the earlier tiles take its place.
    if (value.hasError() && !value.isLoading()) {
        integrationsStatus_->setText(QStringLiteral("Failed loading integrations: ") + value.errorText());
        integrationsStatus_->setStyleSheet(QStringLiteral("color: %1;").arg(KestrumColors::danger.name()));
        integrationsStatus_->show();
    } else if (list && list->empty()) {
        integrationsStatus_->setText(QStringLiteral("No integrations reported by backend."));
        integrationsStatus_->setStyleSheet(QString());
        integrationsStatus_->show();
    } else {
        integrationsStatus_->hide();
    }
    // A settled error hides the tiles even if an earlier list is still available, so a failure
    // message never stands above old statuses.
    const bool showTiles = list && !(value.hasError() && !value.isLoading());
    // The optional keeps "nothing to show" apart from "an empty list": the first is no value, the
    // second a vector of size 0, and they compare as different.
    std::optional<std::vector<IntegrationStatusItem>> next;
    if (showTiles)
        next = *list;
    tiles_->setVisible(showTiles);
    // An equal list keeps the existing tiles. Without this check each change on the page would
    // rebuild them.
    if (next == shownIntegrations_)
        return;
    shownIntegrations_ = next;
    // Cleared in the same way as the key rows: the item is deleted here, the widget is hidden now
    // and deleted later.
    while (QLayoutItem* item = tilesLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (next)
        for (const auto& item : *next)
            tilesLayout_->addWidget(new IntegrationStatusTile(ref_, item, QStringLiteral("/settings"), tiles_));
}

// The page is created inside the callback, with the host it receives as parent. The container is
// captured by reference and must outlive the page.
void pushDeveloperToolsScreen(ProviderContainer& ref)
{
    pushPage(ref, [&ref](QWidget* host) { return new DeveloperToolsScreenV2(ref, systemClock(), host); });
}

} // namespace corvanta

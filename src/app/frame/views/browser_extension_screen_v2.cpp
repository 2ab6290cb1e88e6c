/*
 * Shows the browsers connected to the library and lets the user create or revoke their keys.
 * BrowserExtensionController holds the state and does the work; each `changed` signal makes
 * render() draw the whole state again. The controller reaches the user through three ports, which
 * the screen fills with coroutines that open a dialog and hand back its answer. Clicks go the
 * other way, as detached calls of create() and revoke(). The constructor has to build the
 * controller and the widgets before the first render(), which reads both, and it starts load()
 * last.
 */
#include "frame/views/browser_extension_screen_v2.h"

#include "core/platform_providers.h"
#include "frame/browser_extension_controller.h"
#include "frame/views/menu_card.h"
#include "platform/clipboard.h"
#include "ui/circular_progress_indicator.h"
#include "ui/components/kestrum_app_bar.h"
#include "ui/confirm_action_dialog.h"
#include "ui/dialog_message_line.h"
#include "ui/dialog_request.h"
#include "ui/kestrum_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvanta {

// Asks for the name of the new key. In this code answer_ is set only by submit(), so Cancel closes
// the dialog without giving it a value.
CaptureKeyNameDialog::CaptureKeyNameDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("CaptureKeyNameDialog"));
    setWindowTitle(QStringLiteral("Connect a browser"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 18, 20, 16);
    root->setSpacing(8);
    auto* heading = new QLabel(QStringLiteral("Connect a browser"), this);
    heading->setProperty("role", "heading");
    root->addWidget(heading);
    root->addWidget(new QLabel(QStringLiteral("Name"), this));
    field_ = new QLineEdit(QStringLiteral("Chrome"), this);
    // The field itself refuses longer text, so the counter below cannot go past the limit.
    field_->setMaxLength(kMaxLength);
    root->addWidget(field_);
    auto* under = new QHBoxLayout();
    auto* hint = new QLabel(QStringLiteral("For example: Chrome on my Mac"), this);
    hint->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(KestrumColors::muted.name()));
    counter_ = new QLabel(this);
    counter_->setStyleSheet(hint->styleSheet());
    under->addWidget(hint, 1);
    under->addWidget(counter_);
    root->addLayout(under);
    // size() counts UTF-16 units, so an emoji outside the basic plane adds two. With the suggested
    // "Chrome" the label starts with 6 before the slash, as long as the limit is at least six.
    auto updateCounter = [this] {
        counter_->setText(QStringLiteral("%1/%2").arg(field_->text().size()).arg(kMaxLength));
    };
    connect(field_, &QLineEdit::textChanged, this, updateCounter);
    // textChanged comes only with a change, so the first count is written by hand.
    updateCounter();

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setProperty("variant", "text");
    create_ = new QPushButton(QStringLiteral("Create key"), this);
    create_->setProperty("variant", "filled");
    buttons->addWidget(cancel);
    buttons->addWidget(create_);
    root->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(create_, &QPushButton::clicked, this, &CaptureKeyNameDialog::submit);
    connect(field_, &QLineEdit::returnPressed, this, &CaptureKeyNameDialog::submit);
    field_->setFocus();
    // With the suggestion selected, the first key typed replaces it.
    field_->selectAll();
}

// The button and the Return key both end here. The answer is stored before accept(), because
// accept() emits the dialog's closing signals and a listener may read the answer then.
void CaptureKeyNameDialog::submit()
{
    answer_ = field_->text();
    accept();
}

// Shows a new key with a button that copies it. Copying leaves the dialog open, so the user can
// copy again; Done closes it as accepted.
CaptureKeyTokenDialog::CaptureKeyTokenDialog(ProviderContainer& ref, const QString& token, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CaptureKeyTokenDialog"));
    setWindowTitle(QStringLiteral("Copy your connection key"));
    setFixedWidth(520);
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(20, 18, 20, 16);
    root->setSpacing(12);
    auto* heading = new QLabel(QStringLiteral("Copy your connection key"), this);
    heading->setProperty("role", "heading");
    root->addWidget(heading);
    auto* text = new QLabel(QStringLiteral("Paste this into the Corvanta extension. It is shown once. If you lose it, "
                                           "disconnect this browser and create a new key."),
        this);
    text->setWordWrap(true);
    root->addWidget(text);
    token_ = new QLineEdit(token, this);
    // Read-only rather than disabled: the key cannot be changed, but it can still be selected by
    // hand.
    token_->setReadOnly(true);
    token_->setObjectName(QStringLiteral("CaptureKeyToken"));
    root->addWidget(token_);
    message_ = new DialogMessageLine(this);
    root->addWidget(message_);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    copy_ = new QPushButton(QStringLiteral("Copy"), this);
    copy_->setProperty("variant", "outlined");
    done_ = new QPushButton(QStringLiteral("Done"), this);
    done_->setProperty("variant", "filled");
    buttons->addWidget(copy_);
    buttons->addWidget(done_);
    root->addLayout(buttons);
    // Watched by a QPointer, so a click after the container has gone does nothing.
    QPointer<ProviderContainer> container(&ref);
    connect(copy_, &QPushButton::clicked, this, [this, container] {
        runGuarded([&] {
            if (!container)
                return;
            requirePlatformPlugin<Clipboard>(*container).setText(token_->text());
            // An exception from the lookup or from setText() skips this line, so "Copied" is not
            // shown for a copy that threw.
            message_->setMessage(QStringLiteral("Copied"), MessageTone::done);
        });
    });
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
}

QString CaptureKeyTokenDialog::shownToken() const
{
    return token_->text();
}

namespace {
// Free functions, so each coroutine owns its arguments rather than a lambda's captures.
Task<std::optional<QString>> askKeyName(QPointer<QWidget> page)
{
    // The page can be gone by the time the coroutine runs. No name is then the answer.
    if (!page)
        co_return std::nullopt;
    // The page is the dialog's parent, so the dialog cannot outlive it.
    auto ask = askDialog(new CaptureKeyNameDialog(page));
    co_return co_await std::move(ask);
}

Task<void> showKeyToken(QPointer<QWidget> page, QPointer<ProviderContainer> ref, QString token)
{
    // Both are needed: the page as parent, and the container because the dialog takes it by
    // reference.
    if (!page || !ref)
        co_return;
    // The awaited answer is dropped: the caller only learns that the dialog has ended.
    auto ask = askAccepted(new CaptureKeyTokenDialog(*ref, token, page));
    co_await std::move(ask);
}

Task<bool> askRevoke(QPointer<QWidget> page, QString title, QString text)
{
    // Without a page nobody can confirm, so the answer is no.
    if (!page)
        co_return false;
    auto ask = ConfirmActionDialog::ask(page, title, text, QStringLiteral("Disconnect"));
    co_return co_await std::move(ask);
}
} // namespace

BrowserExtensionScreenV2::BrowserExtensionScreenV2(ProviderContainer& ref, QWidget* parent) : QWidget(parent), ref_(ref)
{
    setObjectName(QStringLiteral("BrowserExtensionScreenV2"));
    // The ports hold guarded pointers, not `this`, and pass them on to the coroutines above, which
    // check them before opening a dialog.
    QPointer<QWidget> self(this);
    QPointer<ProviderContainer> container(&ref);
    BrowserExtensionController::Ports ports;
    ports.askName = [self] { return askKeyName(self); };
    ports.showToken = [self, container](QString token) { return showKeyToken(self, container, std::move(token)); };
    ports.confirmRevoke = [self](QString title, QString text) {
        return askRevoke(self, std::move(title), std::move(text));
    };
    // A child of the screen, so it lives as long as the widgets that use it. It must exist before
    // render() runs and before a button can be clicked.
    controller_ = new BrowserExtensionController(ref, std::move(ports), this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(buildKestrumAppBar(ref, QStringLiteral("Browser extension"), {}, this));
    auto* scroll = new QScrollArea(this);
    // The content takes the width of the view, so the wrapped texts reflow when the window is
    // resized.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll, 1);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(12);

    auto* intro = new QLabel(QStringLiteral("Save the page you are reading, or just the text you selected, straight to "
                                            "your library from a floating button in your browser."),
        content);
    intro->setWordWrap(true);
    column->addWidget(intro);
    auto* privacy =
        new QLabel(QStringLiteral("Nothing is read or sent until you tap Save. A connection key can only add "
                                  "sources and list your projects, and you can disconnect it at any time."),
            content);
    privacy->setWordWrap(true);
    privacy->setStyleSheet(QStringLiteral("font-size: 12px; color: %1;").arg(KestrumColors::muted.name()));
    column->addWidget(privacy);
    create_ =
        new QPushButton(appIcon(AppIcon::link, KestrumColors::onAccent), QStringLiteral("Connect a browser"), content);
    create_->setProperty("variant", "filled");
    // Maximum keeps the button at the width of its text; otherwise the column could stretch it
    // from edge to edge.
    create_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    connect(create_, &QPushButton::clicked, this, [this] { runDetached(controller_->create()); });
    column->addWidget(create_);
    error_ = new QLabel(content);
    error_->setObjectName(QStringLiteral("BrowserExtensionError"));
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: %1;").arg(KestrumColors::danger.name()));
    column->addWidget(error_);
    column->addWidget(buildSectionLabel(QStringLiteral("Connected browsers"), content));
    spinner_ = new CircularProgressIndicator(24, 2.5, KestrumColors::accent, content);
    column->addWidget(spinner_, 0, Qt::AlignHCenter);
    empty_ = new QLabel(QStringLiteral("No browsers connected yet."), content);
    empty_->setStyleSheet(QStringLiteral("color: %1;").arg(KestrumColors::muted.name()));
    column->addWidget(empty_);
    list_ = new QWidget(content);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(list_);
    // Takes the spare height, so a short page stays at the top.
    column->addStretch(1);

    // Connected before load() starts, so a change it reports at once is not missed. The render()
    // between them shows the state the controller starts with.
    connect(controller_, &BrowserExtensionController::changed, this, &BrowserExtensionScreenV2::render);
    render();
    runDetached(controller_->load());
}

BrowserExtensionScreenV2::~BrowserExtensionScreenV2() = default;

// Finds the buttons by the object name that render() gives to each row's action, in whatever depth
// of the card they sit.
QList<QPushButton*> BrowserExtensionScreenV2::keyButtons() const
{
    return list_->findChildren<QPushButton*>(QStringLiteral("KeyAction"));
}

void BrowserExtensionScreenV2::render()
{
    // Off while a key is being created, so a second click cannot start another create() meanwhile.
    focusKeeper_.setEnabled(create_, !controller_->isCreating());
    create_->setText(controller_->isCreating() ? QStringLiteral("Creating…") : QStringLiteral("Connect a browser"));
    error_->setText(controller_->errorText().value_or(QString()));
    // Hidden when there is no error, because an empty but visible label would still take its place
    // and spacing in the column.
    error_->setVisible(controller_->errorText().has_value());
    // Exactly one of spinner, empty text and list is visible. While loading it is the spinner,
    // even if keys are already known; after that, no keys gives the text and one key or more gives
    // the list.
    const bool loading = controller_->isLoading();
    spinner_->setVisible(loading);
    empty_->setVisible(!loading && controller_->keys().empty());

    // A handful of keys at most: one panel rebuilt per change.
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        // takeAt() hands over the layout item but does not delete its widget, so the two are
        // disposed of separately.
        if (QWidget* w = item->widget()) {
            // Hidden at once, because deleteLater() waits for the event loop and the old card
            // would otherwise stay on screen beside the new one. The delay is needed: a click on a
            // button in this card may be what led to this render(), and a sender must not be
            // deleted during its own signal.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    list_->setVisible(!loading && !controller_->keys().empty());
    // The layout has been emptied by now, so no rows of an earlier state remain.
    if (loading || controller_->keys().empty())
        return;
    auto* card = new MenuCard(list_);
    for (const BlogFeedApiKey& key : controller_->keys()) {
        auto* row = new QWidget(card);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(14, 12, 14, 12);
        layout->setSpacing(12);
        auto* globe = new QLabel(row);
        globe->setPixmap(appIcon(AppIcon::globe, KestrumColors::textSecondary, false, 20).pixmap(20, 20));
        layout->addWidget(globe);
        auto* texts = new QVBoxLayout();
        auto* name = new QLabel(key.name, row);
        name->setStyleSheet(QStringLiteral("font-weight: 600; background: transparent;"));
        auto* subtitle = new QLabel(captureKeySubtitle(key), row);
        subtitle->setStyleSheet(
            QStringLiteral("font-size: 12px; color: %1; background: transparent;").arg(KestrumColors::muted.name()));
        texts->addWidget(name);
        texts->addWidget(subtitle);
        layout->addLayout(texts, 1);
        auto* action = new QPushButton(keyActionLabel(key), row);
        action->setObjectName(QStringLiteral("KeyAction"));
        action->setProperty("variant", "text");
        // Lets a caller of keyButtons() tell which key a button belongs to.
        action->setProperty("keyId", key.id);
        action->setStyleSheet(QStringLiteral("QPushButton:disabled { color: %1; }").arg(KestrumColors::muted.name()));
        // A key that cannot be disconnected keeps its row and label, but its button is disabled
        // and drawn in the muted colour set above.
        action->setEnabled(canDisconnectKey(key));
        // `key` is captured as a copy. The loop variable refers into the controller's list, and
        // the click comes long after the loop, when that list may have been replaced.
        connect(action, &QPushButton::clicked, this, [this, key] { runDetached(controller_->revoke(key)); });
        layout->addWidget(action);
        card->addRow(row);
    }
    listLayout_->addWidget(card);
}

} // namespace corvanta

/*
 * Builds the settings page from top to bottom in the constructor and runs the account actions
 * behind it. Each action is a coroutine that asks in a dialog, waits for the answer and hands the
 * values to the SettingsController. The controller's stateChanged() signal leads to renderCard(),
 * which copies the account data into the card and locks its buttons while the controller is busy.
 * The screen can be destroyed while a dialog is open, so every action checks a guarded pointer
 * before it goes on.
 */
#include "frame/views/settings_screen_v2.h"

#include "writing/views/platform_polish_notes_screen_v2.h"
#include "writing/views/voice_profile_screen_v2.h"

#include "frame/account_pages_controller.h"
#include "frame/views/account_fields_dialog.h"
#include "frame/views/browser_extension_screen_v2.h"
#include "frame/views/menu_card.h"
#include "frame/views/pushed_page.h"
#include "frame/views/tap_frame.h"
#include "operations/views/developer_tools_screen_v2.h"
#include "sources/views/journal_screen_v2.h"
#include "ui/components/kestrum_app_bar.h"
#include "ui/confirm_action_dialog.h"
#include "ui/dialog_request.h"
#include "ui/kestrum_theme.h"
#include "ui/router.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {
const QString kDeleteText = QStringLiteral(
    "This permanently removes your account and all server-side content. Local drafts may remain until next sync.");
}

// Keeps a reference to the container, which therefore has to outlive the screen. The order in
// which widgets are added here is their order on the page.
SettingsScreenV2::SettingsScreenV2(ProviderContainer& ref, QWidget* parent) : QWidget(parent), ref_(ref)
{
    setObjectName(QStringLiteral("SettingsScreenV2"));
    // Turns null when the screen is destroyed, so a late request to navigate is dropped instead of
    // reaching ref_ through a dead object.
    QPointer<SettingsScreenV2> self(this);
    controller_ = new SettingsController(ref, SettingsController::Ports{[self](const QString& location) {
        if (!self)
            return;
        if (Router* router = self->ref_.read(routerProvider))
            router->go(location);
    }},
        this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(buildKestrumAppBar(ref, QStringLiteral("Settings"), {}, this));
    auto* scroll = new QScrollArea(this);
    // Lets the content follow the width of the viewport; without it the column would keep its own
    // size inside the scroll area.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll, 1);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 24);
    column->setSpacing(8);

    // The account card.
    auto* card = new QFrame(content);
    // The selector in the style sheet below matches this object name, so the two have to change
    // together. Naming the card there keeps its border and background off the labels inside it.
    card->setObjectName(QStringLiteral("AccountCard"));
    card->setStyleSheet(QStringLiteral("#AccountCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                            .arg(KestrumColors::card.name(), KestrumColors::border.name()));
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(14, 14, 14, 14);
    cardLayout->setSpacing(12);
    auto* top = new QHBoxLayout();
    top->setSpacing(12);
    // The initial given here is replaced by the renderCard() call at the end of the constructor.
    avatar_ = new AvatarBadge(QStringLiteral("?"), 48, card);
    top->addWidget(avatar_);
    auto* texts = new QVBoxLayout();
    name_ = new QLabel(card);
    name_->setStyleSheet(QStringLiteral("font-size: 15px; font-weight: 600; background: transparent;"));
    // An explicit minimum overrides the one the label derives from its text, so a long name cannot
    // force the card wider than the page. It is 1 because 0 would count as not set.
    name_->setMinimumWidth(1);
    email_ = new QLabel(card);
    email_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(KestrumColors::muted.name()));
    email_->setMinimumWidth(1);
    texts->addWidget(name_);
    texts->addWidget(email_);
    // The texts take all the spare width, which keeps the menu button at the right edge.
    top->addLayout(texts, 1);
    menuButton_ = new QToolButton(card);
    menuButton_->setObjectName(QStringLiteral("AccountActions"));
    menuButton_->setToolTip(QStringLiteral("Account actions"));
    menuButton_->setIcon(appIcon(AppIcon::moreDots, KestrumColors::textPrimary));
    // The button has no action of its own, so a press opens the menu at once.
    menuButton_->setPopupMode(QToolButton::InstantPopup);
    menu_ = new QMenu(menuButton_);
    // A menu action cannot wait for a coroutine, so the task is started detached here, as it is
    // for the other actions of the card.
    menu_->addAction(appIcon(AppIcon::envelope, KestrumColors::textPrimary), QStringLiteral("Change email"), this,
        [this] { runDetached(changeEmail()); });
    menu_->addAction(appIcon(AppIcon::eyeOff, KestrumColors::textPrimary), QStringLiteral("Change password"), this,
        [this] { runDetached(changePassword()); });
    QAction* remove = menu_->addAction(appIcon(AppIcon::trash, KestrumColors::danger), QStringLiteral("Delete account"),
        this, [this] { runDetached(deleteAccount()); });
    remove->setProperty("danger", true);
    menuButton_->setMenu(menu_);
    top->addWidget(menuButton_);
    cardLayout->addLayout(top);
    auto* buttons = new QHBoxLayout();
    edit_ = new QPushButton(appIcon(AppIcon::pencil, KestrumColors::textPrimary), QStringLiteral("Edit"), card);
    edit_->setProperty("variant", "outlined");
    signOut_ = new QPushButton(appIcon(AppIcon::back, KestrumColors::textPrimary), QStringLiteral("Sign out"), card);
    signOut_->setProperty("variant", "outlined");
    buttons->addWidget(edit_, 1);
    buttons->addWidget(signOut_, 1);
    cardLayout->addLayout(buttons);
    connect(edit_, &QPushButton::clicked, this, [this] { runDetached(editDisplayName()); });
    connect(signOut_, &QPushButton::clicked, this, [this] { runDetached(signOut()); });
    column->addWidget(card);

    // Appends a spaced label and one card holding the given rows, in the order of the list. It
    // captures the local layout by reference, so it must not be kept beyond the constructor.
    auto section = [&](const QString& label, std::vector<TapFrame*> rows) {
        column->addSpacing(8);
        column->addWidget(buildSectionLabel(label, content));
        auto* menuCard = new MenuCard(content);
        for (TapFrame* r : rows)
            menuCard->addRow(r);
        column->addWidget(menuCard);
    };
    section(QStringLiteral("Personalization"),
        {buildMenuRow(AppIcon::mic, QStringLiteral("Voice & style"),
             QStringLiteral("Tone, banned phrases, traits, profiles"), [this] { openVoiceProfileScreen(ref_); }),
            buildMenuRow(AppIcon::wand, QStringLiteral("Per-platform polish notes"),
                QStringLiteral("One-line instructions per platform, applied to every post"),
                [this] { openPlatformPolishNotes(ref_); }),
            buildMenuRow(
                AppIcon::book, QStringLiteral("Journal"), QStringLiteral("Personal context for the AI"), [this] {
                    // The inner function captures nothing and builds the page from the container
                    // and host it is given, so the pushed page does not depend on this screen.
                    pushPage(ref_, [](ProviderContainer& ref, QWidget* host) -> QWidget* {
                        return new JournalScreenV2(ref, systemClock(), host);
                    });
                })});
    section(QStringLiteral("Capture"),
        {buildMenuRow(AppIcon::globe, QStringLiteral("Browser extension"),
            QStringLiteral("Save pages and selections with one tap"), [this] {
                pushPage(ref_, [](ProviderContainer& ref, QWidget* host) -> QWidget* {
                    return new BrowserExtensionScreenV2(ref, host);
                });
            })});
    section(QStringLiteral("System"),
        {buildMenuRow(AppIcon::warning, QStringLiteral("Developer tools"),
            QStringLiteral("Logs, debug panels, diagnostics"),
            [this] { pushDeveloperToolsScreen(ref_); })});
    column->addSpacing(16);
    column->addWidget(buildFooter(QStringLiteral("corVanta · v2"), content));
    // Takes up the spare height on a tall window, so the rows stay at the top instead of spreading
    // out.
    column->addStretch(1);

    connect(controller_, &SettingsController::stateChanged, this, &SettingsScreenV2::renderCard);
    // The connection above covers later changes only; this call fills the card with the state the
    // controller already has.
    renderCard();
}

SettingsScreenV2::~SettingsScreenV2() = default;

// Searches the whole widget tree below the screen and compares the title exactly. The first match
// wins, and an unknown title gives null.
TapFrame* SettingsScreenV2::row(const QString& title) const
{
    for (TapFrame* r : findChildren<TapFrame*>(QStringLiteral("MenuRow")))
        if (r->property("title").toString() == title)
            return r;
    return nullptr;
}

void SettingsScreenV2::renderCard()
{
    const SettingsAccountCard card = controller_->card();
    avatar_->setInitial(card.initial);
    name_->setText(card.nameLine);
    email_->setText(card.email.value_or(QString()));
    // Without an address the label is hidden as well as emptied, so it leaves no blank line under
    // the name.
    email_->setVisible(card.email.has_value());
    // The three buttons are locked together, and the menu button covers the three actions in its
    // menu, so no second action can be started from the card while the controller is busy.
    focusKeeper_.setEnabled(menuButton_, !card.busy);
    focusKeeper_.setEnabled(edit_, !card.busy);
    focusKeeper_.setEnabled(signOut_, !card.busy);
}

Task<void> SettingsScreenV2::editDisplayName()
{
    QPointer<SettingsScreenV2> self(this);
    AccountFieldsDialog::Options options;
    options.title = QStringLiteral("Edit display name");
    // The field starts with the current name, or empty when the account has none.
    options.fields = {{QStringLiteral("Display name"), controller_->card().displayName.value_or(QString())}};
    auto ask = askDialog(new AccountFieldsDialog(options, this));
    const std::optional<QStringList> values = co_await std::move(ask);
    // The guarded pointer is tested first because controller_ may only be read while the screen
    // lives. Without values there is nothing to submit.
    if (!self || !values)
        co_return;
    auto run = controller_->updateDisplayName(values->at(0));
    // Nothing after this wait touches the screen, so it needs no second check of the pointer.
    co_await std::move(run);
}

// Asks for the new address together with the current password. The address field starts with the
// present email, the password field empty.
Task<void> SettingsScreenV2::changeEmail()
{
    QPointer<SettingsScreenV2> self(this);
    AccountFieldsDialog::Options options;
    options.title = QStringLiteral("Change email");
    options.width = 420;
    options.fields = {
        {QStringLiteral("New email"), controller_->card().email.value_or(QString()), false, Qt::ImhEmailCharactersOnly},
        {QStringLiteral("Current password"), QString(), true}};
    auto ask = askDialog(new AccountFieldsDialog(options, this));
    const std::optional<QStringList> values = co_await std::move(ask);
    if (!self || !values)
        co_return;
    // The values come back in the order of options.fields: 0 is the new email and 1 the current
    // password. Both are plain strings, so reordering the fields without these arguments would
    // compile and send them swapped.
    auto run = controller_->changeEmail(values->at(0), values->at(1));
    co_await std::move(run);
}

// Works like changeEmail(), but both fields start empty.
Task<void> SettingsScreenV2::changePassword()
{
    QPointer<SettingsScreenV2> self(this);
    AccountFieldsDialog::Options options;
    options.title = QStringLiteral("Change password");
    options.width = 420;
    options.fields = {
        {QStringLiteral("Current password"), QString(), true}, {QStringLiteral("New password"), QString(), true}};
    auto ask = askDialog(new AccountFieldsDialog(options, this));
    const std::optional<QStringList> values = co_await std::move(ask);
    if (!self || !values)
        co_return;
    // Here 0 is the current password and 1 the new one, again following the order of the fields
    // above.
    auto run = controller_->changePassword(values->at(0), values->at(1));
    co_await std::move(run);
}

// One dialog both warns and asks for the current password, so there is no separate yes-or-no
// question before the request is made.
Task<void> SettingsScreenV2::deleteAccount()
{
    QPointer<SettingsScreenV2> self(this);
    AccountFieldsDialog::Options options;
    options.title = QStringLiteral("Delete account?");
    options.text = kDeleteText;
    options.width = 420;
    options.danger = true;
    options.confirmLabel = QStringLiteral("Delete forever");
    options.fields = {{QStringLiteral("Current password"), QString(), true}};
    auto ask = askDialog(new AccountFieldsDialog(options, this));
    const std::optional<QStringList> values = co_await std::move(ask);
    if (!self || !values)
        co_return;
    // The dialog has a single field, so the password is value 0.
    auto run = controller_->deleteAccount(values->at(0));
    co_await std::move(run);
}

// Needs only a yes or no, so it uses the confirmation dialog instead of one with fields; any other
// answer leaves the session alone.
Task<void> SettingsScreenV2::signOut()
{
    QPointer<SettingsScreenV2> self(this);
    auto ask = ConfirmActionDialog::ask(this, QStringLiteral("Sign out?"),
        QStringLiteral("You'll need to sign in again to keep posting."), QStringLiteral("Sign out"),
        ConfirmActionDialog::Tone::destructive);
    const bool yes = co_await std::move(ask);
    if (!self || !yes)
        co_return;
    auto run = controller_->signOut();
    co_await std::move(run);
}

} // namespace corvanta

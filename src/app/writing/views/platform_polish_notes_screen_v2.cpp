/*
 * Shows one card per platform key and passes edits on to a controller, which loads and saves the
 * notes through a service looked up in the container. Typing goes from a card's field to the
 * controller's edit(); loaded texts come back through fillFields(), and loading, errors and the
 * save button through render(). The two directions share filling_, which keeps a programmatic fill
 * from counting as typing. Going back runs through goBack(), which asks about unsaved changes
 * before the router pops the page.
 */
#include "writing/views/platform_polish_notes_screen_v2.h"

#include "core/registry.h"
#include "core/transient_message_host.h"
#include "publishing/views/platform_chip.h"
#include "ui/async_view.h"
#include "ui/circular_progress_indicator.h"
#include "ui/components/kestrum_app_bar.h"
#include "ui/confirm_action_dialog.h"
#include "ui/router.h"
#include "writing/platform_polish_notes_controller.h"
#include "writing/platform_polish_notes_service.h"
#include "writing/writing_providers.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// Visible lines only: a longer note scrolls inside the field and is not cut.
constexpr int kFieldLines = 3;

PlatformPolishNotesController::Deps serviceDeps(ProviderContainer& ref)
{
    // Read when used, so that the page holds no service across a registry rebuild.
    ProviderContainer* container = &ref;
    // Both functions keep a plain pointer to the container, so it has to outlive the controller
    // that holds them.
    return {
        [container] { return container->read(platformPolishNotesServiceProvider)->readAll(); },
        [container](QString platform, QString text) {
            return container->read(platformPolishNotesServiceProvider)->setNote(std::move(platform), std::move(text));
        },
    };
}

} // namespace

PlatformNoteCard::PlatformNoteCard(const QString& key, QWidget* parent) : QFrame(parent), key_(key)
{
    setObjectName(QStringLiteral("PlatformNoteCard"));
    setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 12, 14, 12);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    // A key that names no known platform gets no chip, and the card shows its name alone.
    const auto platform = socialPlatformFromString(key);
    if (platform)
        header->addWidget(new PlatformChip(*platform, 32, this));
    name_ = new QLabel(PlatformPolishNotesController::displayNameFor(key), this);
    QFont bold = name_->font();
    bold.setBold(true);
    name_->setFont(bold);
    header->addWidget(name_);
    header->addStretch(1);
    layout->addLayout(header);

    field_ = new QPlainTextEdit(this);
    field_->setObjectName(QStringLiteral("PlatformNoteField_") + key);
    field_->setPlaceholderText(PlatformPolishNotesController::placeholderFor(key));
    field_->setTabChangesFocus(true);
    // The fixed height follows the field's font as it is now: with a line spacing of 17 and
    // margins of 10 it is 3 * 17 + 10 + 4 = 65 pixels.
    const QFontMetrics metrics(field_->font());
    const int margins = int(field_->document()->documentMargin() * 2) + field_->frameWidth() * 2;
    field_->setFixedHeight(metrics.lineSpacing() * kFieldLines + margins + 4);
    layout->addWidget(field_);
}

PlatformPolishNotesScreenV2::PlatformPolishNotesScreenV2(ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), ref_(ref)
{
    setObjectName(QStringLiteral("PlatformPolishNotesScreenV2"));
    controller_ = new PlatformPolishNotesController(serviceDeps(ref), this);

    root_ = new QVBoxLayout(this);
    root_->setContentsMargins(0, 0, 0, 0);
    root_->setSpacing(0);

    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(16, 16, 16, 16);
    columnLayout->setSpacing(12);
    auto* intro = new QLabel(PlatformPolishNotesController::introText(), column);
    intro->setObjectName(QStringLiteral("PlatformNotesIntro"));
    intro->setWordWrap(true);
    columnLayout->addWidget(intro);
    for (const QString& key : PlatformPolishNotesController::platformKeys()) {
        auto* card = new PlatformNoteCard(key, column);
        // The map serves lookup by key and is sorted by it; the order on the page is that of
        // platformKeys().
        cards_[key] = card;
        columnLayout->addWidget(card);
        // textChanged is also emitted when fillFields() sets a text, so the flag is tested before
        // anything is reported as an edit.
        connect(card->field(), &QPlainTextEdit::textChanged, this, [this, card] {
            if (!filling_)
                controller_->edit(card->key(), card->field()->toPlainText());
        });
    }
    columnLayout->addStretch(1);
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(column);

    AsyncView::Options options;
    // A retry is the same load as the first one, so its texts reach the fields by the same signal.
    options.onRetry = [this] { runDetached(controller_->load()); };
    body_ = new AsyncView(scroll, options, this);
    root_->addWidget(body_, 1);

    auto* bottom = new QWidget(this);
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(16, 8, 16, 12);
    save_ = new QPushButton(bottom);
    save_->setObjectName(QStringLiteral("PlatformNotesSave"));
    // The theme's padding and minimum height would decide the height otherwise.
    save_->setStyleSheet(QStringLiteral("QPushButton { padding: 0px 16px; min-height: 46px; max-height: 46px; }"));
    save_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The spinner sits in a layout inside the button, at its left edge, while the button goes on
    // painting its own label.
    auto* saveLayout = new QHBoxLayout(save_);
    saveLayout->setContentsMargins(16, 0, 16, 0);
    saveSpinner_ = new CircularProgressIndicator(16, 2, palette().buttonText().color(), save_);
    saveLayout->addWidget(saveSpinner_, 0, Qt::AlignVCenter);
    saveLayout->addStretch(1);
    bottomLayout->addWidget(save_);
    root_->addWidget(bottom);
    connect(save_, &QPushButton::clicked, this, [this] { runDetached(_save()); });

    // These connections come before load() is started below, so that a load which ends at once
    // still reaches the fields and the messages.
    connect(controller_, &PlatformPolishNotesController::stateChanged, this, &PlatformPolishNotesScreenV2::render);
    connect(controller_, &PlatformPolishNotesController::textsLoaded, this, &PlatformPolishNotesScreenV2::fillFields);
    connect(controller_, &PlatformPolishNotesController::saved, this,
        [this] { showTransientMessage(ref_, PlatformPolishNotesController::kSavedMessage); });
    connect(controller_, &PlatformPolishNotesController::failed, this,
        [this](const QString& text) { showFailureMessage(ref_, text); });

    keepWhenSessionEnds(ref_, controller_, [c = controller_] { c->keepUnsaved(); });
    // Gives the body and the save button a defined state before the load reports anything.
    render();
    runDetached(controller_->load());
}

// Gives null for a key that has no card.
PlatformNoteCard* PlatformPolishNotesScreenV2::card(const QString& key) const
{
    const auto it = cards_.find(key);
    return it == cards_.end() ? nullptr : it->second;
}

void PlatformPolishNotesScreenV2::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Built once the page is on the navigator, so that it offers Back rather than Home.
    if (appBar_)
        return;
    appBar_ = buildKestrumAppBar(ref_, PlatformPolishNotesController::kTitle, {}, this);
    root_->insertWidget(0, appBar_);
    // With nothing to pop, the button keeps the action that the bar gave it. Otherwise its click
    // is rerouted to goBack(), once, since later shows return above.
    if (QToolButton* back = appBar_->leadingButton(); back && ref_.read(routerProvider)->canPop()) {
        // Unsaved notes are never dropped by the plain pop of the bar.
        disconnect(back, &QToolButton::clicked, nullptr, nullptr);
        connect(back, &QToolButton::clicked, this, [this] { runDetached(goBack()); });
    }
}

void PlatformPolishNotesScreenV2::fillFields()
{
    // setPlainText() emits textChanged before it returns, so the flag has to cover the whole loop.
    // Without it, each loaded text would go back to the controller as an edit by the user.
    filling_ = true;
    for (const auto& [key, card] : cards_)
        card->field()->setPlainText(controller_->text(key));
    filling_ = false;
}

void PlatformPolishNotesScreenV2::render()
{
    // Loading is tested first, so it takes precedence over an error that is still set.
    if (controller_->isLoading())
        body_->showLoading();
    else if (controller_->loadError())
        body_->showError(*controller_->loadError());
    else
        body_->showData();

    const auto state = controller_->saveButton();
    save_->setText(state.label);
    focusKeeper_.setEnabled(save_, state.enabled);
    // The check icon gives way to the spinner while busy, so the two are not shown together.
    save_->setIcon(state.busy ? QIcon() : appIcon(AppIcon::check, palette().buttonText().color(), false, 18));
    saveSpinner_->setVisible(state.busy);
}

// Reports nothing itself: the messages come from the saved and failed connections made in the
// constructor.
Task<void> PlatformPolishNotesScreenV2::_save()
{
    auto run = controller_->save();
    co_await run;
}

Task<bool> PlatformPolishNotesScreenV2::_confirmDiscard()
{
    if (!controller_->hasChanges())
        co_return true;
    auto ask = ConfirmActionDialog::ask(this, PlatformPolishNotesController::kDiscardTitle,
        PlatformPolishNotesController::kDiscardText, PlatformPolishNotesController::kDiscard,
        ConfirmActionDialog::Tone::destructive, PlatformPolishNotesController::kKeepEditing);
    co_return co_await ask;
}

Task<void> PlatformPolishNotesScreenV2::goBack()
{
    // The page can be destroyed while the question is open. The guarded pointer then turns null,
    // and it has to be tested after the wait, before any member is used.
    QPointer<PlatformPolishNotesScreenV2> self(this);
    // Without changes there is nothing to wait for, and the page closes within the same call.
    if (controller_->hasChanges()) {
        auto ask = _confirmDiscard();
        const bool discard = co_await ask;
        if (!self || !discard)
            co_return;
    }
    close();
}

// Hides QWidget::close(): here, leaving means taking the page off the router.
void PlatformPolishNotesScreenV2::close()
{
    Router* router = ref_.read(routerProvider);
    // Another page may have come to the top while the question was open. pop() removes whatever is
    // on top, so it is called only when that is this page.
    if (router && router->currentPage() == this)
        router->pop();
}

void openPlatformPolishNotes(ProviderContainer& ref)
{
    ref.read(routerProvider)->push(new PlatformPolishNotesScreenV2(ref));
}

} // namespace corvanta

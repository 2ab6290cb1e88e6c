/*
 * Builds the page for editing one platform's version of a post and ties its widgets to a
 * controller that holds the state. Buttons start the controller's tasks, edits are handed to it as
 * they are typed, and its `changed` signal brings render(), which redraws captions, visibility and
 * enabled state from it. Replaced text arrives through separate signals, so render() itself sets
 * no text in the editor or the address field. The controller reaches dialogs, clipboard and
 * messages through callbacks, which pageDeps() makes with a weak hold on the page because a task
 * can outlast it. The controller has to exist before build(), which reads from it at once.
 */
#include "wizard/views/platform_drill_in.h"

#include "ui/components/notice_banner.h"
#include "ui/components/transient_message_overlay.h"

#include "core/platform_providers.h"
#include "core/task.h"
#include "core/transient_message_host.h"
#include "platform/clipboard.h"
#include "platform/link_opener.h"
#include "publishing/views/assisted_publish_confirm_dialog.h"
#include "ui/app_icons.h"
#include "ui/busy_focus_keeper.h"
#include "ui/components/elided_label.h"
#include "ui/confirm_action_dialog.h"
#include "ui/kestrum_theme.h"
#include "ui/router.h"
#include "ui/typing_hold.h"
#include "wizard/views/drill_in_dialogs.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace corvanta {

namespace {

// The QPointer is taken by value, so the coroutine keeps its own copy while the dialog is open. A
// page that is already gone answers false, the same as choosing to keep editing.
Task<bool> askDiscard(QPointer<QWidget> page)
{
    if (!page)
        co_return false;
    auto asked = ConfirmActionDialog::ask(page, QStringLiteral("Discard changes?"),
        QStringLiteral("You have unsaved edits to this version."), QStringLiteral("Discard"),
        ConfirmActionDialog::Tone::normal, QStringLiteral("Keep editing"));
    const bool discard = co_await asked;
    co_return discard;
}

// False covers both a refusal and a page that is gone, so the caller needs just one test before it
// deletes.
Task<bool> askDelete(QPointer<QWidget> page, QString title)
{
    if (!page)
        co_return false;
    auto asked = ConfirmActionDialog::ask(page, title,
        QStringLiteral("Removes this version. Tap Regenerate later to bring it back."), QStringLiteral("Delete"),
        ConfirmActionDialog::Tone::destructive);
    const bool remove = co_await asked;
    co_return remove;
}

// The container pointer is raw and unguarded, so the container has to outlive the page; it is
// dereferenced here after the page is known to be alive. An empty result stands for no answer, and
// a page that has gone gives the same.
Task<std::optional<AssistedPublishConfirmResult>> askConfirmPosted(QPointer<QWidget> page, ProviderContainer* ref,
    QString platform, QString text, std::optional<QString> postTitle, QString initialUrl)
{
    if (!page)
        co_return std::nullopt;
    auto asked = showAssistedPublishConfirmDialog(
        page, &requirePlatformPlugin<Clipboard>(*ref), platform, text, postTitle, initialUrl);
    const std::optional<AssistedPublishConfirmResult> answer = co_await asked;
    co_return answer;
}

// Starts hidden and empty, so a page without errors leaves no gap; render() shows it together with
// its text. Word wrap lets a long message grow downwards instead of widening the page.
QLabel* errorLabel(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: %1;").arg(KestrumColors::danger.name()));
    l->hide();
    return l;
}

} // namespace

// Static and given a plain QWidget, so it can be called before the page is fully built, as the
// first constructor does in passing `this`. Each dialog callback copies the guard and lets its
// coroutine check it, so a call made after the page has gone ends with a negative or empty answer
// where the coroutine is one of those above.
PlatformDrillInController::Deps PlatformDrillIn::pageDeps(
    ProviderContainer& ref, QWidget* page, std::function<void()> onClose)
{
    ProviderContainer* container = &ref;
    const QPointer<QWidget> guard(page);
    PlatformDrillInController::Deps deps;
    deps.confirmDiscard = [guard] { return askDiscard(guard); };
    deps.chooseTextToPost = [guard] { return askSaveBeforePost(guard); };
    deps.askPolishNote = [guard](QString title) { return askPolishNote(guard, title); };
    deps.confirmDelete = [guard](QString title) { return askDelete(guard, title); };
    deps.confirmPosted = [guard, container](QString platform, QString text, std::optional<QString> title, QString url) {
        return askConfirmPosted(guard, container, platform, text, title, url);
    };
    // A result that arrives after the page has closed is dropped silently here instead of being
    // announced over another page.
    deps.showMessage = [container, guard](const QString& text) {
        if (guard)
            showTransientMessage(*container, text);
    };
    deps.showFailure = [container, guard](const QString& text) {
        if (guard)
            showFailureMessage(*container, text);
    };
    // Copying and opening a link need no widget, so these two skip the page check and rely on the
    // container alone.
    deps.copyText = [container](const QString& text) { requirePlatformPlugin<Clipboard>(*container).setText(text); };
    deps.openUrl = [container](
                       const QUrl& url) { return requirePlatformPlugin<LinkOpener>(*container).openExternal(url); };
    deps.close = std::move(onClose);
    return deps;
}

PlatformDrillIn::PlatformDrillIn(
    ProviderContainer& ref, Variant variant, QString postTitle, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), ref_(ref)
{
    // `postTitle` is passed on without a move because build() still needs it, while `variant` and
    // `onClose` are used up here. The page is the controller's parent, so Qt deletes the
    // controller with it.
    controller_ = new PlatformDrillInController(
        ref, std::move(variant), postTitle, pageDeps(ref, this, std::move(onClose)), this);
    build(postTitle);
}

PlatformDrillIn::PlatformDrillIn(
    ProviderContainer& ref, Variant variant, QString postTitle, PlatformDrillInController::Deps deps, QWidget* parent)
    : QWidget(parent), ref_(ref)
{
    // Takes the callbacks ready made instead of calling pageDeps(), so a caller can answer the
    // dialogs itself; the rest of the page is built the same way.
    controller_ = new PlatformDrillInController(ref, std::move(variant), postTitle, std::move(deps), this);
    build(postTitle);
}

// Reads the label back, so it gives the text of the last render() and not a fresh count.
QString PlatformDrillIn::lengthText() const
{
    return length_->text();
}

// Runs once, from either constructor. Every widget render() touches has to be created before the
// `changed` connection and the first render() at the end, since render() checks no pointer for
// null.
void PlatformDrillIn::build(const QString& postTitle)
{
    setObjectName(QStringLiteral("PlatformDrillIn"));
    // The lambdas below copy this pointer instead of reading the member through `this`. Controller
    // and widgets share the page as their owner, so neither side is left behind when it closes.
    auto* c = controller_;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    back_ = new QToolButton(this);
    back_->setIcon(appIcon(AppIcon::back, KestrumColors::textPrimary));
    back_->setToolTip(QStringLiteral("Back"));
    // Back goes through the controller and not straight to the close callback, so that unsaved
    // edits can be asked about first. A slot cannot await a task, hence runDetached().
    connect(back_, &QToolButton::clicked, this, [c] { runDetached(c->requestClose()); });
    header->addWidget(back_);
    auto* titles = new QVBoxLayout;
    auto* title = new QLabel(c->platformName(), this);
    title->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
    titles->addWidget(title);
    length_ = new QLabel(this);
    titles->addWidget(length_);
    header->addLayout(titles, 1);
    auto* more = new QToolButton(this);
    more->setIcon(appIcon(AppIcon::moreDots, KestrumColors::textPrimary));
    more->setToolTip(QStringLiteral("More actions"));
    more->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(more);
    // The title and subtitle are read once, as is the caption of the composer button further down;
    // render() does not refresh them.
    auto* open = menu->addAction(c->openMenuTitle());
    open->setToolTip(c->openMenuSubtitle());
    open->setStatusTip(c->openMenuSubtitle());
    connect(open, &QAction::triggered, this, [c] { runDetached(c->openInComposer()); });
    auto* polish = menu->addAction(QStringLiteral("Polish with note"));
    polish->setStatusTip(QStringLiteral("AI rewrite with a one-off instruction"));
    connect(polish, &QAction::triggered, this, [c] { runDetached(c->polishWithNote()); });
    connect(menu->addAction(QStringLiteral("Copy text")), &QAction::triggered, this, [c] { c->copyEditorText(); });
    auto* remove =
        menu->addAction(appIcon(AppIcon::trash, KestrumColors::danger), QStringLiteral("Delete this version"));
    connect(remove, &QAction::triggered, this, [c] { runDetached(c->deleteVariant()); });
    more->setMenu(menu);
    header->addWidget(more);
    layout->addLayout(header);
    notice_ = new NoticeBanner(this);
    layout->addWidget(notice_);

    // A title of spaces alone trims to nothing and gets no card, the same as an empty one.
    if (!postTitle.trimmed().isEmpty()) {
        auto* card = new QFrame(this);
        card->setProperty("role", "card");
        auto* row = new QHBoxLayout(card);
        auto* texts = new QVBoxLayout;
        auto* caption = new QLabel(QStringLiteral("POST TITLE"), card);
        caption->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;").arg(KestrumColors::muted.name()));
        texts->addWidget(caption);
        // Two lines at most, the second ending with "…" when the title goes on; the tooltip and
        // the copy button give the whole title.
        auto* value = new ElidedLabel(postTitle, card);
        value->setObjectName(QStringLiteral("DrillInPostTitle"));
        value->setMaximumLines(2);
        value->setToolTip(ElidedLabel::toolTipText(postTitle));
        texts->addWidget(value);
        row->addLayout(texts, 1);
        auto* copy = new QToolButton(card);
        copy->setIcon(appIcon(AppIcon::copy, KestrumColors::textSecondary));
        copy->setToolTip(QStringLiteral("Copy post title"));
        ProviderContainer* container = &ref_;
        // Copying the title changes nothing in the version, so it bypasses the controller. The
        // lambda holds its own copy of the title, since the parameter is gone by the time of a
        // click.
        connect(copy, &QToolButton::clicked, this, [container, postTitle] {
            requirePlatformPlugin<Clipboard>(*container).setText(postTitle);
            showTransientMessage(*container, QStringLiteral("Title copied."));
        });
        row->addWidget(copy, 0, Qt::AlignTop);
        layout->addWidget(card);
    }

    editor_ = new QPlainTextEdit(this);
    // Filled before the signal is connected, so that loading the text does not count as an edit.
    editor_->setPlainText(c->text());
    // textChanged is also sent when code sets the text. While `applying_` is true the change came
    // from the controller, and sending it back would report its own replacement as typing.
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        if (!applying_)
            controller_->editText(editor_->toPlainText());
    });
    layout->addWidget(editor_, 1);
    editorHold_ = makeTypingHoldLine(this);
    layout->addWidget(editorHold_);
    limit_ = errorLabel(this);
    layout->addWidget(limit_);

    auto* actions = new QHBoxLayout;
    refresh_ = new QPushButton(appIcon(AppIcon::sync, KestrumColors::textPrimary), QString(), this);
    connect(refresh_, &QPushButton::clicked, this, [c] { runDetached(c->refresh()); });
    humanize_ = new QPushButton(appIcon(AppIcon::wand, KestrumColors::textPrimary), QString(), this);
    connect(humanize_, &QPushButton::clicked, this, [c] { runDetached(c->humanize()); });
    actions->addWidget(refresh_, 1);
    actions->addWidget(humanize_, 1);
    layout->addLayout(actions);

    composer_ = new QPushButton(appIcon(AppIcon::link, KestrumColors::textPrimary), c->composerButtonText(), this);
    composer_->setProperty("variant", "outlined");
    connect(composer_, &QPushButton::clicked, this, [c] { runDetached(c->openInComposer()); });
    layout->addWidget(composer_);

    url_ = new QLineEdit(c->url(), this);
    url_->setPlaceholderText(QStringLiteral("https://..."));
    url_->setAccessibleName(QStringLiteral("Published post URL"));
    url_->setToolTip(QStringLiteral("Published post URL"));
    url_->addAction(appIcon(AppIcon::link, KestrumColors::muted), QLineEdit::LeadingPosition);
    clearUrl_ = url_->addAction(appIcon(AppIcon::close, KestrumColors::muted), QLineEdit::TrailingPosition);
    clearUrl_->setToolTip(QStringLiteral("Clear published URL"));
    connect(clearUrl_, &QAction::triggered, this, [c] { c->clearUrl(); });
    // textEdited is sent for the user's changes and not for setText(), so this field needs no
    // counterpart to `applying_`.
    connect(url_, &QLineEdit::textEdited, this, [c](const QString& text) { c->editUrl(text); });
    layout->addWidget(new QLabel(QStringLiteral("Published post URL"), this));
    layout->addWidget(url_);
    urlError_ = errorLabel(this);
    layout->addWidget(urlError_);
    // Shared by refresh, humanize and post, whose failures belong to no single field; the length
    // and address errors have their own lines beside what they concern.
    errors_ = errorLabel(this);
    layout->addWidget(errors_);

    auto* bottom = new QHBoxLayout;
    post_ = new QPushButton(appIcon(AppIcon::paperPlane, KestrumColors::textPrimary), QString(), this);
    post_->setProperty("variant", "outlined");
    connect(post_, &QPushButton::clicked, this, [c] { runDetached(c->postNow()); });
    save_ = new QPushButton(appIcon(AppIcon::check, KestrumColors::onAccent), QString(), this);
    save_->setProperty("variant", "filled");
    save_->setDefault(true);
    connect(save_, &QPushButton::clicked, this, [c] { runDetached(c->save()); });
    bottom->addWidget(post_, 1);
    bottom->addWidget(save_, 1);
    keepClearOfMessages(post_);
    keepClearOfMessages(save_);
    layout->addLayout(bottom);

    keepWhenSessionEnds(ref_, c, [c] { c->keepUnsaved(); });
    connect(c, &PlatformDrillInController::changed, this, &PlatformDrillIn::render);
    connect(c, &PlatformDrillInController::textReplaced, this, [this](const QString& text) {
        // setPlainText() puts the cursor back at the start, so its position is saved first and
        // then limited to the new length: a cursor at 120 lands at 80 when the new text has 80
        // characters, and one at 30 stays at 30.
        const int cursor = editor_->textCursor().position();
        // The flag must surround just this call: textChanged is sent from inside setPlainText(),
        // and a flag left on would keep later typing from the controller.
        applying_ = true;
        editor_->setPlainText(text);
        applying_ = false;
        QTextCursor kept = editor_->textCursor();
        kept.setPosition(std::min(cursor, int(text.size())));
        editor_->setTextCursor(kept);
    });
    connect(c, &PlatformDrillInController::urlReplaced, this, [this](const QString& text) { url_->setText(text); });

    // Four buttons were created without a caption, so this first pass is what names them.
    render();
}

// Derives everything from the controller's present state, so it can run any number of times and
// needs no record of what changed.
void PlatformDrillIn::render()
{
    auto* c = controller_;
    const bool busy = c->isBusy();
    length_->setText(c->lengthLine());
    length_->setStyleSheet(
        QStringLiteral("color: %1;").arg((c->isOverLimit() ? KestrumColors::danger : KestrumColors::muted).name()));
    const auto tooLong = c->limitError();
    limit_->setVisible(tooLong.has_value());
    limit_->setText(tooLong.value_or(QString()));
    // Any running task disables all the buttons below, but just the one at work changes its
    // caption, which shows what the page is waiting for.
    refresh_->setText(c->isRefreshing() ? QStringLiteral("Refreshing…") : QStringLiteral("Refresh"));
    humanize_->setText(c->isHumanizing() ? QStringLiteral("Humanizing…") : QStringLiteral("More human"));
    post_->setText(c->isPosting() ? QStringLiteral("Marking…") : QStringLiteral("Post now"));
    save_->setText(c->isSaving() ? QStringLiteral("Saving…") : QStringLiteral("Save"));
    // A deleted version, or a version of a deleted post, keeps its text on screen (to copy) and
    // takes nothing more.
    const std::optional<QString> gone = c->goneNotice();
    // Either condition is enough to switch these off: a running task does so for a while, a
    // deleted version even when idle. The back button and the menu are left out, so the page can
    // still be left and its text copied. Qt moves the focus on when a focused button is disabled,
    // so the change goes through `focusKeeper_` instead of setEnabled().
    focusKeeper_.setControlsEnabled({refresh_, humanize_, composer_, post_, save_}, !busy && !gone);
    setTypingHeld(editor_, editorHold_, c->typingHoldReason());
    // Read-only instead of disabled, so the address can still be selected and copied. A running
    // task alone does not lock it.
    url_->setReadOnly(gone.has_value());
    notice_->setNotice(gone);
    composer_->setVisible(c->composerLink().has_value());
    // Looks at the field itself, trimmed, so an address of spaces alone offers nothing to clear.
    clearUrl_->setVisible(!url_->text().trimmed().isEmpty());
    clearUrl_->setEnabled(!busy && !gone);
    urlError_->setVisible(c->urlError().has_value());
    urlError_->setText(c->urlError().value_or(QString()));
    // Actions that fail in turn can each leave an error, so they are stacked: with refresh and
    // post failed and humanize clear, the label shows two lines and no blank one between them.
    QStringList errors;
    for (const auto& e : {c->refreshError(), c->humanizeError(), c->postError()})
        if (e)
            errors << *e;
    errors_->setVisible(!errors.isEmpty());
    errors_->setText(errors.join(u'\n'));
}

} // namespace corvanta

/*
 * Builds the cover step: the current cover or a placeholder, a strip of earlier versions, and
 * buttons to generate, revise, upload or add a title. The state lives in the controller; the
 * widgets start its tasks, and its `changed` signal brings render(). A tap on a version swaps to
 * it, while a long press or a context menu request opens its menu through showVersionMenu().
 * `heldRow_` and `swallowClick_` carry a press from the event filter to the timer and the click
 * handler. The dialogs run as coroutines that hold the page weakly, since it can close while one
 * is open.
 */
#include "wizard/views/step_cover.h"

#include "core/transient_message_host.h"
#include "ui/app_icons.h"
#include "ui/circular_progress_indicator.h"
#include "ui/dialog_request.h"
#include "ui/kestrum_theme.h"
#include "wizard/views/cover_instruction_dialog.h"
#include "wizard/views/cover_version_delegate.h"
#include "wizard/views/cover_version_menu_sheet.h"
#include "wizard/views/wizard_widgets.h"
#include "writing/views/cover_image.h"
#include "writing/views/title_cover_image_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QTimer>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <utility>

namespace corvanta {

namespace {

constexpr int kFrameWidth = 416;
constexpr int kFrameHeight = 260; // 1.6 : 1

// The prompt is taken by value and so stays valid in the coroutine while the dialog is open. No
// answer and no page both give an empty result.
Task<std::optional<CoverRevision>> askInstruction(
    QPointer<QWidget> page, CoverInstructionDialog::Kind kind, QString currentPrompt)
{
    if (!page)
        co_return std::nullopt;
    auto ask = askDialog(new CoverInstructionDialog(kind, currentPrompt, page));
    const auto answer = co_await ask;
    co_return answer;
}

// Bytes, title and file name are held by the coroutine itself, because the callback that started
// it has returned long before the dialog is answered.
Task<std::optional<TitleCoverDialogResult>> askTitleCover(
    QPointer<QWidget> page, QByteArray bytes, QString postTitle, QString fileName)
{
    if (!page)
        co_return std::nullopt;
    auto ask = askDialog(new TitleCoverImageDialog(bytes, postTitle, fileName, page));
    const auto answer = co_await ask;
    co_return answer;
}

// Takes its own copy of the version: the strip's model may change while the menu is open, and a
// pointer into it could then be stale.
Task<void> runVersionMenu(QPointer<StepCover> step, SourceItem version)
{
    if (!step)
        co_return;
    auto ask = askDialog(new CoverVersionMenuSheet(step->window()));
    const auto choice = co_await ask;
    // The page may have closed during the wait, so the pointer is tested again before its
    // controller is used. An empty choice means the menu was dismissed.
    if (!step || !choice)
        co_return;
    if (*choice == CoverVersionMenuSheet::Choice::setActive) {
        auto swap = step->controller()->swapToVersion(version);
        co_await swap;
    } else {
        // Any choice other than setActive ends up here, so a new menu entry needs its own branch
        // above. Nothing touches the page after either wait, so no further check is needed.
        auto vary = step->controller()->generateFromReference(version);
        co_await vary;
    }
}

} // namespace

StepCover::StepCover(ProviderContainer& ref, QWidget* parent) : QWidget(parent), ref_(ref)
{
    setObjectName(QStringLiteral("StepCover"));
    CoverStepController::Deps deps;
    // Both are weak because the controller's tasks may call back late: messages are dropped once
    // the container is gone, and the dialogs answer empty once the page is.
    QPointer<ProviderContainer> container(&ref);
    QPointer<QWidget> page(this);
    deps.showMessage = [container](const QString& text) {
        if (container)
            showTransientMessage(*container, text);
    };
    deps.showFailure = [container](const QString& text) {
        if (container)
            showFailureMessage(*container, text);
    };
    // A revision opens with the current prompt passed to the dialog, while a reference request
    // below passes an empty one.
    deps.askRevision = [page](QString prompt) {
        return askInstruction(page, CoverInstructionDialog::Kind::revise, prompt);
    };
    deps.askReference = [page] { return askInstruction(page, CoverInstructionDialog::Kind::reference, QString()); };
    deps.askTitleCover = [page](QByteArray bytes, QString title, QString fileName) {
        return askTitleCover(page, bytes, title, fileName);
    };
    controller_ = new CoverStepController(ref, std::move(deps), this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 12, 20, 20);
    layout->setSpacing(10);

    frame_ = new QWidget(content);
    frame_->setFixedSize(kFrameWidth, kFrameHeight);
    // The cover and the veil are placed by hand to fill the fixed frame. No layout is used here,
    // because the two have to overlap.
    cover_ = new CoverImage(ref, frame_);
    cover_->setGeometry(0, 0, kFrameWidth, kFrameHeight);
    // Created after the cover, and so stacked above it; the other order would hide the progress
    // ring behind the image.
    veil_ = new QWidget(frame_);
    veil_->setObjectName(QStringLiteral("CoverBusyVeil"));
    veil_->setGeometry(0, 0, kFrameWidth, kFrameHeight);
    veil_->setAttribute(Qt::WA_StyledBackground);
    // The leading 73 is the alpha, 115 of 255, so the cover shows through about 45 percent black.
    // The selector names this one widget, which keeps the background off the label and ring inside
    // it.
    veil_->setStyleSheet(QStringLiteral("QWidget#CoverBusyVeil { background: #73000000; border-radius: 12px; }"));
    auto* veilLayout = new QVBoxLayout(veil_);
    veilLayout->addStretch(1);
    veilLayout->addWidget(new CircularProgressIndicator(28, 3, Qt::white, veil_), 0, Qt::AlignHCenter);
    auto* generating = new QLabel(QStringLiteral("Generating cover…"), veil_);
    generating->setStyleSheet(QStringLiteral("color: white;"));
    veilLayout->addWidget(generating, 0, Qt::AlignHCenter);
    veilLayout->addStretch(1);
    layout->addWidget(frame_, 0, Qt::AlignHCenter);

    placeholder_ = new QFrame(content);
    placeholder_->setProperty("role", "card");
    auto* ph = new QVBoxLayout(placeholder_);
    auto* icon = new QLabel(placeholder_);
    icon->setPixmap(appIcon(AppIcon::image, KestrumColors::muted, false, 32).pixmap(32, 32));
    ph->addWidget(icon, 0, Qt::AlignHCenter);
    ph->addWidget(new QLabel(QStringLiteral("No cover yet"), placeholder_), 0, Qt::AlignHCenter);
    placeholderGenerate_ = new QPushButton(
        appIcon(AppIcon::sparkles, KestrumColors::onAccent, false, 16), QStringLiteral("Generate cover"), placeholder_);
    placeholderGenerate_->setProperty("variant", "filled");
    ph->addWidget(placeholderGenerate_, 0, Qt::AlignHCenter);
    layout->addWidget(placeholder_);

    versionsLabel_ = makeSectionLabel(QStringLiteral("Versions"), content);
    layout->addWidget(versionsLabel_);
    // A view does not take ownership of its delegate, so the page is made its parent.
    delegate_ = new CoverVersionDelegate(this);
    strip_ = new QListView(content);
    strip_->setObjectName(QStringLiteral("CoverVersionStrip"));
    strip_->setFlow(QListView::LeftToRight);
    strip_->setWrapping(false);
    strip_->setModel(controller_->versions());
    strip_->setItemDelegate(delegate_);
    // A tap acts through `clicked`, which is sent without any selection, so no tile is left
    // highlighted.
    strip_->setSelectionMode(QAbstractItemView::NoSelection);
    strip_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip_->setFixedHeight(CoverVersionDelegate::kTileHeight + 18);
    strip_->setFrameShape(QFrame::NoFrame);
    strip_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // Makes the strip send customContextMenuRequested, which is connected below to the same menu
    // as the long press.
    strip_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(strip_);

    auto* actions = new QHBoxLayout();
    generate_ = new QPushButton(content);
    generate_->setObjectName(QStringLiteral("CoverGenerateButton"));
    generate_->setProperty("variant", "filled");
    revise_ = new QPushButton(
        appIcon(AppIcon::pencil, KestrumColors::textPrimary, false, 16), QStringLiteral("Revise"), content);
    actions->addWidget(generate_, 1);
    actions->addWidget(revise_, 1);
    layout->addLayout(actions);
    auto* more = new QHBoxLayout();
    upload_ = new QPushButton(
        appIcon(AppIcon::image, KestrumColors::accent, false, 16), QStringLiteral("Upload from device"), content);
    upload_->setProperty("variant", "text");
    title_ = new QPushButton(
        appIcon(AppIcon::pencil, KestrumColors::accent, false, 16), QStringLiteral("Add title to image"), content);
    title_->setProperty("variant", "text");
    more->addWidget(upload_);
    more->addWidget(title_);
    more->addStretch(1);
    layout->addLayout(more);
    error_ = makeErrorLine(content);
    layout->addWidget(error_);
    versionsFailed_ = makeErrorLine(content);
    versionsFailed_->setText(QStringLiteral("Couldn't load covers."));
    layout->addWidget(versionsFailed_);
    layout->addStretch(1);
    scroll->setWidget(content);

    auto* c = controller_;
    connect(placeholderGenerate_, &QPushButton::clicked, this, [c] { runDetached(c->generate()); });
    connect(generate_, &QPushButton::clicked, this, [c] { runDetached(c->generate()); });
    connect(revise_, &QPushButton::clicked, this, [c] { runDetached(c->revise()); });
    connect(upload_, &QPushButton::clicked, this, [c] { runDetached(c->importFromDevice()); });
    connect(title_, &QPushButton::clicked, this, [c] { runDetached(c->createTitleCover()); });
    connect(strip_, &QListView::clicked, this, [this, c](const QModelIndex& index) {
        // Releasing after a long press can still count as a click, which would swap the version
        // behind the menu just opened. The exchange reads and clears the flag in one step, so a
        // single click is dropped.
        if (std::exchange(swallowClick_, false))
            return;
        // rowAt() is checked for null, so a click whose row has no version does nothing.
        if (const SourceItem* version = c->versions()->rowAt(index.row()))
            runDetached(c->swapToVersion(*version));
    });
    hold_ = new QTimer(this);
    // Fires once per press, so holding on longer does not open a second menu.
    hold_->setSingleShot(true);
    hold_->setInterval(kLongPressMs);
    connect(hold_, &QTimer::timeout, this, [this] {
        // Set before the menu opens, so the flag is already up when the release arrives.
        swallowClick_ = true;
        showVersionMenu(heldRow_);
    });
    // An item view receives its mouse events on the viewport, so a filter on the strip itself
    // would miss the presses.
    strip_->viewport()->installEventFilter(this);
    // A request over empty space has an invalid index and so row -1; showVersionMenu() opens
    // nothing when no version is found for it.
    connect(strip_, &QListView::customContextMenuRequested, this,
        [this](const QPoint& at) { showVersionMenu(strip_->indexAt(at).row()); });
    connect(controller_, &CoverStepController::changed, this, &StepCover::render);
    render();
}

// Watches presses without consuming them: every event goes on to the base class, so the strip
// still scrolls and reports clicks.
bool StepCover::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == strip_->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // Remembered now because the timer fires without a position. The menu therefore
            // concerns the row that was pressed, even if the pointer has moved since.
            heldRow_ = strip_->indexAt(mouse->position().toPoint()).row();
            // A long press that never became a click would leave the flag up and cost the user the
            // next tap, so each press starts clean.
            swallowClick_ = false;
            // Empty space gives row -1 and starts no timer; nor does another button, since the
            // context menu has its own signal.
            if (heldRow_ >= 0 && mouse->button() == Qt::LeftButton)
                hold_->start();
        } else if (event->type() == QEvent::MouseButtonRelease || event->type() == QEvent::Leave) {
            // Letting go before kLongPressMs has passed makes it an ordinary tap, and leaving the
            // strip calls the menu off.
            hold_->stop();
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The page keeps no copy of the post; render() reads it back from the controller.
void StepCover::setPost(const Post& post)
{
    controller_->setPost(post);
}

void StepCover::showVersionMenu(int row)
{
    // The version is copied into the coroutine's parameter during this call, so the row pointer is
    // not used after it.
    if (const SourceItem* version = controller_->versions()->rowAt(row))
        runDetached(runVersionMenu(QPointer<StepCover>(this), *version));
}

// Shows one of three pictures: the cover alone, the frame under its veil while busy (even with no
// cover yet), or the placeholder when there is neither cover nor work. Every value is read afresh,
// so repeated calls do no harm.
void StepCover::render()
{
    const bool busy = controller_->busy();
    const bool hasCover = controller_->hasCover();
    const auto& post = controller_->post();
    // Without a post the image keeps what it last had, and the visibility below decides whether it
    // is seen.
    if (post)
        cover_->setCover(post->coverImageDataUri, post->coverImageUrl);
    frame_->setVisible(hasCover || busy);
    veil_->setVisible(busy);
    placeholder_->setVisible(!hasCover && !busy);
    const bool anyVersion = controller_->versions()->rowCount() > 0;
    versionsLabel_->setVisible(anyVersion);
    strip_->setVisible(anyVersion);
    generate_->setText(controller_->generateLabel());
    generate_->setIcon(appIcon(AppIcon::sparkles, KestrumColors::onAccent, false, 16));
    focusKeeper_.setEnabled(generate_, !busy);
    focusKeeper_.setEnabled(placeholderGenerate_, !busy);
    // Whether a cover can be revised is left to the controller, while the other buttons depend on
    // `busy` alone.
    focusKeeper_.setEnabled(revise_, controller_->canRevise());
    focusKeeper_.setEnabled(upload_, !busy);
    focusKeeper_.setEnabled(title_, !busy);
    error_->setText(controller_->error().value_or(QString()));
    error_->setVisible(controller_->error().has_value());
    // Has a line of its own, so a failure to load the versions and a failed action can both be
    // shown.
    versionsFailed_->setVisible(controller_->versionsFailed());
    // Repaints the tiles even when the model has reported no change.
    strip_->viewport()->update();
}

} // namespace corvanta

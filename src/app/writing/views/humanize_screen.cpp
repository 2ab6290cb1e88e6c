/*
 * Builds a page that ties an input pane and an output pane to a controller it owns. Option and
 * backend changes go from the input pane straight to the controller, whose changed signal brings
 * its state back into both panes through render(). The text and the model name stay in the input
 * pane's editors and are read only when a run starts. Layout is a separate path: placePanes() runs
 * at construction, on show and on resize.
 */
#include "writing/views/humanize_screen.h"

#include "core/task.h"
#include "ui/app_icons.h"
#include "ui/components/kestrum_app_bar.h"
#include "ui/kestrum_theme.h"
#include "writing/humanize_controller.h"
#include "writing/humanize_page_rules.h"
#include "writing/views/humanize_input_pane.h"
#include "writing/views/humanize_output_pane.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextCursor>
#include <QToolButton>

namespace corvanta {

HumanizeScreen::HumanizeScreen(ProviderContainer& ref, QWidget* parent) : QWidget(parent), ref_(ref)
{
    setObjectName(QStringLiteral("HumanizeScreen"));
    controller_ = new HumanizeController(ref_, this);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // The button exists before the app bar that takes it: showEvent() builds the bar later and
    // hands clear_ over, with its click already connected.
    clear_ = new QToolButton(this);
    clear_->setObjectName(QStringLiteral("HumanizeClear"));
    clear_->setIcon(appIcon(AppIcon::trash, KestrumColors::appBarForeground, false, 22));
    clear_->setIconSize(QSize(22, 22));
    clear_->setToolTip(QStringLiteral("Clear"));
    clear_->setAccessibleName(QStringLiteral("Clear"));
    connect(clear_, &QToolButton::clicked, this, [this] { clear(); });

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("HumanizeBody"));
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll_);
    panes_ = new QBoxLayout(QBoxLayout::TopToBottom, content);
    panes_->setContentsMargins(16, 16, 16, 16);
    panes_->setSpacing(16);
    input_ = new HumanizeInputPane(content);
    output_ = new HumanizeOutputPane(content);
    // Equal stretch shares the width between the panes when they lie side by side, and the top
    // alignment leaves the shorter one at its own height.
    panes_->addWidget(input_, 1, Qt::AlignTop);
    panes_->addWidget(output_, 1, Qt::AlignTop);
    scroll_->setWidget(content);
    root->addWidget(scroll_, 1);

    connect(controller_, &HumanizeController::changed, this, [this] { render(); });
    connect(input_, &HumanizeInputPane::optionsChanged, controller_, &HumanizeController::setOptions);
    connect(input_, &HumanizeInputPane::useBackendChanged, controller_, &HumanizeController::setUseBackend);
    connect(input_, &HumanizeInputPane::runRequested, this, [this] { run(); });
    connect(output_, &HumanizeOutputPane::copyRequested, this,
        [this] { runGuarded([this] { controller_->copyOutput(); }); });
    connect(output_, &HumanizeOutputPane::useAsInputRequested, this, [this] { useOutputAsInput(); });

    // The changed signal reports later changes only, so the panes get the controller's starting
    // state here.
    render();
    placePanes();
}

void HumanizeScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Built once the page is placed, so that the bar knows whether it can go back.
    if (!appBar_) {
        appBar_ = buildKestrumAppBar(ref_, QStringLiteral("Humanize"), {clear_}, this);
        // Index 0 puts the bar above the scroll area that is already in the layout; the cast
        // relies on the QVBoxLayout installed by the constructor.
        static_cast<QVBoxLayout*>(layout())->insertWidget(0, appBar_);
    }
    placePanes();
}

void HumanizeScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placePanes();
}

void HumanizeScreen::placePanes()
{
    // The width of the scroll area decides, and it is not final until the page has been laid out,
    // hence the repeated calls on show and resize.
    sideBySide_ = humanizePanesSideBySide(scroll_->width());
    const auto direction = sideBySide_ ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    // A resize that keeps the same arrangement leaves the layout untouched.
    if (panes_->direction() != direction)
        panes_->setDirection(direction);
}

void HumanizeScreen::render()
{
    input_->setState(controller_->options(), controller_->useBackend(), controller_->isBusy());
    output_->setResult(controller_->result());
}

void HumanizeScreen::run()
{
    runDetached(controller_->humanize(input_->inputEditor()->toPlainText(), input_->modelEditor()->text()));
}

void HumanizeScreen::useOutputAsInput()
{
    // Without an output to take over, the input keeps its text.
    const auto text = controller_->outputForInput();
    if (!text)
        return;
    QPlainTextEdit* editor = input_->inputEditor();
    editor->setPlainText(*text);
    // setPlainText() leaves the cursor at the start, so it is moved to the end, where the user can
    // go on typing.
    QTextCursor cursor = editor->textCursor();
    cursor.movePosition(QTextCursor::End);
    editor->setTextCursor(cursor);
}

void HumanizeScreen::clear()
{
    // Only the input text and the result go; nothing here resets the options or the model name.
    // Clearing the editor also clears its undo history.
    input_->inputEditor()->clear();
    controller_->clearResult();
}

} // namespace corvanta

/*
 * Builds a scrolling form over a TopicStepController: the widgets pass clicks to it, and its
 * changed signal runs render(), which copies its state back. The title is the exception, since
 * edits go straight to the callback given by the owner and new text comes in through
 * setTitleText(). Dialogs run as coroutines that hold the step through a QPointer, because it may
 * be destroyed while they wait for an answer. Tag chips are rebuilt when the tag list differs from
 * the one last shown, and message lines are scrolled to when they appear or change.
 */
#include "wizard/views/step_topic.h"

#include "core/platform_providers.h"
#include "core/transient_message_host.h"
#include "platform/clipboard.h"
#include "ui/app_icons.h"
#include "ui/chip_button.h"
#include "ui/circular_progress_indicator.h"
#include "ui/components/flow_layout.h"
#include "ui/confirm_action_dialog.h"
#include "ui/dialog_request.h"
#include "ui/kestrum_theme.h"
#include "wizard/topic_rules.h"
#include "wizard/views/project_picker_sheet.h"
#include "wizard/views/wizard_widgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QTimer>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <algorithm>

namespace corvanta {

namespace {

// A tag pill no wider than the row it sits in: a long tag (one long word, an address) is cut
// with "…" and shown whole in its tooltip.
class ElidingTagChip final : public QPushButton {
public:
    // The tag is kept in tag_ because text() may hold the shortened form after a resize.
    ElidingTagChip(const QString& tag, QWidget* parent) : QPushButton(tag, parent), tag_(tag)
    {
        styleAsChip(this);
        setCheckable(false);
        setToolTip(tag);
        // Preferred, not the button's Minimum: the row may make it narrower than its text.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // Measured from the whole tag, not the text shown. Otherwise a shortened chip would ask for
    // less room and could not grow back when the row gets wider.
    QSize sizeHint() const override { return hintFor(tag_); }
    QSize minimumSizeHint() const override { return hintFor(QStringLiteral("\u2026")); }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QPushButton::resizeEvent(event);
        const int whole = hintFor(tag_).width();
        // What the button needs besides its text, such as padding and border. With a tag 200
        // pixels wide and a full hint of 224 this is 24, so a chip 124 pixels wide cuts its text
        // to fit 100.
        const int chrome = whole - fontMetrics().horizontalAdvance(tag_);
        const QString shown =
            width() >= whole ? tag_ : fontMetrics().elidedText(tag_, Qt::ElideRight, width() - chrome);
        // setText() asks for a new layout, so it is skipped when nothing changes. As the hints
        // depend on tag_ alone, the new text does not alter the size asked for and the layout
        // settles.
        if (shown != text())
            setText(shown);
    }

private:
    // Works out the button size for a text that need not be the one shown: text size, room for an
    // icon if there is one, then whatever the style adds around it. The option is first filled
    // from the button itself, so its text has to be replaced afterwards.
    QSize hintFor(const QString& text) const
    {
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text = text;
        QSize contents = fontMetrics().size(Qt::TextShowMnemonic, text);
        contents.setHeight(std::max(contents.height(), fontMetrics().height()));
        if (!option.icon.isNull())
            contents += QSize(option.iconSize.width() + 4, 0);
        return style()->sizeFromContents(QStyle::CT_PushButton, &option, contents, this);
    }

    QString tag_;
};

// The list and the current id are taken by value, because the coroutine's frame must own them
// across the wait. A missing answer leaves the project as it is, an empty one is passed on as
// nullopt, and any other is applied as the new project id.
Task<void> askProject(QPointer<StepTopic> step, std::vector<Project> projects, std::optional<QString> current)
{
    if (!step)
        co_return;
    auto ask = askDialog(new ProjectPickerSheet(projects, current, step->window()));
    const auto chosen = co_await ask;
    // Checked again because the step may have been destroyed while the dialog was open.
    if (!step || !chosen)
        co_return;
    auto apply = step->controller()->applyProject(chosen->isEmpty() ? std::nullopt : chosen);
    co_await apply;
}

// A step that is already gone counts as "no", so nothing is replaced without a confirmed answer.
Task<bool> askReplaceDraft(QPointer<StepTopic> step)
{
    if (!step)
        co_return false;
    auto ask = ConfirmActionDialog::ask(step, autoDraftReplaceTitle(), autoDraftReplaceText(),
        QStringLiteral("Replace"), ConfirmActionDialog::Tone::destructive);
    const bool replace = co_await ask;
    co_return replace;
}

} // namespace

StepTopic::StepTopic(ProviderContainer& ref, const QString& titleText,
    std::function<void(const QString&)> onTitleChanged, QWidget* parent)
    : QWidget(parent), ref_(ref)
{
    setObjectName(QStringLiteral("StepTopic"));
    TopicStepController::Deps deps;
    // The callbacks below may be called after the container is gone; the guarded pointer turns
    // them into no-ops then.
    QPointer<ProviderContainer> container(&ref);
    deps.showMessage = [container](const QString& text) {
        if (container)
            showTransientMessage(*container, text);
    };
    deps.copyText = [container](const QString& text) {
        if (container)
            requirePlatformPlugin<Clipboard>(*container).setText(text);
    };
    // Guarded rather than a plain this, since the pointer is carried into a coroutine that can
    // outlast the step.
    QPointer<StepTopic> step(this);
    deps.confirmReplace = [step] { return askReplaceDraft(step); };
    controller_ = new TopicStepController(ref, std::move(deps), this);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll_);
    auto* content = new QWidget(scroll_);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 12, 20, 20);
    layout->setSpacing(8);

    layout->addWidget(makeSectionLabel(QStringLiteral("Title"), content));
    title_ = new QLineEdit(titleText, content);
    title_->setObjectName(QStringLiteral("WizardTitleField"));
    layout->addWidget(title_);
    // textEdited fires for user edits and not for setText(), so a title set through setTitleText()
    // does not come back to the owner. The callback must not be empty: calling an empty
    // std::function throws.
    connect(title_, &QLineEdit::textEdited, this, [onTitleChanged](const QString& text) { onTitleChanged(text); });

    layout->addWidget(makeSectionLabel(QStringLiteral("Project"), content));
    projectRow_ = new QPushButton(content);
    projectRow_->setObjectName(QStringLiteral("WizardProjectRow"));
    projectRow_->setIcon(appIcon(AppIcon::folder, KestrumColors::textSecondary, false, 20));
    projectRow_->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 10px 12px; }"));
    layout->addWidget(projectRow_);
    connect(projectRow_, &QPushButton::clicked, this, &StepTopic::pickProject);

    auto* tagsHeader = new QHBoxLayout();
    tagsHeader->addWidget(makeSectionLabel(QStringLiteral("Tags"), content));
    tagsHeader->addStretch(1);
    copyAll_ =
        new QPushButton(appIcon(AppIcon::copy, KestrumColors::accent, false, 16), QStringLiteral("Copy all"), content);
    copyAll_->setProperty("variant", "text");
    tagsHeader->addWidget(copyAll_);
    layout->addLayout(tagsHeader);
    connect(copyAll_, &QPushButton::clicked, this, [this] { controller_->copyAll(); });
    chips_ = new QWidget(content);
    // Passing chips_ as the parent installs the layout on it, which is how render() finds it again
    // through chips_->layout().
    new FlowLayout(chips_);
    layout->addWidget(chips_);
    noTags_ = new QLabel(QStringLiteral("Suggested tags will appear here."), content);
    layout->addWidget(noTags_);
    tagsHint_ = makeHintLine(QString(), content);
    layout->addWidget(tagsHint_);

    auto* divider = new QFrame(content);
    divider->setProperty("role", "hairline");
    divider->setFixedHeight(1);
    layout->addSpacing(8);
    layout->addWidget(divider);
    layout->addSpacing(8);
    auto* draftRow = new QHBoxLayout();
    autoDraft_ = new QPushButton(content);
    autoDraft_->setObjectName(QStringLiteral("WizardAutoDraft"));
    spinner_ = new CircularProgressIndicator(16, 2, KestrumColors::accent, content);
    draftRow->addWidget(spinner_);
    draftRow->addWidget(autoDraft_, 1);
    layout->addLayout(draftRow);
    connect(autoDraft_, &QPushButton::clicked, this, [this] { runDetached(controller_->runAutoDraft()); });
    error_ = makeErrorLine(content);
    layout->addWidget(error_);
    held_ = makeHintLine(QString(), content);
    held_->setObjectName(QStringLiteral("WizardAutoDraftHeld"));
    held_->setStyleSheet(QStringLiteral("color: %1;").arg(KestrumColors::amber.name()));
    layout->addWidget(held_);
    layout->addStretch(1);
    scroll_->setWidget(content);

    connect(controller_, &TopicStepController::changed, this, &StepTopic::render);
    render();
}

void StepTopic::setPost(const Post& post)
{
    controller_->setPost(post);
}

void StepTopic::setTitleText(const QString& text)
{
    // Returning early leaves the cursor and selection alone when the owner passes back the text
    // the user has just typed.
    if (title_->text() == text)
        return;
    // A title pulled from another device replaces the text; the cursor stays where it can.
    const int cursor = title_->cursorPosition();
    title_->setText(text);
    // setText() moves the cursor to the end, so the old position is put back, cut to the new
    // length: 12 in a title of 8 characters becomes 8.
    title_->setCursorPosition(std::min(cursor, int(text.size())));
}

QList<QPushButton*> StepTopic::tagChips() const
{
    // Looks the chips up among the direct children instead of keeping a second list. The result is
    // a separate list of pointers, so render() can delete the chips while walking through it.
    return chips_->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
}

void StepTopic::pickProject()
{
    // The picker needs something to offer, and the next statement reads projectId through post(),
    // so both must be there.
    if (controller_->projects().empty() || !controller_->post())
        return;
    runDetached(askProject(QPointer<StepTopic>(this), controller_->projects(), controller_->post()->projectId));
}

void StepTopic::render()
{
    projectRow_->setText(controller_->projectTitle() + QLatin1Char('\n') + controller_->projectSubtitle());
    projectRow_->setEnabled(!controller_->projects().empty());

    const QStringList tags = controller_->tags();
    // The changed signal also arrives for things other than tags, such as a draft starting.
    // Comparing first keeps the chips, and the keyboard focus one may have, through those passes.
    if (tags != shownTags_) {
        shownTags_ = tags;
        // Deleted at once rather than later, so tagChips() does not return old chips beside the
        // new ones. Qt takes a deleted widget out of its layout.
        for (QPushButton* chip : tagChips())
            delete chip;
        for (const QString& tag : tags) {
            auto* chip = new ElidingTagChip(tag, chips_);
            chips_->layout()->addWidget(chip);
            connect(chip, &QPushButton::clicked, this, [this, tag] { controller_->copyOne(tag); });
        }
    }
    copyAll_->setVisible(!tags.isEmpty());
    chips_->setVisible(!tags.isEmpty());
    noTags_->setVisible(tags.isEmpty());
    tagsHint_->setText(tagsHint(!tags.isEmpty()));

    const bool running = controller_->autoDraftRunning();
    // Qt moves the focus on when a focused widget is disabled, so the button is switched through
    // focusKeeper_ instead of directly.
    focusKeeper_.setEnabled(autoDraft_, !running);
    autoDraft_->setText(running ? QStringLiteral("Drafting…") : QStringLiteral("Auto-draft from a source"));
    autoDraft_->setIcon(running ? QIcon() : appIcon(AppIcon::sparkles, KestrumColors::accent, false, 18));
    spinner_->setVisible(running);
    showLine(error_, controller_->autoDraftError());
    showLine(held_, controller_->autoDraftHeld());
}

void StepTopic::showLine(QLabel* line, const std::optional<QString>& text)
{
    // Has to be worked out before the label is changed below. A hidden line or a different text
    // counts as fresh; the same message drawn again does not, so later renders leave the user's
    // scroll position alone. isHidden() looks at the line itself, whereas isVisible() would also
    // be false while the whole page is not on screen.
    const bool fresh = text && (line->isHidden() || line->text() != *text);
    line->setText(text.value_or(QString()));
    line->setVisible(text.has_value());
    if (!fresh)
        return;
    // Below the fold at small sizes: scrolled to once the page has made room for it.
    QPointer<QLabel> target(line);
    // The line may be hidden again or deleted before the timer runs, so both are checked. With
    // this as the context object, the call is dropped if the step is destroyed first.
    QTimer::singleShot(0, this, [this, target] {
        if (target && target->isVisible())
            scroll_->ensureWidgetVisible(target, 0, 12);
    });
}

} // namespace corvanta

/*
 * Builds two read-only dialogs from run data passed to their constructors. Both put a scrolling
 * column first and a Close button below it, then fill the column from top to bottom. Close rejects
 * the dialog; in the automation dialog an output's button stores that output and accepts, so a
 * caller can read the answer once the dialog has finished.
 */
#include "research/views/job_run_dialogs.h"

#include "research/job_display.h"
#include "research/topic_research_screen_controller.h"
#include "research/views/job_widgets.h"
#include "ui/components/hairline.h"
#include "ui/dialog_fit.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {
// A scrolling body 760 px wide where the screen has room; returns its column.
QVBoxLayout* scrollingBody(QDialog* dialog, QVBoxLayout* outer)
{
    auto* content = new QWidget();
    auto* column = new QVBoxLayout(content);
    auto* scroll = new DialogBodyScroll(content, dialog);
    scroll->setPreferredWidth(760);
    outer->addWidget(scroll, 1);
    fitDialogToScreen(dialog);
    return column;
}

// Adds the button row outside the scroll area, so Close stays in view however long the body is.
// The button is connected directly to reject(), as nothing listens to the box's own signals. The
// caller keeps the returned pointer, but the dialog owns the button.
QPushButton* closeRow(QDialog* dialog, QVBoxLayout* outer)
{
    auto* buttons = new QDialogButtonBox(dialog);
    auto* close = buttons->addButton(QStringLiteral("Close"), QDialogButtonBox::RejectRole);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    outer->addWidget(buttons);
    return close;
}

} // namespace

AutomationRunDetailsDialog::AutomationRunDetailsDialog(const AutomationRunDetails& details, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AutomationRunDetailsDialog"));
    setWindowTitle(details.title());
    auto* outer = new QVBoxLayout(this);
    QVBoxLayout* column = scrollingBody(this, outer);
    // The column was installed on the content widget, so its parent widget is the page inside the
    // scroll area. Labels need that parent to scroll with the rest.
    QWidget* content = column->parentWidget();
    const AutomationRunModel& run = details.run;
    // One arg() call with three strings fills the places in a single pass, so a "%2" inside a
    // status or trigger is not replaced by mistake. A spend of 0.5 is shown as "0.50".
    column->addWidget(
        buildWrappedLabel(QStringLiteral("Status: %1 · trigger=%2 · spend=$%3")
                              .arg(run.status.toUpper(), run.triggerType, QString::number(run.spendUsd, 'f', 2)),
            content));
    column->addWidget(buildWrappedLabel(QStringLiteral("Config: %1 · project=%2 · next=%3")
                                            .arg(details.config.id.isEmpty() ? QStringLiteral("-") : details.config.id,
                                                details.config.projectId, formatJobTime(details.config.nextRunAt)),
        content));

    column->addWidget(buildHeading(QStringLiteral("Steps"), content));
    if (details.steps.empty())
        column->addWidget(new QLabel(QStringLiteral("No steps recorded."), content));
    for (const AutomationRunStep& step : details.steps) {
        auto* row = new QHBoxLayout();
        auto* text = new QVBoxLayout();
        text->addWidget(new QLabel(labelize(step.step), content));
        QStringList pairs;
        // Each detail becomes "key: value", in the order the container iterates, and the pairs are
        // joined into one label.
        for (auto it = step.details.begin(); it != step.details.end(); ++it)
            pairs << fromStd(it.key()) + QStringLiteral(": ") + detailValueText(it.value());
        // A step without details gets no second label, which would leave an empty line under its
        // name.
        if (!pairs.isEmpty()) {
            auto* pairsLabel = buildWrappedLabel(pairs.join(QStringLiteral(" · ")), content);
            pairsLabel->setProperty("role", "secondary");
            text->addWidget(pairsLabel);
        }
        row->addLayout(text, 1);
        row->addWidget(buildStatusChip(step.status, content));
        column->addLayout(row);
    }

    column->addWidget(buildHeading(QStringLiteral("Outputs"), content));
    if (details.outputs.empty())
        column->addWidget(new QLabel(QStringLiteral("No outputs recorded."), content));
    for (const AutomationRunOutput& output : details.outputs) {
        auto* row = new QHBoxLayout();
        auto* text = new QVBoxLayout();
        // Falls back to the id when an output has no label, so the row can still be told apart.
        text->addWidget(new QLabel(output.label.isEmpty() ? output.entityId : output.label, content));
        auto* kind = new QLabel(output.entityType + QStringLiteral(" · ") + output.entityId, content);
        kind->setProperty("role", "secondary");
        text->addWidget(kind);
        row->addLayout(text, 1);
        auto* open = new QPushButton(AutomationScreenController::outputActionLabel(output.entityType), content);
        open->setFlat(true);
        // The output is captured by value: the loop variable refers into `details`, which may be
        // gone when the button is pressed. The choice is stored before accept(), so whoever reacts
        // to the dialog finishing already finds it in answer(). Nothing else sets it, so closing
        // by Close leaves answer() empty.
        connect(open, &QPushButton::clicked, this, [this, output] {
            chosen_ = output;
            accept();
        });
        // Kept in the order of details.outputs: button 0 belongs to the first output.
        outputButtons_ << open;
        row->addWidget(open);
        column->addLayout(row);
    }
    column->addStretch(1);
    close_ = closeRow(this, outer);
}

TopicResearchRunDialog::TopicResearchRunDialog(const TopicResearchRunModel& run, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TopicResearchRunDialog"));
    setWindowTitle(TopicResearchScreenController::runTitle(run));
    auto* outer = new QVBoxLayout(this);
    QVBoxLayout* column = scrollingBody(this, outer);
    QWidget* content = column->parentWidget();
    column->addWidget(
        new QLabel(QStringLiteral("Status: %1 · Trigger: %2").arg(run.status.toUpper(), run.triggerType), content));
    // A missing error and one of only whitespace are treated alike, and neither adds a label.
    const QString error = run.error.value_or(QString()).trimmed();
    if (!error.isEmpty())
        column->addWidget(buildWrappedLabel(error, content));
    for (const TopicResearchTopicCard& card : run.topics) {
        // The first line is the heading and the others are body text: three lines give one heading
        // and two labels. For an empty list value(0) yields an empty string where at(0) would be
        // out of range, and the loop from 1 does not run.
        const QStringList lines = TopicResearchScreenController::topicLines(card);
        column->addWidget(buildHeading(lines.value(0), content));
        for (qsizetype i = 1; i < lines.size(); ++i)
            column->addWidget(buildWrappedLabel(lines.at(i), content));
        column->addWidget(makeHairline(content));
    }
    column->addStretch(1);
    close_ = closeRow(this, outer);
}

} // namespace corvanta

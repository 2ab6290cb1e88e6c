/*
 * Shows the outcome of a rewrite as text, a flow of metric chips and a list of trace lines. Each
 * setResult() call clears both lists and builds them again from the result; without one, both
 * sections are hidden and the two buttons disabled. The buttons only emit requests and do no
 * copying themselves. chips() and traceLines() read the live child widgets instead of a separate
 * list, so they reflect the last result set.
 */
#include "writing/views/humanize_output_pane.h"

#include "ui/app_icons.h"
#include "ui/components/flow_layout.h"
#include "ui/kestrum_theme.h"
#include "writing/humanize_page_rules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

QToolButton* iconButton(AppIcon icon, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setIcon(appIcon(icon, KestrumColors::textSecondary, false, 20));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(tip);
    // The button has only an icon, so screen readers need the tip as its name.
    button->setAccessibleName(tip);
    return button;
}

// takeAt() hands over the layout item but not its widget, which still belongs to its parent, so
// both are deleted. Deleting at once, not later, keeps old chips and lines out of the child
// searches in chips() and traceLines(). Widgets inside a nested layout item are not reached, so
// rows must be added as widgets.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget())
            delete widget;
        delete item;
    }
}

} // namespace

MetricChip::MetricChip(const QString& label, const QString& value, QWidget* parent)
    : QLabel(label + u' ' + value, parent), label_(label), value_(value)
{
    setObjectName(QStringLiteral("MetricChip"));
    setStyleSheet(QStringLiteral("QLabel#MetricChip { background: %1; border: 1px solid %2; border-radius: 10px; "
                                 "padding: 3px 9px; font-size: 12px; }")
                      .arg(KestrumColors::cardRaised.name(), KestrumColors::border.name()));
}

HumanizeOutputPane::HumanizeOutputPane(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("HumanizeOutputPane"));
    setProperty("role", "card");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout();
    auto* title = new QLabel(QStringLiteral("Output"), this);
    title->setProperty("role", "heading");
    header->addWidget(title, 1);
    copy_ = iconButton(AppIcon::copy, QStringLiteral("Copy"), this);
    useAsInput_ = iconButton(AppIcon::input, QStringLiteral("Use as input"), this);
    header->addWidget(copy_);
    header->addWidget(useAsInput_);
    layout->addLayout(header);
    connect(copy_, &QToolButton::clicked, this, &HumanizeOutputPane::copyRequested);
    connect(useAsInput_, &QToolButton::clicked, this, &HumanizeOutputPane::useAsInputRequested);

    auto* box = new QFrame(this);
    box->setObjectName(QStringLiteral("HumanizeOutputBox"));
    box->setMinimumHeight(260);
    // The rule names the object because QLabel derives from QFrame: a plain QFrame rule would also
    // draw the border around the output label inside.
    box->setStyleSheet(QStringLiteral("QFrame#HumanizeOutputBox { border: 1px solid %1; border-radius: 10px; }")
                           .arg(KestrumColors::border.name()));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(12, 12, 12, 12);
    output_ = new QLabel(box);
    output_->setObjectName(QStringLiteral("humanize-output"));
    output_->setWordWrap(true);
    // Without this, text that looks like HTML would be rendered as markup instead of shown as
    // written.
    output_->setTextFormat(Qt::PlainText);
    output_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    output_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    boxLayout->addWidget(output_);
    boxLayout->addStretch(1);
    layout->addWidget(box);

    metrics_ = new QWidget(this);
    chipLayout_ = new FlowLayout(metrics_);
    layout->addWidget(metrics_);

    trace_ = new QWidget(this);
    traceLayout_ = new QVBoxLayout(trace_);
    traceLayout_->setContentsMargins(0, 0, 0, 0);
    traceLayout_->setSpacing(6);
    layout->addWidget(trace_);
    layout->addStretch(1);

    // Puts the pane in its empty state, and needs the labels, containers and layouts created
    // above.
    setResult(std::nullopt);
}

void HumanizeOutputPane::setResult(const std::optional<HumanizationResult>& result)
{
    copy_->setEnabled(result.has_value());
    useAsInput_->setEnabled(result.has_value());
    // A result with empty text still enables the buttons and shows chips and trace, while the box
    // keeps the muted hint.
    output_->setText(
        result && !result->text.isEmpty() ? result->text : QStringLiteral("Humanized output appears here."));
    // Setting an invalid QVariant removes the property, so real text loses the muted look of the
    // hint.
    output_->setProperty("role", result && !result->text.isEmpty() ? QVariant() : QVariant(QStringLiteral("muted")));
    // Changing a property does not restyle a widget by itself; unpolish and polish make the style
    // sheet match the new role.
    output_->style()->unpolish(output_);
    output_->style()->polish(output_);

    clearLayout(chipLayout_);
    clearLayout(traceLayout_);
    metrics_->setVisible(result.has_value());
    trace_->setVisible(result.has_value());
    // Returns only after clearing, so no chips or lines of an earlier result remain behind the
    // hidden sections.
    if (!result)
        return;
    // Chips are direct children of metrics_, which chips() relies on to find them.
    for (const auto& [label, value] : humanizeMetricChips(*result))
        chipLayout_->addWidget(new MetricChip(label, value, metrics_));

    auto* traceTitle = new QLabel(QStringLiteral("Trace"), trace_);
    traceTitle->setProperty("role", "heading");
    traceLayout_->addWidget(traceTitle);
    for (const QString& line : result->trace) {
        auto* row = new QWidget(trace_);
        row->setObjectName(QStringLiteral("HumanizeTraceLine"));
        auto* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(8);
        auto* icon = new QLabel(row);
        icon->setPixmap(appIcon(AppIcon::check, KestrumColors::success, false, 16).pixmap(16, 16));
        rowLayout->addWidget(icon, 0, Qt::AlignTop);
        auto* text = new QLabel(line, row);
        // traceLines() looks up this name, which leaves out the "Trace" title and the icon labels.
        text->setObjectName(QStringLiteral("HumanizeTraceText"));
        text->setWordWrap(true);
        text->setTextFormat(Qt::PlainText);
        rowLayout->addWidget(text, 1);
        traceLayout_->addWidget(row);
    }
}

// The pointers are good only until the next setResult(), which deletes these chips.
QList<MetricChip*> HumanizeOutputPane::chips() const
{
    return metrics_->findChildren<MetricChip*>(Qt::FindDirectChildrenOnly);
}

QStringList HumanizeOutputPane::traceLines() const
{
    QStringList lines;
    // The search has to be recursive, since each text label sits inside its own row widget.
    for (const QLabel* label : trace_->findChildren<QLabel*>(QStringLiteral("HumanizeTraceText")))
        lines.append(label->text());
    return lines;
}

} // namespace corvanta

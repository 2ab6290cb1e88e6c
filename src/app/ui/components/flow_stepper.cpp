/*
 * Draws a guided flow as a row of numbered dots and reports taps on them. The steps, the current
 * index and the highest index reached are set at construction, and nothing in the class changes
 * them later: a tap only passes its index to the callback. slotRect() divides the width among the
 * steps and dotRect() centres a dot in its slot; painting, tapping and hovering all use dotRect(),
 * so what is drawn and what reacts stay in the same place.
 */
#include "ui/components/flow_stepper.h"

#include "core/task.h"
#include "ui/kestrum_theme.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

namespace corvanta {

namespace {
constexpr int kPadX = 4;
constexpr int kPadY = 12;
constexpr int kDot = 32;
constexpr int kLabelGap = 6;
constexpr int kConnectorWidth = 14;
constexpr double kConnectorHeight = 1.5;
constexpr double kBorder = 1.5;
} // namespace

QList<FlowStep> composeFlowSteps()
{
    return {
        {QStringLiteral("topic"), QStringLiteral("Topic"), AppIcon::pencil},
        {QStringLiteral("source"), QStringLiteral("Source"), AppIcon::link},
        {QStringLiteral("style"), QStringLiteral("Style"), AppIcon::palette},
        {QStringLiteral("cover"), QStringLiteral("Cover"), AppIcon::image},
        {QStringLiteral("publish"), QStringLiteral("Publish"), AppIcon::paperPlane},
    };
}

FlowStepper::FlowStepper(
    QList<FlowStep> steps, int currentStep, std::function<void(int)> onStepTap, int highestReachedStep, QWidget* parent)
    : QWidget(parent), steps_(std::move(steps)), currentStep_(currentStep), onStepTap_(std::move(onStepTap)),
      highestReachedStep_(highestReachedStep)
{
    setObjectName(QStringLiteral("FlowStepper"));
    // Without tracking, move events arrive only while a button is held, and the cursor would not
    // change on hovering.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

FlowStepState FlowStepper::stepState(int index) const
{
    if (index < currentStep_)
        return FlowStepState::done;
    if (index == currentStep_)
        return FlowStepState::active;
    return FlowStepState::upcoming;
}

// This depends on the highest step reached, not on the current one: with current step 1 and
// highest step 3, steps 2 and 3 are drawn as upcoming yet can be tapped.
bool FlowStepper::isStepTappable(int index) const
{
    return index >= 0 && index < steps_.size() && index <= highestReachedStep_;
}

// A connector follows the step on its left: with current step 2 of five, connectors 0 and 1 have
// the success colour, 2 and 3 the border colour.
QColor FlowStepper::connectorColor(int index) const
{
    return stepState(index) == FlowStepState::done ? KestrumColors::success : KestrumColors::border;
}

QSize FlowStepper::sizeHint() const
{
    const int labelHeight = QFontMetrics(font()).height();
    const int count = int(steps_.size());
    return QSize(
        kPadX * 2 + count * 72 + connectorCount() * kConnectorWidth, kPadY * 2 + kDot + kLabelGap + labelHeight);
}

// Slots may shrink to the width of a dot, with their labels elided: five steps need 8 + 160 + 56 =
// 224 pixels.
QSize FlowStepper::minimumSizeHint() const
{
    const int count = int(steps_.size());
    return QSize(kPadX * 2 + count * kDot + connectorCount() * kConnectorWidth, sizeHint().height());
}

QRect FlowStepper::slotRect(int index) const
{
    const int count = int(steps_.size());
    // An empty list would otherwise divide by zero below.
    if (count == 0)
        return {};
    const int available = std::max(0, width() - kPadX * 2 - connectorCount() * kConnectorWidth);
    // The share stays fractional and is cut to whole pixels only at the end, so rounding does not
    // add up along the row. At a width of 428 five steps have 364 pixels to divide, 72.8 each:
    // slot 0 starts at 4 and slot 1 at 4 + 86 = 90, both 72 wide.
    const double share = double(available) / count;
    const int left = kPadX + int(index * (share + kConnectorWidth));
    return QRect(left, kPadY, int(share), height() - kPadY * 2);
}

QRect FlowStepper::dotRect(int index) const
{
    const QRect slot = slotRect(index);
    // center() rounds down for an even width, which the + 1 makes up for: a slot from 4 to 75 has
    // its centre at 39, so the dot covers 24 to 55 with 20 pixels free on both sides.
    return QRect(slot.center().x() - kDot / 2 + 1, slot.top(), kDot, kDot);
}

void FlowStepper::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm(font());
    for (int i = 0; i < steps_.size(); ++i) {
        const FlowStepState state = stepState(i);
        // A pen draws half its width outside the shape's outline; the inset keeps the whole border
        // inside the dot's rectangle.
        const QRectF dot = QRectF(dotRect(i)).adjusted(kBorder / 2, kBorder / 2, -kBorder / 2, -kBorder / 2);
        QColor fill, border;
        switch (state) {
        case FlowStepState::done:
            fill = border = KestrumColors::success;
            break;
        case FlowStepState::active:
            fill = KestrumColors::accentTint;
            border = KestrumColors::accent;
            break;
        case FlowStepState::upcoming:
            fill = KestrumColors::card;
            border = KestrumColors::muted;
            break;
        }
        p.setPen(QPen(border, kBorder));
        p.setBrush(fill);
        p.drawEllipse(dot);
        if (state == FlowStepState::done) {
            paintAppIcon(p, dot.adjusted(7, 7, -7, -7), AppIcon::check, KestrumColors::onSuccess);
        } else {
            QFont numberFont = font();
            numberFont.setPixelSize(13);
            numberFont.setWeight(QFont::DemiBold);
            p.setFont(numberFont);
            p.setPen(state == FlowStepState::active ? KestrumColors::accent : KestrumColors::muted);
            p.drawText(dot, Qt::AlignCenter, QString::number(i + 1));
        }

        QFont labelFont = font();
        labelFont.setPixelSize(12);
        labelFont.setWeight(state == FlowStepState::active ? QFont::DemiBold : QFont::Normal);
        p.setFont(labelFont);
        p.setPen(state == FlowStepState::upcoming ? KestrumColors::muted : KestrumColors::textPrimary);
        const QRect slot = slotRect(i);
        // The label starts kLabelGap pixels below the dot and is elided to its own slot, so a long
        // one cannot run into its neighbour.
        const QRect labelRect(
            slot.left(), dotRect(i).bottom() + 1 + kLabelGap, slot.width(), QFontMetrics(labelFont).height());
        p.drawText(labelRect, Qt::AlignHCenter | Qt::AlignTop,
            QFontMetrics(labelFont).elidedText(steps_[i].label, Qt::ElideRight, labelRect.width()));

        // The connector fills the gap that slotRect() leaves after this slot; the last step has
        // none.
        if (i + 1 < steps_.size()) {
            const double x = slot.right() + 1;
            const double y = dotRect(i).center().y() + 0.5 - kConnectorHeight / 2;
            p.setPen(Qt::NoPen);
            p.setBrush(connectorColor(i));
            p.drawRect(QRectF(x, y, kConnectorWidth, kConnectorHeight));
        }
    }
}

void FlowStepper::mousePressEvent(QMouseEvent* event)
{
    for (int i = 0; i < steps_.size(); ++i) {
        if (dotRect(i).contains(event->position().toPoint())) {
            // A press on a dot ends here even when its step cannot be tapped. A press beside the
            // dots goes to QWidget, which ignores it so that the parent can have it.
            if (isStepTappable(i) && onStepTap_)
                runGuarded([&] { onStepTap_(i); });
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void FlowStepper::mouseMoveEvent(QMouseEvent* event)
{
    bool overTappable = false;
    for (int i = 0; i < steps_.size(); ++i)
        if (isStepTappable(i) && dotRect(i).contains(event->position().toPoint()))
            overTappable = true;
    setCursor(overTappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(event);
}

} // namespace corvanta

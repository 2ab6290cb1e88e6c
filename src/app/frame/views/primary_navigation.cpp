/*
 * Presents the app's primary destinations in two forms, a side rail and a bottom bar, and reports
 * clicks on them. Each container builds one item per entry of kPrimaryDestinations, keeps the
 * items in a list and passes a clicked item's destination to the callback it was given. A click
 * does not move the highlight by itself: that happens when setCurrent is called, which tells each
 * item whether it is the selected one. The items then paint themselves from that flag, and both
 * forms share the icon and object name helpers.
 */
#include "frame/views/primary_navigation.h"

#include "core/task.h"
#include "ui/app_icons.h"
#include "ui/components/app_brand_icon.h"
#include "ui/kestrum_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace corvanta {

namespace {

// The switch has no default, so a compiler with the usual warnings can point out a destination
// added without an icon. The return after it covers a value outside the listed cases.
AppIcon destinationIcon(PrimaryDestination destination)
{
    switch (destination) {
    case PrimaryDestination::home:
        return AppIcon::home;
    case PrimaryDestination::sources:
        return AppIcon::book;
    case PrimaryDestination::create:
        return AppIcon::sparkles;
    case PrimaryDestination::queue:
        return AppIcon::paperPlane;
    case PrimaryDestination::more:
        return AppIcon::moreDots;
    }
    return AppIcon::home;
}

// Interpolates each channel linearly, alpha included: t = 0 gives a, t = 1 gives b, and alpha
// going from 0 to 1 is 0.5 at t = 0.5. Keep t within 0..1, because it is not clamped here.
QColor blend(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
        a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// The name is built from the visible label, so rewording a label also changes the object name that
// style rules or lookups may use. The rail item and the bar button of one destination get the same
// name, so a lookup by name has to start from the right container.
QString objectNameFor(PrimaryDestination destination)
{
    return QStringLiteral("destination_") + destinationLabel(destination).toLower();
}

} // namespace

PrimaryRailItem::PrimaryRailItem(PrimaryDestination destination, bool selected, QWidget* parent)
    : QAbstractButton(parent), destination_(destination), selected_(selected)
{
    setObjectName(objectNameFor(destination));
    setText(destinationLabel(destination));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Owned by the item through its Qt parent. It runs only when the item becomes selected; there
    // is no fade out.
    animation_ = new QVariantAnimation(this);
    animation_->setDuration(200);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        selection_ = v.toDouble();
        update();
    });
    // selection_ starts at 0, which paints a fully transparent tint, so an item built as selected
    // has to run the fade too or its background would never appear.
    if (selected_)
        animation_->start();
}

void PrimaryRailItem::setSelected(bool selected)
{
    // Without this check, a repeated setCurrent for the same destination would restart the fade
    // and make the row flicker.
    if (selected == selected_)
        return;
    selected_ = selected;
    // Stop before the reset: a fade still running would write its next value over the 0. A
    // deselected row loses its tint at once.
    animation_->stop();
    selection_ = 0;
    if (selected_)
        animation_->start();
    update();
}

QSize PrimaryRailItem::sizeHint() const
{
    // The height is binding because the vertical policy is Fixed. The width is only a hint: the
    // rail's layout gives a row 220 - 12 - 13 = 195 pixels.
    return QSize(196, 42);
}

void PrimaryRailItem::enterEvent(QEnterEvent* event)
{
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void PrimaryRailItem::leaveEvent(QEvent* event)
{
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void PrimaryRailItem::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Takes 2 pixels off the top and bottom, so a 42-pixel row gets a 38-pixel background and
    // neighbouring rows keep a visible gap.
    const QRectF box = QRectF(rect()).adjusted(0, 2, 0, -2);
    QColor background = Qt::transparent;
    if (hovered_ && !selected_)
        background = KestrumColors::card;
    // Selection takes precedence over hover. The start colour has alpha 0, so the tint grows out
    // of nothing as selection_ goes from 0 to 1.
    if (selected_)
        background = blend(QColor(46, 144, 250, 0), KestrumColors::accentTint, selection_);
    if (background.alpha() > 0) {
        p.setPen(Qt::NoPen);
        p.setBrush(background);
        p.drawRoundedRect(box, 10, 10);
    }
    const QColor foreground = selected_ ? KestrumColors::textPrimary : KestrumColors::textSecondary;
    const QColor iconColor = selected_ ? KestrumColors::accent : KestrumColors::textSecondary;
    // Centred on the box: in a 42-pixel row the centre is y = 21, so the icon covers y 11 to 31.
    paintAppIcon(p, QRectF(12, box.center().y() - 10, 20, 20), destinationIcon(destination_), iconColor, selected_);
    QFont f = font();
    f.setPixelSize(14);
    f.setWeight(selected_ ? QFont::DemiBold : QFont::Normal);
    p.setFont(f);
    p.setPen(foreground);
    // Text starts at 44, which is the icon's left edge 12 plus its width 20 plus a gap of 12.
    // Subtracting 52 from the width leaves 8 pixels free on the right.
    p.drawText(QRectF(44, box.top(), box.width() - 52, box.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

PrimaryNavButton::PrimaryNavButton(PrimaryDestination destination, bool selected, QWidget* parent)
    : QAbstractButton(parent), destination_(destination), selected_(selected)
{
    setObjectName(objectNameFor(destination));
    setText(destinationLabel(destination));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void PrimaryNavButton::setSelected(bool selected)
{
    if (selected == selected_)
        return;
    selected_ = selected;
    update();
}

QSize PrimaryNavButton::sizeHint() const
{
    return QSize(64, PrimaryBottomNav::kHeight);
}

void PrimaryNavButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = selected_ ? KestrumColors::accent : KestrumColors::muted;
    const double iconTop = 10;
    // The icon covers y 10 to 34 and the label below starts at 38, leaving 4 pixels between them.
    // Changing iconTop moves both together.
    paintAppIcon(p, QRectF(width() / 2.0 - 12, iconTop, 24, 24), destinationIcon(destination_), color, selected_);
    QFont f = font();
    f.setPixelSize(11);
    f.setWeight(selected_ ? QFont::DemiBold : QFont::Normal);
    p.setFont(f);
    p.setPen(color);
    p.drawText(QRectF(0, iconTop + 28, width(), 16), Qt::AlignHCenter | Qt::AlignTop, text());
}

PrimarySideRail::PrimarySideRail(PrimaryDestination current, DestinationTap onTap, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PrimarySideRail"));
    setFixedWidth(kWidth);
    auto* layout = new QVBoxLayout(this);
    // The extra pixel on the right keeps the rows clear of the border line that paintEvent draws
    // in the last column.
    layout->setContentsMargins(12, 16, 12 + 1, 16);
    layout->setSpacing(2);

    auto* brand = new QHBoxLayout();
    brand->setContentsMargins(6, 0, 0, 0);
    brand->setSpacing(10);
    brand->addWidget(new AppBrandIcon(28, 8, this));
    auto* name = new QLabel(QStringLiteral("corVanta"), this);
    name->setObjectName(QStringLiteral("BrandName"));
    QFont f = name->font();
    f.setPixelSize(17);
    f.setBold(true);
    name->setFont(f);
    brand->addWidget(name);
    brand->addStretch(1);
    layout->addLayout(brand);
    layout->addSpacing(20);

    for (PrimaryDestination destination : kPrimaryDestinations) {
        auto* item = new PrimaryRailItem(destination, destination == current, this);
        // The lambda holds its own copies of onTap and the destination, so it does not depend on
        // the constructor's arguments. An empty onTap makes the click do nothing.
        connect(item, &QAbstractButton::clicked, this, [onTap, destination] {
            if (onTap)
                runGuarded([&] { onTap(destination); });
        });
        items_.append(item);
        layout->addWidget(item);
    }
    // Takes up the spare height so that the rows stay together at the top.
    layout->addStretch(1);
}

// Returns null when no row stands for the destination, so callers should check the result.
PrimaryRailItem* PrimarySideRail::item(PrimaryDestination destination) const
{
    for (auto* i : items_)
        if (i->destination() == destination)
            return i;
    return nullptr;
}

// Visits every row, so the old selection is cleared in the same pass that sets the new one. A
// destination without a row leaves nothing selected.
void PrimarySideRail::setCurrent(PrimaryDestination current)
{
    for (auto* i : items_)
        i->setSelected(i->destination() == current);
}

void PrimarySideRail::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), KestrumColors::surface);
    p.fillRect(QRect(width() - 1, 0, 1, height()), KestrumColors::border);
}

PrimaryBottomNav::PrimaryBottomNav(PrimaryDestination current, DestinationTap onTap, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PrimaryBottomNav"));
    setFixedHeight(kHeight);
    auto* layout = new QHBoxLayout(this);
    // The top pixel is left free for the border line drawn in paintEvent.
    layout->setContentsMargins(0, 1, 0, 0);
    layout->setSpacing(0);
    for (PrimaryDestination destination : kPrimaryDestinations) {
        auto* button = new PrimaryNavButton(destination, destination == current, this);
        connect(button, &QAbstractButton::clicked, this, [onTap, destination] {
            if (onTap)
                runGuarded([&] { onTap(destination); });
        });
        buttons_.append(button);
        // Equal stretch shares the width evenly: five buttons in a 400-pixel bar get 80 pixels
        // each.
        layout->addWidget(button, 1);
    }
}

// Like the rail's lookup, gives null for a destination without a button.
PrimaryNavButton* PrimaryBottomNav::button(PrimaryDestination destination) const
{
    for (auto* b : buttons_)
        if (b->destination() == destination)
            return b;
    return nullptr;
}

void PrimaryBottomNav::setCurrent(PrimaryDestination current)
{
    for (auto* b : buttons_)
        b->setSelected(b->destination() == current);
}

void PrimaryBottomNav::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), KestrumColors::surface);
    p.fillRect(QRect(0, 0, width(), 1), KestrumColors::border);
}

} // namespace corvanta

/*
 * Builds the drawer's panel and slides it in when the overlay opens. aboutToOpen() raises a flag
 * that the next placePanel() uses up: with it the panel starts beyond the edge and animates to
 * restingGeometry(), without it, as on a resize, the panel goes there at once.
 */
#include "ui/side_drawer.h"

#include "ui/kestrum_theme.h"

#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

namespace corvanta {

SideDrawer::SideDrawer(QWidget* page) : ScrimOverlay(page)
{
    setObjectName(QStringLiteral("SideDrawer"));
    panel()->setObjectName(QStringLiteral("SideDrawerPanel"));
    panel()->setStyleSheet(
        QStringLiteral("QWidget#SideDrawerPanel { background: %1; }").arg(KestrumColors::surface.name()));
    body_ = new QVBoxLayout(panel());
    body_->setContentsMargins(16, 16, 16, 16);
    body_->setSpacing(8);

    slide_ = new QVariantAnimation(this);
    slide_->setDuration(kSlideMs);
    slide_->setEasingCurve(QEasingCurve::OutCubic);
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& x) { panel()->move(x.toInt(), 0); });
    connect(this, &ScrimOverlay::finished, slide_, &QVariantAnimation::stop);
}

int SideDrawer::panelWidth() const
{
    // A page 340 wide gives 340 - 56 = 284; from 360 up the panel stays at 304, and below 56 it is
    // 0, not negative.
    return std::max(0, std::min(kPreferredWidth, width() - kMinScrimWidth));
}

QRect SideDrawer::restingGeometry() const
{
    const int w = panelWidth();
    const int x = layoutDirection() == Qt::RightToLeft ? 0 : width() - w;
    return {x, 0, w, height()};
}

bool SideDrawer::isSliding() const
{
    return slide_->state() == QAbstractAnimation::Running;
}

void SideDrawer::placePanel()
{
    const QRect rest = restingGeometry();
    if (!slideFromEdge_) {
        // A resize while open: jump to the new resting place.
        slide_->stop();
        panel()->setGeometry(rest);
        return;
    }
    slideFromEdge_ = false;
    // Left to right on a page 1000 wide, the panel starts at x 1000 and ends at 696.
    const int hidden = layoutDirection() == Qt::RightToLeft ? -rest.width() : width();
    panel()->setGeometry(rest.translated(hidden - rest.x(), 0));
    slide_->stop();
    slide_->setStartValue(hidden);
    slide_->setEndValue(rest.x());
    slide_->start();
}

} // namespace corvanta

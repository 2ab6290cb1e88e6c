/*
 * Lays out a panel along the bottom edge of its overlay and lets the user resize it by the grip.
 * The height is kept as a share of the overlay's height, and placePanel turns that share into
 * pixels. Mouse events on the grip arrive through eventFilter, which passes a new share to
 * setShare; that clamps it and places the panel again.
 */
#include "ui/bottom_sheet.h"

#include "ui/kestrum_theme.h"

#include <QMouseEvent>
#include <QVBoxLayout>
#include <algorithm>

namespace corvanta {

BottomSheet::BottomSheet(QWidget* window) : BottomSheet(window, Heights{})
{}

BottomSheet::BottomSheet(QWidget* window, Heights heights)
    : ScrimOverlay(window ? window->window() : nullptr), heights_(heights), share_(heights.initial)
{
    setObjectName(QStringLiteral("BottomSheet"));
    // The style sheet below selects by this name, which keeps the background and corners off the
    // panel's children.
    panel()->setObjectName(QStringLiteral("BottomSheetPanel"));
    panel()->setStyleSheet(QStringLiteral("QWidget#BottomSheetPanel { background: %1; border-top-left-radius: 16px; "
                                          "border-top-right-radius: 16px; }")
                               .arg(KestrumColors::surface.name()));
    auto* layout = new QVBoxLayout(panel());
    layout->setContentsMargins(16, 8, 16, 16);
    layout->setSpacing(8);
    grip_ = new QWidget(panel());
    grip_->setObjectName(QStringLiteral("BottomSheetGrip"));
    grip_->setFixedHeight(20);
    grip_->setCursor(Qt::SizeVerCursor);
    grip_->installEventFilter(this);
    auto* gripLayout = new QVBoxLayout(grip_);
    gripLayout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QWidget(grip_);
    bar->setFixedSize(36, 4);
    // Presses on the bar fall through to the grip, the only widget whose events are filtered.
    bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    bar->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(KestrumColors::border.name()));
    gripLayout->addWidget(bar, 0, Qt::AlignCenter);
    layout->addWidget(grip_);
    body_ = new QVBoxLayout();
    layout->addLayout(body_, 1);
}

int BottomSheet::panelHeight() const
{
    return panel()->height();
}

void BottomSheet::setShare(double share)
{
    // std::clamp requires `min` to be no greater than `max`.
    share_ = std::clamp(share, heights_.min, heights_.max);
    placePanel();
}

void BottomSheet::placePanel()
{
    // Never lower than what the sheet holds needs, so no entry is squeezed in a small window;
    // measured with the style the entries will be drawn in.
    panel()->ensurePolished();
    // With a height of 800 and a share of 0.5 the panel gets 400; if its content needs 500 it gets
    // 500, and an overlay only 300 high limits it to 300.
    const int h = std::min(height(), std::max(int(height() * share_), panel()->minimumSizeHint().height()));
    panel()->setGeometry(0, height() - h, width(), h);
}

bool BottomSheet::eventFilter(QObject* watched, QEvent* event)
{
    // The height is a divisor in the drag below, so zero is kept out.
    if (watched == grip_ && height() > 0) {
        // Cast only once the type is known: the grip also gets child and paint events.
        const auto globalY = [event] { return static_cast<QMouseEvent*>(event)->globalPosition().y(); };
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            dragging_ = true;
            // Global coordinates, because the grip moves along with the panel during the drag.
            dragStartY_ = int(globalY());
            dragStartShare_ = share_;
            return true;
        // Measured from the press, not from the last move, so rounding does not add up. Dragging
        // up from 600 to 520 in a height of 800 adds 0.1 to the starting share.
        case QEvent::MouseMove:
            if (dragging_)
                setShare(dragStartShare_ + double(dragStartY_ - globalY()) / height());
            return true;
        case QEvent::MouseButtonRelease:
            dragging_ = false;
            return true;
        default:
            break;
        }
    }
    return ScrimOverlay::eventFilter(watched, event);
}

} // namespace corvanta

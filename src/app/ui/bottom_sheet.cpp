#include "ui/bottom_sheet.h"

#include "ui/kestrum_theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

namespace corvanta {

BottomSheet::BottomSheet(QWidget* window) : BottomSheet(window, Heights{})
{}

BottomSheet::BottomSheet(QWidget* window, Heights heights)
    : QWidget(window ? window->window() : nullptr), heights_(heights), share_(heights.initial)
{
    setObjectName(QStringLiteral("BottomSheet"));
    setFocusPolicy(Qt::StrongFocus);
    hide();

    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("BottomSheetPanel"));
    panel_->setAutoFillBackground(true);
    panel_->setStyleSheet(QStringLiteral("QWidget#BottomSheetPanel { background: %1; border-top-left-radius: 16px; "
                                         "border-top-right-radius: 16px; }")
                              .arg(KestrumColors::surface.name()));
    auto* layout = new QVBoxLayout(panel_);
    layout->setContentsMargins(16, 8, 16, 16);
    layout->setSpacing(8);
    grip_ = new QWidget(panel_);
    grip_->setObjectName(QStringLiteral("BottomSheetGrip"));
    grip_->setFixedHeight(20);
    grip_->setCursor(Qt::SizeVerCursor);
    grip_->installEventFilter(this);
    auto* gripLayout = new QVBoxLayout(grip_);
    gripLayout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QWidget(grip_);
    bar->setFixedSize(36, 4);
    bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    bar->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(KestrumColors::border.name()));
    gripLayout->addWidget(bar, 0, Qt::AlignCenter);
    layout->addWidget(grip_);
    body_ = new QVBoxLayout();
    layout->addLayout(body_, 1);
    if (parentWidget())
        parentWidget()->installEventFilter(this);
}

int BottomSheet::panelHeight() const
{
    return panel_->height();
}

void BottomSheet::open()
{
    finished_ = false;
    share_ = heights_.initial;
    place();
    show();
    raise();
    setFocus();
}

void BottomSheet::done(int result)
{
    if (finished_)
        return;
    finished_ = true;
    result_ = result;
    hide();
    emit finished(result);
}

void BottomSheet::setShare(double share)
{
    share_ = std::clamp(share, heights_.min, heights_.max);
    place();
}

void BottomSheet::place()
{
    if (!parentWidget())
        return;
    setGeometry(parentWidget()->rect());
    const int h = int(height() * share_);
    panel_->setGeometry(0, height() - h, width(), h);
}

bool BottomSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
    } else if (watched == grip_ && height() > 0) {
        // Cast only once the type is known: the grip also gets child and paint events.
        const auto globalY = [event] { return static_cast<QMouseEvent*>(event)->globalPosition().y(); };
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            dragging_ = true;
            dragStartY_ = int(globalY());
            dragStartShare_ = share_;
            return true;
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
    return QWidget::eventFilter(watched, event);
}

void BottomSheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, 0x66));
}

void BottomSheet::mousePressEvent(QMouseEvent* event)
{
    if (!panel_->geometry().contains(event->position().toPoint()))
        reject();
}

void BottomSheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace corvanta

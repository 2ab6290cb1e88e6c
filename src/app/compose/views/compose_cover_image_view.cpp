/*
 * Shows a cover that loads in a detached task, with a spinner or a message in its place until
 * there is an image. setCover() stamps each load() with a generation number, and the callback
 * takes a result only while that number is current, then fills image_ and placeholder_, repaints
 * and emits settled(). paintEvent() draws from those fields plus zoom_ and pan_, which the wheel
 * and drag handlers change. With panning on, the mouse drags and zooms; with it off, a left click
 * is reported instead.
 */
#include "compose/views/compose_cover_image_view.h"

#include "compose/compose_cover_image_loader.h"
#include "ui/circular_progress_indicator.h"
#include "ui/font_scale.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QWheelEvent>
#include <algorithm>

namespace corvanta {

namespace {

// The arguments are taken by value so that they live in the coroutine while it waits. The view is
// tested after the wait because the widget may be deleted meanwhile.
Task<void> load(QPointer<ComposeCoverImageView> view, ProviderContainer* ref, quint64 generation,
    std::optional<QString> dataUri, std::optional<QString> imageUrl, QSize bound,
    std::function<void(quint64, LoadedCoverImage)> done)
{
    auto loading = loadComposeCoverImage(*ref, std::move(dataUri), std::move(imageUrl), bound);
    LoadedCoverImage loaded = co_await loading;
    if (!view)
        co_return;
    done(generation, std::move(loaded));
}

} // namespace

ComposeCoverImageView::ComposeCoverImageView(ProviderContainer& ref, Fit fit, int cornerRadius, QWidget* parent)
    : QWidget(parent), ref_(ref), fit_(fit), radius_(cornerRadius)
{
    spinner_ = new CircularProgressIndicator(22, 2, Qt::white, this);
    spinner_->hide();
    placeholder_ = QStringLiteral("No image");
}

void ComposeCoverImageView::setCover(std::optional<QString> dataUri, std::optional<QString> imageUrl)
{
    // Each call outdates the loads before it: if load 1 ends after load 2 has begun, the callback
    // compares 1 with generation_ 2 and drops the result, without emitting settled().
    const quint64 generation = ++generation_;
    loading_ = true;
    image_ = QImage();
    placeholder_.reset();
    spinner_->show();
    update();
    // Thumbnails decode at up to twice their box (sharp on high-density screens, never the
    // whole 1536-pixel image); views that fit the whole image keep it whole for zooming.
    const QSize bound = fit_ == Fit::cover ? size().expandedTo(QSize(180, 126)) * 2 : QSize();
    QPointer<ComposeCoverImageView> self(this);
    runDetached(load(self, &ref_, generation, std::move(dataUri), std::move(imageUrl), bound,
        [self](quint64 g, LoadedCoverImage loaded) {
            if (!self || g != self->generation_)
                return;
            self->loading_ = false;
            self->spinner_->hide();
            self->image_ = std::move(loaded.image);
            self->placeholder_ = std::move(loaded.placeholder);
            self->update();
            emit self->settled();
        }));
}

void ComposeCoverImageView::setZoom(double zoom)
{
    zoom_ = std::clamp(zoom, 0.7, 4.0);
    // At or below the fitted size the image is centred again, so a left-over pan can't hold it off
    // to one side.
    if (zoom_ <= 1.0)
        pan_ = {};
    update();
}

void ComposeCoverImageView::resizeEvent(QResizeEvent*)
{
    const QSize s = spinner_->sizeHint();
    spinner_->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
}

void ComposeCoverImageView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = rect();
    QPainterPath clip;
    clip.addRoundedRect(box, radius_, radius_);
    p.setClipPath(clip);
    if (!image_.isNull()) {
        const auto mode = fit_ == Fit::cover ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio;
        // A 1536 x 1024 image covering a 140 x 90 box scales to 140 x 93.3 and starts at y = -1.7,
        // so the top and bottom edges are cut off.
        const QSizeF scaled = QSizeF(image_.size()).scaled(box.size(), mode) * zoom_;
        const QRectF target(
            QPointF((box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2) + pan_, scaled);
        p.drawImage(target, image_);
        return;
    }
    if (loading_) {
        p.fillRect(box, QColor(0x1F, 0x21, 0x30));
        return;
    }
    // The placeholder: white at 5 % with a faint border and the message in the middle.
    p.fillRect(box, QColor(255, 255, 255, 13));
    p.setPen(QPen(QColor(255, 255, 255, 61), 1));
    p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(scaledFont(font(), 0.9));
    p.drawText(box.adjusted(10, 10, -10, -10), Qt::AlignCenter | Qt::TextWordWrap, placeholder_.value_or(QString()));
}

void ComposeCoverImageView::mousePressEvent(QMouseEvent* event)
{
    pressed_ = event->button() == Qt::LeftButton;
    // Keeps the press position less the current pan, so the picture doesn't jump: with pan 30, a
    // press at 100 stores 70, and a move to 120 gives pan 50.
    if (panEnabled_ && pressed_)
        dragFrom_ = event->position() - pan_;
}

void ComposeCoverImageView::mouseMoveEvent(QMouseEvent* event)
{
    if (dragFrom_) {
        pan_ = event->position() - *dragFrom_;
        update();
    }
}

void ComposeCoverImageView::mouseReleaseEvent(QMouseEvent* event)
{
    const bool wasPressed = pressed_;
    pressed_ = false;
    dragFrom_.reset();
    if (wasPressed && !panEnabled_ && rect().contains(event->position().toPoint()))
        emit clicked();
}

void ComposeCoverImageView::wheelEvent(QWheelEvent* event)
{
    if (!panEnabled_) {
        QWidget::wheelEvent(event);
        return;
    }
    // A step in and a step out cancel each other, unless setZoom() clamps: 4.0 times 1.1 stays
    // 4.0.
    setZoom(zoom_ * (event->angleDelta().y() > 0 ? 1.1 : 1 / 1.1));
    event->accept();
}

} // namespace corvanta

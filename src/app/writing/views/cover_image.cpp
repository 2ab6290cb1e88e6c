/*
 * Resolves a cover's data URI or address into a source and paints it in one of three states. A new
 * cover or a changed backend address runs refresh(), which decodes embedded bytes and local files
 * on the spot and starts a detached fetch for web addresses. Each refresh raises a generation
 * number, so a fetch that ends after a newer refresh, or after the widget is gone, changes
 * nothing.
 */
#include "writing/views/cover_image.h"

#include "data/network/network_providers.h"
#include "ui/circular_progress_indicator.h"
#include "writing/cover_image_loader.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPointer>

namespace corvanta {

CoverImage::CoverImage(ProviderContainer& ref, QWidget* parent) : QWidget(parent), ref_(ref)
{
    spinner_ = new CircularProgressIndicator(18, 2, Qt::white, this);
    spinner_->hide();
    QPointer<CoverImage> self(this);
    try {
        baseUrlSub_ = ref_.listen(
            apiBaseUrlProvider,
            [self](const std::optional<QString>&, const QString& base) {
                if (!self)
                    return;
                // An unchanged address must not refresh, because that would drop a web image
                // already on show and fetch it again.
                const bool changed = self->apiBaseUrl_ != base;
                self->apiBaseUrl_ = base;
                if (changed)
                    self->refresh();
            },
            true);
    } catch (const std::exception&) {
        // Without a configured backend every address is fetched without the token.
    }
}

void CoverImage::setCover(std::optional<QString> imageDataUri, std::optional<QString> imageUrl)
{
    dataUri_ = std::move(imageDataUri);
    url_ = std::move(imageUrl);
    refresh();
}

void CoverImage::refresh()
{
    source_ = coverImageSourceFor(dataUri_, url_, apiBaseUrl_);
    // Raised for every kind of source, so switching to a local file or to nothing also makes a
    // running web fetch stale.
    const quint64 generation = ++generation_;
    using Kind = CoverImageSource::Kind;
    switch (source_.kind) {
    case Kind::placeholder:
        settle(State::placeholder);
        break;
    case Kind::bytes: {
        const QImage decoded = QImage::fromData(source_.bytes);
        settle(decoded.isNull() ? State::placeholder : State::image, decoded);
        break;
    }
    case Kind::file: {
        const QImage decoded(source_.path);
        settle(decoded.isNull() ? State::placeholder : State::image, decoded);
        break;
    }
    case Kind::web:
        // Only a backend asset waits visibly (for its token); other addresses show the
        // placeholder until the image is in.
        state_ = source_.needsAuth ? State::waiting : State::placeholder;
        // The previous cover goes at once, so it cannot stay visible under the new address.
        // settled() waits until the fetch ends.
        image_ = QImage();
        spinner_->setVisible(state_ == State::waiting);
        update();
        runDetached(fetch(QPointer<CoverImage>(this), generation, source_));
        break;
    }
}

Task<void> CoverImage::fetch(QPointer<CoverImage> self, quint64 generation, CoverImageSource source)
{
    // The callback answers false once the widget is gone or a newer refresh has begun, so an
    // outdated load cannot touch the state.
    auto load = loadCoverImage(self->ref_, std::move(source), [self, generation] {
        if (!self || generation != self->generation_)
            return false;
        self->state_ = State::placeholder;
        return true;
    });
    const QImage decoded = co_await load;
    // The widget may have been destroyed or given another cover during the wait, so both are
    // checked again before it is used.
    if (!self || generation != self->generation_)
        co_return;
    self->settle(decoded.isNull() ? State::placeholder : State::image, decoded);
}

void CoverImage::settle(State state, QImage image)
{
    state_ = state;
    image_ = std::move(image);
    spinner_->setVisible(state_ == State::waiting);
    update();
    if (state_ != State::waiting)
        emit settled();
}

void CoverImage::resizeEvent(QResizeEvent*)
{
    const QSize s = spinner_->sizeHint();
    spinner_->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
}

void CoverImage::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF box = rect();
    if (state_ == State::image && !image_.isNull()) {
        // Cover: fill the box, cropping what overflows.
        const QSizeF scaled = QSizeF(image_.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        // A 100x100 image in a 200x100 box scales to 200x200 and starts at y = -50, losing 50
        // units at the top and at the bottom.
        const QRectF target(
            (box.width() - scaled.width()) / 2, (box.height() - scaled.height()) / 2, scaled.width(), scaled.height());
        p.setClipRect(box);
        p.drawImage(target, image_);
        return;
    }
    if (state_ == State::waiting) {
        p.fillRect(box, QColor(0x1F, 0x21, 0x30));
        return;
    }
    // Also reached when the state is image but the image is null, so the box is never left
    // unpainted.
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, QColor(0x43, 0x38, 0xCA));
    gradient.setColorAt(1, QColor(0x93, 0x33, 0xEA));
    p.fillRect(box, gradient);
}

} // namespace corvanta

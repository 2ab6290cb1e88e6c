#pragma once

#include "core/registry.h"
#include "writing/cover_image_payload.h"

#include <QImage>
#include <QWidget>
#include <optional>

namespace corvanta {

class CircularProgressIndicator;

// Shows a post's cover from a data URI, a local file or a web address, scaled to fill its box.
// Backend cover assets are fetched with the session's bearer token; every other address goes
// out without it. Anything that cannot be shown becomes the gradient placeholder.
class CoverImage : public QWidget {
    Q_OBJECT
public:
    enum class State { placeholder, waiting, image };

    explicit CoverImage(ProviderContainer& ref, QWidget* parent = nullptr);

    void setCover(std::optional<QString> imageDataUri, std::optional<QString> imageUrl);

    State state() const { return state_; }
    const QImage& image() const { return image_; }
    const CoverImageSource& source() const { return source_; }

signals:
    // The view settled on an image or on the placeholder.
    void settled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void settle(State state, QImage image = {});
    static Task<void> fetch(QPointer<CoverImage> self, quint64 generation, CoverImageSource source);

    ProviderContainer& ref_;
    Subscription baseUrlSub_;
    QString apiBaseUrl_;
    std::optional<QString> dataUri_;
    std::optional<QString> url_;
    CoverImageSource source_;
    State state_ = State::placeholder;
    QImage image_;
    quint64 generation_ = 0;
    CircularProgressIndicator* spinner_ = nullptr;
};

} // namespace corvanta

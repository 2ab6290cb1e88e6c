#pragma once

#include "core/registry.h"

#include <QImage>
#include <QWidget>
#include <optional>

namespace corvanta {

class CircularProgressIndicator;

// One cover of the compose page (card, preview, compare, lightbox): loads away from the UI
// thread and shows the image, a 22-pixel spinner while it loads, or a placeholder box with
// its message ("No image", "Failed to load image URL" ...). Never blocks the page.
class ComposeCoverImageView : public QWidget {
    Q_OBJECT
public:
    enum class Fit { cover, contain };

    ComposeCoverImageView(ProviderContainer& ref, Fit fit, int cornerRadius, QWidget* parent = nullptr);

    void setCover(std::optional<QString> dataUri, std::optional<QString> imageUrl);
    bool isLoading() const { return loading_; }
    const QImage& image() const { return image_; }
    // The placeholder's message while no image is shown.
    const std::optional<QString>& placeholder() const { return placeholder_; }
    // Zoom (0.7 to 4) and pan, for the lightbox.
    void setZoom(double zoom);
    double zoom() const { return zoom_; }
    void setPanEnabled(bool enabled) { panEnabled_ = enabled; }

signals:
    void settled();
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    ProviderContainer& ref_;
    Fit fit_;
    int radius_;
    quint64 generation_ = 0;
    bool loading_ = false;
    QImage image_;
    std::optional<QString> placeholder_;
    CircularProgressIndicator* spinner_ = nullptr;
    double zoom_ = 1.0;
    QPointF pan_;
    bool panEnabled_ = false;
    std::optional<QPointF> dragFrom_;
    bool pressed_ = false;
};

} // namespace corvanta

#pragma once

#include <QPixmap>
#include <QWidget>

namespace corvanta {

// The application icon, clipped to rounded corners. Without the packaged picture it
// draws a dark rounded box with an accent sparkles glyph.
class AppBrandIcon : public QWidget {
    Q_OBJECT
public:
    static inline const QString kImagePath = QStringLiteral(":/assets/icons/app-icon.png");

    AppBrandIcon(double size, double radius, QWidget* parent = nullptr, const QString& imagePath = kImagePath);

    bool usesFallback() const { return image_.isNull(); }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double size_;
    double radius_;
    QPixmap image_;
};

} // namespace corvanta

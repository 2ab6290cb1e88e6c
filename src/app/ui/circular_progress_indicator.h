#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QWidget>

class QPainter;
class QTimer;

namespace corvanta {

// The one spinner: a turning arc over a faint track for work of unknown length; it turns
// only while visible.
class CircularProgressIndicator : public QWidget {
    Q_OBJECT
public:
    CircularProgressIndicator(int diameter, double strokeWidth, const QColor& color, QWidget* parent = nullptr);

    double strokeWidth() const { return stroke_; }
    bool isAnimating() const;
    QSize sizeHint() const override { return QSize(diameter_, diameter_); }

    // The arc at the phase of `elapsedMs` (about one turn per second), for views that paint
    // their own rows.
    static void paintArc(QPainter& painter, const QRectF& box, const QColor& color, qint64 elapsedMs, double width);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int diameter_;
    double stroke_;
    QColor color_;
    QTimer* timer_ = nullptr;
    QElapsedTimer clock_;
};

} // namespace corvanta

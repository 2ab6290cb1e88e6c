#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

class QPainter;

namespace corvanta {

// A small circular progress indicator: a turning arc, animated while visible.
class BusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(int diameter = 28, QWidget* parent = nullptr);

    QSize sizeHint() const override { return {diameter_, diameter_}; }
    bool isAnimating() const { return timer_.isActive(); }

    // The arc at the phase of `clock` (one turn per second), for views that paint their own rows.
    static void paintArc(
        QPainter& painter, const QRectF& box, const QColor& color, qint64 elapsedMs, qreal width = 2.5);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int diameter_;
    QTimer timer_;
    QElapsedTimer clock_;
};

} // namespace corvanta

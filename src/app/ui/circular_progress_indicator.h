#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

namespace corvanta {

// A small spinning arc for work of unknown length; it turns only while visible.
class CircularProgressIndicator : public QWidget {
    Q_OBJECT
public:
    CircularProgressIndicator(int diameter, double strokeWidth, const QColor& color, QWidget* parent = nullptr);

    double strokeWidth() const { return stroke_; }
    QSize sizeHint() const override { return QSize(diameter_, diameter_); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int diameter_;
    double stroke_;
    QColor color_;
    int angle_ = 0;
    QTimer* timer_ = nullptr;
};

} // namespace corvanta

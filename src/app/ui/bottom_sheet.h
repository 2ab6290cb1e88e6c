#pragma once

#include <QWidget>

class QVBoxLayout;

namespace corvanta {

// A modal panel on the bottom edge of the window, over a dimmed scrim that takes every click
// meant for the page underneath. It opens at an initial share of the window's height; its
// grip drags it between a lowest and a highest share. Escape or a click on the scrim closes it
// with Rejected. Ask it for a result with askDialog(), like a dialog.
class BottomSheet : public QWidget {
    Q_OBJECT
public:
    struct Heights {
        double initial = 0.5;
        double min = 0.25;
        double max = 0.9;
    };

    explicit BottomSheet(QWidget* window);
    BottomSheet(QWidget* window, Heights heights);

    // The sheet's own widgets go here.
    QVBoxLayout* body() const { return body_; }
    QWidget* panel() const { return panel_; }
    QWidget* grip() const { return grip_; }
    const Heights& heights() const { return heights_; }
    int panelHeight() const;
    int result() const { return result_; }

    void open();
    void accept() { done(1); }
    void reject() { done(0); }
    void done(int result);

signals:
    void finished(int result);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void place();
    void setShare(double share);

    Heights heights_;
    double share_;
    QWidget* panel_ = nullptr;
    QWidget* grip_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    int dragStartY_ = 0;
    double dragStartShare_ = 0;
    bool dragging_ = false;
    bool finished_ = false;
    int result_ = 0;
};

} // namespace corvanta

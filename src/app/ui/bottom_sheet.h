#pragma once

#include "ui/scrim_overlay.h"

class QVBoxLayout;

namespace corvanta {

// A modal panel on the bottom edge of the window, over the scrim. It opens at an initial share
// of the window's height; its grip drags it between a lowest and a highest share. Ask it for a
// result with askDialog(), like a dialog.
class BottomSheet : public ScrimOverlay {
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
    QWidget* grip() const { return grip_; }
    const Heights& heights() const { return heights_; }
    int panelHeight() const;

protected:
    void placePanel() override;
    void aboutToOpen() override { share_ = heights_.initial; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setShare(double share);

    Heights heights_;
    double share_;
    QWidget* grip_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    int dragStartY_ = 0;
    double dragStartShare_ = 0;
    bool dragging_ = false;
};

} // namespace corvanta

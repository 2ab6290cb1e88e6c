#pragma once

#include "ui/scrim_overlay.h"

class QVariantAnimation;
class QVBoxLayout;

namespace corvanta {

// A side menu over a page: the scrim covers the page and a full-height panel slides in from the
// trailing edge (the right in left-to-right layouts, the left in right-to-left ones). It stays
// with its page between openings, so its widgets can follow live data while closed.
class SideDrawer : public ScrimOverlay {
    Q_OBJECT
public:
    static constexpr int kPreferredWidth = 304;
    // The scrim keeps at least this much of the page visible, so a narrow page can still close it.
    static constexpr int kMinScrimWidth = 56;
    static constexpr int kSlideMs = 200;

    explicit SideDrawer(QWidget* page);

    // The drawer's own widgets go here.
    QVBoxLayout* body() const { return body_; }
    int panelWidth() const;
    // Where the panel rests once it has slid in.
    QRect restingGeometry() const;
    bool isSliding() const;

protected:
    void placePanel() override;
    void aboutToOpen() override { slideFromEdge_ = true; }

private:
    QVBoxLayout* body_ = nullptr;
    QVariantAnimation* slide_ = nullptr;
    bool slideFromEdge_ = false;
};

} // namespace corvanta

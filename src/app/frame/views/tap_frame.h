#pragma once

#include <QFrame>

namespace corvanta {

// A panel that acts as one button: a click released inside it emits tapped().
class TapFrame : public QFrame {
    Q_OBJECT
public:
    explicit TapFrame(QWidget* parent = nullptr);

signals:
    void tapped();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace corvanta

#pragma once

#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace corvanta {

// A modal panel over a host widget: a dimmed scrim covers the host and takes every click meant
// for it; a click on the scrim or Escape closes with Rejected. Opening moves the keyboard focus
// into the panel, closing gives it back to the widget that had it. Subclasses place the panel
// (bottom sheet, side drawer). It has open() and finished(int), so askDialog() can wait on it.
class ScrimOverlay : public QWidget {
    Q_OBJECT
public:
    QWidget* panel() const { return panel_; }
    int result() const { return result_; }
    // Between open() and done().
    bool isOpen() const { return open_; }
    // Sent to the window when a panel opens or closes over it.
    static QEvent::Type openedOrClosedEvent();

    void open();
    void accept() { done(1); }
    void reject() { done(0); }
    void done(int result);

signals:
    void finished(int result);

protected:
    // The overlay covers `host` and follows its size.
    explicit ScrimOverlay(QWidget* host);
    ~ScrimOverlay() override;

    // Lays the panel out inside rect(); called on open and whenever the host resizes.
    virtual void placePanel() = 0;
    // Called by open() before the panel is placed and shown.
    virtual void aboutToOpen() {}

    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void place();
    void focusIntoPanel();

    QWidget* panel_ = nullptr;
    QPointer<QWidget> returnFocus_;
    bool open_ = false;
    int result_ = 0;
};

} // namespace corvanta

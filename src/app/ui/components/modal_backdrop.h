#pragma once

#include <QPointer>
#include <QWidget>

namespace corvanta {

// Dims the window's content while a modal dialog is open over it: the dialog reads as the one
// thing to answer, and nothing behind it looks as if it took a click.
class ModalBackdrop : public QWidget {
    Q_OBJECT
public:
    // Covers `host` and follows its size.
    explicit ModalBackdrop(QWidget* host);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void watchTopLevel();

    // The top-level window, which alone hears that a dialog blocks it.
    QPointer<QWidget> topLevel_;
};

} // namespace corvanta

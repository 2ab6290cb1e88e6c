#pragma once

#include <QRect>
#include <QScrollArea>
#include <QSize>
#include <optional>

class QDialog;

namespace corvanta {

// The room a window may take on the screen it opens on (its parent's screen before it is
// shown): the screen's available geometry less a margin and an allowance for the title bar.
QRect dialogRoom(const QWidget* window);

// While it lives, dialogs size themselves for a screen with this available geometry instead of
// the one they open on: tests check small screens on a machine that has another.
class ScopedDialogScreen {
public:
    explicit ScopedDialogScreen(const QRect& available);
    ~ScopedDialogScreen();
    ScopedDialogScreen(const ScopedDialogScreen&) = delete;
    ScopedDialogScreen& operator=(const ScopedDialogScreen&) = delete;

private:
    std::optional<QRect> previous_;
};

// The size a dialog takes: what its content asks for, cut to the room; never wider or taller
// than the room, so the window system never has to push it off the screen.
QSize fittedDialogSize(const QSize& preferred, const QRect& room);

// The scrolling body of a dialog. A plain scroll area asks for a few hundred pixels whatever it
// holds; this one asks for its whole content, so a dialog sized to its content shows the body
// unscrolled wherever the screen has room, and scrolls it only where it has not.
class DialogBodyScroll : public QScrollArea {
public:
    explicit DialogBodyScroll(QWidget* body = nullptr, QWidget* parent = nullptr);
    // The width the body asks for where the screen has it (narrower screens get a narrower
    // body, down to the body's minimum).
    void setPreferredWidth(int width) { preferredWidth_ = width; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int preferredWidth_ = 0;
};

// A box that asks for a set size and takes less, down to its minimum, where the screen is
// smaller: for dialog content that scrolls by itself (lists, text panes, tabs).
class PreferredSizeBox : public QWidget {
public:
    PreferredSizeBox(QSize preferred, QSize minimum, QWidget* parent = nullptr);
    QSize sizeHint() const override { return preferred_; }

private:
    QSize preferred_;
};

// Sizes `dialog` to its content (or to `preferred` when given) within its screen every time it
// opens. Dialogs whose content can be taller than a small screen keep it in a DialogBodyScroll
// with the buttons outside, so the buttons stay in view and the body scrolls.
void fitDialogToScreen(QDialog* dialog, QSize preferred = QSize());

} // namespace corvanta

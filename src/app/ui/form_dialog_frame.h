#pragma once

#include <QString>

class QDialog;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace corvanta {

class DialogMessageLine;

// The skeleton every form dialog shares: the window title and a heading, a body, and a
// right-aligned row of buttons below it. Build it first in the dialog's constructor; it lays
// out the dialog and owns nothing beyond its widgets.
class FormDialogFrame {
public:
    enum class Button {
        // Text-styled; rejects the dialog.
        cancel,
        // Text-styled; the caller connects it.
        text,
        // Filled; the caller connects it.
        filled,
        // Filled and the default button; the caller connects it (accept() or a check first).
        confirm,
    };

    FormDialogFrame(QDialog* dialog, const QString& title);

    QDialog* dialog() const { return dialog_; }
    QLabel* heading() const { return heading_; }
    // Fields go here, between the heading and the buttons.
    QVBoxLayout* body() const { return body_; }
    QHBoxLayout* buttonRow() const { return buttons_; }

    // A column of the given width inside a scroll area that fills the body: long forms scroll
    // instead of pushing the buttons off the screen. `slack` as for fitDialogScrollArea; call
    // fitBody() once the column is filled.
    QVBoxLayout* scrollingColumn(int width, int spacing = 12);
    QWidget* scrollingContent() const { return scrolled_; }
    void fitBody(int slack = 0);

    // Appends a button to the row, in reading order.
    QPushButton* addButton(const QString& label, Button kind);

    // A line above the buttons for what a check or an action reports; hidden until it has a text.
    DialogMessageLine* addMessageLine();

private:
    QDialog* dialog_;
    QVBoxLayout* outer_ = nullptr;
    QLabel* heading_ = nullptr;
    QVBoxLayout* body_ = nullptr;
    QHBoxLayout* buttons_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* scrolled_ = nullptr;
    int scrolledWidth_ = 0;
};

} // namespace corvanta

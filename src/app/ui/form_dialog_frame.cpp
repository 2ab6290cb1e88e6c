/*
 * Builds the common layout of a form dialog: a heading, a body that takes the spare height and a
 * row of buttons pushed right by a leading stretch. The caller fills body() directly, or asks
 * scrollingColumn for a column, fills it and then calls fitBody. The widgets are children of the
 * dialog, so the frame itself deletes nothing.
 */
#include "ui/form_dialog_frame.h"

#include "ui/dialog_content_scroll.h"
#include "ui/dialog_message_line.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace corvanta {

FormDialogFrame::FormDialogFrame(QDialog* dialog, const QString& title) : dialog_(dialog)
{
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    auto* outer = outer_ = new QVBoxLayout(dialog);
    outer->setContentsMargins(24, 22, 24, 18);
    outer->setSpacing(12);

    heading_ = new QLabel(title, dialog);
    heading_->setProperty("role", "heading");
    outer->addWidget(heading_);

    body_ = new QVBoxLayout();
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(12);
    outer->addLayout(body_, 1);

    buttons_ = new QHBoxLayout();
    buttons_->addStretch(1);
    outer->addLayout(buttons_);
}

QVBoxLayout* FormDialogFrame::scrollingColumn(int width, int spacing)
{
    scroll_ = new QScrollArea(dialog_);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scrolled_ = new QWidget(scroll_);
    scrolled_->setFixedWidth(width);
    scrolledWidth_ = width;
    auto* column = new QVBoxLayout(scrolled_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    body_->addWidget(scroll_, 1);
    return column;
}

void FormDialogFrame::fitBody(int slack)
{
    if (!scroll_)
        return;
    // The column enters the scroll area here, not in scrollingColumn, so its size hint is taken
    // with the fields in place; a column that skips this call does not scroll.
    scroll_->setWidget(scrolled_);
    fitDialogScrollArea(scroll_, scrolled_, scrolledWidth_, slack);
}

QPushButton* FormDialogFrame::addButton(const QString& label, Button kind)
{
    auto* button = new QPushButton(label, dialog_);
    button->setProperty("variant", kind == Button::confirm || kind == Button::filled ? "filled" : "text");
    if (kind == Button::confirm)
        button->setDefault(true);
    if (kind == Button::cancel)
        QObject::connect(button, &QPushButton::clicked, dialog_, &QDialog::reject);
    buttons_->addWidget(button);
    return button;
}

DialogMessageLine* FormDialogFrame::addMessageLine()
{
    auto* line = new DialogMessageLine(dialog_);
    // Goes in just above the button row, so a second line lands below the first.
    outer_->insertWidget(outer_->indexOf(buttons_), line);
    return line;
}

} // namespace corvanta

#pragma once

#include "core/message_tone.h"

#include <QLabel>

namespace corvanta {

// A line in a modal dialog for what its last action reported: the dialog covers the main
// window, so a message shown there would go unseen. Hidden while it has no text.
class DialogMessageLine : public QLabel {
    Q_OBJECT
public:
    explicit DialogMessageLine(QWidget* parent);

    // Shows `text` in the colour of its tone; an empty text hides the line.
    void setMessage(const QString& text, MessageTone tone = MessageTone::failure);
    MessageTone tone() const { return tone_; }

private:
    MessageTone tone_ = MessageTone::failure;
};

} // namespace corvanta

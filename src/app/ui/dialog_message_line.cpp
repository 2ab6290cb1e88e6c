#include "ui/dialog_message_line.h"

#include "ui/kestrum_theme.h"

namespace corvanta {

DialogMessageLine::DialogMessageLine(QWidget* parent) : QLabel(parent)
{
    setObjectName(QStringLiteral("DialogMessage"));
    setWordWrap(true);
    hide();
}

void DialogMessageLine::setMessage(const QString& text, MessageTone tone)
{
    tone_ = tone;
    const QColor colour = tone == MessageTone::failure ? KestrumColors::danger : KestrumColors::textSecondary;
    setStyleSheet(QStringLiteral("color: %1;").arg(colour.name()));
    setText(text);
    setVisible(!text.isEmpty());
}

} // namespace corvanta

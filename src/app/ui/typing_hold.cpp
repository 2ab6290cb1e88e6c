#include "ui/typing_hold.h"

#include "ui/kestrum_theme.h"

#include <QLabel>
#include <QPlainTextEdit>

namespace corvanta {

QLabel* makeTypingHoldLine(QWidget* parent)
{
    auto* line = new QLabel(parent);
    line->setObjectName(QStringLiteral("TypingHoldLine"));
    line->setWordWrap(true);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(KestrumColors::amber.name()));
    line->hide();
    return line;
}

void setTypingHeld(QPlainTextEdit* input, QLabel* line, const std::optional<QString>& reason)
{
    const bool held = reason.has_value();
    if (input->isReadOnly() != held) {
        input->setReadOnly(held);
        // The input's own sheet wins over the theme's focus frame, so a held input never looks
        // ready for typing.
        input->setStyleSheet(held
                ? QStringLiteral("QPlainTextEdit { color: %1; background: %2; border-color: %3; }")
                      .arg(KestrumColors::muted.name(), KestrumColors::surface.name(), KestrumColors::border.name())
                : QString());
    }
    if (line) {
        line->setText(reason.value_or(QString()));
        line->setVisible(held);
    }
}

} // namespace corvanta

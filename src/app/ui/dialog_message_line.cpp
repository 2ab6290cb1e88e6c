#include "ui/dialog_message_line.h"

#include "ui/dialog_fit.h"
#include "ui/kestrum_theme.h"

#include <QLayout>
#include <algorithm>

namespace corvanta {

namespace {

// A line that appears in an open dialog takes its height from the dialog, not from the
// wrapped texts above it: the dialog grows by what its layout now needs, within the screen.
void growToFit(QWidget* dialog)
{
    QLayout* layout = dialog->layout();
    if (!layout || !dialog->isVisible())
        return;
    layout->activate();
    const int width = dialog->width();
    int needed = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->totalSizeHint().height();
    const QRect room = dialogRoom(dialog);
    if (!room.isEmpty())
        needed = std::min(needed, room.height());
    if (needed <= dialog->height())
        return;
    dialog->resize(width, needed);
    if (!room.isEmpty() && dialog->geometry().bottom() > room.bottom())
        dialog->move(dialog->x(), std::max(room.top(), room.bottom() - dialog->height() + 1));
}

} // namespace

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
    if (!text.isEmpty() && window() != this)
        growToFit(window());
}

} // namespace corvanta

#include "ui/dialog_content_scroll.h"

#include "ui/dialog_fit.h"

#include <QDialog>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

namespace corvanta {

namespace {
// What a dialog around its scrolling column needs besides it: margins, a heading, the buttons.
constexpr int kDialogChrome = 160;
constexpr int kMinimumColumn = 120;
} // namespace

void fitDialogScrollArea(QScrollArea* area, QWidget* content, int contentWidth, int slack, int maxHeight)
{
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setMinimumWidth(contentWidth + area->verticalScrollBar()->sizeHint().width() + 2);
    const int screenRoom = dialogRoom(area->window()).height() - kDialogChrome;
    area->setMinimumHeight(
        std::max(kMinimumColumn, std::min({content->sizeHint().height() + slack, maxHeight, screenRoom})));
    if (auto* dialog = qobject_cast<QDialog*>(area->window()))
        fitDialogToScreen(dialog);
}

} // namespace corvanta

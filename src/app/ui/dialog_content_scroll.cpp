#include "ui/dialog_content_scroll.h"

#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

namespace corvanta {

void fitDialogScrollArea(QScrollArea* area, QWidget* content, int contentWidth, int slack, int maxHeight)
{
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setMinimumWidth(contentWidth + area->verticalScrollBar()->sizeHint().width() + 2);
    area->setMinimumHeight(std::min(content->sizeHint().height() + slack, maxHeight));
}

} // namespace corvanta

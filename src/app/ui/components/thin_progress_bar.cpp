/*
 * Builds a QProgressBar whose 0 to 0 range makes it show activity instead of a percentage.
 */
#include "ui/components/thin_progress_bar.h"

#include <QProgressBar>

namespace corvanta {

QProgressBar* newThinProgressBar(QWidget* parent)
{
    auto* bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedHeight(3);
    return bar;
}

} // namespace corvanta

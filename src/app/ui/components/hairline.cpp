/*
 * Builds the divider as a frameless QFrame whose look comes from its role property.
 */
#include "ui/components/hairline.h"

#include <QFrame>

namespace corvanta {

QFrame* makeHairline(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    line->setProperty("role", "hairline");
    line->setFixedHeight(1);
    return line;
}

} // namespace corvanta

#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace corvanta {

// The application's line icons, drawn on a 24-unit grid so they stay sharp at any size.
// Most have an outlined and a filled form.
enum class AppIcon {
    home,
    book,
    sparkles,
    paperPlane,
    moreDots,
    back,
    check,
    close,
    pencil,
    link,
    palette,
    image,
    folder,
    layers,
    checklist,
    history,
    chart,
    sync,
    search,
    bolt,
    wand,
    inbox,
    globe,
    eye,
    eyeOff,
    envelope,
    plus,
    trash,
    cloudDone,
    cloudOff,
    sweep,
    error,
    mic,
    stop,
    warning,
    person,
    cloud,
    chevronDown,
    chevronUp,
    chevronRight,
    bug,
    lightbulb,
    checkCircle,
    circle,
    syncProblem,
    copy,
    input,
    butterfly,
    removeCircle,
    download,
    compare,
};

void paintAppIcon(QPainter& painter, const QRectF& box, AppIcon icon, const QColor& color, bool filled = false);

// A QIcon of the glyph in one colour at the given logical size (rendered for high-DPI).
QIcon appIcon(AppIcon icon, const QColor& color, bool filled = false, int size = 24);

} // namespace corvanta

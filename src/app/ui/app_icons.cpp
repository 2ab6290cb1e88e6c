/*
 * Draws the app's icons as vector shapes on a 24 × 24 grid and turns them into QIcons.
 * paintAppIcon maps that grid onto the caller's box, sets a round pen and an empty brush, and lets
 * one switch case draw the shape. Closed shapes go through strokeOrFill, which picks outline or
 * solid and may leave a new pen and brush on the painter for the strokes that follow in the same
 * case. appIcon runs the same drawing into pixmaps at two densities. Because all coordinates and
 * pen widths are in grid units, an icon keeps its proportions at any square size.
 */
#include "ui/app_icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QTransform>

namespace corvanta {

namespace {

// Runs from the bottom left over the top to the bottom right in five curves; closeSubpath adds the
// flat base at y = 18.5. Three icons share it, so a change here moves the ground under the tick
// and the slash as well.
QPainterPath cloud()
{
    QPainterPath p;
    p.moveTo(7, 18.5);
    p.cubicTo(4.2, 18.5, 2.5, 16.6, 2.5, 14.3);
    p.cubicTo(2.5, 12, 4.2, 10.3, 6.4, 10.1);
    p.cubicTo(7.1, 7.1, 9.4, 5.2, 12.2, 5.2);
    p.cubicTo(15.4, 5.2, 17.8, 7.5, 18.2, 10.5);
    p.cubicTo(20.1, 10.8, 21.5, 12.4, 21.5, 14.5);
    p.cubicTo(21.5, 16.8, 19.7, 18.5, 17.5, 18.5);
    p.closeSubpath();
    return p;
}

QPainterPath star(QPointF c, double r)
{
    // Four points joined by inward curves.
    QPainterPath p;
    // Each control point sits 0.18 r from the centre on both axes, which pulls the edges inward.
    // For centre (10, 13.5) and r = 7 the first edge runs from (10, 6.5) to (17, 13.5) around
    // (11.26, 12.24). A factor of 0.5 would put the control point on the straight line between the
    // tips and give a plain diamond.
    p.moveTo(c.x(), c.y() - r);
    p.quadTo(c.x() + r * 0.18, c.y() - r * 0.18, c.x() + r, c.y());
    p.quadTo(c.x() + r * 0.18, c.y() + r * 0.18, c.x(), c.y() + r);
    p.quadTo(c.x() - r * 0.18, c.y() + r * 0.18, c.x() - r, c.y());
    p.quadTo(c.x() - r * 0.18, c.y() - r * 0.18, c.x(), c.y() - r);
    p.closeSubpath();
    return p;
}

// Two wings on each side of the body, the left ones mirrored from the right.
QPainterPath butterflyWings()
{
    // Upper and lower wing are two closed subpaths that start and end on x = 12, the line of the
    // body.
    QPainterPath right;
    right.moveTo(12, 11.2);
    right.cubicTo(13.4, 7.4, 17.2, 3.6, 19.8, 4.4);
    right.cubicTo(21.6, 5.0, 21.2, 9.4, 19.2, 10.9);
    right.cubicTo(17.6, 12.1, 14.6, 12.1, 12, 11.2);
    right.closeSubpath();
    right.moveTo(12, 12.6);
    right.cubicTo(15.0, 12.4, 18.6, 13.6, 18.0, 16.6);
    right.cubicTo(17.4, 19.6, 13.8, 19.4, 12, 14.6);
    right.closeSubpath();
    QPainterPath wings = right;
    // Maps x to 24 − x and leaves y alone: 19.8 becomes 4.2, while points on x = 12 stay put, so
    // the two halves meet at the body.
    wings.addPath(QTransform(-1, 0, 0, 1, 24, 0).map(right));
    return wings;
}

// Filled mode sets a 1.6 pen and a solid brush and leaves both on the painter; outline mode keeps
// the caller's pen and clears only the brush. Callers that draw an open path afterwards must
// therefore set the brush themselves where a fill would show. The pen in filled mode also rounds
// the corners of the solid shape.
void strokeOrFill(QPainter& p, const QPainterPath& path, const QColor& color, bool filled)
{
    if (filled) {
        p.setPen(QPen(color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(color);
    } else {
        p.setBrush(Qt::NoBrush);
    }
    p.drawPath(path);
}

} // namespace

// Leaves the painter as it found it. Some icons ignore `filled`: those made of open lines look the
// same either way, and a few small solid parts are filled in both modes.
void paintAppIcon(QPainter& painter, const QRectF& box, AppIcon icon, const QColor& color, bool filled)
{
    // Paired with the restore after the switch. Cases have to leave with break, since a return
    // would hand the caller a painter still scaled and moved.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    // Pen widths scale along with the shapes: in a 22-pixel box the factor is 22 / 24 ≈ 0.917, so
    // the 1.8 pen draws about 1.65 pixels wide. Width and height scale separately, so a box that
    // isn't square stretches the icon.
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    // Kept in a variable because some cases switch to another pen and then need this one back.
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    QPainterPath path;

    // There is no default branch: a value without a case draws nothing and still reaches restore.
    switch (icon) {
    case AppIcon::home:
        path.moveTo(3.5, 10.8);
        path.lineTo(12, 3.8);
        path.lineTo(20.5, 10.8);
        // The doorway is a notch in the outline itself, from (14.5, 20) up to y = 14.5 and back
        // down at x = 9.5, so it stays open in the filled icon too.
        path.lineTo(20.5, 20);
        path.lineTo(14.5, 20);
        path.lineTo(14.5, 14.5);
        path.lineTo(9.5, 14.5);
        path.lineTo(9.5, 20);
        path.lineTo(3.5, 20);
        path.closeSubpath();
        strokeOrFill(painter, path, color, filled);
        break;
    case AppIcon::book:
        path.moveTo(12, 7);
        path.cubicTo(10, 5.2, 6.5, 4.8, 3, 5.5);
        path.lineTo(3, 18.5);
        path.cubicTo(6.5, 17.8, 10, 18.2, 12, 20);
        path.cubicTo(14, 18.2, 17.5, 17.8, 21, 18.5);
        path.lineTo(21, 5.5);
        path.cubicTo(17.5, 4.8, 14, 5.2, 12, 7);
        path.closeSubpath();
        strokeOrFill(painter, path, color, filled);
        // On a filled shape a line in the same colour would vanish, so the spine turns to black at
        // alpha 90 of 255, about 35 %, which darkens whatever colour lies below. Other icons with
        // inner detail do the same with their own alpha.
        painter.setPen(QPen(filled ? QColor(0, 0, 0, 90) : color, 1.6, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(12, 7.5), QPointF(12, 19));
        break;
    case AppIcon::sparkles:
        strokeOrFill(painter, star({10, 13.5}, 7), color, filled);
        strokeOrFill(painter, star({18.5, 5.5}, 3), color, filled);
        // Solid in both modes: at radius 2, a 1.8 outline would leave hardly any inside to see.
        strokeOrFill(painter, star({19, 17.5}, 2), color, true);
        break;
    case AppIcon::paperPlane:
        path.moveTo(2.8, 11.2);
        path.lineTo(21, 3);
        path.lineTo(14.2, 21);
        path.lineTo(11, 13);
        path.closeSubpath();
        strokeOrFill(painter, path, color, filled);
        painter.setPen(QPen(filled ? QColor(0, 0, 0, 90) : color, 1.6, Qt::SolidLine, Qt::RoundCap));
        // The fold starts at the notch (11, 13) and follows x + y = 24 towards the nose at (21,
        // 3), stopping half a unit short of it on each axis.
        painter.drawLine(QPointF(11, 13), QPointF(20.5, 3.5));
        break;
    case AppIcon::moreDots:
        // Without a pen the dots keep their radius of 2; the 1.8 outline would add 0.9 all round.
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        for (double x : {5.5, 12.0, 18.5})
            painter.drawEllipse(QPointF(x, 12), 2.0, 2.0);
        break;
    case AppIcon::back:
        painter.drawLine(QPointF(19.5, 12), QPointF(5, 12));
        path.moveTo(11, 5.5);
        path.lineTo(4.5, 12);
        path.lineTo(11, 18.5);
        // The arrowhead is an open path, and drawPath fills open paths as if they were closed. It
        // stays a bare angle only because the brush is still empty here, as in the other cases
        // that draw open paths directly.
        painter.drawPath(path);
        break;
    case AppIcon::check:
        painter.setPen(QPen(color, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        path.moveTo(5, 12.5);
        path.lineTo(10, 17.2);
        path.lineTo(19, 7.5);
        painter.drawPath(path);
        break;
    case AppIcon::close:
        painter.drawLine(QPointF(6, 6), QPointF(18, 18));
        painter.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case AppIcon::pencil:
        path.moveTo(4, 20);
        path.lineTo(5, 15.5);
        path.lineTo(15.5, 5);
        path.lineTo(19, 8.5);
        path.lineTo(8.5, 19);
        path.closeSubpath();
        strokeOrFill(painter, path, color, filled);
        // Parallel to the pencil's blunt end and just as long, 3.5 units on both axes, so it spans
        // the full body.
        painter.drawLine(QPointF(13.2, 7.3), QPointF(16.7, 10.8));
        break;
    case AppIcon::link: {
        // Moves the origin to the centre and turns the axes 45° anticlockwise, so two level
        // capsules come out running from lower left to upper right. The final restore undoes both
        // steps.
        painter.translate(12, 12);
        painter.rotate(-45);
        // The capsules cover x from −10 to 0.5 and from −0.5 to 10, overlapping by one unit to
        // look linked. Radius 3.6 is half the height of 7.2, which makes the ends fully round.
        painter.drawRoundedRect(QRectF(-10, -3.6, 10.5, 7.2), 3.6, 3.6);
        painter.drawRoundedRect(QRectF(-0.5, -3.6, 10.5, 7.2), 3.6, 3.6);
        break;
    }
    case AppIcon::palette:
        path.moveTo(12, 3.5);
        path.cubicTo(6.5, 3.5, 3, 7.5, 3, 12);
        path.cubicTo(3, 16.8, 7, 20.5, 11.5, 20.5);
        path.cubicTo(13.2, 20.5, 13.6, 19.2, 12.8, 18);
        path.cubicTo(12, 16.8, 12.8, 15.4, 14.4, 15.4);
        path.lineTo(16.5, 15.4);
        path.cubicTo(19.2, 15.4, 21, 13.6, 21, 11);
        path.cubicTo(21, 6.8, 17, 3.5, 12, 3.5);
        path.closeSubpath();
        strokeOrFill(painter, path, color, filled);
        // The paint wells have no outline, so they keep their 1.3 radius. On a filled palette they
        // darken the surface instead of repeating its colour.
        painter.setPen(Qt::NoPen);
        painter.setBrush(filled ? QColor(0, 0, 0, 110) : color);
        for (QPointF dot : {QPointF(7.5, 11), QPointF(10, 7.3), QPointF(14.5, 7.3), QPointF(17, 10.6)})
            painter.drawEllipse(dot, 1.3, 1.3);
        break;
    case AppIcon::image:
        path.addRoundedRect(QRectF(3.5, 4.5, 17, 15), 3, 3);
        strokeOrFill(painter, path, color, filled);
        painter.setPen(QPen(filled ? QColor(0, 0, 0, 110) : color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        {
            // A path of its own, because `path` still holds the frame and would draw it again. The
            // braces limit its scope: without them the later case labels would jump over its
            // initialisation, which C++ rejects.
            QPainterPath hills;
            hills.moveTo(4, 16.5);
            hills.lineTo(9, 11.5);
            hills.lineTo(13, 15.5);
            hills.lineTo(15.5, 13);
            hills.lineTo(20, 17.5);
            painter.drawPath(hills);
            painter.drawEllipse(QPointF(15.5, 9), 1.5, 1.5);
        }
        break;
    case AppIcon::folder:
        path.moveTo(3, 7);
        path.cubicTo(3, 5.8, 3.8, 5, 5, 5);
        path.lineTo(9.5, 5);
        path.lineTo(11.5, 7.2);
        path.lineTo(19, 7.2);
        path.cubicTo(20.2, 7.2, 21, 8, 21, 9.2);
        path.lineTo(21, 17.5);
        path.cubicTo(21, 18.7, 20.2, 19.5, 19, 19.5);
        path.lineTo(5, 19.5);
        path.cubicTo(3.8, 19.5, 3, 18.7, 3, 17.5);
        path.closeSubpath();
        strokeOrFill(painter, path, color, filled);
        break;
    case AppIcon::layers:
        path.moveTo(12, 3.5);
        path.lineTo(21, 8.5);
        path.lineTo(12, 13.5);
        path.lineTo(3, 8.5);
        path.closeSubpath();
        strokeOrFill(painter, path, color, filled);
        // Starts an empty path; otherwise the top sheet would be drawn a second time together with
        // the edges below.
        path = QPainterPath();
        // Both chevrons repeat the top sheet's lower edge, shifted down by 4 and by 7.8 units: its
        // point (12, 13.5) returns at (12, 17.5) and (12, 21.3).
        path.moveTo(3, 12.5);
        path.lineTo(12, 17.5);
        path.lineTo(21, 12.5);
        path.moveTo(3, 16.3);
        path.lineTo(12, 21.3);
        path.lineTo(21, 16.3);
        // Needed after a filled top sheet: the solid brush left by strokeOrFill would fill the two
        // open chevrons, and its pen is thinner than the shared one.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(pen);
        painter.drawPath(path);
        break;
    case AppIcon::checklist:
        painter.drawLine(QPointF(11, 7), QPointF(20.5, 7));
        painter.drawLine(QPointF(11, 12), QPointF(20.5, 12));
        painter.drawLine(QPointF(11, 17), QPointF(20.5, 17));
        // Two ticks in one path, the second 5 units below the first to match the line spacing. The
        // third row gets a ring in place of a tick.
        path.moveTo(3.5, 7);
        path.lineTo(5, 8.5);
        path.lineTo(7.8, 5.5);
        path.moveTo(3.5, 12);
        path.lineTo(5, 13.5);
        path.lineTo(7.8, 10.5);
        painter.drawPath(path);
        painter.drawEllipse(QPointF(5.6, 17), 1.6, 1.6);
        break;
    case AppIcon::history:
        // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock, so a
        // negative span runs clockwise. From 200° it goes round 310° to end at 250°, leaving a 50°
        // gap at the lower left.
        painter.drawArc(QRectF(3.5, 3.5, 17, 17), 200 * 16, -310 * 16);
        path.moveTo(3.2, 6.5);
        path.lineTo(4.2, 10.4);
        path.lineTo(8, 9.2);
        painter.drawPath(path);
        painter.drawLine(QPointF(12, 7.5), QPointF(12, 12.3));
        painter.drawLine(QPointF(12, 12.3), QPointF(15.2, 14.3));
        break;
    case AppIcon::chart:
        painter.drawLine(QPointF(3.5, 20.5), QPointF(20.5, 20.5));
        // The bars share a foot at y = 18 (11 + 7, 5 + 13, 8.5 + 9.5), 2.5 units above the axis. A
        // new bar height needs its top moved to match.
        path.addRoundedRect(QRectF(5, 11, 3.4, 7), 1, 1);
        path.addRoundedRect(QRectF(10.3, 5, 3.4, 13), 1, 1);
        path.addRoundedRect(QRectF(15.6, 8.5, 3.4, 9.5), 1, 1);
        strokeOrFill(painter, path, color, filled);
        break;
    case AppIcon::sync:
        // The arcs cover 30° to 180° and 210° to 360°, leaving two gaps of 30°. Arcs and
        // arrowheads are half-turn copies around (12, 12): (19.8, 4.6) pairs with (4.2, 19.4).
        painter.drawArc(QRectF(4, 4, 16, 16), 30 * 16, 150 * 16);
        painter.drawArc(QRectF(4, 4, 16, 16), 210 * 16, 150 * 16);
        path.moveTo(19.8, 4.6);
        path.lineTo(19.4, 8.6);
        path.lineTo(15.5, 8);
        path.moveTo(4.2, 19.4);
        path.lineTo(4.6, 15.4);
        path.lineTo(8.5, 16);
        painter.drawPath(path);
        break;
    case AppIcon::search:
        painter.drawEllipse(QPointF(10.5, 10.5), 6.5, 6.5);
        painter.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(15.5, 15.5), QPointF(20.5, 20.5));
        break;
    case AppIcon::bolt:
        // The outline looks the same after a half turn around (12, 12); (13.5, 2.8) pairs with
        // (10.5, 21.2). Moving one corner means moving its partner to keep that balance.
        path.moveTo(13.5, 2.8);
        path.lineTo(4.5, 13.5);
        path.lineTo(11.5, 13.5);
        path.lineTo(10.5, 21.2);
        path.lineTo(19.5, 10.5);
        path.lineTo(12.5, 10.5);
        path.closeSubpath();
        strokeOrFill(painter, path, color, filled);
        break;
    case AppIcon::wand:
        painter.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(4, 20), QPointF(14.5, 9.5));
        // Back to the 1.8 pen before the star, since an outlined strokeOrFill uses whatever pen is
        // set and would take over the stick's 2.2.
        painter.setPen(pen);
        strokeOrFill(painter, star({17.5, 6.5}, 3.5), color, filled);
        strokeOrFill(painter, star({8, 5}, 2), color, true);
        strokeOrFill(painter, star({19.5, 15}, 1.8), color, true);
        break;
    case AppIcon::inbox:
        path.moveTo(3.5, 13);
        path.lineTo(6, 5);
        path.lineTo(18, 5);
        path.lineTo(20.5, 13);
        path.lineTo(20.5, 19);
        path.lineTo(3.5, 19);
        path.closeSubpath();
        strokeOrFill(painter, path, color, filled);
        // The tray's front edge is drawn over the box. In filled mode the brush is still the box's
        // colour, so the area the open path encloses blends in and only the darker line stands
        // out.
        painter.setPen(QPen(filled ? QColor(0, 0, 0, 110) : color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        {
            QPainterPath tray;
            tray.moveTo(3.8, 13);
            tray.lineTo(8.5, 13);
            tray.lineTo(9.8, 15.5);
            tray.lineTo(14.2, 15.5);
            tray.lineTo(15.5, 13);
            tray.lineTo(20.2, 13);
            painter.drawPath(tray);
        }
        break;
    case AppIcon::globe:
        painter.drawEllipse(QPointF(12, 12), 8.5, 8.5);
        // The narrow ellipse has the same height as the globe, so the two touch at the poles and
        // it reads as a pair of meridians.
        painter.drawEllipse(QPointF(12, 12), 3.8, 8.5);
        painter.drawLine(QPointF(3.5, 12), QPointF(20.5, 12));
        path.moveTo(5, 7.5);
        path.quadTo(12, 9.5, 19, 7.5);
        path.moveTo(5, 16.5);
        path.quadTo(12, 14.5, 19, 16.5);
        painter.drawPath(path);
        break;
    // Both eyes share the outline and pupil; the check further down adds the slash for the
    // crossed-out one.
    case AppIcon::eye:
    case AppIcon::eyeOff:
        path.moveTo(2.5, 12);
        path.cubicTo(5.5, 6.5, 9, 5, 12, 5);
        path.cubicTo(15, 5, 18.5, 6.5, 21.5, 12);
        path.cubicTo(18.5, 17.5, 15, 19, 12, 19);
        path.cubicTo(9, 19, 5.5, 17.5, 2.5, 12);
        path.closeSubpath();
        painter.drawPath(path);
        painter.drawEllipse(QPointF(12, 12), 3.2, 3.2);
        if (icon == AppIcon::eyeOff) {
            painter.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(4, 4), QPointF(20, 20));
        }
        break;
    case AppIcon::envelope:
        path.addRoundedRect(QRectF(3, 5.5, 18, 13), 2.2, 2.2);
        strokeOrFill(painter, path, color, filled);
        painter.setPen(QPen(filled ? QColor(0, 0, 0, 110) : color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        {
            QPainterPath flap;
            flap.moveTo(3.6, 7);
            flap.lineTo(12, 13);
            flap.lineTo(20.4, 7);
            painter.drawPath(flap);
        }
        break;
    case AppIcon::plus:
        painter.setPen(QPen(color, 2.2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(12, 5), QPointF(12, 19));
        painter.drawLine(QPointF(5, 12), QPointF(19, 12));
        break;
    case AppIcon::trash:
        painter.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
        // The lid's handle and the bin are separate open runs in one path. Both have their open
        // side at y = 6.5, where the rim drawn just before closes them.
        path.moveTo(9.5, 6.5);
        path.lineTo(9.5, 4);
        path.lineTo(14.5, 4);
        path.lineTo(14.5, 6.5);
        path.moveTo(6, 6.5);
        path.lineTo(7, 20);
        path.lineTo(17, 20);
        path.lineTo(18, 6.5);
        painter.drawPath(path);
        painter.drawLine(QPointF(10, 10), QPointF(10.3, 16.5));
        painter.drawLine(QPointF(14, 10), QPointF(13.7, 16.5));
        break;
    case AppIcon::cloudDone:
        strokeOrFill(painter, cloud(), color, filled);
        painter.setPen(QPen(filled ? QColor(0, 0, 0, 130) : color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        path.moveTo(8.8, 13.2);
        path.lineTo(11, 15.3);
        path.lineTo(15.4, 10.8);
        // A filled cloud leaves a solid brush behind, which would turn the open tick into a
        // triangle.
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
        break;
    case AppIcon::cloudOff:
        strokeOrFill(painter, cloud(), color, filled);
        painter.setPen(QPen(color, 2.0, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
        break;
    case AppIcon::sweep:
        painter.drawLine(QPointF(19.5, 3.5), QPointF(12.5, 10.5));
        path.moveTo(9.5, 9.5);
        path.lineTo(14.5, 14.5);
        path.lineTo(11, 20.5);
        path.lineTo(3.5, 13);
        path.closeSubpath();
        strokeOrFill(painter, path, color, filled);
        painter.drawLine(QPointF(7.2, 16.8), QPointF(9.8, 14.2));
        break;
    case AppIcon::warning:
        path.moveTo(12, 3.5);
        path.lineTo(21, 19.5);
        path.lineTo(3, 19.5);
        path.closeSubpath();
        strokeOrFill(painter, path, color, filled);
        painter.setPen(QPen(filled ? QColor(0, 0, 0, 150) : color, 2.0, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(12, 9.5), QPointF(12, 13.5));
        // With a round cap, drawPoint gives a dot as wide as the pen, here 2 units; a flat cap
        // wouldn't round it.
        painter.drawPoint(QPointF(12, 16.6));
        break;
    case AppIcon::error:
        path.addEllipse(QPointF(12, 12), 8.5, 8.5);
        strokeOrFill(painter, path, color, filled);
        painter.setPen(QPen(filled ? QColor(0, 0, 0, 150) : color, 2.2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(12, 7.5), QPointF(12, 12.8));
        painter.drawPoint(QPointF(12, 16.3));
        break;
    case AppIcon::person:
        // Head and shoulders share one path so that they fill together. closeSubpath joins only
        // the shoulders, from (19.5, 20) back to (4.5, 20), as the ellipse is closed already.
        path.addEllipse(QPointF(12, 8), 3.8, 3.8);
        path.moveTo(4.5, 20);
        path.cubicTo(4.5, 15.5, 8, 13.5, 12, 13.5);
        path.cubicTo(16, 13.5, 19.5, 15.5, 19.5, 20);
        path.closeSubpath();
        strokeOrFill(painter, path, color, filled);
        break;
    case AppIcon::cloud:
        strokeOrFill(painter, cloud(), color, filled);
        break;
    case AppIcon::chevronDown:
        path.moveTo(6, 9.5);
        path.lineTo(12, 15.5);
        path.lineTo(18, 9.5);
        painter.drawPath(path);
        break;
    case AppIcon::chevronUp:
        path.moveTo(6, 14.5);
        path.lineTo(12, 8.5);
        path.lineTo(18, 14.5);
        painter.drawPath(path);
        break;
    case AppIcon::mic:
        path.addRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
        strokeOrFill(painter, path, color, filled);
        painter.setBrush(Qt::NoBrush);
        // Runs 140° from 200° to 340° through the bottom, cradling the capsule. Its lowest point
        // is y = 17.5, where the stand begins, so the two must move together.
        painter.drawArc(QRectF(5.5, 5.5, 13, 12), 200 * 16, 140 * 16);
        painter.drawLine(QPointF(12, 17.5), QPointF(12, 20.5));
        painter.drawLine(QPointF(9, 20.5), QPointF(15, 20.5));
        break;
    case AppIcon::stop:
        path.addRoundedRect(QRectF(6, 6, 12, 12), 2, 2);
        // Passes true whatever the caller asked for, so the stop square is solid even among
        // outlined icons.
        strokeOrFill(painter, path, color, true);
        break;
    case AppIcon::chevronRight:
        path.moveTo(9.5, 6);
        path.lineTo(15.5, 12);
        path.lineTo(9.5, 18);
        painter.drawPath(path);
        break;
    case AppIcon::bug:
        path.addRoundedRect(QRectF(7.5, 7.5, 9, 12.5), 4.5, 4.5);
        strokeOrFill(painter, path, color, filled);
        // A span from 0° to 180° is the upper half of the circle, which forms the head above the
        // body.
        painter.drawArc(QRectF(9, 3.5, 6, 6), 0, 180 * 16);
        for (double y : {10.5, 14.0, 17.5}) {
            // Each leg leaves the body's side and rises 1.5 units outward; the pair mirrors around
            // x = 12, with 7.5 against 16.5 and 4 against 20.
            painter.drawLine(QPointF(7.5, y), QPointF(4, y - 1.5));
            painter.drawLine(QPointF(16.5, y), QPointF(20, y - 1.5));
        }
        break;
    case AppIcon::lightbulb:
        path.moveTo(9, 17);
        path.cubicTo(9, 14, 5.5, 12.5, 5.5, 9);
        path.cubicTo(5.5, 5.4, 8.4, 3, 12, 3);
        path.cubicTo(15.6, 3, 18.5, 5.4, 18.5, 9);
        path.cubicTo(18.5, 12.5, 15, 14, 15, 17);
        path.closeSubpath();
        strokeOrFill(painter, path, color, filled);
        painter.drawLine(QPointF(9.5, 20.5), QPointF(14.5, 20.5));
        break;
    case AppIcon::checkCircle:
        path.addEllipse(QPointF(12, 12), 9, 9);
        strokeOrFill(painter, path, color, filled);
        // The tick lies inside the disc, so on a filled one it is drawn in dark translucent black.
        // Alpha 170 is about two thirds opaque.
        painter.setPen(QPen(filled ? QColor(0, 0, 0, 170) : color, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        {
            QPainterPath tick;
            tick.moveTo(7.8, 12.3);
            tick.lineTo(10.8, 15.2);
            tick.lineTo(16.4, 9.2);
            painter.drawPath(tick);
        }
        break;
    case AppIcon::circle:
        path.addEllipse(QPointF(12, 12), 9, 9);
        strokeOrFill(painter, path, color, filled);
        break;
    case AppIcon::syncProblem:
        // The same two arcs as in the sync icon, without arrowheads, which leaves the middle free
        // for the exclamation mark.
        painter.drawArc(QRectF(4, 4, 16, 16), 30 * 16, 150 * 16);
        painter.drawArc(QRectF(4, 4, 16, 16), 210 * 16, 150 * 16);
        painter.drawLine(QPointF(12, 8.5), QPointF(12, 12.8));
        painter.drawPoint(QPointF(12, 15.8));
        break;
    case AppIcon::copy:
        painter.drawRoundedRect(QRectF(4, 7.5, 11, 12.5), 2, 2);
        // Only the top and right edges of the rear sheet are drawn, with a curved corner between
        // them; the front sheet hides the rest. That avoids having to erase lines behind it.
        path.moveTo(8.5, 4.5);
        path.lineTo(18, 4.5);
        path.quadTo(19.5, 4.5, 19.5, 6);
        path.lineTo(19.5, 16.5);
        painter.drawPath(path);
        break;
    case AppIcon::input:
        painter.drawLine(QPointF(3.5, 12), QPointF(13.5, 12));
        // One path with two runs: the arrowhead, and a frame left open on the side where the arrow
        // enters.
        path.moveTo(10, 8.5);
        path.lineTo(13.5, 12);
        path.lineTo(10, 15.5);
        path.moveTo(9, 5);
        path.lineTo(19, 5);
        path.lineTo(19, 19);
        path.lineTo(9, 19);
        painter.drawPath(path);
        break;
    case AppIcon::butterfly:
        strokeOrFill(painter, butterflyWings(), color, filled);
        // The body covers the seam at x = 12 where the mirrored wings meet.
        painter.drawLine(QPointF(12, 9.5), QPointF(12, 17));
        break;
    case AppIcon::removeCircle:
        path.addEllipse(QPointF(12, 12), 9, 9);
        strokeOrFill(painter, path, color, filled);
        painter.setPen(QPen(filled ? QColor(0, 0, 0, 170) : color, 2.2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(8, 12), QPointF(16, 12));
        break;
    case AppIcon::download:
        painter.drawLine(QPointF(12, 4), QPointF(12, 15));
        path.moveTo(7.5, 10.5);
        path.lineTo(12, 15);
        path.lineTo(16.5, 10.5);
        path.moveTo(4.5, 15.5);
        path.lineTo(4.5, 19.5);
        path.lineTo(19.5, 19.5);
        path.lineTo(19.5, 15.5);
        painter.drawPath(path);
        break;
    // The lower arrow is the upper one turned half way round (12, 12), so (16, 5) pairs with (8,
    // 19).
    case AppIcon::compare:
        // Two arrows passing each other.
        path.moveTo(4.5, 8.5);
        path.lineTo(19.5, 8.5);
        path.moveTo(16, 5);
        path.lineTo(19.5, 8.5);
        path.lineTo(16, 12);
        path.moveTo(19.5, 15.5);
        path.lineTo(4.5, 15.5);
        path.moveTo(8, 12);
        path.lineTo(4.5, 15.5);
        path.lineTo(8, 19);
        painter.drawPath(path);
        break;
    }
    // Also drops any extra translation or rotation a case added, along with its pens and brushes.
    painter.restore();
}

// Builds one QIcon with a plain and a double-density pixmap, so Qt can choose the sharper one on
// high-density screens. Size 22 gives 22 × 22 and 44 × 44 pixels. It uses QPixmap, so a
// QGuiApplication has to exist before the first call.
QIcon appIcon(AppIcon icon, const QColor& color, bool filled, int size)
{
    QIcon result;
    for (qreal dpr : {1.0, 2.0}) {
        QPixmap pixmap(QSize(size, size) * dpr);
        // Set before the painter opens, so that both passes draw in the same logical box of `size`
        // units and the ratio supplies the extra pixels.
        pixmap.setDevicePixelRatio(dpr);
        // A new pixmap starts with undefined contents; without this, leftovers would show around
        // the strokes.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paintAppIcon(painter, QRectF(0, 0, size, size), icon, color, filled);
        // Painting has to be finished before the pixmap is handed to the icon, which would
        // otherwise copy a surface still in use.
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

} // namespace corvanta

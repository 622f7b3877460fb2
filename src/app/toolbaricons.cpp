/*
 * Gives each toolbar button a picture. toolbarIcon asks the desktop theme for the icon name that
 * themeName picks, and falls back to drawnToolbarIcon, which paints the same picture at 16, 24, 32
 * and 48 pixels. Every picture is drawn by draw on a 32 by 32 grid scaled to the pixmap's size,
 * built from three shared shapes: a globe, a stop sign and a down arrow.
 */
#include "app/toolbaricons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

namespace {

// The names come from the freedesktop icon naming set. The empty string after the switch is
// reached only for a value outside the enum.
const char *themeName(ToolbarIcon kind) {
    switch (kind) {
    case ToolbarIcon::NewSite:
        return "document-new";
    case ToolbarIcon::ScanSite:
        return "system-search";
    case ToolbarIcon::StopScan:
        return "process-stop";
    case ToolbarIcon::Download:
        return "go-down";
    case ToolbarIcon::StopDownload:
        return "media-playback-stop";
    }
    return "";
}

void drawGlobe(QPainter &p, const QRectF &r) {
    p.setPen(QPen(QColor(20, 70, 140), 1.6));
    p.setBrush(QColor(120, 180, 240));
    p.drawEllipse(r);
    p.setBrush(Qt::NoBrush);
    // The inner ellipse is inset by 30% of the width on each side and keeps the full height.
    p.drawEllipse(r.adjusted(r.width() * 0.3, 0, -r.width() * 0.3, 0));
    p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
}

void drawStopSign(QPainter &p, const QRectF &r) {
    QPolygonF octagon;
    // Each corner is cut by 29% of the width, on both axes, so a square r gives an even octagon.
    // With r 17 wide, c is about 4.9, and each straight side spans about 7.1.
    const double c = r.width() * 0.29;
    octagon << QPointF(r.left() + c, r.top()) << QPointF(r.right() - c, r.top())
            << QPointF(r.right(), r.top() + c) << QPointF(r.right(), r.bottom() - c)
            << QPointF(r.right() - c, r.bottom()) << QPointF(r.left() + c, r.bottom())
            << QPointF(r.left(), r.bottom() - c) << QPointF(r.left(), r.top() + c);
    p.setPen(QPen(QColor(120, 0, 0), 1.5));
    p.setBrush(QColor(210, 30, 30));
    p.drawPolygon(octagon);
    // The white bar spans the middle half of the sign.
    p.setPen(QPen(Qt::white, 3));
    p.drawLine(QPointF(r.left() + r.width() * 0.25, r.center().y()),
               QPointF(r.right() - r.width() * 0.25, r.center().y()));
}

void drawDownArrow(QPainter &p, const QRectF &r, const QColor &fill) {
    QPolygonF arrow;
    const double x = r.center().x();
    // The shaft is 36% of r's width and runs down to half the height. The head spans r's full
    // width and ends at the bottom centre.
    arrow << QPointF(x - r.width() * 0.18, r.top()) << QPointF(x + r.width() * 0.18, r.top())
          << QPointF(x + r.width() * 0.18, r.top() + r.height() * 0.5)
          << QPointF(r.right(), r.top() + r.height() * 0.5) << QPointF(x, r.bottom())
          << QPointF(r.left(), r.top() + r.height() * 0.5)
          << QPointF(x - r.width() * 0.18, r.top() + r.height() * 0.5);
    p.setPen(QPen(fill.darker(170), 1.5));
    p.setBrush(fill);
    p.drawPolygon(arrow);
}

QPixmap draw(ToolbarIcon kind, int size) {
    QPixmap pix(size, size);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    // The scale maps the 32-grid onto size pixels. For size 16 the factor is 0.5, so the point
    // (24, 4) lands at (12, 2). The transparent fill above leaves only the shapes visible.
    p.scale(size / 32.0, size / 32.0);
    switch (kind) {
    case ToolbarIcon::NewSite: {
        // The globe sits lower left, and a green disc with a white plus sits at the upper right.
        drawGlobe(p, QRectF(3, 5, 22, 22));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 150, 40));
        p.drawEllipse(QRectF(17, 1, 14, 14));
        p.setPen(QPen(Qt::white, 2.5));
        p.drawLine(QPointF(24, 4), QPointF(24, 12));
        p.drawLine(QPointF(20, 8), QPointF(28, 8));
        break;
    }
    case ToolbarIcon::ScanSite: {
        p.setPen(QPen(QColor(40, 40, 40), 2.5));
        p.setBrush(QColor(200, 230, 255));
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.setPen(QPen(QColor(90, 60, 20), 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(19, 19), QPointF(28, 28));
        break;
    }
    // A smaller magnifier sits in the upper left, and the stop sign covers the end of its handle
    // in the lower right corner.
    case ToolbarIcon::StopScan: {
        p.setPen(QPen(QColor(40, 40, 40), 2));
        p.setBrush(QColor(200, 230, 255));
        p.drawEllipse(QRectF(2, 2, 14, 14));
        p.setPen(QPen(QColor(90, 60, 20), 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(14, 14), QPointF(19, 19));
        drawStopSign(p, QRectF(14, 14, 17, 17));
        break;
    }
    case ToolbarIcon::Download:
        drawDownArrow(p, QRectF(5, 1, 22, 22), QColor(40, 160, 60));
        p.setPen(QPen(QColor(60, 60, 60), 2.5));
        p.drawLine(QPointF(4, 29), QPointF(28, 29));
        break;
    case ToolbarIcon::StopDownload:
        // The arrow is shrunk into the upper left, which leaves the lower right corner for the
        // stop sign, the same place StopScan uses.
        drawDownArrow(p, QRectF(2, 1, 18, 18), QColor(40, 160, 60));
        drawStopSign(p, QRectF(14, 14, 17, 17));
        break;
    }
    return pix;
}

} // namespace

QIcon drawnToolbarIcon(ToolbarIcon kind) {
    QIcon icon;
    // One pixmap per size lets QIcon pick the closest one for each button size instead of scaling
    // a single picture.
    for (int size : {16, 24, 32, 48})
        icon.addPixmap(draw(kind, size));
    return icon;
}

QIcon toolbarIcon(ToolbarIcon kind) {
    // The drawn icon is built on every call, even when the theme has the name, because it is
    // passed as fromTheme's fallback.
    return QIcon::fromTheme(QString::fromLatin1(themeName(kind)), drawnToolbarIcon(kind));
}

/*
 * Saves the main window's normal bounds, state and screen resolution in the options store, and
 * puts them back. restoreWindowPlace works in two steps, in order. First, restoredBounds lays the
 * stored values over the designed geometry against the primary screen's full size. Then
 * onVisibleScreen moves or shrinks the result onto some screen's available area. The stored
 * resolution text tells whether the resolution changed since the save.
 */
#include "app/windowplace.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

namespace {

QSize screenSize() {
    QScreen *screen = QGuiApplication::primaryScreen();
    // Without a primary screen, 1024 by 768 is assumed.
    return screen ? screen->geometry().size() : QSize(1024, 768);
}

// Keeps the right and bottom edges within the screen.
void keepOnScreen(QRect &bounds, const QSize &screen) {
    // This only moves the window left or up. A window wider than the screen gets a negative x,
    // which restoredBounds later clamps to 0.
    if (bounds.x() + bounds.width() > screen.width())
        bounds.moveLeft(screen.width() - bounds.width());
    if (bounds.y() + bounds.height() > screen.height())
        bounds.moveTop(screen.height() - bounds.height());
}

} // namespace

QString screenResText(const QSize &screen) {
    return QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height());
}

QRect restoredBounds(const QRect &designed, const WindowPlace &stored, const QSize &screen) {
    QRect bounds = designed;
    // Each stored field is optional, and a partly stored place still overrides the fields it has.
    const bool anyStored = stored.Left || stored.Top || stored.Width || stored.Height;
    if (anyStored) {
        if (stored.Left)
            bounds.moveLeft(*stored.Left);
        if (stored.Top)
            bounds.moveTop(*stored.Top);
        // A size of nothing cannot be a window's size; such values are skipped.
        if (stored.Width && *stored.Width > 0)
            bounds.setWidth(*stored.Width);
        if (stored.Height && *stored.Height > 0)
            bounds.setHeight(*stored.Height);
        // On another resolution the whole window is pulled inside the screen. On the same one it
        // may hang off the right or bottom, but its top-left corner stays at least 20 pixels
        // inside; on 1280x1024 a stored left of 1275 becomes 1260.
        if (stored.ScreenRes != screenResText(screen)) {
            keepOnScreen(bounds, screen);
        } else {
            if (bounds.x() > screen.width() - 20)
                bounds.moveLeft(screen.width() - 20);
            if (bounds.y() > screen.height() - 20)
                bounds.moveTop(screen.height() - 20);
        }
    } else {
        keepOnScreen(bounds, screen);
    }
    // This clamp runs last, so a window larger than the screen keeps its top-left corner visible.
    if (bounds.x() < 0)
        bounds.moveLeft(0);
    if (bounds.y() < 0)
        bounds.moveTop(0);
    return bounds;
}

QRect onVisibleScreen(const QRect &bounds, const QList<QRect> &screenAreas, const QRect &primaryArea) {
    // Only a 20-pixel-high strip at the window's top is tested against each area, in list order.
    // The first area showing 20 by 20 of it wins.
    const QRect titleStrip(bounds.x(), bounds.y(), bounds.width(), 20);
    for (const QRect &area : screenAreas) {
        const QRect shown = titleStrip & area;
        if (shown.width() < 20 || shown.height() < 20)
            continue;
        QRect fitted = bounds;
        // setRect moves the window to the area's edge only where it also shrinks it to the area's
        // size.
        if (fitted.width() > area.width())
            fitted.setRect(area.x(), fitted.y(), area.width(), fitted.height());
        if (fitted.height() > area.height())
            fitted.setRect(fitted.x(), area.y(), fitted.width(), area.height());
        return fitted;
    }
    // The size is capped to the primary screen's available area, then the window is centred on it.
    QRect centred(QPoint(), bounds.size().boundedTo(primaryArea.size()));
    centred.moveCenter(primaryArea.center());
    return centred;
}

void saveWindowPlace(const QMainWindow &Window) {
    QRect normal = Window.normalGeometry();
    // normalGeometry is the size outside maximised or minimised state; when it is empty, the
    // current geometry is used.
    if (normal.isEmpty())
        normal = Window.geometry();
    WindowPlace place;
    place.Left = normal.x();
    place.Top = normal.y();
    place.Width = normal.width();
    place.Height = normal.height();
    const Qt::WindowStates state = Window.windowState();
    // The state is stored as 1 for minimised, 2 for maximised and 0 otherwise; minimised wins when
    // both flags are set.
    place.State = state & Qt::WindowMinimized ? 1 : state & Qt::WindowMaximized ? 2 : 0;
    place.ScreenRes = screenResText(screenSize());
    OptionsStore::SaveWindowPlace(place);
}

void restoreWindowPlace(QMainWindow &Window) {
    const WindowPlace stored = OptionsStore::LoadWindowPlace();
    QList<QRect> areas;
    for (const QScreen *screen : QGuiApplication::screens())
        areas.append(screen->availableGeometry());
    const QScreen *primary = QGuiApplication::primaryScreen();
    const QRect bounds = restoredBounds(Window.geometry(), stored, screenSize());
    // Without a primary screen, the bounds are applied as computed, with no visibility check.
    Window.setGeometry(primary ? onVisibleScreen(bounds, areas, primary->availableGeometry()) : bounds);
    if (stored.State == 1)
        Window.setWindowState(Window.windowState() | Qt::WindowMinimized);
    else if (stored.State == 2)
        Window.setWindowState(Window.windowState() | Qt::WindowMaximized);
}

#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include "sites/optionsstore.h"

class QMainWindow;

// Where the window goes at start-up: the stored bounds over the designed ones, kept on
// a screen of the given size.
QRect restoredBounds(const QRect &designed, const WindowPlace &stored, const QSize &screen);

// Bounds that a person can see and reach: when no screen shows at least 20 x 20 pixels
// of the window's title strip (a position saved with more screens, or at another
// scale), the window is centred on the primary screen's free area; a window larger than
// the screen that shows it is shrunk to that screen's free area.
QRect onVisibleScreen(const QRect &bounds, const QList<QRect> &screenAreas, const QRect &primaryArea);

// "1280x1024"
QString screenResText(const QSize &screen);

// The window's place as the options store keeps it: saved at close, given back at start
// (kept on a screen that shows it).
void saveWindowPlace(const QMainWindow &Window);
void restoreWindowPlace(QMainWindow &Window);

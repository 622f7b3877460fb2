#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

class QSettings;
class TfrmMain;

// Window bounds as stored, each value only when it was present and readable.
struct StoredGeometry {
    std::optional<int> Left;
    std::optional<int> Top;
    std::optional<int> Width;
    std::optional<int> Height;
    QString ScreenRes; // "%dx%d" of the screen the bounds were saved on; empty when missing
};

// Where the window goes at start-up: the stored bounds over the designed ones, kept on
// a screen of the given size.
QRect restoredBounds(const QRect &designed, const StoredGeometry &stored, const QSize &screen);

// Bounds that a person can see and reach: when no screen shows at least 20 x 20 pixels
// of the window's title strip (a position saved with more screens, or at another
// scale), the window is centred on the primary screen's free area; a window larger than
// the screen that shows it is shrunk to that screen's free area.
QRect onVisibleScreen(const QRect &bounds, const QList<QRect> &screenAreas, const QRect &primaryArea);

// "1280x1024"
QString screenResText(const QSize &screen);

// The options of the Options tab, the Download List's folder and lines, and the window's
// place, kept in the user's settings under "frmMain" (one group per control, named after
// the property it holds).
class OptionsStore {
public:
    // QSettings("KV", "Linkharbor")
    static std::unique_ptr<QSettings> openSettings();

    static void save(const TfrmMain &window, QSettings &settings);
    static void restore(TfrmMain &window, QSettings &settings);
};

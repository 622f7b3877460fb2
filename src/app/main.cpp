#include "app/appinfo.h"
#include "app/mainform.h"
#include "app/signalcloser.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char **argv) {
    Q_INIT_RESOURCE(appicons);
    QApplication app(argc, argv);
    QApplication::setApplicationName(AppInfo::Title);
    QApplication::setApplicationDisplayName(AppInfo::Title);
    QApplication::setApplicationVersion(AppInfo::Version);
    QApplication::setOrganizationName(QStringLiteral("KV"));
    // Ties the window to its desktop entry (its icon and name in docks and on Wayland).
    QGuiApplication::setDesktopFileName(QStringLiteral(LH_APP_ID));
    QIcon icon;
    for (int size : {32, 64, 256})
        icon.addFile(QStringLiteral(":/icons/linkharbor-%1.png").arg(size));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("linkharbor"), icon));

    // The main window restores the options, loads the sites and creates the dialogs.
    TfrmMain frmMain;
    SignalCloser closer(&frmMain);
    frmMain.show();
    return app.exec();
}

#include "app/appinfo.h"
#include "app/mainform.h"
#include "app/signalcloser.h"

#include <QApplication>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(AppInfo::Title);
    QApplication::setApplicationDisplayName(AppInfo::Title);
    QApplication::setApplicationVersion(AppInfo::Version);
    QApplication::setOrganizationName(QStringLiteral("KV"));

    // The main window restores the options, loads the sites and creates the dialogs.
    TfrmMain frmMain;
    SignalCloser closer(&frmMain);
    frmMain.show();
    return app.exec();
}

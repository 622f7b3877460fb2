#include "app/appinfo.h"
#include "app/mainform.h"
#include "app/singleinstance.h"
#include "base/stopsignals.h"
#include "base/transferheap.h"

#include <QApplication>
#include <QIcon>

#include <cstdio>

int main(int argc, char **argv) {
    Q_INIT_RESOURCE(appicons);
    TuneHeapForTransfers(); // the window downloads, sizes and scans at once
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

    // A second window would save its own sites over the first one's: a later start
    // shows the running window instead.
    SingleInstance instance;
    if (const SingleInstance::Claim claim = instance.claim(); claim != SingleInstance::Claim::First) {
        std::fprintf(stderr, "%s\n", qPrintable(instance.message()));
        return claim == SingleInstance::Claim::Shown ? 0 : 1;
    }

    // The main window restores the options, loads the sites and creates the dialogs.
    TfrmMain frmMain;
    QObject::connect(&instance, &SingleInstance::activationRequested, &frmMain,
                     [&frmMain] { BringToFront(&frmMain); });
    // SIGTERM and SIGINT close the window normally, so that its closing steps (saving the
    // sites, the options) run when the session ends or the process is asked to quit; no
    // question holds them up.
    StopSignals closer([&frmMain] { frmMain.closeWithoutAsking(); });
    frmMain.show();
    return app.exec();
}

#include "cli/commands.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

void printUsage() {
    std::fputs("usage: linkharbor-cli sites [--file PATH]\n"
               "       linkharbor-cli scan [OPTIONS] URL\n"
               "       linkharbor-cli scan [OPTIONS] --site N|URL [--file PATH]\n"
               "       linkharbor-cli get [--out DIR] [--mode list|links] [--site N|URL] "
               "[--user NAME --site-url URL] (--list FILE | URL...)\n",
               stderr);
}

} // namespace

int main(int argc, char **argv) {
    // Qt's own event dispatcher wakes the loop once for a burst of queued events where
    // the GLib one writes to its wake-up pipe for each; a headless tool needs nothing of GLib.
    if (qEnvironmentVariableIsEmpty("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName("KV");
    QCoreApplication::setApplicationName("Linkharbor");
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        printUsage();
        return 2;
    }
    const QString command = args.takeFirst();
    if (command == "sites")
        return RunSitesCommand(args);
    if (command == "scan")
        return RunScanCommand(args);
    if (command == "get")
        return RunGetCommand(args);
    printUsage();
    return 2;
}

#include "cli/commands.h"
#include "cli/usage.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

int printHelp(const QString &command) {
    std::fputs(CliUsage::text(command), stdout);
    std::fflush(stdout);
    return 0;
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
    if (args.isEmpty())
        return CliUsage::usageError(QString(), QStringLiteral("no command given"));
    const QString command = args.takeFirst();
    if (CliUsage::isHelpArgument(command))
        return printHelp(QString());
    if (command == QLatin1String("--version")) {
        std::fputs((CliUsage::versionLine() + QLatin1Char('\n')).toUtf8().constData(), stdout);
        return 0;
    }

    using Runner = int (*)(const QStringList &);
    Runner run = nullptr;
    if (command == QLatin1String("sites"))
        run = RunSitesCommand;
    else if (command == QLatin1String("scan"))
        run = RunScanCommand;
    else if (command == QLatin1String("get"))
        run = RunGetCommand;
    else if (command == QLatin1String("links"))
        run = RunLinksCommand;
    if (!run)
        return CliUsage::usageError(QString(), QStringLiteral("unknown command \"%1\"").arg(command));
    if (CliUsage::asksForHelp(args))
        return printHelp(command);
    return run(args);
}

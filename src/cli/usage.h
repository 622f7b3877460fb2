#pragma once

#include <QString>
#include <QStringList>

// The usage texts of linkharbor-cli, one per command, and the help and version
// arguments every command understands.
namespace CliUsage {

// The usage of a command ("sites", "scan", "get"), or of the whole program for any
// other name.
const char *text(const QString &command);

// True for "--help" and "-h".
bool isHelpArgument(const QString &arg);

// True when the arguments of a command ask for its help: "--help" or "-h" before a
// "--" that ends the options.
bool asksForHelp(const QStringList &args);

// "linkharbor-cli 1.17"
QString versionLine();

// A usage error: the problem and the command's usage on standard error.
int usageError(const QString &command, const QString &problem);

} // namespace CliUsage

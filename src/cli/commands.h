#pragma once

#include <QStringList>

// Each sub-command of linkharbor-cli takes the arguments after its name and returns
// the process exit status.
int RunSitesCommand(const QStringList &Args);
int RunScanCommand(const QStringList &Args);
int RunGetCommand(const QStringList &Args);
int RunLinksCommand(const QStringList &Args);

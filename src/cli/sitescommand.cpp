#include "cli/commands.h"

#include <cstdio>

// Placeholder until the command lands.
int RunSitesCommand(const QStringList &) {
    std::fputs("not available yet\n", stderr);
    return 2;
}

#pragma once

#include <QString>

// The per-user folder where Linkharbor keeps its own files (the key of protected
// passwords, and sites.dat when the executable's folder cannot be written):
// $XDG_DATA_HOME/Linkharbor, normally ~/.local/share/Linkharbor. It does not depend
// on the application name set at start-up, so the window, the CLI and the tests agree.
QString UserDataFolder();

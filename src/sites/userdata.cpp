/*
 * Builds the per-user data folder under the platform's generic data location, or under home when
 * none is reported.
 */
#include "sites/userdata.h"

#include <QDir>
#include <QStandardPaths>

QString UserDataFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::homePath() + "/.local/share";
    return base + "/Linkharbor";
}

#pragma once

#include <QString>

// What the program says about itself: window titles, the About box and its links.
namespace AppInfo {

inline const QString Title = QStringLiteral("Linkharbor");
inline const QString Version = QStringLiteral("1.17");
inline const QString Author = QStringLiteral("by the Linkharbor developers");

// The About box's site link opens the manual installed beside the executable (its
// contents page, below). The mail link stays hidden while no address is set here: the
// program never invents one.
inline const QString SiteLinkText = QStringLiteral("Linkharbor manual");
inline const QString MailAddress = QString();

// Folder of the manual beside the executable, and its contents page.
inline const QString HelpFolder = QStringLiteral("help");
inline const QString HelpContentsPage = QStringLiteral("index.html");
inline const QString HelpOptionsPage = QStringLiteral("options.html");

} // namespace AppInfo

#pragma once

#include <QIcon>

enum class ToolbarIcon { NewSite, ScanSite, StopScan, Download, StopDownload };

// The picture of a toolbar button: the desktop theme's icon when it has one, otherwise
// a drawn picture, so a button never shows blank.
QIcon toolbarIcon(ToolbarIcon kind);

// The drawn picture alone.
QIcon drawnToolbarIcon(ToolbarIcon kind);

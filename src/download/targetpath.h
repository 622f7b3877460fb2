#pragma once

#include <QString>

// The two ways a download names its files: the Links Found list cleans up the folders
// as well, the Download List only the whole relative path.
enum class TargetMode { LinksFound, DownloadList };

// The path of a downloaded URL below the output folder, "/"-separated, never empty,
// never absolute and free of "." and ".." segments and of empty segments: a host
// folder, the URL's folders and a file name ("index.html" for an empty document).
// Pure; never fails.
QString RelativeTargetPath(const QString &Url, TargetMode Mode);

// OutputFolder (given a trailing "/" unless it has one) followed by the relative path.
// The output folder is used as it is; only the relative part is cleaned.
QString TargetPath(const QString &OutputFolder, const QString &Url, TargetMode Mode);

// The output folder with a "/" appended unless it already ends in one.
QString WithTrailingSeparator(const QString &Folder);

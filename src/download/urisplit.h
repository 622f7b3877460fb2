#pragma once

#include <QString>

// The six pieces of a URL as the Links Found list and the download see them. All are
// empty unless the URL holds them; Path always begins with "/".
struct UriParts {
    QString Protocol;
    QString Host;
    QString Port;
    QString Path;     // up to and including the last "/" (a query with "/" stays here)
    QString Document; // after the last "/", up to the first "#"
    QString Bookmark; // after that "#"
};

// Splits a URL text into its pieces, its user information left out. Backslashes count
// as "/". Pure; never fails.
UriParts SplitUri(const QString &Url);

// The URL without the user name and password written in its authority
// ("http://bob:pw@h/x" gives "http://h/x"): the form a download shows and names its
// files by. The user information ends at the last "@" before the first "/", "?" or "#"
// (backslashes included, as libcurl reads them); a text without "://" is read as the
// download requests it, as an http URL whose authority is its first segment. A URL
// without user information comes back as it is. Pure; never fails.
QString WithoutUserInfo(const QString &Url);

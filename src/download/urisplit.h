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

// Splits a URL text into its pieces. Backslashes count as "/". Pure; never fails.
UriParts SplitUri(const QString &Url);

#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The stamp of the "Scan started" and "Download started" lines: the locale's short
// date, a blank, the hour on the 12-hour clock with two digits, the locale's time
// separator, two-digit minutes and the AM or PM designator ("3/7/24 02:05PM").
QString FormatTimeStamp(const QDateTime &When, const QLocale &Locale = QLocale());

// The stamp of the present moment in the user's locale.
QString CurrentTimeStamp();

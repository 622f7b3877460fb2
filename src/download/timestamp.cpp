#include "download/timestamp.h"

namespace {

// QLocale has no time separator of its own; take the first character after the hour
// field of the locale's short time format.
QString timeSeparator(const QLocale &Locale) {
    const QString format = Locale.timeFormat(QLocale::ShortFormat);
    qsizetype i = format.indexOf(QLatin1Char('h'), 0, Qt::CaseInsensitive);
    if (i >= 0) {
        while (i < format.size() && (format[i] == QLatin1Char('h') || format[i] == QLatin1Char('H')))
            ++i;
        if (i < format.size() && !format[i].isLetter() && !format[i].isSpace())
            return QString(format[i]);
    }
    return QStringLiteral(":");
}

} // namespace

QString FormatTimeStamp(const QDateTime &When, const QLocale &Locale) {
    const QTime time = When.time();
    int hour = time.hour() % 12;
    if (hour == 0)
        hour = 12;
    const QString designator = time.hour() < 12 ? Locale.amText() : Locale.pmText();
    return Locale.toString(When.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0')) + timeSeparator(Locale) +
           QStringLiteral("%1").arg(time.minute(), 2, 10, QLatin1Char('0')) + designator;
}

QString CurrentTimeStamp() {
    return FormatTimeStamp(QDateTime::currentDateTime());
}

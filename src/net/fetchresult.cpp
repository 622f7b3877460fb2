#include "net/fetchresult.h"

#include <QRegularExpression>

QByteArray FetchResult::header(const QByteArray &Name) const {
    for (const QString &line : HeaderLines) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0 && line.left(colon).trimmed().toLatin1().compare(Name, Qt::CaseInsensitive) == 0)
            return line.mid(colon + 1).trimmed().toUtf8();
    }
    return {};
}

QString FetchResult::statusText() const {
    const QString code = QString::number(Status);
    return ReasonPhrase.isEmpty() ? code : code + QLatin1Char(' ') + ReasonPhrase;
}

bool ParseContentRange(const QByteArray &Value, qint64 &First, qint64 &Total) {
    static const QRegularExpression form(
        QStringLiteral("^\\s*bytes\\s+(\\d{1,18})-(\\d{1,18})/(\\d{1,18}|\\*)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(Value));
    if (!match.hasMatch())
        return false;
    First = match.captured(1).toLongLong();
    const qint64 last = match.captured(2).toLongLong();
    Total = match.captured(3) == QLatin1String("*") ? -1 : match.captured(3).toLongLong();
    return last >= First && (Total < 0 || last < Total);
}

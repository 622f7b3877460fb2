#include "net/fetchresult.h"

#include <QRegularExpression>

QByteArray FetchResult::header(const QByteArray &Name) const {
    qsizetype start = Head.indexOf('\n'); // past the status line
    while (start >= 0 && start + 1 < Head.size()) {
        ++start;
        qsizetype end = Head.indexOf('\n', start);
        if (end < 0)
            end = Head.size();
        const QByteArrayView line = QByteArrayView(Head).sliced(start, end - start);
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.first(colon).trimmed().compare(Name, Qt::CaseInsensitive) == 0)
            return line.sliced(colon + 1).trimmed().toByteArray();
        start = end;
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

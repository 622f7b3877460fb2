/*
 * Reads parts of a response head kept as raw bytes in Head: header values, found by scanning the
 * lines after the status line, the status line's reason phrase and status text, and the numbers of
 * a Content-Range value. Nothing is parsed ahead of time, so each call scans Head again.
 */
#include "net/fetchresult.h"

#include <QRegularExpression>

QByteArray FetchResult::header(const QByteArray &Name) const {
    // When Head has no line end, indexOf gives -1 and the loop never runs, so a head that is only
    // a status line yields an empty value.
    qsizetype start = Head.indexOf('\n'); // past the status line
    while (start >= 0 && start + 1 < Head.size()) {
        ++start;
        qsizetype end = Head.indexOf('\n', start);
        if (end < 0)
            end = Head.size();
        // The line keeps any '\r', which the trims on name and value remove: "Location: /a\r"
        // gives colon 8, name "Location" and value "/a".
        const QByteArrayView line = QByteArrayView(Head).sliced(start, end - start);
        const qsizetype colon = line.indexOf(':');
        // colon > 0 passes over the blank line that ends the head and any line that starts with a
        // colon.
        if (colon > 0 && line.first(colon).trimmed().compare(Name, Qt::CaseInsensitive) == 0)
            return line.sliced(colon + 1).trimmed().toByteArray();
        start = end;
    }
    return {};
}

namespace {

// "404 Not Found" of a status line: what follows its first blank.
QByteArrayView afterVersion(QByteArrayView Line) {
    Line = Line.trimmed();
    const qsizetype space = Line.indexOf(' ');
    return space < 0 ? QByteArrayView() : Line.sliced(space + 1);
}

} // namespace

int StatusCodeOfLine(QByteArrayView Line) {
    const QByteArrayView status = afterVersion(Line);
    const qsizetype end = status.indexOf(' ');
    // "HTTP/1.1 404 Not Found" gives status "404 Not Found", end 3 and code 404; digits that do
    // not parse give 0.
    return (end < 0 ? status : status.first(end)).toInt();
}

QString FetchResult::reasonPhrase() const {
    const qsizetype lineEnd = Head.indexOf('\n');
    const QByteArrayView status =
        afterVersion(QByteArrayView(Head).first(lineEnd < 0 ? Head.size() : lineEnd));
    const qsizetype space = status.indexOf(' ');
    // "HTTP/2 200" leaves status "200" with no blank in it, so the reason is empty.
    return space < 0 ? QString() : QString::fromUtf8(status.sliced(space + 1).trimmed());
}

QString FetchResult::statusText() const {
    const QString code = QString::number(Status);
    const QString reason = reasonPhrase();
    return reason.isEmpty() ? code : code + QLatin1Char(' ') + reason;
}

bool ParseContentRange(const QByteArray &Value, qint64 &First, qint64 &Total) {
    static const QRegularExpression form(
        QStringLiteral("^\\s*bytes\\s+(\\d{1,18})-(\\d{1,18})/(\\d{1,18}|\\*)\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(Value));
    if (!match.hasMatch())
        return false;
    // At most 18 digits keeps each number inside qint64. First and Total are written before the
    // check below, so on false they may hold parsed values.
    First = match.captured(1).toLongLong();
    const qint64 last = match.captured(2).toLongLong();
    Total = match.captured(3) == QLatin1String("*") ? -1 : match.captured(3).toLongLong();
    // "bytes 0-499/1000" is true; "bytes 500-499/1000" and "bytes 0-999/500" are false.
    return last >= First && (Total < 0 || last < Total);
}

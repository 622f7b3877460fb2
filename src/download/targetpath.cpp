#include "download/targetpath.h"

#include "download/urisplit.h"
#include "url/urlsplit.h"

#include <QStringList>

namespace {

// Each of "?*&;%<>|" becomes "_". A NUL would cut the path short in every file call,
// so it goes the same way.
QString cleanCharacters(QString Text) {
    for (QChar &c : Text) {
        switch (c.unicode()) {
        case '?':
        case '*':
        case '&':
        case ';':
        case '%':
        case '<':
        case '>':
        case '|':
        case 0:
            c = QLatin1Char('_');
            break;
        default:
            break;
        }
    }
    return Text;
}

QString cleanBlanks(QString Text) {
    return Text.replace(QLatin1String("%20"), QLatin1String("_"));
}

// One left-to-right pass: "///" becomes "//".
QString joinSeparatorPairs(QString Text) {
    return Text.replace(QLatin1String("//"), QLatin1String("/"));
}

bool isDotSegment(const QString &Segment) {
    return Segment == QLatin1String(".") || Segment == QLatin1String("..");
}

// The folder of the URL's server: its host as written (an IPv6 literal keeps its
// brackets), followed by "_PORT" when the URL names a port other than its scheme's
// default, so that two servers on one host never share a folder.
QString hostFolder(const QString &Url) {
    QByteArray bytes = WithoutUserInfo(Url).toUtf8();
    bytes.replace('\\', '/');
    const UrlSplit split = SplitUrl({bytes.constData(), static_cast<std::size_t>(bytes.size())});
    const QString host = QString::fromUtf8(split.Parts.Host.data(), static_cast<qsizetype>(split.Parts.Host.size()));
    const QString port = QString::fromUtf8(split.Parts.Port.data(), static_cast<qsizetype>(split.Parts.Port.size()));
    if (!split.Parts.HasPort || port.isEmpty() || !split.Parts.HostShaped)
        return host;
    const QString scheme = QString::fromUtf8(split.Scheme.data(), static_cast<qsizetype>(split.Scheme.size())).toLower();
    bool number = false;
    const int value = port.toInt(&number);
    if (!number)
        return host + QLatin1Char('_') + port;
    const int standard = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("ftp") ? 21 : 80;
    return value == standard ? host : host + QLatin1Char('_') + QString::number(value);
}

} // namespace

QString RelativeTargetPath(const QString &Text, TargetMode Mode) {
    // A text without a scheme (a Download List line) is fetched as http, and named so.
    const QString Url = Text.contains(QLatin1String("://")) ? Text : QStringLiteral("http://") + Text;
    UriParts parts = SplitUri(Url);
    parts.Host = hostFolder(Url);
    const bool linksFound = Mode == TargetMode::LinksFound;

    QString folders = parts.Path.size() < 2 ? QString() : parts.Path.mid(1);
    if (linksFound)
        folders = cleanCharacters(cleanBlanks(folders));
    // A document of "." or ".." names the folder itself, like a URL ending in "/".
    const QString fileName = parts.Document.isEmpty() || isDotSegment(parts.Document)
                                 ? QStringLiteral("index.html")
                                 : parts.Document;

    QString relative = joinSeparatorPairs(parts.Host + QLatin1Char('/') + folders + fileName);
    if (linksFound)
        relative = cleanBlanks(relative);
    if (relative.contains(QLatin1Char('?')))
        relative += QLatin1String(".html");
    relative = cleanCharacters(relative);

    // Keep the path below the output folder: no ".." or "." segment, no empty segment
    // (which would make the path absolute or let an empty host vanish into "//").
    // The clean-up above only writes "_", so it can neither make nor hide such a segment.
    QStringList kept;
    for (const QString &segment : relative.split(QLatin1Char('/'))) {
        if (!segment.isEmpty() && !isDotSegment(segment))
            kept.append(segment);
    }
    return kept.join(QLatin1Char('/'));
}

QString WithTrailingSeparator(const QString &Folder) {
    if (Folder.isEmpty())
        return QStringLiteral("./");
    return Folder.endsWith(QLatin1Char('/')) ? Folder : Folder + QLatin1Char('/');
}

QString TargetPath(const QString &OutputFolder, const QString &Url, TargetMode Mode) {
    return WithTrailingSeparator(OutputFolder) + RelativeTargetPath(Url, Mode);
}

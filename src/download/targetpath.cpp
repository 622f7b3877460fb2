#include "download/targetpath.h"

#include "download/urisplit.h"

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

} // namespace

QString RelativeTargetPath(const QString &Url, TargetMode Mode) {
    const UriParts parts = SplitUri(Url);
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

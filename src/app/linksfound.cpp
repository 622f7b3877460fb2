#include "app/linksfound.h"

#include "app/linksmodel.h"
#include "app/mainform.h"
#include "net/httpcli.h"

#include <QAction>
#include <QCoreApplication>
#include <QMimeDatabase>

#include <cmath>
#include <exception>

QString DocumentExtension(const QString &Document) {
    // The document of a URL keeps its query; the extension belongs to the name before it
    // ("style.css?2022.1" is a stylesheet, not a manual page of section 1).
    const QString name = Document.left(Document.indexOf(QLatin1Char('?')));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    const QString extension = name.mid(dot);
    if (extension.contains(QLatin1Char('\\')) || extension.contains(QLatin1Char(':')))
        return {};
    return extension;
}

QString FileTypeDescription(const QString &Document) {
    const QString extension = DocumentExtension(Document);
    if (extension.size() < 2)
        return {};
    // Only the last extension counts, as in a registry of extensions: "backup.tar.gz" is
    // described as ".gz" is, and the name in front of the extension plays no part.
    static const QMimeDatabase database;
    const QList<QMimeType> types = database.mimeTypesForFileName(QStringLiteral("x") + extension);
    return types.isEmpty() ? QString() : types.first().comment();
}

QString FormatLinkSize(double Size, const QLocale &Locale) {
    return Locale.toString(Size, 'f', 0).rightJustified(12, QLatin1Char(' '));
}

bool IsListedLink(const UriParts &Parts, const QString &UrlPath, const QString &UrlPathWithFile) {
    const bool web = Parts.Protocol == QLatin1String("http") || Parts.Protocol == QLatin1String("https");
    if (web && UrlPathWithFile.contains(QLatin1Char('.')))
        return true;
    return UrlPath == QLatin1String("//") &&
           (UrlPathWithFile.isEmpty() || UrlPathWithFile == QLatin1String("/"));
}

double SizeFromHeaderLines(const QStringList &Lines, double Size) {
    for (const QString &line : Lines) {
        if (!line.contains(QLatin1String("Content-Length"), Qt::CaseSensitive))
            continue;
        const qsizetype blank = line.indexOf(QLatin1Char(' '));
        if (blank < 0)
            return Size;
        bool ok = false;
        const double value = line.mid(blank + 1, 10).trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(value))
            return Size;
        Size = value;
    }
    return Size;
}

LinksFound::LinksFound(TfrmMain &window, LinksModel &model)
    : QObject(&window), m_window(window), m_model(model) {
}

QString LinksFound::typeDescription(const QString &Document) {
    const QString extension = DocumentExtension(Document);
    auto found = m_descriptions.constFind(extension);
    if (found != m_descriptions.constEnd())
        return *found;
    const QString description = FileTypeDescription(Document);
    m_descriptions.insert(extension, description);
    return description;
}

double LinksFound::lookUpSize(const QString &Url) {
    THttpCli &client = m_window.HttpHead();
    try {
        client.setURL(Url);
        client.Head();
    } catch (const std::exception &) {
        // Unreachable host, error status, time-out, busy client or Stop Scan: no size.
        return 0;
    }
    return SizeFromHeaderLines(client.RcvdHeader());
}

void LinksFound::Scan1LinkFound(const std::string &UrlFound, const std::string &UrlPath,
                                const std::string &UrlPathWithFile) {
    QCoreApplication::processEvents();
    const QString url = QString::fromUtf8(UrlFound);
    const UriParts parts = SplitUri(url);
    double size = 0;
    if (m_window.getSizeOption() && parts.Port.isEmpty())
        size = lookUpSize(url);

    if (IsListedLink(parts, QString::fromUtf8(UrlPath), QString::fromUtf8(UrlPathWithFile))) {
        m_model.addLink(url, typeDescription(parts.Document), FormatLinkSize(size), size);
        ++m_window.LinksFound;
        m_window.action("actDownload")->setEnabled(true);
    }
    m_window.statusText(0, QStringLiteral("  %1 links found, %2 pages in queue")
                               .arg(m_window.LinksFound)
                               .arg(m_window.PagesInQueue));
}

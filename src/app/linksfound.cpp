#include "app/linksfound.h"

#include "app/linksmodel.h"
#include "app/mainform.h"
#include "app/scanstatus.h"
#include "download/sizelookupthread.h"

#include <QAction>
#include <QCoreApplication>
#include <QMimeDatabase>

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

LinksFound::LinksFound(TfrmMain &window, LinksModel &model, TSizeLookupThread &sizes)
    : QObject(&window), m_window(window), m_model(model), m_sizes(sizes) {
    connect(&m_sizes, &TSizeLookupThread::sizeKnown, this, [this](const QString &Url, qint64 Size) {
        // An unknown size stays empty: "0" would claim an empty file.
        if (Size >= 0)
            m_model.setSize(Url, FormatLinkSize(static_cast<double>(Size)), static_cast<double>(Size));
    });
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

void LinksFound::Scan1LinkFound(const std::string &UrlFound, const std::string &TypeLink,
                                const std::string &FromUrl, const std::string &UrlPath,
                                const std::string &UrlPathWithFile) {
    QCoreApplication::processEvents();
    const QString url = QString::fromUtf8(UrlFound);
    const UriParts parts = SplitUri(url);
    if (IsListedLink(parts, QString::fromUtf8(UrlPath), QString::fromUtf8(UrlPathWithFile))) {
        m_model.addLink(url, typeDescription(parts.Document), QString(), -1, QString::fromUtf8(TypeLink),
                        QString::fromUtf8(FromUrl));
        if (m_sizesWanted)
            m_sizes.add(url);
        m_window.scanStatus().addLink();
        m_window.actions().actDownload->setEnabled(true);
    }
}

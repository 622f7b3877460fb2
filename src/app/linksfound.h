#pragma once

#include "download/listedlink.h"
#include "download/urisplit.h"

#include <QHash>
#include <QLocale>
#include <QObject>
#include <QString>

#include <string>

class LinksModel;
class TSizeLookupThread;
class TfrmMain;

// The extension of a document name: from its last "." on, the "." included; empty when
// there is no "." or a "\" or ":" follows the last one.
QString DocumentExtension(const QString &Document);

// The system's description of the document's file type: the comment of the MIME type
// its extension matches; empty when nothing but the default type matches.
QString FileTypeDescription(const QString &Document);

// A size as the "Size" column shows it: the locale's thousands separators, no decimals,
// right-aligned in twelve characters.
QString FormatLinkSize(double Size, const QLocale &Locale = QLocale());

// The handler of the engine's link events: decides which links become rows of the
// Links Found list and fills them, and counts them in the window's scan status. A row
// is added at once; with "Get size of links" on, its size is asked of Sizes and comes
// into the row when it arrives.
class LinksFound : public QObject {
    Q_OBJECT
public:
    LinksFound(TfrmMain &window, LinksModel &model, TSizeLookupThread &sizes);

    // Whether the links of the scan that starts now are sized (the Options tab's choice).
    void setSizesWanted(bool Wanted) { m_sizesWanted = Wanted; }
    void Scan1LinkFound(const std::string &UrlFound, const std::string &TypeLink, const std::string &FromUrl,
                        const std::string &UrlPath, const std::string &UrlPathWithFile);

private:
    QString typeDescription(const QString &Document);

    TfrmMain &m_window;
    LinksModel &m_model;
    TSizeLookupThread &m_sizes;
    bool m_sizesWanted = false; // the scan's choice, taken when it starts
    QHash<QString, QString> m_descriptions; // by extension; the MIME look-up is not free
};

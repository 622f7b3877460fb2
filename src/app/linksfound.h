#pragma once

#include "download/urisplit.h"

#include <QHash>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>

#include <string>

class LinksModel;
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

// Whether a reported link becomes a row: an http or https URL whose path with file
// holds a ".", or the root of a host.
bool IsListedLink(const UriParts &Parts, const QString &UrlPath, const QString &UrlPathWithFile);

// The size a HEAD answer gives: each line holding "Content-Length" (exactly so) sets it
// to the number after the line's first blank (at most ten characters); a line that does
// not convert ends the reading and the size found so far stands.
double SizeFromHeaderLines(const QStringList &Lines, double Size = 0);

// The handler of the engine's link events: decides which links become rows of the
// Links Found list and fills them.
class LinksFound : public QObject {
    Q_OBJECT
public:
    LinksFound(TfrmMain &window, LinksModel &model);

    void Scan1LinkFound(const std::string &UrlFound, const std::string &UrlPath,
                        const std::string &UrlPathWithFile);

private:
    QString typeDescription(const QString &Document);

    TfrmMain &m_window;
    LinksModel &m_model;
    QHash<QString, QString> m_descriptions; // by extension; the MIME look-up is not free
};

#pragma once

#include <QByteArray>
#include <QString>

#include <stdexcept>
#include <vector>

// One row of the sites list as the sites file stores it.
struct SiteRow {
    QString Url;          // row text: the starting URL as typed
    QString OutputFolder; // column text 0
    QString Settings;     // column text 1: the settings text (see siterecord.h)
    QByteArray Block;     // the 128-byte attribute block; empty means "never restyled"
                          // (read from the file; SerializeSites always writes the
                          // never-restyled site-row block)
};

// The sites file could not be read or written; what() is the message shown to the user.
class SiteStoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Result of reading a sites file: the rows read (also the complete rows before a
// failure) and, on failure, the error message.
struct SitesLoadResult {
    std::vector<SiteRow> Rows;
    QString Error; // empty on success
    bool ok() const { return Error.isEmpty(); }
};

// Pure reader and writer of the file format.
SitesLoadResult ParseSites(const QByteArray &Data);
QByteArray SerializeSites(const std::vector<SiteRow> &Rows);

// LoadSites reads a file (missing file: an error). SaveSites replaces the file
// atomically (the old file stays intact when writing fails) and throws SiteStoreError.
SitesLoadResult LoadSites(const QString &Path);
void SaveSites(const QString &Path, const std::vector<SiteRow> &Rows);

// Copies a sites file that did not load whole to a name of its own beside it
// ("sites.dat.damaged", or with a number when that exists), before the rows that were
// read are saved over it. Returns the copy's path, or an empty text when it failed.
QString KeepDamagedCopy(const QString &Path);

// "sites.dat" in the folder of the executable, or in the user's data folder when the
// executable's folder cannot be written or the program is installed system-wide.
QString SitesFilePath();

/*
 * Implements the `links` command. It finds one site in the sites file by row number or URL, loads
 * that site's last saved scan from the scan store read-only, and prints each saved link as one
 * JSON line on standard output. Usage mistakes go through CliUsage; a missing sites file, an
 * unknown site or a store error prints a message and returns 1. A site with no saved scan prints
 * nothing and returns 0.
 */
#include "cli/commands.h"
#include "cli/jsonwriter.h"
#include "cli/usage.h"
#include "sites/scanstore.h"
#include "sites/sitestore.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <optional>
#include <string>

namespace {

void PrintError(const QString &Message) {
    const QByteArray text = "linkharbor-cli links: " + Message.toUtf8() + "\n";
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    std::fflush(stderr);
}

int Usage(const QString &Problem) {
    return CliUsage::usageError(QStringLiteral("links"), Problem);
}

void Write(const std::string &Text) {
    std::fwrite(Text.data(), 1, Text.size(), stdout);
}

// One saved row as a JSON line.
std::string LinkLine(const SavedLink &Link, const std::string &ScannedAt) {
    JsonObjectWriter json;
    // size is a bare JSON number, or null when Size is negative.
    json.addString("url", Link.Url)
        .addString("type", Link.LinkType)
        .addRaw("size", Link.Size >= 0 ? std::to_string(Link.Size) : std::string("null"))
        .addBool("checked", Link.Checked)
        .addString("state", Link.State.text())
        .addString("from", Link.FromUrl)
        .addString("scannedAt", std::string_view(ScannedAt));
    return std::move(json).takeLine();
}

} // namespace

int RunLinksCommand(const QStringList &Args) {
    std::optional<QString> site;
    std::optional<QString> file;
    for (qsizetype i = 0; i < Args.size(); ++i) {
        const QString &arg = Args[i];
        // Only --site and --file are accepted; each may be given once and needs a value.
        std::optional<QString> *slot = arg == QLatin1String("--site")   ? &site
                                       : arg == QLatin1String("--file") ? &file
                                                                        : nullptr;
        if (!slot)
            return Usage(QStringLiteral("unknown argument \"%1\"").arg(arg));
        if (*slot)
            return Usage(QStringLiteral("%1 given twice").arg(arg));
        if (i + 1 >= Args.size())
            return Usage(QStringLiteral("%1 needs a value").arg(arg));
        *slot = Args[++i];
    }
    if (!site)
        return Usage(QStringLiteral("--site N|URL is needed"));

    const QString path = file ? *file : SitesFilePath();
    if (!QFileInfo::exists(path)) {
        PrintError(QStringLiteral("the sites file \"%1\" does not exist").arg(path));
        return 1;
    }
    const SitesLoadResult loaded = LoadSites(path);
    if (!loaded.ok()) // the sites read before the damage can still be named
        PrintError(loaded.Error);
    const SiteRow *found = nullptr;
    static const QRegularExpression number(QStringLiteral("^[0-9]+$"));
    // An all-digit value is a 1-based row; out of range, found stays null and the error below
    // reports how many sites were read.
    if (number.match(*site).hasMatch()) {
        const qsizetype row = site->toLongLong();
        if (row >= 1 && row <= qsizetype(loaded.Rows.size()))
            found = &loaded.Rows[size_t(row - 1)];
    } else {
        // The !found test keeps the first row with that URL.
        for (const SiteRow &row : loaded.Rows)
            if (!found && row.Url == *site)
                found = &row;
    }
    if (!found) {
        PrintError(
            QStringLiteral("no site %1 in \"%2\" (%3 sites)").arg(*site, path).arg(loaded.Rows.size()));
        return 1;
    }

    std::optional<SavedScan> saved;
    try {
        // Read-only: a damaged store is reported and left as it is for the window to deal with.
        const ScanStore store(ScanStorePath(), ScanStore::Access::ReadOnly);
        saved = store.load(found->Url);
    } catch (const ScanStoreError &error) {
        PrintError(QString::fromUtf8(error.what()));
        return 1;
    }
    if (!saved)
        return 0; // the site was never scanned, or not since the store began
    // Every line carries the same scan time, converted to UTC in ISO format.
    const std::string scannedAt = saved->ScannedAt.toUTC().toString(Qt::ISODate).toStdString();
    std::string batch;
    for (const SavedLink &link : saved->Links) {
        batch += LinkLine(link, scannedAt);
        // Lines are gathered and written in chunks of about 64 KiB instead of one fwrite per line;
        // the last, partial chunk goes out after the loop.
        if (batch.size() >= 64 * 1024) {
            Write(batch);
            batch.clear();
        }
    }
    Write(batch);
    // Flushes standard output before returning 0, so all lines are written by then.
    std::fflush(stdout);
    return 0;
}

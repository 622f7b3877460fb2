/*
 * Keeps every site's options in one file: a mark, then the sealed compact JSON of the whole map.
 * Loading checks the mark, unseals the rest and parses it. Storing loads the whole map, changes
 * one entry, reseals everything and replaces the file. SiteOptionsFor and StoreSiteOptions both
 * catch read errors, so a store that cannot be opened reads as empty and is overwritten the next
 * time a site is saved.
 */
#include "sites/siteoptions.h"

#include "sites/protect.h"
#include "sites/userdata.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>

namespace {

// The file: this mark, then the sealed JSON text.
const QByteArray FileMark = QByteArrayLiteral("LHSO1\n");

// A missing or non-whole number reads as 0, a negative one as 0, and one above Max as Max. For
// example, with Max 600000, a delay of 900000 reads as 600000 and -5 reads as 0.
int clampedNumber(const QJsonValue &Value, int Max) {
    const int n = Value.toInt(0);
    return n < 0 ? 0 : (n > Max ? Max : n);
}

} // namespace

// Differs from a default SiteOptions, which has ModernMarkup off; that default is used for sites
// the store does not know.
SiteOptions NewSiteOptions() {
    SiteOptions options;
    options.ModernMarkup = true;
    return options;
}

QByteArray SerializeSiteOptions(const SiteOptionsMap &Options) {
    QJsonObject sites;
    for (const auto &[url, o] : Options) {
        // Every field is written for each site, even empty ones, so ParseSiteOptions reads back
        // the same values as long as they are within its ranges.
        QJsonObject entry;
        entry[QStringLiteral("modernMarkup")] = o.ModernMarkup;
        entry[QStringLiteral("delayMs")] = o.DelayMs;
        entry[QStringLiteral("maxPages")] = o.MaxPages;
        entry[QStringLiteral("maxMinutes")] = o.MaxMinutes;
        entry[QStringLiteral("sitemaps")] = o.Sitemaps;
        entry[QStringLiteral("renderPages")] = o.RenderPages;
        entry[QStringLiteral("renderTabs")] = o.RenderTabs;
        entry[QStringLiteral("cookieLines")] = QJsonArray::fromStringList(o.CookieLines);
        entry[QStringLiteral("cookieFileName")] = o.CookieFileName;
        entry[QStringLiteral("cookieHeader")] = o.CookieHeader;
        sites[url] = entry;
    }
    QJsonObject root;
    // The version is written, but ParseSiteOptions does not check it.
    root[QStringLiteral("version")] = 1;
    root[QStringLiteral("sites")] = sites;
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// Text that is not JSON, or has no "sites" object, gives an empty object here. The result is then
// an empty map, not an error.
SiteOptionsMap ParseSiteOptions(const QByteArray &Json) {
    SiteOptionsMap options;
    const QJsonObject sites =
        QJsonDocument::fromJson(Json).object().value(QStringLiteral("sites")).toObject();
    for (auto it = sites.begin(); it != sites.end(); ++it) {
        if (!it.value().isObject())
            continue;
        const QJsonObject e = it.value().toObject();
        SiteOptions o;
        // Any key that is missing falls back to off or zero, except RenderTabs.
        o.ModernMarkup = e.value(QStringLiteral("modernMarkup")).toBool(false);
        o.DelayMs = clampedNumber(e.value(QStringLiteral("delayMs")), 600000);
        o.MaxPages = clampedNumber(e.value(QStringLiteral("maxPages")), 100000000);
        o.MaxMinutes = clampedNumber(e.value(QStringLiteral("maxMinutes")), 100000);
        o.Sitemaps = e.value(QStringLiteral("sitemaps")).toBool(false);
        // Absent from the entries of earlier versions: off, two pages at once.
        o.RenderPages = e.value(QStringLiteral("renderPages")).toBool(false);
        const QJsonValue tabs = e.value(QStringLiteral("renderTabs"));
        // A number is clamped to 1..6, so 9 reads as 6 and 0 reads as 1. A missing or non-numeric
        // value reads as 2.
        o.RenderTabs = tabs.isDouble() ? std::clamp(tabs.toInt(2), 1, 6) : 2;
        // Array items that are not strings are dropped, and the other lines keep their order.
        for (const QJsonValue &line : e.value(QStringLiteral("cookieLines")).toArray())
            if (line.isString())
                o.CookieLines << line.toString();
        o.CookieFileName = e.value(QStringLiteral("cookieFileName")).toString();
        o.CookieHeader = e.value(QStringLiteral("cookieHeader")).toString();
        options[it.key()] = o;
    }
    return options;
}

QString SiteOptionsPath() {
    return UserDataFolder() + QStringLiteral("/site-options.dat");
}

SiteOptionsMap LoadSiteOptions(const QString &Path) {
    QFile file(Path);
    // A missing file is not an error: the empty map lets the first save create the file.
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw SiteOptionsError(QStringLiteral("The site options in %1 cannot be read: %2")
                                   .arg(Path, file.errorString())
                                   .toStdString());
    const QByteArray data = file.readAll();
    // The mark is checked before unsealing, so a file of another kind gets its own message rather
    // than the unsealing one.
    if (!data.startsWith(FileMark))
        throw SiteOptionsError(QStringLiteral("The site options in %1 are not in a form this program knows")
                                   .arg(Path)
                                   .toStdString());
    const std::optional<QByteArray> plain = UnprotectSecret(data.mid(FileMark.size()));
    if (!plain)
        throw SiteOptionsError(QStringLiteral("The site options in %1 cannot be opened: they were stored by "
                                              "another user or on another machine, or are damaged")
                                   .arg(Path)
                                   .toStdString());
    return ParseSiteOptions(*plain);
}

SiteOptions SiteOptionsFor(const QString &Url, const QString &Path) {
    try {
        const SiteOptionsMap all = LoadSiteOptions(Path);
        const auto found = all.find(Url);
        // The lookup uses the exact URL text, so a URL that differs only in case or a trailing
        // slash finds nothing.
        return found == all.end() ? SiteOptions() : found->second;
    } catch (const SiteOptionsError &) {
        return {};
    }
}

void StoreSiteOptions(const QString &Url, const SiteOptions &Options, const QString &Previous,
                      const QString &Path) {
    SiteOptionsMap all;
    try {
        all = LoadSiteOptions(Path);
    } catch (const SiteOptionsError &) {
        // A store that cannot be opened is of no use to anyone; it is written anew.
    }
    // When the site's URL was changed, its options move to the new URL and are not also kept under
    // the old one.
    if (!Previous.isEmpty() && Previous != Url)
        all.erase(Previous);
    all[Url] = Options;
    // ProtectSecret can throw ProtectError. That happens before the file is opened, so the file
    // stays as it was.
    const QByteArray sealed = FileMark + ProtectSecret(SerializeSiteOptions(all));
    // Creates the user data folder on the first save. Its result is not checked; a folder that
    // could not be made shows up as a failed open.
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QSaveFile file(Path);
    if (!file.open(QIODevice::WriteOnly))
        throw SiteOptionsError(QStringLiteral("The site options cannot be saved to %1: %2")
                                   .arg(Path, file.errorString())
                                   .toStdString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(sealed);
    // QSaveFile replaces the file only when every write succeeded. When it fails, the previous
    // file stays whole.
    if (!file.commit())
        throw SiteOptionsError(QStringLiteral("The site options cannot be saved to %1: %2")
                                   .arg(Path, file.errorString())
                                   .toStdString());
}

#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <stdexcept>

// The options of a site beyond its settings text: cookies, modern markup, politeness and
// limits, sitemaps, page scripts. They are kept apart from the sites file, so that the file keeps
// exactly the record format every earlier version reads: in a sealed store (see
// sites/protect.h) beside the key, by the site's starting URL as typed. A site the store
// does not know (one from an older file) has every option off.
struct SiteOptions {
    bool ModernMarkup = false;
    int DelayMs = 0;    // between two requests to one host
    int MaxPages = 0;   // 0: no limit
    int MaxMinutes = 0; // 0: no limit
    bool Sitemaps = false;
    // Run the pages' scripts in a headless browser before reading their links, with at
    // most RenderTabs pages at once.
    bool RenderPages = false;
    int RenderTabs = 2;
    // Cookies as imported from a cookies.txt file: its usable lines (the cookie-file
    // format of libcurl), and the name the file had, for the editor to show.
    QStringList CookieLines;
    QString CookieFileName;
    // The value of a pasted Cookie header; it goes to the site's own host only.
    QString CookieHeader;

    bool hasCookies() const { return !CookieLines.isEmpty() || !CookieHeader.trimmed().isEmpty(); }
    bool operator==(const SiteOptions &Other) const = default;
};

// What a new site starts with: modern markup on, everything else off.
SiteOptions NewSiteOptions();

// The store could not be read or written; what() is the message for the user.
class SiteOptionsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using SiteOptionsMap = std::map<QString, SiteOptions>;

// Pure: the store's plain text (JSON) and back. Unknown or damaged entries are skipped.
QByteArray SerializeSiteOptions(const SiteOptionsMap &Options);
SiteOptionsMap ParseSiteOptions(const QByteArray &Json);

// <user data folder>/site-options.dat
QString SiteOptionsPath();

// The whole store; empty when there is none. A store that cannot be opened (made by
// another user or on another machine, or damaged) throws SiteOptionsError.
SiteOptionsMap LoadSiteOptions(const QString &Path = SiteOptionsPath());
// The options of the site at Url; every option off when the store has none for it or
// cannot be opened.
SiteOptions SiteOptionsFor(const QString &Url, const QString &Path = SiteOptionsPath());
// Stores Options for Url (replacing what it had) and, when Previous is another URL,
// forgets Previous (the caller passes it only when no other site still has that URL). Written atomically,
// readable by its owner only. Throws SiteOptionsError (or ProtectError when no key can be had).
void StoreSiteOptions(const QString &Url, const SiteOptions &Options, const QString &Previous = {},
                      const QString &Path = SiteOptionsPath());

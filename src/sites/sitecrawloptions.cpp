/*
 * Turns a site's stored options into what the crawl engine needs. ScanHostOf cracks a URL with the
 * engine's parser to find its host. SiteCookieJar uses that host to bind the pasted header's
 * cookies and appends them after the imported cookies.txt lines. CrawlOptionsOf copies the limits
 * and render flags one field at a time and takes the jar without collecting its problems.
 */
#include "sites/sitecrawloptions.h"

#include "net/cookiejar.h"
#include "url/crackurl.h"

QString ScanHostOf(const QString &Url) {
    TCrackUrl url;
    if (!url.Crack(Url.toStdString()))
        return {};
    return QString::fromStdString(url.HostName);
}

std::shared_ptr<const CookieJar> SiteCookieJar(const SiteOptions &Site, const QString &ScanUrl,
                                               QStringList *Problems) {
    // Checked first, so a site with no cookies never builds a jar or parses a header.
    if (!Site.hasCookies())
        return nullptr;
    auto jar = std::make_shared<CookieJar>();
    for (const QString &line : Site.CookieLines)
        jar->Lines.push_back(line.toStdString());
    if (!Site.CookieHeader.trimmed().isEmpty()) {
        const CookieRead header =
            CookiesFromHeader(Site.CookieHeader.toStdString(), ScanHostOf(ScanUrl).toStdString());
        if (Problems) {
            for (const std::string &problem : header.Problems)
                *Problems << QString::fromStdString(problem);
            if (!header.ok())
                *Problems << QString::fromStdString(header.Error);
        }
        // The header's lines go after the file's lines, so the imported lines keep their place
        // first.
        jar->Lines.insert(jar->Lines.end(), header.Jar.Lines.begin(), header.Jar.Lines.end());
    }
    // An empty jar also gives null, so callers handle it the same way as a site with no cookies.
    if (jar->empty())
        return nullptr;
    return jar;
}

TCrawlOptions CrawlOptionsOf(const SiteOptions &Site, const QString &ScanUrl) {
    TCrawlOptions options;
    // Problems is left null here, so any problems in the pasted header are dropped.
    options.Cookies = SiteCookieJar(Site, ScanUrl);
    options.ModernMarkup = Site.ModernMarkup;
    options.DelayMs = Site.DelayMs;
    options.MaxPages = Site.MaxPages;
    options.MaxMinutes = Site.MaxMinutes;
    options.Sitemaps = Site.Sitemaps;
    options.RenderPages = Site.RenderPages;
    options.RenderTabs = Site.RenderTabs;
    return options;
}

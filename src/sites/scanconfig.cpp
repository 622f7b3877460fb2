#include "sites/scanconfig.h"

#include "engine/analysis/filetypes.h"
#include "engine/scandefaults.h"
#include "sites/sitecrawloptions.h"
#include "sites/sitecredentials.h"
#include "sites/siteoptions.h"
#include "sites/siterecord.h"

namespace {

// Passed to the type filter ahead of the site's own extensions, so that pages (and every
// link the engine types "htm") always pass it and the crawl can go on. Scripts are not
// pages: they are typed "js" and pass only when the site asks for web page parts.
constexpr const char *PageTypes = "htm\r\nhtml\r\nshtm\r\nshtml\r\nphtm\r\nphtml\r\nasp\r\naspx\r\n"
                                  "cfm\r\njsp\r\nphp\r\nphp3\r\nphp4\r\ncgi\r\n";

std::string Engine(const QString &Text) {
    return Text.toUtf8().toStdString();
}

QString FieldName(int N) {
    switch (N) {
    case 1:
        return QStringLiteral("file types to include (field 1)");
    case 7:
        return QStringLiteral("links to retrieve (field 7)");
    case 8:
        return QStringLiteral("search depth (field 8)");
    default:
        return QStringLiteral("field %1").arg(N);
    }
}

} // namespace

int SiteNumberField(const QString &Settings, int N, const QString &SiteUrl) {
    const QString field = SiteField(Settings, N);
    bool ok = false;
    const int value = field.trimmed().toInt(&ok, 10);
    if (!ok)
        throw SiteSettingsError(
            QStringLiteral("The settings of the site \"%1\" are damaged: the %2 is \"%3\", "
                           "which is not a whole number.")
                .arg(SiteUrl, FieldName(N), field)
                .toStdString());
    return value;
}

QString ScanStartingUrl(const QString &SiteUrl) {
    if (SiteUrl.startsWith(QStringLiteral("http"), Qt::CaseSensitive))
        return SiteUrl;
    return QStringLiteral("http://") + SiteUrl;
}

void ApplyUserOptions(THttpScan &Scan, const UserOptions &Options, const FetchProfile &Profile) {
    ApplyFetchProfile(Scan, Profile);
    Scan.setMaxQueueSize(Options.MaxQueueSize);
}

bool TypeListHasWebPageParts(const QString &Types) {
    const QStringList listed = Types.split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QStringList parts = QString::fromLatin1(WebPagePartTypes).split(QLatin1Char(','));
    for (const QString &part : parts)
        if (!listed.contains(part))
            return false;
    return true;
}

ScanSetup ConfigureScan(THttpScan &Scan, const SiteRow &Site, const UserOptions &Options) {
    QString converted = Site.Settings;
    converted.replace(QLatin1Char(','), QStringLiteral("\r\n"));

    // Checked before anything is set, so a damaged site leaves the engine untouched.
    SiteNumberField(converted, 1, Site.Url);
    const int linkScan = SiteNumberField(converted, 7, Site.Url);
    const int depth = SiteNumberField(converted, 8, Site.Url);

    Scan.setFileOfResults({});
    const FetchProfile profile = FetchProfileOf(Options, SiteCredentials(Site));
    ApplyUserOptions(Scan, Options, profile);
    Scan.setTypeFilterEnabled(SiteField(converted, 1) == QLatin1String("1"));
    Scan.SetTypeFilter(PageTypes + Engine(SiteField(converted, 4)));
    // Both word lists are replaced at every scan, also when their switch is off, so the
    // engine's built-in lists never apply to a site.
    Scan.setKeywordsLimiterEnabled(SiteField(converted, 2) == QLatin1String("Y"));
    Scan.SetKeywordsLimiter(Engine(SiteField(converted, 5)));
    Scan.setKeywordsFilterEnabled(SiteField(converted, 3) == QLatin1String("Y"));
    Scan.SetKeywordsFilter(Engine(SiteField(converted, 6)));
    // Values outside the enumeration are ignored, as the engine ignores any value out
    // of a property's range.
    if (linkScan >= scanAllLinks && linkScan <= scanInitialPath)
        Scan.setLinkScan(static_cast<TLinkScan>(linkScan));
    Scan.setDepthSearchLevel(depth);
    // The options kept beside the sites file; all off for a site they do not know. The
    // crawl sends the cookies the profile carries.
    TCrawlOptions crawl = CrawlOptionsOf(SiteOptionsFor(Site.Url), ScanStartingUrl(Site.Url));
    crawl.Cookies = profile.Credentials.Cookies;
    crawl.WebPageParts = TypeListHasWebPageParts(SiteField(Site.Settings, 4));
    Scan.setCrawlOptions(crawl);
    return {Engine(ScanStartingUrl(Site.Url)), profile};
}

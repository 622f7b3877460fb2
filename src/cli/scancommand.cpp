// linkharbor-cli scan: one scan of the crawl engine, every event printed as a JSON line.
#include "base/stopsignals.h"
#include "cli/clicookies.h"
#include "cli/commands.h"
#include "cli/jsonwriter.h"
#include "cli/linebatch.h"
#include "cli/usage.h"

#include "download/listedlink.h"
#include "download/sizelookups.h"
#include "download/urisplit.h"
#include "engine/httpscan.h"
#include "engine/scandefaults.h"
#include "net/fetchservice.h"
#include "render/renderrequest.h"
#include "sites/optionsstore.h"
#include "sites/scanconfig.h"
#include "sites/sitecrawloptions.h"
#include "sites/sitestore.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// What the command line asked for; unset values keep the configuration underneath.
struct ScanOptions {
    // The single positional URL; parseOptions allows at most one and rejects it together with
    // --site.
    std::optional<std::string> url;
    // Only its presence is checked while parsing; configureFromSite later reads it as a row number
    // first and as a URL only when it is not a number.
    std::optional<std::string> site; // --site N|URL
    std::optional<std::string> sitesFile;
    // Each stays unset unless given, and out-of-range values are kept as given so that the engine
    // can ignore them and warnOutOfRange can name them.
    std::optional<int> depth, retries, timeout, concurrency, maxQueue, port;
    std::optional<int> delay, maxPages, maxMinutes;
    std::optional<QString> cookies;
    std::optional<TLinkScan> scan;
    std::optional<TLinkReport> report;
    std::optional<std::string> types, include, exclude, referer, agent, user, results;
    std::optional<TProxyType> proxyType;
    // Address and port are read only when proxyType is PROXY_USEPROXY; the --proxy setter fills
    // both from HOST:PORT.
    std::string proxyAddress;
    int proxyPort = 80;
    // Switches can only be turned on; the command line has no form that sets them back to false.
    bool robots = false, noRedirect = false, leavesFirst = false, logs = false, sizes = false;
    bool modernMarkup = false, sitemaps = false, render = false;
};

// Thrown by the parsing helpers and caught in RunScanCommand, which turns the message into the
// scan command's usage error.
struct UsageError {
    std::string message;
};

// Turns a comma list into the newline-separated form the engine's filters take, e.g. "pdf,zip"
// becomes "pdf\nzip"; an empty item such as the middle of "a,,b" becomes an empty line.
std::string listToLines(const std::string &List) {
    std::string lines = List;
    for (char &c : lines)
        if (c == ',')
            c = '\n';
    return lines;
}

// Goes through QString::toInt, so text that is not a number, or one too large for an int, fails
// and names the option, e.g. "--depth needs a whole number, not \"x\"".
int toNumber(const std::string &Option, const std::string &Text) {
    bool ok = false;
    const int value = QString::fromStdString(Text).toInt(&ok);
    if (!ok)
        throw UsageError{Option + " needs a whole number, not \"" + Text + "\""};
    return value;
}

// Matches the three words exactly and case-sensitively, e.g. "Site" is rejected; the caller
// supplies the enum values, so one helper serves both --scan and --report.
template <typename T> T choose(const std::string &Option, const std::string &Text, T All, T Site, T Path) {
    if (Text == "all")
        return All;
    if (Text == "site")
        return Site;
    if (Text == "path")
        return Path;
    throw UsageError{Option + " takes all, site or path, not \"" + Text + "\""};
}

// Options come as "--name value" or "--name=value", in any order, and a repeated option overwrites
// the earlier value; the cross-checks run only after every argument is read.
ScanOptions parseOptions(const QStringList &Args) {
    ScanOptions o;
    using Setter = std::function<void(const std::string &Name, const std::string &Value)>;
    // Each setter gets the option's name so its errors can quote it, and writes into o by
    // reference.
    const std::map<std::string, Setter> withValue{
        {"--depth", [&](auto &n, auto &v) { o.depth = toNumber(n, v); }},
        {"--retries", [&](auto &n, auto &v) { o.retries = toNumber(n, v); }},
        {"--timeout", [&](auto &n, auto &v) { o.timeout = toNumber(n, v); }},
        {"--concurrency", [&](auto &n, auto &v) { o.concurrency = toNumber(n, v); }},
        {"--max-queue", [&](auto &n, auto &v) { o.maxQueue = toNumber(n, v); }},
        {"--port", [&](auto &n, auto &v) { o.port = toNumber(n, v); }},
        {"--delay", [&](auto &n, auto &v) { o.delay = toNumber(n, v); }},
        {"--max-pages", [&](auto &n, auto &v) { o.maxPages = toNumber(n, v); }},
        {"--max-minutes", [&](auto &n, auto &v) { o.maxMinutes = toNumber(n, v); }},
        {"--cookies", [&](auto &, auto &v) { o.cookies = QString::fromStdString(v); }},
        {"--scan",
         [&](auto &n, auto &v) { o.scan = choose(n, v, scanAllLinks, scanInitialSite, scanInitialPath); }},
        {"--report",
         [&](auto &n, auto &v) {
             o.report = choose(n, v, reportAllLinks, reportCurrentSiteLinks, reportCurrentPathLinks);
         }},
        {"--types", [&](auto &, auto &v) { o.types = v; }},
        {"--include", [&](auto &, auto &v) { o.include = v; }},
        {"--exclude", [&](auto &, auto &v) { o.exclude = v; }},
        {"--referer", [&](auto &, auto &v) { o.referer = v; }},
        {"--agent", [&](auto &, auto &v) { o.agent = v; }},
        {"--user", [&](auto &, auto &v) { o.user = v; }},
        {"--results", [&](auto &, auto &v) { o.results = v; }},
        {"--site", [&](auto &, auto &v) { o.site = v; }},
        {"--file", [&](auto &, auto &v) { o.sitesFile = v; }},
        {"--proxy",
         [&](auto &n, auto &v) {
             // "direct" and "system" are exact words; anything else must be HOST:PORT.
             if (v == "direct") {
                 o.proxyType = PROXY_DIRECT;
             } else if (v == "system") {
                 o.proxyType = PROXY_DEFAULT;
             } else {
                 // Splitting at the last colon keeps colons inside the host, e.g.
                 // "proxy.local:3128" gives "proxy.local" and 3128; ":3128" and "proxy.local:" are
                 // rejected.
                 const size_t colon = v.rfind(':');
                 if (colon == std::string::npos || colon == 0 || colon + 1 == v.size())
                     throw UsageError{n + " takes direct, system or HOST:PORT, not \"" + v + "\""};
                 o.proxyType = PROXY_USEPROXY;
                 o.proxyAddress = v.substr(0, colon);
                 o.proxyPort = toNumber(n, v.substr(colon + 1));
             }
         }},
    };
    // Pointers into o, which stays alive until parseOptions returns it.
    const std::map<std::string, bool *> flags{{"--robots", &o.robots},
                                              {"--no-redirect", &o.noRedirect},
                                              {"--leaves-first", &o.leavesFirst},
                                              {"--logs", &o.logs},
                                              {"--sizes", &o.sizes},
                                              {"--modern-markup", &o.modernMarkup},
                                              {"--sitemap", &o.sitemaps},
                                              {"--render", &o.render}};

    for (int i = 0; i < Args.size(); ++i) {
        const std::string arg = Args[i].toStdString();
        // The length test sends a bare "--" to the separator branch below; any other argument,
        // including "-x", is taken as the URL.
        if (arg.size() > 2 && arg.rfind("--", 0) == 0) {
            std::string name = arg, value;
            bool inlineValue = false;
            // Only the first '=' splits, so "--include=a=b" gives the value "a=b".
            if (const size_t eq = arg.find('='); eq != std::string::npos) {
                name = arg.substr(0, eq);
                value = arg.substr(eq + 1);
                inlineValue = true;
            }
            // A switch written with "=value" does not match here and falls through to the value
            // options, which do not list it, so "--robots=1" is reported as an unknown option.
            if (auto flag = flags.find(name); flag != flags.end() && !inlineValue) {
                *flag->second = true;
                continue;
            }
            const auto setter = withValue.find(name);
            if (setter == withValue.end())
                throw UsageError{"unknown option " + name};
            // The next argument is taken as the value whatever it looks like, e.g. "--referer
            // --robots" sets the referer to "--robots".
            if (!inlineValue) {
                if (i + 1 >= Args.size())
                    throw UsageError{name + " needs a value"};
                value = Args[++i].toStdString();
            }
            setter->second(name, value);
            continue;
        }
        // After "--" every argument is a URL even if it begins with "--", still at most one.
        if (arg == "--") {
            for (++i; i < Args.size(); ++i) {
                if (o.url)
                    throw UsageError{"only one URL can be scanned"};
                o.url = Args[i].toStdString();
            }
            break;
        }
        if (o.url)
            throw UsageError{"only one URL can be scanned"};
        o.url = arg;
    }
    // Checked after the loop, so "--file" may come before or after "--site".
    if (o.sitesFile && !o.site)
        throw UsageError{"--file goes with --site"};
    if (o.site && o.url)
        throw UsageError{"give either a URL or --site, not both"};
    if (!o.site && !o.url)
        throw UsageError{"no URL given"};
    return o;
}

// The engine as the main window configures it.
void applyWindowDefaults(THttpScan &Scan) {
    // The file of results is cleared after the host defaults, so a scan writes one only when
    // --results asks for it.
    ApplyHostDefaults(Scan);
    Scan.setFileOfResults("");
}

// The options of the command line that stand for the user's stored ones: the agent, the
// proxy (its credentials from the environment), the time-out and the queue limit. Values
// out of range stay with the engine, which ignores them (warnOutOfRange says so).
void overrideUserOptions(UserOptions &User, const ScanOptions &O) {
    // A given agent always becomes a custom agent with that exact text.
    if (O.agent) {
        User.Agent = AgentChoice::Custom;
        User.CustomAgent = QString::fromStdString(*O.agent);
    }
    if (O.proxyType) {
        User.Proxy.Type = *O.proxyType;
        if (*O.proxyType == PROXY_USEPROXY) {
            User.Proxy.Address = QString::fromStdString(O.proxyAddress);
            User.Proxy.Port = O.proxyPort;
        }
    }
    // The proxy credentials come from the environment whenever they are set, whether or not
    // --proxy was given, so they also apply to a stored proxy.
    if (const char *proxyUser = std::getenv("LINKHARBOR_PROXY_USER"))
        User.Proxy.User = QString::fromLocal8Bit(proxyUser);
    if (const char *proxyPassword = std::getenv("LINKHARBOR_PROXY_PASSWORD"))
        User.Proxy.Password = QString::fromLocal8Bit(proxyPassword);
    // Values below these minimums are left out of the user's options; applyOptions still hands
    // them to the engine.
    if (O.timeout && *O.timeout >= 1)
        User.TimeOut = *O.timeout;
    if (O.maxQueue && *O.maxQueue >= MinQueueLimit)
        User.MaxQueueSize = *O.maxQueue;
}

// Runs after the site or user configuration, so every option given on the command line wins over
// it; unset options leave the engine as it is.
void applyOptions(THttpScan &Scan, const ScanOptions &O) {
    if (O.depth)
        Scan.setDepthSearchLevel(*O.depth);
    if (O.scan)
        Scan.setLinkScan(*O.scan);
    if (O.report)
        Scan.setLinkReport(*O.report);
    // Giving a list also turns its filter on, so "--types pdf" alone is enough.
    if (O.types) {
        Scan.setTypeFilterEnabled(true);
        Scan.SetTypeFilter(listToLines(*O.types));
    }
    if (O.include) {
        Scan.setKeywordsLimiterEnabled(true);
        Scan.SetKeywordsLimiter(listToLines(*O.include));
    }
    if (O.exclude) {
        Scan.setKeywordsFilterEnabled(true);
        Scan.SetKeywordsFilter(listToLines(*O.exclude));
    }
    if (O.retries)
        Scan.setRetries(*O.retries);
    if (O.timeout)
        Scan.setTimeOut(*O.timeout);
    if (O.concurrency)
        Scan.setConcurrentDownloads(*O.concurrency);
    if (O.maxQueue)
        Scan.setMaxQueueSize(*O.maxQueue);
    if (O.port)
        Scan.setHttpPort(*O.port);
    if (O.robots)
        Scan.setSeekRobotsTxt(true);
    if (O.noRedirect)
        Scan.setAllowRedirect(false);
    if (O.leavesFirst)
        Scan.setLeavesFirst(true);
    if (O.referer)
        Scan.setReferer(*O.referer);
    if (O.user) {
        Scan.setUserName(*O.user);
        // The password is read from the environment and never from the command line.
        const char *password = std::getenv("LINKHARBOR_PASSWORD");
        if (!password)
            std::fprintf(stderr, "linkharbor-cli scan: warning: --user without LINKHARBOR_PASSWORD in the "
                                 "environment: the user name goes with an empty password\n");
        Scan.setPassword(password ? password : "");
    }
    if (O.results)
        Scan.setFileOfResults(*O.results);
    if (O.logs)
        Scan.setLogsEnabled(true);
    // A copy of the current crawl options is edited and written back, so fields the command line
    // does not touch keep the values from the site or defaults.
    TCrawlOptions crawl = Scan.CrawlOptions();
    if (O.modernMarkup)
        crawl.ModernMarkup = true;
    if (O.sitemaps)
        crawl.Sitemaps = true;
    if (O.render)
        crawl.RenderPages = true;
    // value_or keeps the current value when the option was not given.
    crawl.DelayMs = O.delay.value_or(crawl.DelayMs);
    crawl.MaxPages = O.maxPages.value_or(crawl.MaxPages);
    crawl.MaxMinutes = O.maxMinutes.value_or(crawl.MaxMinutes);
    Scan.setCrawlOptions(crawl);
}

// Configures the engine from the saved site that --site names (a 1-based row of the sites
// file, or a site's URL) exactly as the window's Scan Site does, and gives the starting
// URL. Returns the exit status when it fails, 0 otherwise.
int configureFromSite(THttpScan &Scan, const ScanOptions &O, const UserOptions &User, std::string &StartUrl,
                      FetchProfile &Profile) {
    // --file replaces the default sites file path.
    const QString path = O.sitesFile ? QString::fromStdString(*O.sitesFile) : SitesFilePath();
    if (!QFileInfo::exists(path)) {
        std::fprintf(stderr, "linkharbor-cli scan: the sites file %s does not exist\n",
                     path.toUtf8().constData());
        return 1;
    }
    const SitesLoadResult loaded = LoadSites(path);
    if (!loaded.ok()) // the rows read before the damage can still be scanned
        std::fprintf(stderr, "linkharbor-cli scan: %s\n", loaded.Error.toUtf8().constData());

    const QString wanted = QString::fromStdString(*O.site);
    const SiteRow *site = nullptr;
    bool isNumber = false;
    // A URL never parses as a base-10 number, so it is looked up by URL; a number out of range,
    // such as "3" with two rows or "0", finds no site and is not tried as a URL.
    const int row = wanted.toInt(&isNumber, 10);
    if (isNumber && row >= 1 && static_cast<size_t>(row) <= loaded.Rows.size())
        site = &loaded.Rows[static_cast<size_t>(row - 1)];
    // The URL must match exactly, and the first matching row wins.
    for (size_t i = 0; !site && !isNumber && i < loaded.Rows.size(); ++i)
        if (loaded.Rows[i].Url == wanted)
            site = &loaded.Rows[i];
    if (!site) {
        // The error names the wanted site, the file and its row count, e.g. "no site 3 in
        // sites.txt (2 sites)".
        return CliUsage::usageError(QStringLiteral("scan"), QStringLiteral("no site %1 in %2 (%3 sites)")
                                                                .arg(QString::fromStdString(*O.site), path)
                                                                .arg(loaded.Rows.size()));
    }
    try {
        // StartUrl and Profile are changed only when ConfigureScan succeeds; a SiteSettingsError
        // leaves them alone and ends the command with 1.
        ScanSetup setup = ConfigureScan(Scan, *site, User);
        StartUrl = std::move(setup.StartingUrl);
        Profile = std::move(setup.Profile);
    } catch (const SiteSettingsError &error) {
        std::fprintf(stderr, "linkharbor-cli scan: %s\n", error.what());
        return 1;
    }
    return 0;
}

// Where the scan's event lines go while a scan runs; standard output at once otherwise.
LineBatch *scanOutput = nullptr;

// Outside a scan each line goes to stdout and is flushed at once; during a scan it goes to the
// batch.
void printLine(JsonObjectWriter &Json) {
    const std::string line = std::move(Json).takeLine();
    if (scanOutput)
        return scanOutput->add(line);
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// The scan's lines are batched while it lives.
class BatchedOutput {
public:
    // Only one may exist at a time: the constructor overwrites the shared pointer and the
    // destructor clears it.
    BatchedOutput() { scanOutput = &m_batch; }
    // Flushing before unhooking means an early return from RunScanCommand still prints the lines
    // already batched.
    ~BatchedOutput() {
        m_batch.flush();
        scanOutput = nullptr;
    }
    // A copy would hold a second batch while the shared pointer still points at the first.
    BatchedOutput(const BatchedOutput &) = delete;
    BatchedOutput &operator=(const BatchedOutput &) = delete;
    void flush() { m_batch.flush(); }

private:
    LineBatch m_batch;
};

// What the exit status and the summary depend on.
struct ScanOutcome {
    // Pages and errors decide the exit status: errors with no page at all give 1.
    int pages = 0;
    int errors = 0;
    std::vector<std::string> limits; // the notices of the limits that shaped the scan
};

// Sizes: where the links the window would list are sized (null: not asked for).
void bindEvents(THttpScan &Scan, ScanOutcome &Outcome, TSizeLookups *Sizes) {
    // Stats carry counters only and do not feed the outcome.
    Scan.OnUpdatedStats = [](THttpScan &, int InQueue, int Downloading, int ToAnalyze, int Done, int Retries,
                             int Errors) {
        printLine(JsonObjectWriter()
                      .addString("event", "stats")
                      .addNumber("inQueue", InQueue)
                      .addNumber("downloading", Downloading)
                      .addNumber("toAnalyze", ToAnalyze)
                      .addNumber("done", Done)
                      .addNumber("retries", Retries)
                      .addNumber("errors", Errors));
    };
    // Captures Outcome by reference, so Outcome must exist for as long as the engine can report
    // pages.
    Scan.OnPageReceived = [&Outcome](THttpScan &, const std::string &Host, const std::string &Url,
                                     const std::string &Head, const std::string &Body) {
        ++Outcome.pages;
        printLine(JsonObjectWriter()
                      .addString("event", "page")
                      .addString("host", Host)
                      .addString("url", Url)
                      .addString("head", Head)
                      .addNumber("bodyLength", static_cast<long long>(Body.size())));
    };
    Scan.OnMetaTag = [](THttpScan &, const std::string &Url, const std::string &Referrer,
                        const std::string &TagType, const std::string &A1, const std::string &V1,
                        const std::string &A2, const std::string &V2, const std::string &A3,
                        const std::string &V3) {
        printLine(JsonObjectWriter()
                      .addString("event", "meta")
                      .addString("url", Url)
                      .addString("referrer", Referrer)
                      .addString("tagType", TagType)
                      .addString("attrib1", A1)
                      .addString("value1", V1)
                      .addString("attrib2", A2)
                      .addString("value2", V2)
                      .addString("attrib3", A3)
                      .addString("value3", V3));
    };
    // The unnamed string and bool out-parameters are left unchanged.
    Scan.OnLinkFound = [Sizes](THttpScan &, const std::string &UrlFound, const std::string &TypeLink,
                               const std::string &FromUrl, const std::string &HostName,
                               const std::string &UrlPath, const std::string &UrlPathWithFile,
                               const std::string &FileName, const std::string &ExtraInfos, int Port,
                               std::string &, char HrefOrSrc, int CountArea, bool &) {
        printLine(JsonObjectWriter()
                      .addString("event", "link")
                      .addString("url", UrlFound)
                      .addString("type", TypeLink)
                      .addString("from", FromUrl)
                      .addString("host", HostName)
                      .addString("path", UrlPath)
                      .addString("pathWithFile", UrlPathWithFile)
                      .addString("fileName", FileName)
                      .addString("extraInfos", ExtraInfos)
                      .addNumber("port", Port)
                      .addString("hrefOrSrc", std::string(1, HrefOrSrc))
                      .addNumber("area", CountArea));
        // Only links that IsListedLink accepts are sized, so size lines match the links the window
        // would list.
        if (Sizes) {
            const QString url = QString::fromStdString(UrlFound);
            if (IsListedLink(SplitUri(url), QString::fromStdString(UrlPath),
                             QString::fromStdString(UrlPathWithFile)))
                Sizes->add(url);
        }
    };
    Scan.OnError = [&Outcome](THttpScan &, const std::string &Url, std::uint32_t Code,
                              const std::string &Message, const std::string &Reason) {
        ++Outcome.errors;
        printLine(JsonObjectWriter()
                      .addString("event", "error")
                      .addString("url", Url)
                      .addNumber("code", Code)
                      .addString("message", Message)
                      .addString("reason", Reason));
    };
    Scan.OnLog = [](THttpScan &, const std::string &Message) {
        printLine(JsonObjectWriter().addString("event", "log").addString("message", Message));
    };
    // Each limit's notice is kept for the summary; only the queue limit also reports how many
    // links were not followed.
    Scan.OnLimitReached = [&Outcome](THttpScan &, const TScanLimit &Limit) {
        Outcome.limits.push_back(Limit.Message);
        JsonObjectWriter line;
        line.addString("event", "limit");
        switch (Limit.Kind) {
        case TLimitKind::Queue:
            line.addString("kind", "queue")
                .addNumber("limit", Limit.Limit)
                .addNumber("notFollowed", Limit.Count);
            break;
        case TLimitKind::Pages:
            line.addString("kind", "pages").addNumber("limit", Limit.Limit);
            break;
        case TLimitKind::Minutes:
            line.addString("kind", "minutes").addNumber("limit", Limit.Limit);
            break;
        }
        printLine(line.addString("message", Limit.Message));
    };
}

// A number the engine would not take is ignored by it; say so, with the option's range
// and the value that stays in force. Depths beyond the site editor's 50 are taken but
// named too: such a scan can run for a very long time.
void warnOutOfRange(const char *Option, const std::optional<int> &Given, int InForce, int Min,
                    std::optional<int> Max) {
    // Returns silently when the option was not given or is in range; Max unset means no upper
    // bound.
    if (!Given || (*Given >= Min && (!Max || *Given <= *Max)))
        return;
    // The range reads "1-65535" with a maximum and "10 or more" without, e.g. "--max-queue 5 is
    // outside its range (10 or more)".
    const std::string range =
        Max ? std::to_string(Min) + "-" + std::to_string(*Max) : std::to_string(Min) + " or more";
    std::fprintf(stderr, "linkharbor-cli scan: warning: %s %d is outside its range (%s); the scan uses %d\n",
                 Option, *Given, range.c_str(), InForce);
}

void warnOutOfRange(const THttpScan &Scan, const ScanOptions &O) {
    // InForce is read back from the engine, so the warning shows the value that actually stays in
    // effect.
    warnOutOfRange("--depth", O.depth, Scan.DepthSearchLevel(), 1, 50);
    warnOutOfRange("--retries", O.retries, Scan.Retries(), 1, std::nullopt);
    warnOutOfRange("--timeout", O.timeout, Scan.TimeOut(), 1, std::nullopt);
    warnOutOfRange("--concurrency", O.concurrency, Scan.ConcurrentDownloads(), 1, std::nullopt);
    warnOutOfRange("--max-queue", O.maxQueue, Scan.MaxQueueSize(), 10, std::nullopt);
    warnOutOfRange("--port", O.port, Scan.HttpPort(), 1, 65535);
    warnOutOfRange("--delay", O.delay, Scan.CrawlOptions().DelayMs, 0, std::nullopt);
    warnOutOfRange("--max-pages", O.maxPages, Scan.CrawlOptions().MaxPages, 0, std::nullopt);
    warnOutOfRange("--max-minutes", O.maxMinutes, Scan.CrawlOptions().MaxMinutes, 0, std::nullopt);
    // Flushed so the warnings come out before any event line of the scan.
    std::fflush(stderr);
}

// What a person reads at the end of a scan; the JSON lines stay for programs.
struct ScanTally {
    int pages = 0;
    int links = 0;
    int errors = 0;
};

// For example, counted(1, "page", "pages") gives "1 page", and counted(0, ...) gives "0 pages".
std::string counted(int N, const char *One, const char *Many) {
    return std::to_string(N) + " " + (N == 1 ? One : Many);
}

// For example: "linkharbor-cli scan: stopped after 12 pages, 340 links, 2 errors in 5.3 s (notice
// one; notice two)"; the parentheses appear only when a limit was reached.
void printSummary(const ScanTally &Tally, qint64 Milliseconds, bool Stopped,
                  const std::vector<std::string> &Limits) {
    std::string notices;
    for (const std::string &limit : Limits)
        notices += (notices.empty() ? " (" : "; ") + limit;
    if (!notices.empty())
        notices += ")";
    std::fprintf(stderr, "linkharbor-cli scan: %s%s, %s, %s in %.1f s%s\n", Stopped ? "stopped after " : "",
                 counted(Tally.pages, "page", "pages").c_str(), counted(Tally.links, "link", "links").c_str(),
                 counted(Tally.errors, "error", "errors").c_str(), static_cast<double>(Milliseconds) / 1000.0,
                 notices.c_str());
    std::fflush(stderr);
}

// Counts an event before it is printed.
template <typename Event> void countBefore(Event &Handler, int &Counter) {
    // The old handler is moved into the new one, so this must run after bindEvents; otherwise
    // bindEvents would replace the counter. The count rises even when no printing handler was set.
    Handler = [print = std::move(Handler), &Counter](auto &&...Args) {
        ++Counter;
        if (print)
            print(std::forward<decltype(Args)>(Args)...);
    };
}

// Links are counted for every OnLinkFound, including ones that are not sized.
void countEvents(THttpScan &Scan, ScanTally &Tally) {
    countBefore(Scan.OnPageReceived, Tally.pages);
    countBefore(Scan.OnLinkFound, Tally.links);
    countBefore(Scan.OnError, Tally.errors);
}

} // namespace

// The order matters: parse, defaults, user options, site or user configuration, command-line
// options, cookies, sizes, renderer check, warnings, events, then the event loop.
int RunScanCommand(const QStringList &Args) {
    ScanOptions options;
    try {
        options = parseOptions(Args);
    } catch (const UsageError &error) {
        return CliUsage::usageError(QStringLiteral("scan"), QString::fromStdString(error.message));
    }

    ScanTally tally; // outlives the engine, whose events count into it
    THttpScan scan;
    // Engine messages go to stderr, so stdout carries only JSON lines.
    scan.MessageFunction = [](const std::string &Message) {
        std::fprintf(stderr, "%s\n", Message.c_str());
        std::fflush(stderr);
    };
    applyWindowDefaults(scan);
    // The user's stored options, as the window uses them, with the command line's over them.
    UserOptions user = OptionsStore::Load();
    // The command-line agent, proxy, time-out and queue limit go into the user options before they
    // configure the engine or build the fetch profile.
    overrideUserOptions(user, options);
    // Left empty for --site; configureFromSite fills it in.
    std::string startUrl = options.url.value_or(std::string());
    FetchProfile profile;
    if (options.site) {
        if (const int status = configureFromSite(scan, options, user, startUrl, profile))
            return status;
    } else {
        profile = FetchProfileOf(user);
        ApplyUserOptions(scan, user, profile);
    }
    // Applied after the site's configuration, so the command line overrides it.
    applyOptions(scan, options);
    // Read back from the engine after applyOptions, so the size look-ups use the same user name
    // and the password from the environment.
    if (options.user) {
        profile.Credentials.UserName = QString::fromStdString(scan.UserName());
        profile.Credentials.Password = QString::fromStdString(scan.Password());
    }
    // Cookies of the command line replace the site's; a pasted header goes to the
    // starting URL's host.
    try {
        // The starting URL is set before the cookie host is taken from it, and the crawl options
        // are copied only after the site and command-line settings.
        TCrawlOptions crawl = scan.CrawlOptions();
        scan.setStartingUrl(startUrl);
        // When no jar results, the site's cookies stay in both the profile and the crawl options.
        if (auto jar = CliCookies(options.cookies, ScanHostOf(QString::fromStdString(scan.StartingUrl())),
                                  QStringLiteral("scan"))) {
            profile.Credentials.Cookies = jar;
            crawl.Cookies = std::move(jar);
            scan.setCrawlOptions(crawl);
        }
    } catch (const CliCookieError &error) {
        return CliUsage::usageError(QStringLiteral("scan"), QString::fromStdString(error.what()));
    }

    // Sizes come from the same look-ups as the window's, with the scan's own profile; the
    // credentials belong to the starting URL's origin.
    profile.Credentials.Origin = QString::fromStdString(scan.StartingUrl());
    // Built even without --sizes, because endWhenSized and the stop handler both use it.
    TSizeLookups sizes(TFetchService::Shared());
    if (options.sizes) {
        sizes.restart(profile);
        // A negative size is printed as a JSON null.
        QObject::connect(&sizes, &TSizeLookups::sizeKnown, [](const QString &Url, qint64 Size) {
            JsonObjectWriter line;
            line.addString("event", "size").addString("url", Url);
            if (Size >= 0)
                line.addNumber("size", Size);
            else
                line.addRaw("size", "null");
            printLine(line);
        });
    }
    // Page scripts need the browser; a scan that asks for them (--render, or the site's
    // option) does not quietly run without.
    if (scan.CrawlOptions().RenderPages && FindRenderer().empty()) {
        std::fprintf(stderr, "linkharbor-cli scan: %s\n", MissingRendererAdvice().c_str());
        // Exits with 2 before any event is printed when rendering is asked for and no renderer is
        // found.
        return 2;
    }
    // Runs after all configuration, so the values shown as in force are final.
    warnOutOfRange(scan, options);
    ScanOutcome outcome;
    // A null pointer here means found links are never queued for sizing.
    bindEvents(scan, outcome, options.sizes ? &sizes : nullptr);
    // Must follow bindEvents, since countBefore wraps the handlers bindEvents set.
    countEvents(scan, tally);

    QEventLoop loop;
    bool ended = false;
    bool engineEnded = false;
    bool interrupted = false;
    // Working false is the last line: after the engine's end, it waits for the sizes
    // still to come.
    const auto endWhenSized = [&] {
        // If the engine ends with, say, three sizes pending, this returns; each pendingChanged
        // checks again, and the third answer prints the last line and quits. The ended flag stops
        // a second print.
        if (ended || !engineEnded || sizes.pending() > 0)
            return;
        ended = true;
        printLine(JsonObjectWriter().addString("event", "working").addBool("working", false));
        loop.quit();
    };
    QObject::connect(&sizes, &TSizeLookups::pendingChanged, endWhenSized);
    // "working true" prints at once, but "working false" waits in endWhenSized.
    scan.OnWorking = [&](THttpScan &, bool Working) {
        if (Working) {
            printLine(JsonObjectWriter().addString("event", "working").addBool("working", true));
            return;
        }
        engineEnded = true;
        endWhenSized();
    };
    // A stop signal marks the run as interrupted, drops pending size look-ups, then stops the
    // engine.
    StopSignals stopSignals([&] {
        interrupted = true;
        sizes.cancelAll();
        scan.Stop();
    });

    QElapsedTimer clock;
    clock.start();
    // Lines printed from here on are batched until the flush below or until the object goes out of
    // scope.
    BatchedOutput output;
    // The destructor of output still flushes any lines batched before the failure.
    if (!scan.Start(startUrl))
        return 1;
    // The scan may already have ended inside Start; exec would then wait for a quit that already
    // happened.
    if (!ended)
        loop.exec();
    output.flush(); // every event line before the summary
    // The summary goes to stderr after every event line is written to stdout.
    printSummary(tally, clock.elapsed(), interrupted, outcome.limits);
    // 130 is the shell's usual status for a run ended by SIGINT (128 + 2).
    if (interrupted)
        return 130;
    // Until a page has been received, nothing but the starting URL (with its retries and
    // redirects) is ever requested, so an error without a page is the starting URL's own.
    return outcome.pages == 0 && outcome.errors > 0 ? 1 : 0;
}

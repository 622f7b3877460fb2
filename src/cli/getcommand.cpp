/*
 * Implements the `get` command. It parses the arguments into GetOptions and works out the
 * credentials, cookies, output folder and download list. It then runs the list either as one
 * TDownloadRun or, when PlanLanes gives more than one lane, as TDownloadLanes. Every argument and
 * input problem is thrown as a UsageError and turned into a usage message at one place in
 * RunGetCommand. Both run kinds offer the same signal and query names, so reportRun serves both
 * with one reporting path and one exit-status rule.
 */
#include "cli/commands.h"

#include "base/stopsignals.h"
#include "base/transferheap.h"
#include "cli/clicookies.h"
#include "cli/downloadlanes.h"
#include "cli/usage.h"
#include "download/downloadrun.h"
#include "download/targetpath.h"
#include "net/fetchservice.h"
#include "sites/optionsstore.h"
#include "sites/scanconfig.h"
#include "sites/sitecrawloptions.h"
#include "sites/sitecredentials.h"
#include "sites/sitestore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// Thrown by parseOptions, findSite and readLines, and rethrown from cookie errors. RunGetCommand
// catches it once and passes Message to CliUsage::usageError, whose result is the exit status.
struct UsageError {
    QString Message;
};

// As a shell reports a command that SIGINT ended; `scan` exits with it too.
constexpr int StoppedExitStatus = 130;

// The parsed command line. Each optional stays empty until its option is given, and once() rejects
// a second giving. mode and parallel keep these defaults unless --mode or --parallel set them.
struct GetOptions {
    std::optional<QString> out;
    TargetMode mode = TargetMode::DownloadList;
    bool modeGiven = false;
    std::optional<QString> site;
    std::optional<QString> sitesFile;
    std::optional<QString> user;
    std::optional<QString> siteUrl;
    std::optional<QString> list;
    std::optional<QString> cookies;
    std::optional<QString> agent;
    int parallel = 1;
    QStringList urls;
};

GetOptions parseOptions(const QStringList &Args) {
    GetOptions o;
    // Returns the argument after option i and moves i onto it, so the loop's ++i then skips the
    // value. An option at the very end throws instead.
    auto value = [&](qsizetype &i) {
        if (i + 1 >= Args.size())
            throw UsageError{Args[i] + " needs a value"};
        return Args[++i];
    };
    auto once = [](std::optional<QString> &Slot, const QString &Name, const QString &Value) {
        if (Slot)
            throw UsageError{Name + " given twice"};
        Slot = Value;
    };
    // Set by a bare "--" so that URLs beginning with "--" can still be given.
    bool onlyUrls = false;
    for (qsizetype i = 0; i < Args.size(); ++i) {
        const QString &arg = Args[i];
        if (onlyUrls || !arg.startsWith(QLatin1String("--"))) {
            o.urls << arg;
        } else if (arg == QLatin1String("--")) {
            onlyUrls = true;
        } else if (arg == QLatin1String("--out")) {
            once(o.out, arg, value(i));
        } else if (arg == QLatin1String("--mode")) {
            const QString mode = value(i);
            if (mode == QLatin1String("list"))
                o.mode = TargetMode::DownloadList;
            else if (mode == QLatin1String("links"))
                o.mode = TargetMode::LinksFound;
            else
                throw UsageError{"--mode takes list or links, not \"" + mode + "\""};
        } else if (arg == QLatin1String("--site")) {
            once(o.site, arg, value(i));
        } else if (arg == QLatin1String("--file")) {
            once(o.sitesFile, arg, value(i));
        } else if (arg == QLatin1String("--user")) {
            once(o.user, arg, value(i));
        } else if (arg == QLatin1String("--site-url")) {
            once(o.siteUrl, arg, value(i));
        } else if (arg == QLatin1String("--cookies")) {
            once(o.cookies, arg, value(i));
        } else if (arg == QLatin1String("--agent")) {
            once(o.agent, arg, value(i));
        } else if (arg == QLatin1String("--list")) {
            once(o.list, arg, value(i));
        } else if (arg == QLatin1String("--parallel")) {
            const QString count = value(i);
            bool ok = false;
            o.parallel = count.toInt(&ok);
            // Rejects text that is not a number, such as "2x", and counts outside
            // 1..TDownloadRun::MaxParallel.
            if (!ok || o.parallel < 1 || o.parallel > TDownloadRun::MaxParallel)
                throw UsageError{"--parallel takes a number from 1 to 6, not \"" + count + "\""};
        } else {
            throw UsageError{"unknown option " + arg};
        }
    }
    if (o.list && !o.urls.isEmpty())
        throw UsageError{QStringLiteral("give either --list FILE or URLs, not both")};
    if (!o.list && o.urls.isEmpty())
        throw UsageError{QStringLiteral("nothing to download: give --list FILE or URLs")};
    if (o.sitesFile && !o.site)
        throw UsageError{QStringLiteral("--file goes with --site")};
    if (o.user && !o.siteUrl)
        throw UsageError{QStringLiteral("--user needs --site-url")};
    // --site-url also names the host of the cookies of LINKHARBOR_COOKIE.
    if (o.siteUrl && !o.user && !qEnvironmentVariableIsSet("LINKHARBOR_COOKIE"))
        throw UsageError{QStringLiteral("--site-url goes with --user")};
    if (o.user && o.site)
        throw UsageError{QStringLiteral("give either --site or --user, not both")};
    // Credentials are only allowed with links mode, so --site or --user also needs --mode links.
    if ((o.site || o.user) && o.mode != TargetMode::LinksFound)
        throw UsageError{QStringLiteral("--site and --user send credentials, which only --mode links does")};
    return o;
}

// The site named by "N" (1-based row) or by its URL.
SiteRow findSite(const QString &Which, const std::optional<QString> &SitesFile) {
    // --file replaces the default sites file path.
    const QString path = SitesFile ? *SitesFile : SitesFilePath();
    const SitesLoadResult loaded = LoadSites(path);
    if (!loaded.ok())
        throw UsageError{"cannot read the sites file " + path + ": " + loaded.Error};
    static const QRegularExpression number(QStringLiteral("^[0-9]+$"));
    // An all-digit Which is a 1-based row: "3" with five rows gives Rows[2], while "0" or "9"
    // throws. Digits too many for toLongLong give 0 and fail the range check. Any other text is
    // compared exactly with each row's Url, and the first match wins.
    if (number.match(Which).hasMatch()) {
        const qsizetype row = Which.toLongLong();
        if (row >= 1 && row <= qsizetype(loaded.Rows.size()))
            return loaded.Rows[size_t(row - 1)];
        throw UsageError{"no site number " + Which + " in " + path};
    }
    for (const SiteRow &site : loaded.Rows) {
        if (site.Url == Which)
            return site;
    }
    throw UsageError{"no site with the URL " + Which + " in " + path};
}

// The lines of Text, broken at "\r\n", "\r" and "\n".
QStringList splitLines(const QString &Text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        const QChar c = Text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines << Text.mid(start, i - start);
        // A CR directly followed by LF is one break: i skips the LF, so "a\r\nb\nc" gives a, b, c.
        if (c == QLatin1Char('\r') && i + 1 < Text.size() && Text[i + 1] == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    // The text after the last break is always added, so "a\n" gives "a" and "".
    lines << Text.mid(start);
    return lines;
}

QStringList readLines(const GetOptions &Options) {
    QString text;
    if (Options.list) {
        QFile file(*Options.list);
        if (!file.open(QIODevice::ReadOnly))
            throw UsageError{"cannot read " + *Options.list + ": " + file.errorString()};
        // The list file is read as UTF-8.
        text = QString::fromUtf8(file.readAll());
    } else {
        // URLs from the command line become one text, so both sources go through the same trimming
        // and splitting.
        text = Options.urls.join(QLatin1Char('\n'));
    }
    text = TDownloadRun::TrimListText(text);
    // The check comes after TrimListText, so it tests the trimmed text.
    if (text.isEmpty())
        throw UsageError{QStringLiteral("List is empty")};
    return splitLines(text);
}

void printLine(FILE *Stream, const QString &Text) {
    // Writes the text and its line break in one fwrite, then flushes, so each line shows at once
    // even on a pipe.
    const QByteArray bytes = Text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), Stream);
    std::fflush(Stream);
}

// Runs a download (a run, or the lanes of one) on the event loop until it ends: its Error
// Log lines on standard output, its figures and end text on standard error. The exit
// status: 130 when SIGINT or SIGTERM stopped it, else 1 when something failed, else 0.
template <class Run> int reportRun(Run &run, const std::function<void()> &Start) {
    // Progress: one line kept up to date on a terminal; elsewhere a plain line a second.
    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    // True while a progress line without a line break sits on the terminal. The other handlers end
    // or erase it first, so their output starts on a clean line.
    bool lineOpen = false;
    QElapsedTimer sincePlain;
    QObject::connect(&run, &Run::LogLine, [&](const QString &line) {
        // The progress line gives way to the log line (both may go to one terminal); the
        // next figures draw it again.
        if (lineOpen) {
            // Carriage return plus ESC [K moves to the start of the line and erases it.
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
            lineOpen = false;
        }
        printLine(stdout, line);
    });
    QObject::connect(&run, &Run::FiguresChanged, [&](const RunFigures &figures) {
        const QString text = FormatRunFigures(figures);
        if (terminal) {
            const QByteArray bytes = "\r\033[K" + text.toUtf8();
            std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
            std::fflush(stderr);
            lineOpen = true;
        } else if (!sincePlain.isValid() || sincePlain.elapsed() >= 1000 || !run.Running()) {
            sincePlain.start();
            printLine(stderr, text);
        }
    });
    QObject::connect(&run, &Run::Progress, [&](const QString &text) {
        // Empty texts and texts starting with " Downloading " are not printed.
        if (text.isEmpty() || text.startsWith(QLatin1String(" Downloading ")))
            return;
        // Unlike the log handler, this keeps the progress line on screen by ending it with a line
        // break.
        if (lineOpen)
            std::fputc('\n', stderr);
        lineOpen = false;
        printLine(stderr, text.trimmed());
    });

    QEventLoop loop;
    QObject::connect(&run, &Run::RunningChanged, &loop, [&](bool running) {
        if (!running)
            loop.quit();
    });
    StopSignals stopSignals([&run] { run.Stop(); });
    Start();
    // Start can end the run before returning, so RunningChanged(false) may already have fired;
    // calling exec then would never return, so it is skipped.
    if (run.Running())
        loop.exec();
    // Being stopped outranks failures: a stopped run with errors still exits 130.
    if (run.Stopped())
        return StoppedExitStatus;
    return run.ErrorCount() > 0 ? 1 : 0;
}

} // namespace

// All option parsing and lookups sit inside one try, so any UsageError ends the command with a
// usage message before a download starts. Only one of the two run kinds is then built.
int RunGetCommand(const QStringList &Args) {
    TuneHeapForTransfers();
    QString outputFolder;
    QStringList lines;
    TargetMode mode = TargetMode::DownloadList;
    FetchCredentials credentials;
    // The user's agent, proxy and time-out, as the window and `scan` send them.
    UserOptions userOptions = OptionsStore::Load();
    int parallel = 1;
    try {
        const GetOptions options = parseOptions(Args);
        mode = options.mode;
        parallel = options.parallel;
        // --agent replaces the stored agent by switching it to a custom one.
        if (options.agent) {
            userOptions.Agent = AgentChoice::Custom;
            userOptions.CustomAgent = *options.agent;
        }
        // --site takes the output folder and credentials from the sites file; --user builds
        // credentials from the command line and the environment.
        if (options.site) {
            const SiteRow site = findSite(*options.site, options.sitesFile);
            outputFolder = site.OutputFolder;
            credentials = SiteCredentials(site);
        } else if (options.user) {
            credentials.UserName = *options.user;
            credentials.Password = qEnvironmentVariable("LINKHARBOR_PASSWORD");
            // Without LINKHARBOR_PASSWORD the run still goes ahead, with a warning and an empty
            // password.
            if (!qEnvironmentVariableIsSet("LINKHARBOR_PASSWORD"))
                std::fprintf(stderr, "linkharbor-cli get: warning: --user without LINKHARBOR_PASSWORD in the "
                                     "environment: the user name goes with an empty password\n");
            credentials.Origin = *options.siteUrl;
        }
        // Cookies of the command line replace the site's. A pasted header's cookies go to
        // the host of the site (--site) or of --site-url.
        const QString host =
            options.site ? ScanHostOf(ScanStartingUrl(credentials.Origin))
                         : (options.siteUrl ? ScanHostOf(ScanStartingUrl(*options.siteUrl)) : QString());
        try {
            if (auto jar = CliCookies(options.cookies, host, QStringLiteral("get")))
                credentials.Cookies = std::move(jar);
        } catch (const CliCookieError &error) {
            // Cookie errors become UsageError so they are reported like any other argument
            // problem.
            throw UsageError{QString::fromStdString(error.what())};
        }
        // --out wins over the site's folder; with neither, the current directory is used.
        if (options.out)
            outputFolder = *options.out;
        if (outputFolder.isEmpty())
            outputFolder = QStringLiteral(".");
        if (!QFileInfo(outputFolder).isDir())
            throw UsageError{"Output folder does not exist: " + outputFolder};
        lines = readLines(options);
    } catch (const UsageError &e) {
        return CliUsage::usageError(QStringLiteral("get"), e.Message);
    }

    DownloadSettings settings;
    settings.Profile = FetchProfileOf(userOptions);
    settings.DownloadAgain = userOptions.DownloadAgain;
    // The lane count is capped at the CPU's ideal thread count.
    const LanePlan plan = PlanLanes(lines, mode, parallel, QThread::idealThreadCount());
    if (plan.Lines.size() > 1) {
        // lanes lives in this frame, so when reportRun returns, its destructor stops any lanes
        // still running and waits for them.
        TDownloadLanes lanes(plan, outputFolder, mode, credentials, settings);
        return reportRun(lanes, [&lanes] { lanes.Start(); });
    }
    // One lane: the list runs as a single TDownloadRun on this thread, using the shared fetch
    // service.
    TDownloadRun run(TFetchService::Shared());
    run.setSettings(settings);
    run.setParallel(parallel);
    return reportRun(run, [&] { run.RunList(lines, outputFolder, mode, credentials); });
}

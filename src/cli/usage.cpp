/*
 * Holds the help texts of linkharbor-cli as fixed strings, plus the small routines that pick one,
 * spot help requests, build the version line and report argument mistakes. text maps a command
 * name to its usage block and falls back to the whole-program text for any other name, the empty
 * one included. usageError builds on text, so every argument error prints the problem and then the
 * matching usage to standard error, and returns 2, the status the texts give for bad arguments.
 * asksForHelp scans the arguments in order and stops at "--". No state is shared; only usageError
 * has side effects.
 */
#include "cli/usage.h"

#include <cstdio>

namespace {

// Adjacent literals are joined into one constant at compile time. Every line ends in its own "\n"
// because fputs adds no newline, so a block is printed exactly as written here.
const char *const ProgramUsage =
    "usage: linkharbor-cli sites [--file PATH]\n"
    "       linkharbor-cli scan [OPTIONS] URL\n"
    "       linkharbor-cli scan [OPTIONS] --site N|URL [--file PATH]\n"
    "       linkharbor-cli get [OPTIONS] (--list FILE | URL...)\n"
    "       linkharbor-cli links --site N|URL [--file PATH]\n"
    "       linkharbor-cli COMMAND --help\n"
    "       linkharbor-cli --version\n"
    "\n"
    "commands:\n"
    "  sites   print each saved site as a JSON line (never its password)\n"
    "  scan    scan a site and print every event of the scan as a JSON line\n"
    "  get     download URLs into a folder, as the Download List tab does\n"
    "  links   print the saved rows of a site's last scan as JSON lines\n"
    "\n"
    "Passwords come from the environment (LINKHARBOR_PASSWORD, LINKHARBOR_PROXY_USER,\n"
    "LINKHARBOR_PROXY_PASSWORD), never from the command line.\n"
    "Exit status: 0 success, 1 failure, 2 bad arguments, 130 scan or get stopped by Ctrl+C.\n";

// Each block is a plain literal with no substitution, so any change to the options or output of a
// command has to be made in its text by hand.
const char *const SitesUsage =
    "usage: linkharbor-cli sites [--file PATH]\n"
    "\n"
    "Prints each site of the sites file as one JSON line, in file order: url,\n"
    "outputFolder, the ten settings fields as \"fields\", and the same settings by name\n"
    "(fileTypes, types, includeEnabled, includeKeywords, excludeEnabled, excludeKeywords,\n"
    "follow, depth, user, password). A stored password is shown as \"(set)\".\n"
    "\n"
    "options:\n"
    "  --file PATH   the sites file to read instead of the program's own sites.dat\n"
    "  -h, --help    show this help\n";

// The range rules and exit statuses listed here are only text; nothing in this file checks or
// enforces them.
const char *const ScanUsage =
    "usage: linkharbor-cli scan [OPTIONS] URL\n"
    "       linkharbor-cli scan [OPTIONS] --site N|URL [--file PATH]\n"
    "\n"
    "Scans from URL and prints every event as a JSON line on standard output; a one-line\n"
    "summary (pages, links, errors, seconds) goes to standard error at the end.\n"
    "\n"
    "options:\n"
    "  --site N|URL              scan a saved site (row N of the sites file, or its URL)\n"
    "                            as the window does; the options below override it\n"
    "  --file PATH               the sites file to read instead of the program's own\n"
    "  --depth N                 search depth, 1-50 (1 = the starting page only)\n"
    "  --scan all|site|path      which pages are followed\n"
    "  --report all|site|path    which links are reported\n"
    "  --types LIST              report only these file types (comma-separated)\n"
    "  --include LIST            links must hold one of these words\n"
    "  --exclude LIST            links holding one of these words are dropped\n"
    "  --retries N               tries of a failed page (1 or more)\n"
    "  --timeout S               seconds one page may take (1 or more)\n"
    "  --concurrency N           pages fetched at once (1 or more)\n"
    "  --max-queue N             most pages waiting in the queue (10 or more; default: the\n"
    "                            queue limit of the Options tab, 1000000 to start with)\n"
    "  --port N                  port of a starting URL on port 80 (1-65535)\n"
    "  --robots                  fetch robots.txt of every new host\n"
    "  --no-redirect             do not follow refresh targets\n"
    "  --leaves-first            prefer the deepest queued pages\n"
    "  --referer TEXT            Referer header of the requests\n"
    "  --agent TEXT              User-Agent header of the requests\n"
    "  --user NAME               user name; the password comes from LINKHARBOR_PASSWORD\n"
    "  --proxy direct|system|HOST:PORT\n"
    "                            proxy (credentials from LINKHARBOR_PROXY_USER and\n"
    "                            LINKHARBOR_PROXY_PASSWORD)\n"
    "  --results FILE            write the results file\n"
    "  --logs                    print the engine's log lines\n"
    "  --sizes                   look up the size of each listed link in the background;\n"
    "                            a size line for each, before the last working false\n"
    "  --cookies FILE            send the cookies of a cookies.txt file (Netscape format,\n"
    "                            as browser extensions export it) to their own domains;\n"
    "                            a pasted Cookie header value is read from\n"
    "                            LINKHARBOR_COOKIE and goes to the starting URL's host\n"
    "  --modern-markup           also find links in srcset, data-src, <source>, poster,\n"
    "                            CSS url(...) and og:image / og:video meta tags\n"
    "  --delay MS                wait MS milliseconds between two requests to one host\n"
    "  --max-pages N             stop after N pages (0: no limit)\n"
    "  --max-minutes N           stop after N minutes (0: no limit)\n"
    "  --sitemap                 also crawl the pages the site's sitemaps list\n"
    "  --render                  run each page's scripts in a headless browser (Debian's\n"
    "                            chromium-headless-shell) and read the links they make;\n"
    "                            slower, and a few hundred MB more memory\n"
    "  -h, --help                show this help\n"
    "\n"
    "A number outside its range is ignored with a warning on standard error, and the\n"
    "value in force stays.\n"
    "Exit status: 0 the scan ran, 1 it could not start or its starting URL failed with no\n"
    "page received, 2 bad arguments (or --render without the headless browser), 130 stopped\n"
    "by Ctrl+C or SIGTERM.\n";

// The usage line wraps over three literals, and the continuation lines are indented with spaces to
// sit under the options. Edits must keep that alignment by hand.
const char *const GetUsage =
    "usage: linkharbor-cli get [--out DIR] [--mode list|links] [--site N|URL [--file PATH]]\n"
    "                          [--user NAME --site-url URL] [--parallel N] [--cookies FILE]\n"
    "                          [--agent TEXT] (--list FILE | URL...)\n"
    "\n"
    "Downloads each URL (or each line of FILE) into DIR as the Download List tab does.\n"
    "Error Log lines go to standard output, progress to standard error. Lines starting\n"
    "with \"#\" and the \"Links from:\" heading of a saved Links Found list are skipped.\n"
    "\n"
    "options:\n"
    "  --out DIR        folder the files go below (default: the current folder; it must exist)\n"
    "  --mode list      Download List path rules, no credentials (default)\n"
    "  --mode links     Links Found path rules, credentials for the site's own URLs\n"
    "  --site N|URL     a saved site (row N, 1-based, or its URL): output folder and credentials\n"
    "  --file PATH      the sites file to read instead of the program's own\n"
    "  --user NAME      user name; the password comes from LINKHARBOR_PASSWORD\n"
    "  --site-url URL   the URL whose scheme, host and port the credentials belong to\n"
    "  --parallel N     downloads at once, 1-6 (default 1), at most 2 per host\n"
    "  --cookies FILE   send the cookies of a cookies.txt file to their own domains (they\n"
    "                   replace the site's); a pasted Cookie header value is read from\n"
    "                   LINKHARBOR_COOKIE and goes to the host of --site or --site-url\n"
    "  --agent TEXT     User-Agent header of the requests (default: the one chosen on the\n"
    "                   window's Options tab, as `scan` sends it)\n"
    "  --list FILE      one URL a line (UTF-8)\n"
    "  -h, --help       show this help\n"
    "\n"
    "Ctrl+C or SIGTERM stops the run: each file in progress keeps its part for the next\n"
    "run (\"Stopped URL - N bytes kept for resume\"); a stopped file is not an error.\n"
    "\n"
    "Exit status: 0 every item downloaded or up to date, 1 an item failed, 2 bad arguments\n"
    "or a missing DIR, 130 stopped by Ctrl+C or SIGTERM.\n";

// The fourth name text recognises; the header comment of text lists only three.
const char *const LinksUsage =
    "usage: linkharbor-cli links --site N|URL [--file PATH]\n"
    "\n"
    "Prints the rows of the site's last scan, as the window keeps them and shows them\n"
    "again after a restart, one JSON line each in the list's order: url, type, size\n"
    "(null when unknown), checked, state (\"\" when never downloaded, else the State\n"
    "column's text), from (the page the link was found on) and scannedAt (UTC). A site\n"
    "never scanned prints nothing. The store is read only, never changed.\n"
    "\n"
    "options:\n"
    "  --site N|URL   a saved site: row N of the sites file (1-based), or its URL\n"
    "  --file PATH    the sites file to read instead of the program's own\n"
    "  -h, --help     show this help\n"
    "\n"
    "Exit status: 0 the rows were printed (or there are none), 1 no such site or the\n"
    "store cannot be read (a damaged store is named), 2 bad arguments.\n";

} // namespace

namespace CliUsage {

// Returns a pointer to a static string, so the caller never frees it and may keep it for the life
// of the program.
const char *text(const QString &command) {
    // Comparisons are exact and case-sensitive: "Scan" or "scan " falls through to the program
    // usage.
    if (command == QLatin1String("sites"))
        return SitesUsage;
    if (command == QLatin1String("scan"))
        return ScanUsage;
    if (command == QLatin1String("get"))
        return GetUsage;
    if (command == QLatin1String("links"))
        return LinksUsage;
    // Also reached with an empty command, which is how usageError asks for the whole-program text.
    return ProgramUsage;
}

// Only the two exact spellings count: "-help", "--help=yes" and "-hv" are not help.
bool isHelpArgument(const QString &arg) {
    return arg == QLatin1String("--help") || arg == QLatin1String("-h");
}

// Help anywhere among the options wins, so "scan --depth x --help" shows help before the bad depth
// is ever judged.
bool asksForHelp(const QStringList &args) {
    for (const QString &arg : args) {
        // "--" ends the options, and anything after it is an operand. For {"--", "-h"} the result
        // is false; for {"-v", "--help"} it is true.
        if (arg == QLatin1String("--"))
            return false;
        if (isHelpArgument(arg))
            return true;
    }
    // An empty list asks for no help.
    return false;
}

// Builds the text printed for --version.
QString versionLine() {
    // LH_VERSION must expand to a narrow string literal. It is joined to the prefix by literal
    // concatenation inside QStringLiteral, so a build without it defined does not compile.
    return QStringLiteral("linkharbor-cli " LH_VERSION);
}

// Reports a bad argument and hands back the exit status for it, so a caller can return the result
// directly.
int usageError(const QString &command, const QString &problem) {
    // With no command the prefix is "linkharbor-cli: ". With "scan" it is "linkharbor-cli scan: ".
    // An unknown command name still appears in the prefix, while text falls back to the program
    // usage.
    const QByteArray prefix =
        command.isEmpty() ? QByteArray("linkharbor-cli: ") : "linkharbor-cli " + command.toUtf8() + ": ";
    // The prefix, the problem as UTF-8 and the newline are joined into one buffer and written with
    // a single fputs, so the problem line reaches stderr in one piece. For example,
    // usageError("scan", "no URL") writes "linkharbor-cli scan: no URL" here.
    std::fputs((prefix + problem.toUtf8() + "\n").constData(), stderr);
    // The usage follows the problem line, so the reader sees the error first and the options below
    // it.
    std::fputs(text(command), stderr);
    // Flushing makes sure both texts are out before the caller acts on the returned status.
    std::fflush(stderr);
    // Always 2, the "bad arguments" status listed in every usage text above.
    return 2;
}

} // namespace CliUsage

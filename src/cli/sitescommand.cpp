/*
 * Lists the saved sites as JSON lines, one per row of the sites file, which is either given with
 * --file or the default one. Each line joins a row's positional settings fields with the same
 * settings by name and with the per-site options stored apart from the file. If those options
 * cannot be loaded, every site is printed with default options. A sites file that fails to load
 * part-way still has its rows printed, and only then is the error reported and the exit status set
 * to 1.
 */
#include "cli/commands.h"
#include "cli/jsonwriter.h"
#include "cli/usage.h"
#include "sites/siteoptions.h"
#include "sites/siterecord.h"
#include "sites/sitestore.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <cstdio>
#include <string>

namespace {

// The positional settings fields SiteLine reads; the last one is the password.
constexpr int FieldCount = 10;

// Writes the message as UTF-8 with the command's prefix and flushes, so it shows up even when
// stdout is redirected.
void PrintError(const QString &Message) {
    const QByteArray text = "linkharbor-cli sites: " + Message.toUtf8() + "\n";
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    std::fflush(stderr);
}

int Usage(const QString &Problem) {
    return CliUsage::usageError(QStringLiteral("sites"), Problem);
}

// A comma goes before every item except the first, detected by the array holding more than "[":
// {"a","b"} gives ["a","b"], and an empty list gives [].
std::string JsonArray(const QStringList &Items) {
    std::string array = "[";
    for (const QString &item : Items) {
        if (array.size() > 1)
            array += ',';
        AppendJsonString(array, item);
    }
    return array + ']';
}

// A choice field ("0" or "1") by name; null when the field holds neither, as in a
// damaged or older record.
std::string ChoiceName(const QString &Field, const char *Zero, const char *One) {
    if (Field == QLatin1String("0"))
        return JsonString(std::string_view(Zero));
    if (Field == QLatin1String("1"))
        return JsonString(std::string_view(One));
    return "null";
}

// Keyword lines (CR LF between them) as a list, empty lines left out.
QStringList KeywordList(const QString &Field) {
    QStringList words;
    // "\r\n" comes first in the pattern, so a CR LF pair is one break; lines are kept untrimmed,
    // and only blank ones are dropped.
    for (const QString &line : Field.split(QRegularExpression(QStringLiteral("\r\n|\r|\n"))))
        if (!line.trimmed().isEmpty())
            words.append(line);
    return words;
}

// One site as a JSON line: the ten raw fields for scripts that read them by position,
// then the same settings by name. The password only says whether one is stored.
std::string SiteLine(const SiteRow &Row, const SiteOptions &Options) {
    QStringList fields;
    // SiteField numbers fields from 1, while the list is 0-based, so fields[0] is field 1.
    for (int n = 1; n <= FieldCount; ++n)
        fields.append(SiteField(Row.Settings, n));
    // An empty password stays empty; any stored one is replaced before printing.
    if (!fields.last().isEmpty())
        fields.last() = QStringLiteral("(set)");

    bool depthOk = false;
    // Depth becomes null when field 8 is not a number.
    const int depth = fields[7].toInt(&depthOk);
    return JsonObjectWriter()
               .addString("url", Row.Url)
               .addString("outputFolder", Row.OutputFolder)
               .addRaw("fields", JsonArray(fields))
               .addRaw("fileTypes", ChoiceName(fields[0], "all", "selected"))
               .addRaw("types", JsonArray(fields[3].split(QLatin1Char(','), Qt::SkipEmptyParts)))
               .addBool("includeEnabled", fields[1] == QLatin1String("Y"))
               .addRaw("includeKeywords", JsonArray(KeywordList(fields[4])))
               .addBool("excludeEnabled", fields[2] == QLatin1String("Y"))
               .addRaw("excludeKeywords", JsonArray(KeywordList(fields[5])))
               .addRaw("follow", ChoiceName(fields[6], "all", "site"))
               .addRaw("depth", depthOk ? std::to_string(depth) : std::string("null"))
               .addString("user", fields[8])
               .addString("password", fields[9])
               .addBool("cookies", Options.hasCookies())
               .addBool("modernMarkup", Options.ModernMarkup)
               .addNumber("delayMs", Options.DelayMs)
               .addNumber("maxPages", Options.MaxPages)
               .addNumber("maxMinutes", Options.MaxMinutes)
               .addBool("sitemaps", Options.Sitemaps)
               .str() +
           "\n";
}

} // namespace

int RunSitesCommand(const QStringList &Args) {
    QString path;
    bool fileGiven = false;
    // --file is the only argument accepted; it may be given once and needs a path after it.
    for (qsizetype i = 0; i < Args.size(); ++i) {
        const QString &arg = Args[i];
        if (arg == "--file") {
            if (fileGiven)
                return Usage(QStringLiteral("--file given twice"));
            if (i + 1 >= Args.size())
                return Usage(QStringLiteral("--file needs a path"));
            path = Args[++i];
            fileGiven = true;
        } else {
            return Usage(QStringLiteral("unknown argument \"%1\"").arg(arg));
        }
    }
    if (!fileGiven)
        path = SitesFilePath();

    if (!QFileInfo::exists(path)) {
        PrintError(QStringLiteral("the sites file \"%1\" does not exist").arg(path));
        return 1;
    }
    const SitesLoadResult result = LoadSites(path);
    SiteOptionsMap options;
    // An empty map means every site gets default options.
    try {
        options = LoadSiteOptions();
    } catch (const SiteOptionsError &error) {
        PrintError(QString::fromStdString(error.what()) +
                   QStringLiteral("; every site is shown with its options off"));
    }
    for (const SiteRow &row : result.Rows) {
        const auto found = options.find(row.Url);
        // A site with no stored options gets a default-constructed SiteOptions.
        const std::string line = SiteLine(row, found == options.end() ? SiteOptions() : found->second);
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    std::fflush(stdout);
    // Checked after printing, so the rows read before the damage still reach stdout.
    if (!result.ok()) {
        PrintError(result.Error);
        return 1;
    }
    return 0;
}

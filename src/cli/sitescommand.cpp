#include "cli/commands.h"
#include "cli/jsonwriter.h"
#include "sites/siterecord.h"
#include "sites/sitestore.h"

#include <QFileInfo>

#include <cstdio>
#include <string>

namespace {

constexpr int FieldCount = 10;

void PrintError(const QString &Message) {
    const QByteArray text = "linkharbor-cli sites: " + Message.toUtf8() + "\n";
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    std::fflush(stderr);
}

int Usage(const QString &Problem) {
    PrintError(Problem);
    std::fputs("usage: linkharbor-cli sites [--file PATH]\n", stderr);
    return 2;
}

// One site as a JSON line. The password field only says whether a password is stored.
std::string SiteLine(const SiteRow &Row) {
    std::string fields = "[";
    for (int n = 1; n <= FieldCount; ++n) {
        if (n > 1)
            fields += ',';
        QString value = SiteField(Row.Settings, n);
        if (n == FieldCount && !value.isEmpty())
            value = QStringLiteral("(set)");
        AppendJsonString(fields, value);
    }
    fields += ']';
    return JsonObjectWriter()
               .addString("url", Row.Url)
               .addString("outputFolder", Row.OutputFolder)
               .addRaw("fields", fields)
               .str() +
           "\n";
}

} // namespace

int RunSitesCommand(const QStringList &Args) {
    QString path;
    bool fileGiven = false;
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
    for (const SiteRow &row : result.Rows) {
        const std::string line = SiteLine(row);
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    std::fflush(stdout);
    if (!result.ok()) {
        PrintError(result.Error);
        return 1;
    }
    return 0;
}

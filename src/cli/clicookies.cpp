/*
 * Builds the command line's cookie jar: the cookies.txt file is read first, then the cookies of
 * LINKHARBOR_COOKIE are appended for the given host. Problems with single lines are printed to
 * standard error as warnings with the command name, while a source that cannot be used at all
 * throws CliCookieError.
 */
#include "cli/clicookies.h"

#include "net/cookiejar.h"

#include <QFile>

#include <cstdio>

namespace {

void warn(const QString &Command, const std::string &Text) {
    std::fprintf(stderr, "linkharbor-cli %s: warning: %s\n", Command.toUtf8().constData(), Text.c_str());
}

} // namespace

std::shared_ptr<const CookieJar> CliCookies(const std::optional<QString> &File, const QString &Host,
                                            const QString &Command) {
    const bool fromEnvironment = qEnvironmentVariableIsSet("LINKHARBOR_COOKIE");
    if (!File && !fromEnvironment)
        return nullptr;
    auto jar = std::make_shared<CookieJar>();
    if (File) {
        QFile file(*File);
        if (!file.open(QIODevice::ReadOnly))
            throw CliCookieError("cannot read the cookie file " + File->toStdString() + ": " +
                                 file.errorString().toStdString());
        // At most one byte more than MaxCookieFileSize is read, so a larger file is cut there
        // rather than read whole.
        const QByteArray text = file.read(static_cast<qint64>(MaxCookieFileSize) + 1);
        const CookieRead read = ReadCookiesTxt(std::string_view(text.constData(), size_t(text.size())));
        for (const std::string &problem : read.Problems)
            warn(Command, "cookie file " + File->toStdString() + ": " + problem);
        // The warnings are printed before the error is thrown, so the skipped lines are still
        // named.
        if (!read.ok())
            throw CliCookieError("the cookie file " + File->toStdString() + " cannot be used: " + read.Error);
        *jar = read.Jar;
    }
    if (fromEnvironment) {
        if (Host.isEmpty())
            throw CliCookieError(
                "LINKHARBOR_COOKIE is set, but there is no site host for its cookies to go to");
        const CookieRead read =
            CookiesFromHeader(qEnvironmentVariable("LINKHARBOR_COOKIE").toStdString(), Host.toStdString());
        for (const std::string &problem : read.Problems)
            warn(Command, "LINKHARBOR_COOKIE: " + problem);
        if (!read.ok())
            throw CliCookieError("LINKHARBOR_COOKIE cannot be used: " + read.Error);
        // The environment's cookies come after the file's and do not replace them.
        jar->Lines.insert(jar->Lines.end(), read.Jar.Lines.begin(), read.Jar.Lines.end());
    }
    // The warnings are flushed before the command goes on.
    std::fflush(stderr);
    return jar;
}

// Any URL text maps to a file path inside the output folder, in both naming modes, and
// the form a download shows holds no user information.
#include "download/targetpath.h"
#include "download/urisplit.h"
#include "url/urlsplit.h"
#include "fuzzcheck.h"

#include <QDir>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace {

// Checks one naming mode. The relative path must be non-empty, not absolute and free of NUL, and
// no segment may be empty, "." or "..". Joined to "/out/", it is then checked three ways: as plain
// concatenation, through Qt's cleanPath, and through std::filesystem's lexically_normal.
void checkMode(const QString &Url, TargetMode Mode) {
    static const QString out = QStringLiteral("/out/");
    const QString relative = RelativeTargetPath(Url, Mode);
    check(!relative.isEmpty());
    check(!relative.startsWith(QLatin1Char('/')));
    check(!relative.contains(QChar(0)));
    // An empty segment would come from a doubled or trailing slash, and a ".." segment could climb
    // out of the folder once the path is normalised.
    for (const QString &segment : relative.split(QLatin1Char('/')))
        check(!segment.isEmpty() && segment != QLatin1String(".") && segment != QLatin1String(".."));

    const QString target = TargetPath(out, Url, Mode);
    check(target == out + relative);
    check(QDir::cleanPath(target).startsWith(out));
    // Normalising with std::filesystem as well as Qt gives a second, separate judgement. A size
    // above 5 means something follows "/out/", so the target is never the folder itself.
    const std::string normal = std::filesystem::path(target.toStdString()).lexically_normal().string();
    check(normal.rfind("/out/", 0) == 0 && normal.size() > 5);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
    const char *text = reinterpret_cast<const char *>(Data);
    const qsizetype length = static_cast<qsizetype>(Size);
    // The same bytes are read both as UTF-8, where invalid sequences become replacement
    // characters, and as Latin-1, where each byte becomes one character. Both forms of odd input
    // reach the splitter and the path mapping.
    for (const QString &url : {QString::fromUtf8(text, length), QString::fromLatin1(text, length)}) {
        const UriParts parts = SplitUri(url);
        check(parts.Path.startsWith(QLatin1Char('/')));
        check(!parts.Document.contains(QLatin1Char('/')) && !parts.Document.contains(QLatin1Char('#')));
        check(!parts.Host.contains(QLatin1Char('/')) && !parts.Host.contains(QLatin1Char(':')));
        checkMode(url, TargetMode::LinksFound);
        checkMode(url, TargetMode::DownloadList);

        const QByteArray shown = WithoutUserInfo(url).toUtf8();
        const std::string_view view(shown.constData(), static_cast<std::size_t>(shown.size()));
        const UrlSplit split = SplitUrl(view);
        // Without a scheme there is no parsed authority, so the text up to the first "/", "?" or
        // "#" is treated as one. This way an "@" left in that leading part still fails the check.
        const std::string_view authority =
            split.HasScheme ? split.Authority : view.substr(0, view.find_first_of("/?#"));
        check(authority.find('@') == std::string_view::npos);
    }
    return 0;
}

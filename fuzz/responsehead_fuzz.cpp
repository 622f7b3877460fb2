// A response head as a server sent it: any bytes are read without a crash, a header
// value never holds a line break, and the status read from the status line agrees with
// the status text.
#include "fuzzcheck.h"
#include "net/fetchresult.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    FetchResult result;
    result.Head = QByteArray(reinterpret_cast<const char *>(Data), static_cast<qsizetype>(Size));
    const qsizetype lineEnd = result.Head.indexOf('\n');
    result.Status =
        StatusCodeOfLine(QByteArrayView(result.Head).first(lineEnd < 0 ? result.Head.size() : lineEnd));
    for (const char *name :
         {"Content-Length", "Content-Range", "Location", "ETag", "Last-Modified", "Set-Cookie"}) {
        const QByteArray value = result.header(name);
        check(!value.contains('\n'));
    }
    const QString reason = result.reasonPhrase();
    check(!reason.contains(QLatin1Char('\n')));
    check(result.statusText().startsWith(QString::number(result.Status)));
    return 0;
}

// A part's resume information and a server's Content-Range, both read from outside:
// any bytes parse without a crash, a validator never holds a line break, and a range
// that parses is well formed.
#include "download/partfile.h"
#include "fuzzcheck.h"
#include "net/fetchresult.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
    const QByteArray bytes(reinterpret_cast<const char *>(Data), static_cast<qsizetype>(Size));
    const PartInfo info = ParsePartInfo(bytes);
    check(!info.Validator.contains('\n') && !info.Validator.contains('\r') && !info.Validator.contains('\0'));
    check(info.FullLength >= -1);
    const PartInfo back = ParsePartInfo(FormatPartInfo(info));
    check(back.Validator == info.Validator && back.FullLength == info.FullLength);

    qint64 first = -1, total = -2;
    if (ParseContentRange(bytes, first, total)) {
        check(first >= 0);
        check(total == -1 || total > first);
    }
    return 0;
}

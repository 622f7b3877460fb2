// A part's resume information and a server's Content-Range and partial answer, all read
// from outside: any bytes parse without a crash, a validator never holds a line break, a
// range that parses is well formed, and a partial answer is appended only when it is of
// the part's version and fits the part.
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

    // The bytes as the head of a 206 to a resume of a 1000-byte part of a 5000-byte file.
    FetchResult head;
    head.Status = 206;
    head.Head = "HTTP/1.1 206 Partial Content\r\n" + bytes;
    const PartInfo asked{"\"v1\"", 5000};
    if (JudgePartialAnswer(head, 1000, asked).isEmpty()) {
        check(head.header("ETag") == asked.Validator || head.header("Last-Modified") == asked.Validator);
        check(ParseContentRange(head.header("Content-Range"), first, total) && first == 1000 &&
              total == 5000);
    }
    return 0;
}

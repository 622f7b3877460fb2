// The readers of cookies the user brings (a cookies.txt file, a pasted Cookie header) over
// arbitrary bytes: every line they hand to libcurl has the seven fields of the cookie-file
// format and no line break, and a header's cookies are bound to the host they were given.
#include "net/cookiejar.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

void check(const CookieRead &Read) {
    if (Read.ok() == Read.Jar.empty())
        std::abort();
    for (const std::string &line : Read.Jar.Lines)
        if (std::count(line.begin(), line.end(), '\t') != 6 ||
            line.find_first_of("\r\n") != std::string::npos)
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
    const std::string_view input(reinterpret_cast<const char *>(Data), Size);
    check(ReadCookiesTxt(input));
    const CookieRead header = CookiesFromHeader(input, "www.example.com");
    check(header);
    for (const std::string &line : header.Jar.Lines)
        if (line.rfind("www.example.com\tFALSE\t/\tFALSE\t0\t", 0) != 0)
            std::abort();
    return 0;
}

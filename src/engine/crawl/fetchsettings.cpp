#include "engine/crawl/fetchsettings.h"

namespace {

bool sameLetters(const std::string &A, const std::string &B) {
    if (A.size() != B.size())
        return false;
    for (size_t i = 0; i < A.size(); ++i) {
        char a = A[i], b = B[i];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b - 'A' + 'a');
        if (a != b)
            return false;
    }
    return true;
}

} // namespace

// A linked foreign site never receives the site's credentials: only the starting URL's
// own scheme, host and port do.
bool FetchSettings::CredentialsGoTo(const TCrackUrl &Url) const {
    const TCrackUrl &origin = CredentialsOrigin;
    return origin.Cracked && Url.Cracked && sameLetters(Url.Scheme, origin.Scheme) &&
           sameLetters(Url.HostName, origin.HostName) && Url.Port == origin.Port;
}

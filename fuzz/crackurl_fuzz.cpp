#include "url/crackurl.h"
#include "url/urlsplit.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// Input: base URL, a NUL byte, then the reference (no NUL: the whole input is the base
// and the reference is empty). Both texts are cracked; the reference is then resolved
// against the base and the result checked for what callers rely on.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string input(reinterpret_cast<const char *>(data), size);
    const std::size_t split = input.find('\0');
    const std::string base = input.substr(0, split);
    const std::string reference = split == std::string::npos ? std::string() : input.substr(split + 1);

    TCrackUrl url;
    for (const std::string *text : {&base, &reference}) {
        const bool cracked = url.Crack(*text);
        // The split keeps the text as written: path and extra information end the URL.
        if (cracked && !text->ends_with(url.PathWithFile + url.ExtraInfo))
            std::abort();
        if (url.Path.empty() || url.Path.front() != '/')
            std::abort();
        if (!cracked && (url.Port != 0 || !url.HostName.empty()))
            std::abort();
    }

    const std::optional<std::string> combined = CombineUrl(base, reference);
    // A base split once resolves exactly as CombineUrl does, also after serving another base.
    static TUrlBase splitBase;
    std::string viaSplit;
    splitBase.Set(base);
    if (splitBase.Combine(reference, viaSplit) != combined.has_value() || (combined && viaSplit != *combined))
        std::abort();
    splitBase.Set(reference);
    if (combined && *combined != reference) {
        // A resolved relative reference is always a URL the engine can fetch.
        if (!url.Crack(*combined))
            std::abort();
    }
    // Taking out the user information leaves no "@" in the authority, and changes
    // nothing else of the URL.
    std::string withoutUser = base;
    std::string user, password;
    if (TakeUserInfo(withoutUser, &user, &password)) {
        const UrlSplit split = SplitUrl(withoutUser);
        if (split.Parts.HasUserInfo || withoutUser.size() + user.size() + 1 > base.size() ||
            !base.ends_with(withoutUser.substr(withoutUser.find("://") + 3)))
            std::abort();
    } else if (withoutUser != base) {
        std::abort();
    }
    LastCharPos('/', reference);
    ReplaceAll(reference, "&amp;", "&");
    return 0;
}

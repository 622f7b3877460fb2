/*
 * Splits a head tag's text into its first four upper-case letters and up to three name/value
 * pairs, then reads a meta refresh target from them.
 */
#include "engine/analysis/headtag.h"

#include "url/asciitext.h"

THeadTag ParseHeadTag(const std::string &T, const std::string &TU) {
    THeadTag tag;
    tag.TagType = TU.substr(0, 4);
    int k = 0;
    bool inValue = false, inQuotes = false;
    // The walk starts after the four-letter name and one separator. Names and unquoted values come
    // from TU, quoted values from T, and an "=" is never stored, even inside quotes.
    for (std::size_t i = 5; i < T.size(); ++i) {
        const char c = T[i];
        if (c == '=') {
            inValue = true;
        } else if (c == '"') {
            inQuotes = !inQuotes;
        } else if (c == ' ' && !inQuotes) {
            if (!inValue)
                continue;
            if (k == 2)
                return tag; // a fourth attribute: nothing is reported
            ++k;
            inValue = false;
            tag.Names[k].clear();
            tag.Values[k].clear();
        } else if (!inValue) {
            tag.Names[k] += TU[i];
        } else {
            tag.Values[k] += inQuotes ? c : TU[i];
        }
    }
    tag.Complete = inValue;
    return tag;
}

std::string MetaRefreshTarget(const THeadTag &Tag) {
    if (Tag.Names[0] != "HTTP-EQUIV" || Tag.Names[1] != "CONTENT")
        return {};
    std::string kind = Tag.Values[0];
    for (char &c : kind)
        c = AsciiUpper(c);
    if (kind != "REFRESH")
        return {};
    const std::size_t url = Tag.Values[1].find("URL");
    if (url == std::string::npos)
        return {};
    // Since "=" was dropped, content "5;URL=a.html" is stored as "5;URLa.html" and the target is
    // "a.html".
    return Tag.Values[1].substr(url + 3);
}

// Pure steps of link handling: resolving a found link against its page and typing it.

#include "engine/analysis/linktype.h"

#include "engine/analysis/filetypes.h"
#include "url/asciitext.h"

#include <algorithm>
#include <string_view>

namespace {

bool startsWithNoCase(std::string_view text, std::string_view upperWord) {
    return MatchesNoCaseAt(text, 0, upperWord);
}

// Keeps the text before the first Ch when Ch is at the second character or later.
void cutBeforeLater(std::string &text, char ch) {
    const std::size_t p = text.find(ch);
    if (p != std::string::npos && p >= 1)
        text.resize(p);
}

// Mail and call links: TypeLink and the address after the scheme, without its "?" part.
bool resolveMailOrCall(const std::string &link, std::string &resolved, std::string &typeLink) {
    // Both schemes end in ":"; most links hold none.
    if (link.find(':') == std::string::npos)
        return false;
    const bool call = ContainsNoCase(link, "CALLTO:");
    if (!call && !ContainsNoCase(link, "MAILTO:"))
        return false;
    typeLink = call ? "call" : "mail";
    if (link.size() > 7)
        resolved.assign(link, 7);
    else
        resolved.clear();
    cutBeforeLater(resolved, '?');
    return true;
}

} // namespace

std::string ResolveLink(const std::string &Link, const std::string &PageUrl, std::string &TypeLink) {
    std::string resolved;
    if (resolveMailOrCall(Link, resolved, TypeLink))
        return resolved;
    if (startsWithNoCase(Link, "HTTP")) {
        resolved = Link;
    } else if (auto combined = CombineUrl(PageUrl, Link)) {
        resolved = std::move(*combined);
    }
    cutBeforeLater(resolved, '#');
    return resolved;
}

void ResolveLink(const std::string &Link, const TUrlBase &Page, std::string &Resolved,
                 std::string &TypeLink) {
    if (resolveMailOrCall(Link, Resolved, TypeLink))
        return;
    if (startsWithNoCase(Link, "HTTP"))
        Resolved = Link;
    else if (!Page.Combine(Link, Resolved))
        Resolved.clear();
    cutBeforeLater(Resolved, '#');
}

void LinkTypeOf(const std::string &Resolved, std::string &Scheme, std::string &TypeLink) {
    const std::string_view text = Resolved;
    std::string_view type = "0";
    bool fromText = false; // type is the extension of the text, not "0" or "htm" as set here
    const std::size_t sep = text.find("://");
    const bool hasSep = sep != std::string_view::npos && sep >= 1;
    if (hasSep) {
        Scheme.assign(text, 0, sep);
        for (char &c : Scheme)
            c = AsciiLower(c);
    } else {
        Scheme = "http";
    }
    // "&", "?", or "#" after the first character.
    const std::size_t query = FindAnyOf(text, 1, '&', '?', '#');
    if ((!text.empty() && (text[0] == '&' || text[0] == '?')) || query != std::string_view::npos) {
        type = "htm";
        // A style sheet or script with a version in its query (style.css?v=3) is still a
        // part of a page, never a page to fetch.
        const std::string_view path = text.substr(0, query);
        const std::size_t dot = path.rfind('.');
        const std::size_t slash = path.rfind('/');
        if (query != std::string_view::npos && hasSep && dot != std::string_view::npos &&
            (slash == std::string_view::npos || dot > slash) && path.size() - dot - 1 <= 5) {
            char part[5];
            const std::string_view ext = path.substr(dot + 1);
            for (std::size_t i = 0; i < ext.size(); ++i)
                part[i] = AsciiLower(ext[i]);
            if (IsWebPagePart(std::string_view(part, ext.size()))) {
                TypeLink.assign(part, ext.size());
                return;
            }
        }
    } else if (Scheme.starts_with("http") || Scheme == "ftp" || Scheme == "mms") {
        // Positions count from 1; 0 means none. The slashes of "://" are not path slashes.
        std::size_t s = 0;
        for (std::size_t i = text.size(); i-- > 0;) {
            if (text[i] == '/' && !(hasSep && (i == sep + 1 || i == sep + 2))) {
                s = i + 1;
                break;
            }
        }
        const std::size_t dot = text.rfind('.');
        const std::size_t d = dot == std::string_view::npos ? 0 : dot + 1;
        if (d != 0) {
            if (s == 0 || d < s)
                type = "htm";
            else if (d != text.size()) {
                type = text.substr(d);
                fromText = true;
            }
        }
    }
    // An extension is looked up in lower case; "0" (no type: the link is dropped) and
    // "htm" set above stay as they are. An extension "0" of the text (LICENSE-2.0,
    // release-1.0) is not that marker but an unknown extension like any other.
    char lowered[8];
    if (type.size() > sizeof lowered) {
        TypeLink = "htm"; // longer than every key of the table
        return;
    }
    for (std::size_t i = 0; i < type.size(); ++i)
        lowered[i] = AsciiLower(type[i]);
    const std::string_view extension(lowered, type.size());
    if (!fromText)
        TypeLink.assign(extension);
    else if (FindFileType(extension) == -1 && !IsWebPagePart(extension))
        TypeLink = "htm";
    else if (extension == "jpeg")
        TypeLink = "jpg";
    else if (extension == "mpeg")
        TypeLink = "mpg";
    else
        TypeLink.assign(extension);
}

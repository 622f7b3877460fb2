// Pure steps of link handling: resolving a found link against its page and typing it.

#include "engine/asciitext.h"
#include "engine/filetypes.h"
#include "engine/linkhandler.h"

#include <algorithm>
#include <string_view>

namespace {

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
bool startsWithNoCase(std::string_view text, std::string_view upperWord) {
    return text.size() >= upperWord.size() && ContainsNoCase(text.substr(0, upperWord.size()), upperWord);
}

// Keeps the text before the first Ch when Ch is at the second character or later.
void cutBeforeLater(std::string &text, char ch) {
    const std::size_t p = text.find(ch);
    if (p != std::string::npos && p >= 1)
        text.resize(p);
}

} // namespace

std::string ResolveLink(const std::string &Link, const std::string &PageUrl, std::string &TypeLink) {
    std::string resolved;
    const bool call = ContainsNoCase(Link, "CALLTO:");
    if (call || ContainsNoCase(Link, "MAILTO:")) {
        TypeLink = call ? "call" : "mail";
        resolved = Link.size() > 7 ? Link.substr(7) : std::string();
        cutBeforeLater(resolved, '?');
        return resolved;
    }
    if (startsWithNoCase(Link, "HTTP")) {
        resolved = Link;
    } else if (auto combined = CombineUrl(PageUrl, Link)) {
        resolved = std::move(*combined);
    }
    cutBeforeLater(resolved, '#');
    return resolved;
}

void LinkTypeOf(const std::string &Resolved, std::string &Scheme, std::string &TypeLink) {
    TypeLink = "0";
    Scheme = "http";
    const std::size_t sep = Resolved.find("://");
    const bool hasSep = sep != std::string::npos && sep >= 1;
    if (hasSep) {
        Scheme = Resolved.substr(0, sep);
        for (char &c : Scheme)
            c = lower(c);
    }
    const std::size_t hash = Resolved.find('#');
    if ((hash != std::string::npos && hash >= 1) ||
        std::ranges::any_of(Resolved, [](char c) { return c == '&' || c == '?'; })) {
        TypeLink = "htm";
    } else if (Scheme.starts_with("http") || Scheme == "ftp" || Scheme == "mms") {
        // Positions count from 1; 0 means none. The slashes of "://" are not path slashes.
        std::size_t s = 0;
        for (std::size_t i = Resolved.size(); i-- > 0;) {
            if (Resolved[i] == '/' && !(hasSep && (i == sep + 1 || i == sep + 2))) {
                s = i + 1;
                break;
            }
        }
        const std::size_t dot = Resolved.rfind('.');
        const std::size_t d = dot == std::string::npos ? 0 : dot + 1;
        if (d != 0) {
            if (s == 0 || d < s)
                TypeLink = "htm";
            else if (d != Resolved.size())
                TypeLink = Resolved.substr(d);
        }
    }
    for (char &c : TypeLink)
        c = lower(c);
    if (TypeLink != "0" && TypeLink != "htm" && FindFileType(TypeLink) == -1)
        TypeLink = "htm";
    if (TypeLink == "jpeg")
        TypeLink = "jpg";
    else if (TypeLink == "mpeg")
        TypeLink = "mpg";
}

// This is a plain substring test. Words are expected to be lowercase already, as fillList stores
// them, and empty words are skipped.
bool ContainsAnyWord(const TQuickSortStringList &List, const std::string &Text) {
    std::string lowered = Text;
    for (char &c : lowered)
        c = lower(c);
    for (int i = 0; i < List.Count(); ++i) {
        const std::string &word = List.Strings(i);
        if (!word.empty() && lowered.find(word) != std::string::npos)
            return true;
    }
    return false;
}

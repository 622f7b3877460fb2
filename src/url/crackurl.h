#pragma once

#include <cstddef>
#include <optional>
#include <string>

// A URL split into the parts the crawl engine works with. Texts are 8-bit; letter
// case and escape sequences stay as written.
class TCrackUrl {
public:
    // Overwrites every field from Url and returns Cracked.
    bool Crack(const std::string &Url);

    const std::string &Url() const { return m_Url; }

    std::string Scheme; // "http", "https", "ftp"
    std::string HostName;
    std::string UserName;
    std::string Password;
    int Port = 0;             // default 80 / 443 / 21 when the URL names none
    std::string PathWithFile; // path up to, not including, "?" or "#"
    std::string ExtraInfo;    // "?..." or "#..." part, empty when none
    std::string FileName;     // last path segment
    std::string Path;         // the engine's own directory-like path (see Crack)
    std::string SiteHost;     // second copy of HostName, compared by the scope rules
    bool Cracked = false;

private:
    std::string m_Url;
};

// Resolves Reference against Base (RFC 3986, no escaping). Returns the absolute URL,
// Reference itself when it is absolute, nothing when it cannot be resolved.
std::optional<std::string> CombineUrl(const std::string &Base, const std::string &Reference);

// A base URL split once, so that the many references found on one page resolve without
// splitting their base again. Combine gives what CombineUrl gives for the same texts.
class TUrlBase {
public:
    // Takes Base as the base; splits it only when it differs from the text held.
    void Set(const std::string &Base);
    const std::string &Text() const { return m_text; }

    // Resolves Reference (which must not be Result) into Result; false when CombineUrl
    // would give nothing.
    bool Combine(const std::string &Reference, std::string &Result) const;

private:
    std::string m_text;
    bool m_set = false;
    bool m_valid = false; // the text splits and its authority is usable
    std::size_t m_schemeEnd = 0, m_authorityStart = 0, m_authorityEnd = 0, m_pathEnd = 0;
    bool m_hasQuery = false;
    std::size_t m_queryStart = 0, m_queryEnd = 0;
    mutable std::string m_merged; // scratch for merged relative paths
};

// 1-based position of the last Ch in Text, 0 when absent.
int LastCharPos(char Ch, const std::string &Text);

// Replaces Find by Replacement, restarting the search at the beginning each time.
std::string ReplaceAll(std::string Text, const std::string &Find, const std::string &Replacement);

void ReplaceChar(std::string &Text, char From, char To);

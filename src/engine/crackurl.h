#pragma once

#include <optional>
#include <string>

// A URL split into the parts the crawl engine works with. Texts are 8-bit; letter
// case and escape sequences stay as written.
class TCrackUrl {
public:
    // Overwrites every field from Url and returns Cracked. LocalFolder may be empty.
    bool Crack(const std::string &Url, const std::string &LocalFolder = {});

    const std::string &Url() const { return m_Url; }

    std::string Scheme;       // "http", "https", "ftp"
    std::string HostName;
    std::string UserName;
    std::string Password;
    int Port = 0;             // default 80 / 443 / 21 when the URL names none
    std::string PathWithFile; // path up to, not including, "?" or "#"
    std::string ExtraInfo;    // "?..." or "#..." part, empty when none
    std::string FileName;     // last path segment
    std::string Path;         // the engine's own directory-like path (see Crack)
    std::string LocalPath;    // JoinLocalPath(LocalFolder, HostName + Path) or empty
    std::string SiteHost;     // second copy of HostName, compared by the scope rules
    bool Cracked = false;

private:
    std::string m_Url;
};

// Resolves Reference against Base (RFC 3986, no escaping). Returns the absolute URL,
// Reference itself when it is absolute, nothing when it cannot be resolved.
std::optional<std::string> CombineUrl(const std::string &Base, const std::string &Reference);

// 1-based position of the last Ch in Text, 0 when absent.
int LastCharPos(char Ch, const std::string &Text);

// Replaces Find by Replacement, restarting the search at the beginning each time.
std::string ReplaceAll(std::string Text, const std::string &Find, const std::string &Replacement);

void ReplaceChar(std::string &Text, char From, char To);

// Folder + "/" + HostAndPath, without doubling a trailing "/" of Folder.
std::string JoinLocalPath(const std::string &Folder, const std::string &HostAndPath);

#pragma once

#include <string>
#include <string_view>

// The pieces of a URL's authority, "userinfo@host:port". The user information ends at
// the last "@", the user name at its first ":". The host is an IP literal in brackets,
// or the text up to the first ":"; the port is what follows that ":".
struct UrlAuthority {
    bool HasUserInfo = false;
    std::string_view UserInfo, UserName, Password;
    std::string_view Host;
    bool HasPort = false; // a ":" follows the host (its text may be empty)
    std::string_view Port;
    // False when a "[" opens an IP literal that never closes or that is followed by
    // something other than ":".
    bool HostShaped = true;
};

// Where the pieces of a URL text lie, found in one pass and neither checked nor
// changed: the one reading of URL text in the program. TCrackUrl, the URI split of the
// Links Found list, the document name and the origin of the credential check each take
// the pieces they need from it and apply their own rules to them. Every view points
// into the text that was split.
//
//     scheme :// authority path extra        "http://u@h:81/a/b.zip?q=1#top"
//
// Without "://" the text has no scheme and no authority; it is path and extra only.
struct UrlSplit {
    bool HasScheme = false;
    std::string_view Scheme;    // before the first "://"
    std::string_view Authority; // after "://" up to the first "/", "?" or "#"
    UrlAuthority Parts;         // the authority's pieces
    std::string_view Path;      // from there up to the first "?" or "#"
    std::string_view Extra;     // from that "?" or "#" to the end

    // The Links Found list reads host and port as everything after "://" up to the
    // first "/", which takes in a query or fragment right after the host; AfterHost is
    // the text after that "/" (the whole text without a scheme, empty without a "/").
    std::string_view HostAndPort;
    std::string_view AfterHost;
};

UrlSplit SplitUrl(std::string_view Text);

UrlAuthority SplitAuthority(std::string_view Authority);

// Takes the user information out of a URL: "http://bob:pw@host/a" becomes
// "http://host/a". What was taken goes to UserName and Password when given, still
// percent-encoded as written. False, with Url unchanged, when the URL had none.
bool TakeUserInfo(std::string &Url, std::string *UserName = nullptr, std::string *Password = nullptr);

#pragma once

#include "net/fetchprofile.h"
#include "net/useragent.h"

#include <QString>

// The largest queue limit the Options tab offers: at about 125 bytes a waiting URL, a
// full queue of that many takes over a gigabyte.
inline constexpr int MaxQueueLimit = 10000000;
// The engine takes no queue limit below this.
inline constexpr int MinQueueLimit = 10;

// The program-wide options as the user keeps them on the Options tab, with the values a
// new installation starts from. The window edits them, and the window and
// `linkharbor-cli` read them through the options store (sites/optionsstore.h); nothing
// else knows how they are kept.
struct UserOptions {
    // How every request introduces itself (AgentText).
    AgentChoice Agent = AgentChoice::Browser;
    QString CustomAgent;
    // How every request reaches the network.
    FetchProxy Proxy{PROXY_DIRECT, {}, 80, {}, {}};
    // Seconds, 0-999; below 1 the engine keeps its previous time-out.
    int TimeOut = 30;
    // URLs waiting to be fetched; page links beyond it are not followed.
    int MaxQueueSize = 1000000;
    // The sizes of found links are asked in the background.
    bool GetSizes = false;
    // Files downloaded at once, 1-6.
    int ParallelDownloads = 1;
    // Where a new site's files go: a folder of its own in the user's download folder.
    QString DefaultFolder = ProposedDefaultFolder();
    // A file that is there already is fetched again even when the server says unchanged.
    bool DownloadAgain = false;

    QString agentText() const { return AgentText(Agent, CustomAgent); }

    // "~/Downloads/Linkharbor" in the user's own words for the download folder.
    static QString ProposedDefaultFolder();
};

// The proxy port as the Options tab's field holds it: empty stands for 80 while no
// address is given. ProxyPortNumber reads such a text: 80 when it is empty or out of range.
QString ProxyPortText(const FetchProxy &Proxy);
int ProxyPortNumber(const QString &Text);

// The profile of the requests that go out with Options: their agent, proxy and time-out,
// with Credentials. A time-out of 0 lets a download or a size look-up wait as long as it
// takes; the crawl engine ignores it and keeps the time-out it had.
FetchProfile FetchProfileOf(const UserOptions &Options, FetchCredentials Credentials = {});

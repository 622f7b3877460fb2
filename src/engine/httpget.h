#pragma once

#include "engine/crackurl.h"
#include "engine/httpscan.h"

#include <string>

class THttpThread;
class THttpDwnld;

// Slot states.
enum TSlotState : int {
    slotRetired = 0,
    slotIdle = 1,
    slotClaimed = 2,
    slotFetching = 3,
    slotFetchFinished = 4,
    slotPageReady = 5,
    slotFailed = 6,
};

// One fetch slot and, once fetched, the received page as page analysis sees it.
// Touched on the main thread only; the worker reaches it through notifications.
struct THttpGet {
    THttpScan *Sender = nullptr;
    std::string Agent = "Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt)";
    std::string Body;
    long long Size = 0;
    int Area = 0;
    TCrackUrl Url;
    int Depth = 1;
    THttpThread *Thread = nullptr; // not owned
    bool ThreadRunning = false;
    std::string Headers;
    char LinkKind = 0;
    std::string Password;
    std::string ProxyAddress;
    std::string ProxyPassword;
    int ProxyPort = 80;
    TProxyType ProxyType = PROXY_DEFAULT;
    std::string ProxyUser;
    std::string Referrer;
    int RetryCount = 0;
    int State = slotRetired;
    int Status = 0;
    int TimeOut = 300;
    bool Final = false;
    bool Success = false;
    std::string UserName;
    TOnHttpAuthenticate OnHttpAuthenticate;
    TOnProxyAuthenticate OnProxyAuthenticate;
    THttpDwnld *Scheduler = nullptr;
};

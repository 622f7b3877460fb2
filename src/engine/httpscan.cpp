/*
 * Runs a crawl. The constructor builds the private state and connects the fetch scheduler's
 * callbacks to page and style-sheet analysis, the crawl extras and the host's events. A
 * single-shot timer feeds the scheduler its ticks. Start checks the starting URL, opens the
 * results file, puts the start page in the visited list and the queue, and begins ticking.
 * ScanFinished stops the ticks and posts endOfWork, which clears Working and tells the scheduler.
 * Setters that change Impl.Fetch must call publishFetchSettings, because the scheduler's Settings
 * is a copy that does not follow later edits.
 */
#include "engine/httpscan.h"

#include "engine/analysis/pagetext.h"
#include "engine/crawl/appstate.h"
#include "engine/crawl/crawlextras.h"
#include "engine/crawl/fetchscheduler.h"
#include "engine/crawl/httpheaders.h"
#include "engine/crawl/pageanalysis.h"
#include "engine/crawl/pageparser.h"
#include "engine/crawl/pagerender.h"
#include "engine/crawl/scanstate.h"
#include "engine/crawl/stylesheets.h"
#include "url/urlsplit.h"

#include <QCoreApplication>
#include <QDir>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

const char *const versionText = "THttpScan v4.7 build 110, June 29, 2006";

// Only ASCII A-Z are lowered, so the bytes of multi-byte UTF-8 characters pass through unchanged.
std::string lowerCase(std::string Text) {
    for (char &c : Text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return Text;
}

// The whole text is lowercased before it is stored, and ContainsAnyWord lowercases the text it
// searches, so matching ignores case on both sides. The list is sorted again after each
// replacement.
void fillList(TQuickSortStringList &List, const std::string &Text) {
    List.SetText(lowerCase(Text));
    List.Sort();
}

// Clears a flag on every way out of a scope.
class FlagGuard {
public:
    // Sets the flag on entry, and the destructor clears it on every return path. Start and Stop
    // use it so that a nested call made from inside them returns false. It clears the flag rather
    // than restoring the old value, so it must not be nested on the same flag.
    explicit FlagGuard(bool &Flag) : m_flag(Flag) { m_flag = true; }
    ~FlagGuard() { m_flag = false; }
    FlagGuard(const FlagGuard &) = delete;
    FlagGuard &operator=(const FlagGuard &) = delete;

private:
    bool &m_flag;
};

// The scheduler's copy of the fetch properties, renewed after every change.
void publishFetchSettings(TImpl &Impl) {
    // Each call copies the current Impl.Fetch into a new immutable object and swaps the pointer.
    // The object already published is never edited in place.
    Impl.Fetcher->Settings = std::make_shared<const FetchSettings>(Impl.Fetch);
}

} // namespace

// The default keyword filter and type filter are set up first. The scheduler is created before
// Extras and Render. Its callbacks capture this and look up Extras and Render only when called, so
// they work only while this TImpl lives.
TImpl::TImpl(THttpScan &Owner_) : Owner(&Owner_), Events(&Owner_) {
    fillList(KeywordsFilter, "track\nhitbox\nreferer\nstat\ncount");
    fillList(TypeFilter, "gif");
    Fetcher = std::make_unique<TFetchScheduler>(Owner_, Owner_);
    Extras = std::make_unique<TCrawlExtras>(*this);
    Fetcher->ExtraBusy = [this] { return Extras->Busy(); };
    Render = std::make_unique<TPageRender>(*this);
    Fetcher->RenderPage = [this](TFetchSlot &Slot) { return Render->Take(Slot); };
    Fetcher->StopRendering = [this] { Render->Stop(); };
}

TImpl::~TImpl() = default;

// The defaults are assigned directly rather than through the setters. As a result, the default of
// 6 downloads does not also set Fetch.HostConnectionCap the way setConcurrentDownloads does.
THttpScan::THttpScan(QObject *Owner) : QObject(Owner), m_impl(std::make_unique<TImpl>(*this)) {
    TImpl &d = *m_impl;
    TFetchScheduler &f = *d.Fetcher;
    f.ConcurrentDownloads = 6;
    f.DepthSearchLevel = 3;
    f.LeavesFirst = false;

    f.PageReady = [this](TFetchSlot &Slot) {
        // A style sheet is no page: it raises no page event and counts for no page limit.
        if (IsStyleSheetKind(Slot.LinkKind))
            return AnalyseStyleSheet(*m_impl, Slot);
        // Only real pages get this far, so style sheets are never passed to Extras->PageAnalysed.
        AnalysePage(*m_impl, Slot);
        m_impl->Extras->PageAnalysed();
    };
    f.PageFetched = [this](TFetchSlot &Slot) {
        if (!IsStyleSheetKind(Slot.LinkKind))
            ReadPageAhead(*m_impl, Slot);
    };
    f.Error = [this](const std::string &Url, int Status, const std::string &Message, const std::string &,
                     const std::string &Reason) {
        // Status is cast to unsigned for the event, so for example -1 reaches the host as
        // 4294967295. The empty fourth argument is dropped. No event is raised while the
        // application shuts down.
        if (OnError && !ApplicationShuttingDown())
            OnError(*this, Url, static_cast<std::uint32_t>(Status), Message, Reason);
    };
    f.Statistics = [this](int InQueue, int Downloading, int ToAnalyze, int Done, int Retries_, int Errors) {
        if (OnUpdatedStats && !ApplicationShuttingDown())
            OnUpdatedStats(*this, InQueue, Downloading, ToAnalyze, Done, Retries_, Errors);
    };
    f.WorkingChanged = [this](bool Working_) {
        // When work ends, Render and Extras are told first. OnWorking(false) is raised next, and
        // only after that are the visited list, the hosts and the queued style sheets emptied. An
        // OnWorking handler can therefore still read them.
        if (!Working_) {
            m_impl->Render->ScanEnded();
            m_impl->Extras->ScanEnded();
        }
        if (OnWorking && !ApplicationShuttingDown())
            OnWorking(*this, Working_);
        if (!Working_) {
            m_impl->Visited.Clear();
            m_impl->Hosts.Clear();
            m_impl->StyleSheetsQueued.clear();
        }
    };
    f.HeadComplete = [this](TFetchSlot &Slot) {
        TFetchScheduler &fetcher = *m_impl->Fetcher;
        // Logging needs all three conditions: no stop pending, logs enabled, and a Log callback
        // installed by setLogsEnabled.
        if (!fetcher.StopRequested && m_impl->LogsEnabled && fetcher.Log)
            fetcher.Log("html head complete (" + std::to_string(Slot.Status) + "):" + Slot.Url.Url());
    };
    f.EnqueueRedirect = [this](const std::string &Url, const std::string &Referrer, char LinkKind, int Depth,
                               int Hops) {
        if (IsStyleSheetKind(LinkKind))
            return QueueStyleSheetTarget(*m_impl, Url, Referrer, LinkKind, Depth, Hops);
        int index = -1;
        // FindOrInsert returns true when the URL was already listed, so each redirect target is
        // queued at most once. It is queued as kind 'H' with DepthSearchLevel as its depth.
        if (!m_impl->Visited.FindOrInsert(Url, true, index)) {
            m_impl->Visited.SetIsPage(index, true);
            m_impl->Fetcher->Enqueue(Url, Referrer, 0, 'H', 0, m_impl->Fetcher->DepthSearchLevel, Hops);
        }
    };
    f.ScanFinished = [this] {
        if (m_impl->ResultsFileOpen) {
            // The file is closed at the end of every scan. Start opens it only while
            // ResultsFileOpen is false, so the next scan truncates and reopens it.
            m_impl->ResultsFile.close();
            m_impl->ResultsFileOpen = false;
        }
        // The end of work runs on a turn of the event loop of its own, after this tick.
        m_impl->TickTimer->stop();
        QMetaObject::invokeMethod(
            this, [this] { endOfWork(); }, Qt::QueuedConnection);
    };
    d.TickTimer = std::make_unique<QTimer>();
    // Being single-shot, a slow Tick can never have timeouts pile up behind it. The handler
    // restarts the timer only after Tick returns, so ticks never overlap.
    d.TickTimer->setSingleShot(true);
    connect(d.TickTimer.get(), &QTimer::timeout, this, [this] {
        m_impl->Fetcher->Tick();
        // Ticks are 50 ms apart, however long one takes; ScanFinished stops them.
        if (m_impl->Working && !m_impl->Fetcher->ScanEnded())
            m_impl->TickTimer->start(50);
    });
}

THttpScan::~THttpScan() {
    TImpl &d = *m_impl;
    if (d.Working) {
        // Stopping is only requested here. endOfWork is posted as a queued call, so Working turns
        // false only when processEvents delivers that call.
        d.Fetcher->RequestStop();
        // The end-of-work handler runs on this thread, so keep its events flowing.
        while (d.Working) {
            QThread::msleep(20);
            QCoreApplication::processEvents();
        }
    }
    m_impl.reset();
}

// Returns false when already working or starting, when the results file cannot be created, when
// the URL is empty or does not parse, or when the start URL is already in the visited list. A
// non-empty Url replaces StartingUrl through setStartingUrl, which also strips the credentials
// written in it.
bool THttpScan::Start(const std::string &Url) {
    TImpl &d = *m_impl;
    if (d.Working)
        return false;
    if (!Url.empty())
        setStartingUrl(Url);
    if (d.Working || d.Starting)
        return false;
    // show may call MessageFunction, and host code run there could call Start again. Because
    // Starting is set, that nested call returns false.
    FlagGuard starting(d.Starting);

    auto show = [this](const std::string &Message) {
        if (MessageFunction) {
            MessageFunction(Message);
        } else {
            std::fputs((Message + "\n").c_str(), stderr);
            std::fflush(stderr);
        }
    };

    if (!d.Fetcher->StopRequested && !d.ResultsFileOpen && !d.FileOfResults.empty()) {
        d.ResultsFile.open(d.FileOfResults, std::ios::out | std::ios::binary | std::ios::trunc);
        if (!d.ResultsFile.is_open()) {
            // Resets the stream's error flags so that a later open on the same stream starts
            // clean.
            d.ResultsFile.clear();
            show("unable to create file: " + d.FileOfResults);
            return false;
        }
        d.ResultsFileOpen = true;
    }
    if (d.StartingUrl.empty()) {
        show("no URL specified");
        return false;
    }
    if (!d.StartUrl.Crack(d.StartingUrl)) {
        show("Invalid Url : " + d.StartingUrl);
        return false;
    }
    if (d.StartUrl.Port == 80 && d.HttpPort != 80) {
        // The port lives in the URL text too, which is what gets queued and fetched.
        std::string text = d.StartUrl.Scheme + "://";
        text += d.StartUrl.HostName + ":" + std::to_string(d.HttpPort) + d.StartUrl.PathWithFile +
                d.StartUrl.ExtraInfo;
        TCrackUrl moved;
        if (moved.Crack(text))
            d.StartUrl = moved;
        else
            d.StartUrl.Port = d.HttpPort;
    }
    // Credentials set through the UserName and Password properties win over the start URL's own.
    // CredentialsOrigin is set before publishing, so the published copy ties the credentials to
    // this start URL.
    if (!d.Fetch.UserName.empty())
        d.StartUrl.UserName = d.Fetch.UserName;
    if (!d.Fetch.Password.empty())
        d.StartUrl.Password = d.Fetch.Password;
    d.Fetch.CredentialsOrigin = d.StartUrl;
    publishFetchSettings(d);

    int index = -1;
    // The visited list is emptied when each scan ends, so this fails only if the start URL is
    // still listed from before.
    if (d.Visited.FindOrInsert(d.StartUrl.Url(), true, index))
        return false;
    d.Visited.SetIsPage(index, true);

    // With no Referer set, the start page is sent as its own referrer. The start page is queued at
    // depth 1.
    const std::string referrer = d.Referer.empty() ? d.StartUrl.Url() : d.Referer;
    d.Fetcher->Enqueue(d.StartUrl.Url(), referrer, 0, ' ', 0, 1);

    // Working becomes true only after the start page is queued. A zero-delay start makes the first
    // Tick wait for the event loop, after Start has returned.
    d.Working = true;
    d.Extras->ScanStarted();
    d.TickTimer->start(0); // the first tick as soon as the event loop runs
    return true;
}

// Returns at once if not working, so a second posted call does nothing. Working and StopRequested
// are cleared before the scheduler is told, so whatever runs in response sees the engine idle with
// no stop pending.
void THttpScan::endOfWork() {
    TImpl &impl = *m_impl;
    if (!impl.Working)
        return;
    impl.Working = false;
    impl.Fetcher->StopRequested = false;
    impl.Fetcher->SetWorking(false);
}

// Returns false if a stop is already in progress or nothing is running. Otherwise it only asks the
// scheduler to stop. The scan really ends later, through ScanFinished and endOfWork.
bool THttpScan::Stop() {
    TImpl &d = *m_impl;
    if (d.Stopping || d.Fetcher->StopRequested)
        return false;
    FlagGuard stopping(d.Stopping);
    if (!d.Working)
        return false;
    d.Fetcher->RequestStop();
    return true;
}

void THttpScan::SetTypeFilter(const std::string &Types) {
    fillList(m_impl->TypeFilter, Types);
}
void THttpScan::SetKeywordsFilter(const std::string &Words) {
    fillList(m_impl->KeywordsFilter, Words);
}
void THttpScan::SetKeywordsLimiter(const std::string &Words) {
    fillList(m_impl->KeywordsLimiter, Words);
}

std::string THttpScan::Agent() const {
    return m_impl->Fetch.Agent;
}
void THttpScan::setAgent(const std::string &Value) {
    m_impl->Fetch.Agent = Value;
    publishFetchSettings(*m_impl);
}

bool THttpScan::AllowRedirect() const {
    return m_impl->AllowRedirect;
}
void THttpScan::setAllowRedirect(bool Value) {
    m_impl->AllowRedirect = Value;
}

int THttpScan::ConcurrentDownloads() const {
    return m_impl->Fetcher->ConcurrentDownloads;
}
// Values below 1 are ignored. A valid value becomes both the scheduler's download count and the
// per-host connection cap in the published settings.
void THttpScan::setConcurrentDownloads(int Value) {
    if (Value < 1)
        return;
    m_impl->Fetcher->ConcurrentDownloads = Value;
    // The same number caps the connections open to one host.
    m_impl->Fetch.HostConnectionCap = Value;
    publishFetchSettings(*m_impl);
}

int THttpScan::DepthSearchLevel() const {
    return m_impl->Fetcher->DepthSearchLevel;
}
void THttpScan::setDepthSearchLevel(int Value) {
    if (Value >= 1)
        m_impl->Fetcher->DepthSearchLevel = Value;
}

std::string THttpScan::FileOfResults() const {
    return m_impl->FileOfResults;
}
// A bare file name is made absolute at set time. For example, "out.txt" with the current directory
// /home/u becomes "/home/u/out.txt", and a later change of directory does not move it. An empty
// value means Start opens no results file.
void THttpScan::setFileOfResults(const std::string &Value) {
    if (!Value.empty() && Value.find('/') == std::string::npos)
        m_impl->FileOfResults = QDir::currentPath().toStdString() + "/" + Value;
    else
        m_impl->FileOfResults = Value;
}

int THttpScan::HttpPort() const {
    return m_impl->HttpPort;
}
void THttpScan::setHttpPort(int Value) {
    // Start uses this only when the cracked start URL has port 80.
    m_impl->HttpPort = Value;
}

bool THttpScan::KeywordsFilterEnabled() const {
    return m_impl->KeywordsFilterEnabled;
}
void THttpScan::setKeywordsFilterEnabled(bool Value) {
    m_impl->KeywordsFilterEnabled = Value;
}

bool THttpScan::KeywordsLimiterEnabled() const {
    return m_impl->KeywordsLimiterEnabled;
}
void THttpScan::setKeywordsLimiterEnabled(bool Value) {
    m_impl->KeywordsLimiterEnabled = Value;
}

bool THttpScan::LeavesFirst() const {
    return m_impl->Fetcher->LeavesFirst;
}
void THttpScan::setLeavesFirst(bool Value) {
    m_impl->Fetcher->LeavesFirst = Value;
}

TLinkReport THttpScan::LinkReport() const {
    return m_impl->LinkReport;
}
void THttpScan::setLinkReport(TLinkReport Value) {
    // The range check relies on the enum's declared order.
    if (Value >= reportAllLinks && Value <= reportCurrentPathLinks)
        m_impl->LinkReport = Value;
}

TLinkScan THttpScan::LinkScan() const {
    return m_impl->LinkScan;
}
void THttpScan::setLinkScan(TLinkScan Value) {
    if (Value >= scanAllLinks && Value <= scanInitialPath)
        m_impl->LinkScan = Value;
}

bool THttpScan::LogsEnabled() const {
    return m_impl->LogsEnabled;
}
void THttpScan::setLogsEnabled(bool Value) {
    m_impl->LogsEnabled = Value;
    // Turning logs off removes the callback entirely. The installed callback checks LogsEnabled
    // and StopRequested again on each call, hides passwords, and adds the "HTML: " prefix before
    // OnLog.
    if (!Value) {
        m_impl->Fetcher->Log = nullptr;
        return;
    }
    m_impl->Fetcher->Log = [this](const std::string &Message) {
        if (!m_impl->Fetcher->StopRequested && m_impl->LogsEnabled && OnLog && !ApplicationShuttingDown())
            OnLog(*this, "HTML: " + HidePasswords(Message));
    };
}

int THttpScan::MaxQueueSize() const {
    return m_impl->MaxQueueSize;
}
void THttpScan::setMaxQueueSize(int Value) {
    // The smallest accepted queue size is 10.
    if (Value > 9)
        m_impl->MaxQueueSize = Value;
}

std::string THttpScan::Password() const {
    return m_impl->Fetch.Password;
}
void THttpScan::setPassword(const std::string &Value) {
    m_impl->Fetch.Password = Value;
    publishFetchSettings(*m_impl);
}

std::string THttpScan::ProxyAddress() const {
    return m_impl->Fetch.ProxyAddress;
}
void THttpScan::setProxyAddress(const std::string &Value) {
    m_impl->Fetch.ProxyAddress = Value;
    publishFetchSettings(*m_impl);
}

std::string THttpScan::ProxyPassword() const {
    return m_impl->Fetch.ProxyPassword;
}
void THttpScan::setProxyPassword(const std::string &Value) {
    m_impl->Fetch.ProxyPassword = Value;
    publishFetchSettings(*m_impl);
}

int THttpScan::ProxyPort() const {
    return m_impl->Fetch.ProxyPort;
}
void THttpScan::setProxyPort(int Value) {
    m_impl->Fetch.ProxyPort = Value;
    publishFetchSettings(*m_impl);
}

TProxyType THttpScan::ProxyType() const {
    return m_impl->Fetch.ProxyType;
}
void THttpScan::setProxyType(TProxyType Value) {
    if (Value < PROXY_DIRECT || Value > PROXY_DEFAULT)
        return;
    m_impl->Fetch.ProxyType = Value;
    publishFetchSettings(*m_impl);
}

std::string THttpScan::ProxyUser() const {
    return m_impl->Fetch.ProxyUser;
}
void THttpScan::setProxyUser(const std::string &Value) {
    m_impl->Fetch.ProxyUser = Value;
    publishFetchSettings(*m_impl);
}

std::string THttpScan::Referer() const {
    return m_impl->Referer;
}
void THttpScan::setReferer(const std::string &Value) {
    m_impl->Referer = Value;
}

int THttpScan::Retries() const {
    return m_impl->Fetcher->Retries;
}
void THttpScan::setRetries(int Value) {
    if (Value < 1)
        return;
    m_impl->Fetcher->Retries = Value;
}

bool THttpScan::SeekRobotsTxt() const {
    return m_impl->SeekRobotsTxt;
}
void THttpScan::setSeekRobotsTxt(bool Value) {
    m_impl->SeekRobotsTxt = Value;
}

std::string THttpScan::StartingUrl() const {
    return m_impl->StartingUrl;
}
void THttpScan::setStartingUrl(const std::string &Value) {
    std::string text = Value;
    for (size_t i = 0; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) < 32) {
            text.erase(i);
            break;
        }
    }
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        m_impl->StartingUrl.clear();
        return;
    }
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    if (text.find("://") == std::string::npos)
        text = "http://" + text;
    // A user name and password written in the address never travel with it (in a
    // Referer, an event or the results file): they become the site's credentials, for
    // its own origin only, unless the site has credentials of its own.
    std::string user, password;
    if (TakeUserInfo(text, &user, &password) && m_impl->Fetch.UserName.empty() && !user.empty()) {
        m_impl->Fetch.UserName =
            QByteArray::fromPercentEncoding(QByteArray::fromStdString(user)).toStdString();
        m_impl->Fetch.Password =
            QByteArray::fromPercentEncoding(QByteArray::fromStdString(password)).toStdString();
        publishFetchSettings(*m_impl);
    }
    m_impl->StartingUrl = text;
}

int THttpScan::TimeOut() const {
    return m_impl->Fetch.TimeOut;
}
void THttpScan::setTimeOut(int Value) {
    if (Value < 1)
        return;
    m_impl->Fetch.TimeOut = Value;
    publishFetchSettings(*m_impl);
}

bool THttpScan::TypeFilterEnabled() const {
    return m_impl->TypeFilterEnabled;
}
void THttpScan::setTypeFilterEnabled(bool Value) {
    m_impl->TypeFilterEnabled = Value;
}

std::string THttpScan::UserName() const {
    return m_impl->Fetch.UserName;
}
void THttpScan::setUserName(const std::string &Value) {
    m_impl->Fetch.UserName = Value;
    publishFetchSettings(*m_impl);
}

std::string THttpScan::Version() const {
    return versionText;
}

bool THttpScan::Working() const {
    return m_impl->Working;
}

const TCrawlOptions &THttpScan::CrawlOptions() const {
    return m_impl->Extras->Options;
}

void THttpScan::setCrawlOptions(const TCrawlOptions &Value) {
    TCrawlOptions &options = m_impl->Extras->Options;
    const TCrawlOptions old = options;
    options = Value;
    // The whole value is taken, then each negative number is put back to its previous value. For
    // example, DelayMs -1 keeps the old delay.
    if (Value.DelayMs < 0)
        options.DelayMs = old.DelayMs;
    if (Value.MaxPages < 0)
        options.MaxPages = old.MaxPages;
    if (Value.MaxMinutes < 0)
        options.MaxMinutes = old.MaxMinutes;
}

std::optional<TScanLimit> THttpScan::StopLimit() const {
    return m_impl->Extras->StopLimit();
}

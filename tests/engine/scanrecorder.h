#pragma once

#include "engine/httpscan.h"
#include "support/rununtil.h"

#include <functional>
#include <string>
#include <vector>

// Records the events of one THttpScan as text lines and runs the event loop until
// the scan has ended.
struct ScanRecorder {
    struct Page {
        std::string url, head, body;
    };
    std::vector<std::string> events;
    std::vector<Page> pages;
    std::vector<std::string> logs;
    std::vector<std::string> reasons; // of the error events, in order
    bool ended = false;

    explicit ScanRecorder(THttpScan &Scan) {
        Scan.OnUpdatedStats = [this](THttpScan &, int a, int b, int c, int d, int e, int f) {
            events.push_back("stats " + std::to_string(a) + " " + std::to_string(b) + " " +
                             std::to_string(c) + " " + std::to_string(d) + " " + std::to_string(e) + " " +
                             std::to_string(f));
        };
        Scan.OnWorking = [this](THttpScan &, bool Working) {
            events.push_back(Working ? "working 1" : "working 0");
            if (!Working)
                ended = true;
        };
        Scan.OnError = [this](THttpScan &, const std::string &Url, std::uint32_t Code, const std::string &Msg,
                              const std::string &Reason) {
            events.push_back("error " + Url + " " + std::to_string(Code) + " " + Msg);
            reasons.push_back(Reason);
        };
        Scan.OnPageReceived = [this](THttpScan &, const std::string &, const std::string &Url,
                                     const std::string &Head, const std::string &Body) {
            events.push_back("page " + Url + " " + std::to_string(Body.size()));
            pages.push_back({Url, Head, Body});
        };
        Scan.OnLog = [this](THttpScan &, const std::string &Message) { logs.push_back(Message); };
    }

    // Runs the event loop until Done() holds; false when it did not within the bound
    // (a bound against a hung test, not a speed requirement).
    bool waitEnd(int Seconds = 60) {
        return RunUntil([this] { return ended; }, Seconds);
    }

    std::vector<std::string> withPrefix(const std::string &Prefix) const {
        std::vector<std::string> out;
        for (const auto &e : events)
            if (e.rfind(Prefix, 0) == 0)
                out.push_back(e);
        return out;
    }
    int count(const std::string &Prefix) const { return static_cast<int>(withPrefix(Prefix).size()); }
    std::string lastStats() const {
        auto s = withPrefix("stats ");
        return s.empty() ? std::string() : s.back();
    }
};

#include "engine/crawl/urlqueue.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>

namespace {

struct Expected {
    std::string url;
    std::string referrer;
    int depth;
    int area;
};

// The queue against a plain model: entries spread over many blocks, referrers shared by
// runs of links, removals from the front and from the middle (leaves first), texts
// longer than a block. Every remaining entry must read back whole after each step.
TEST(UrlInQueue, KeepsEveryTextWhileBlocksAreGivenBack) {
    TUrlInQueue queue;
    std::deque<Expected> model;
    std::mt19937 random(7);
    std::string referrer;
    auto check = [&] {
        ASSERT_EQ(queue.Count(), static_cast<int>(model.size()));
        for (int i = 0; i < queue.Count(); i += 97) {
            EXPECT_EQ(queue.Url(i), model[i].url);
            const TUrlObject object = queue.Object(i);
            EXPECT_EQ(object.Referrer, model[i].referrer);
            EXPECT_EQ(object.Depth, model[i].depth);
            EXPECT_EQ(object.Area, model[i].area);
            EXPECT_EQ(queue.Depth(i), model[i].depth);
        }
    };
    for (int round = 0; round < 6; ++round) {
        for (int n = 0; n < 6000; ++n) {
            if (n % 25 == 0)
                referrer =
                    "http://example.test/page" + std::to_string(round) + "_" + std::to_string(n) + ".html";
            std::string url = "http://example.test/d" + std::to_string(n % 13) + "/file" + std::to_string(n);
            if (n == 4321)
                url += "?" + std::string(70000, 'q'); // larger than a block
            const int depth = 1 + static_cast<int>(random() % 5);
            queue.Append(url, n % 3, 0, depth, 'H', referrer);
            model.push_back({url, referrer, depth, n % 3});
        }
        check();
        for (int n = 0; n < 5000; ++n) {
            const int index = n % 4 == 0 ? static_cast<int>(random() % model.size()) : 0;
            queue.Remove(index);
            model.erase(model.begin() + index);
        }
        check();
    }
    while (!model.empty()) {
        queue.Remove(0);
        model.pop_front();
    }
    EXPECT_EQ(queue.Count(), 0);
    // An emptied queue takes the same referrer again without reading freed memory.
    queue.Append("http://example.test/again", 0, 1, 2, 'H', referrer);
    EXPECT_EQ(queue.Object(0).Referrer, referrer);
    EXPECT_EQ(queue.Object(0).RetryCount, 1);
    queue.Clear();
    queue.Append("http://example.test/after-clear", 0, 0, 1, 'H', std::string());
    EXPECT_EQ(queue.Url(0), "http://example.test/after-clear");
    EXPECT_EQ(queue.Object(0).Referrer, "");
}

} // namespace

#include "download/transferrate.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

namespace {

// Each case feeds its samples (ms since the start, bytes so far) to a new rate and reads
// the speed after the last one.
TEST(TransferRate, SpeedFromItsSamples) {
    const struct {
        const char *what;
        std::vector<std::pair<qint64, qint64>> samples;
        std::optional<double> expected;
    } cases[] = {
        {"nothing yet", {}, std::nullopt},
        // A local server hands 65 MB over in the first tenth of a second: no speed yet.
        {"a burst at the start", {{100, 65'250'000}}, std::nullopt},
        {"still settling", {{100, 65'250'000}, {900, 70'000'000}}, std::nullopt},
        {"a second without a byte", {{500, 0}, {1000, 0}}, std::nullopt},
        // From one second on: the bytes since the start over the time.
        {"settled", {{100, 65'250'000}, {1000, 70'000'000}}, 70'000'000.0},
        {"steady", {{500, 500}, {1000, 1000}, {2000, 2000}}, 1000.0},
        // Over the last five seconds only: the burst of the start is forgotten.
        {"the window moves on",
         {{100, 65'000'000}, {1000, 65'001'000}, {5000, 65'005'000}, {6000, 65'006'000}},
         1000.0},
        // A stall shows as a speed of nothing, not as the speed before it.
        {"stalled", {{1000, 4000}, {6000, 9000}, {11000, 9000}, {12000, 9000}}, 0.0},
        {"a sample from before the last is left out", {{2000, 2000}, {1500, 1000}}, 1000.0},
    };
    for (const auto &c : cases) {
        TransferRate rate;
        for (const auto &[ms, bytes] : c.samples)
            rate.add(ms, bytes);
        const std::optional<double> speed = rate.bytesPerSecond();
        ASSERT_EQ(speed.has_value(), c.expected.has_value()) << c.what;
        if (speed) {
            EXPECT_DOUBLE_EQ(*speed, *c.expected) << c.what;
        }
    }
}

TEST(TransferRate, RestartForgetsTheLastTransfer) {
    TransferRate rate;
    rate.add(2000, 4000);
    ASSERT_TRUE(rate.bytesPerSecond());
    rate.restart();
    EXPECT_FALSE(rate.bytesPerSecond());
    rate.add(1000, 500);
    EXPECT_DOUBLE_EQ(*rate.bytesPerSecond(), 500.0);
}

} // namespace

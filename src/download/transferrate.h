#pragma once

#include <QtGlobal>

#include <deque>
#include <optional>
#include <utility>

// The speed of a transfer, from samples of the bytes it has moved so far: the bytes of
// the last WindowMs over that time, the start counting as a sample of none. It is not
// known until SettleMs have passed and some bytes have come: the first tenths of a second
// show what a socket buffer or a nearby server hands over at once (hundreds of MB/s), not
// the speed the rest will come at.
class TransferRate {
public:
    static constexpr qint64 WindowMs = 5000;
    static constexpr qint64 SettleMs = 1000;

    // A new transfer: no bytes at time 0.
    void restart();
    // Bytes moved since the start, Ms after it; samples come in time order.
    void add(qint64 Ms, qint64 Bytes);
    // Bytes a second; nullopt while it is not known yet.
    std::optional<double> bytesPerSecond() const;

private:
    std::deque<std::pair<qint64, qint64>> m_samples{{0, 0}}; // (ms, bytes)
};

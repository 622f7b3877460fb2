#include "download/transferrate.h"

void TransferRate::restart() {
    m_samples.assign(1, {0, 0});
}

void TransferRate::add(qint64 Ms, qint64 Bytes) {
    if (Ms < m_samples.back().first)
        return;
    m_samples.emplace_back(Ms, Bytes);
    // The oldest sample kept is the last one at or before the window's start, so that the
    // window is covered whole.
    while (m_samples.size() > 2 && m_samples[1].first <= Ms - WindowMs)
        m_samples.pop_front();
}

std::optional<double> TransferRate::bytesPerSecond() const {
    const auto &[t0, b0] = m_samples.front();
    const auto &[t1, b1] = m_samples.back();
    if (t1 < SettleMs || b1 <= 0 || t1 <= t0)
        return std::nullopt;
    return double(b1 - b0) * 1000.0 / double(t1 - t0);
}

/*
 * Keeps the crawl queue's URL and referrer texts packed into byte blocks, each text addressed by
 * block number, offset and length. Each block counts the queued texts lying in it, and release
 * gives a block back once that count falls to zero. Append stores a referrer once and shares it
 * among the following entries that carry the same referrer.
 */
#include "engine/crawl/urlqueue.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t blockSize = 64 * 1024;

} // namespace

TUrlInQueue::TUrlInQueue() = default;
TUrlInQueue::~TUrlInQueue() = default;

TUrlInQueue::TextRef TUrlInQueue::store(std::string_view Text) {
    const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(Text.size(), UINT32_MAX));
    if (m_blocks.empty() || m_blocks.back().size - m_blocks.back().used < length) {
        Block block;
        // A text longer than 64 KB gets a block of exactly its own length.
        block.size = std::max(blockSize, length);
        block.bytes = std::make_unique_for_overwrite<char[]>(block.size);
        m_blocks.push_back(std::move(block));
    }
    Block &block = m_blocks.back();
    TextRef ref;
    // The number is m_firstBlock plus the index; text and release subtract m_firstBlock in
    // unsigned arithmetic, so with m_firstBlock 3 a ref numbered 5 maps to index 2, even across
    // wraparound.
    ref.block = m_firstBlock + static_cast<std::uint32_t>(m_blocks.size() - 1);
    ref.offset = block.used;
    ref.length = length;
    std::memcpy(block.bytes.get() + block.used, Text.data(), length);
    block.used += length;
    ++block.users;
    return ref;
}

std::string_view TUrlInQueue::text(const TextRef &Ref) const {
    const Block &block = m_blocks[static_cast<std::uint32_t>(Ref.block - m_firstBlock)];
    return {block.bytes.get() + Ref.offset, Ref.length};
}

void TUrlInQueue::release(const TextRef &Ref) {
    Block &block = m_blocks[static_cast<std::uint32_t>(Ref.block - m_firstBlock)];
    if (--block.users > 0)
        return;
    // The block still being filled is rewound, not freed, since later texts go into it.
    if (&block == &m_blocks.back()) {
        block.used = 0; // the block being filled starts over
        return;
    }
    block.bytes.reset();
    // A freed block behind the front stays as an empty entry until all blocks before it go, so
    // later indices never shift.
    while (!m_blocks.empty() && !m_blocks.front().bytes) {
        m_blocks.pop_front();
        ++m_firstBlock;
    }
}

void TUrlInQueue::Append(const std::string &Url, int Area, int RetryCount, int Depth, char LinkKind,
                         const std::string &Referrer, int Hops) {
    // The last referrer keeps a use of its own, so that its text stays while links of the
    // same page may follow.
    if (!m_haveReferrer || text(m_lastReferrer) != Referrer) {
        const TextRef stored = store(Referrer);
        if (m_haveReferrer)
            release(m_lastReferrer);
        m_lastReferrer = stored;
        m_haveReferrer = true;
    }
    Entry entry;
    entry.url = store(Url);
    entry.referrer = m_lastReferrer;
    // Besides the use m_lastReferrer keeps, each entry holds one use of the shared referrer.
    ++m_blocks[static_cast<std::uint32_t>(m_lastReferrer.block - m_firstBlock)].users;
    entry.area = Area;
    entry.retryCount = RetryCount;
    entry.depth = static_cast<std::int16_t>(std::clamp(Depth, 0, 32767));
    entry.hops = static_cast<std::int16_t>(std::clamp(Hops, 0, 32767));
    entry.linkKind = LinkKind;
    m_entries.push_back(entry);
}

TUrlObject TUrlInQueue::Object(int Index) const {
    const Entry &entry = m_entries[Index];
    return TUrlObject{
        entry.area, entry.retryCount, entry.depth, entry.linkKind, std::string(text(entry.referrer)),
        entry.hops};
}

void TUrlInQueue::Remove(int Index) {
    if (Index < 0 || Index >= Count())
        return;
    // Copied before erase, which would invalidate a reference.
    const Entry entry = m_entries[Index];
    m_entries.erase(m_entries.begin() + Index);
    release(entry.url);
    release(entry.referrer);
}

void TUrlInQueue::Clear() {
    m_entries.clear();
    m_blocks.clear();
    m_firstBlock = 0;
    m_haveReferrer = false;
}

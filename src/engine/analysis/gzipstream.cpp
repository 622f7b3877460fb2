/*
 * Unpacks gzip data through zlib's inflate as it arrives, one 64 KB buffer at a time, handing each
 * buffer's output to a callback and counting it against a byte limit. Once a failure or the gzip
 * end is recorded, later Feed calls do nothing, and Finish tells a whole file from a cut one.
 * Gunzip is one Feed over a whole buffer, then Finish.
 */
#include "engine/analysis/gzipstream.h"

#include <zlib.h>

#include <algorithm>

bool LooksGzipped(std::string_view Data) {
    return Data.size() >= 2 && static_cast<unsigned char>(Data[0]) == 0x1f &&
           static_cast<unsigned char>(Data[1]) == 0x8b;
}

struct TGunzipStream::Inflater {
    // Adding 16 to the window bits makes zlib read a gzip header and trailer. Ready keeps the
    // destructor from ending a stream that was never set up.
    Inflater() { Ready = inflateInit2(&Stream, 16 + MAX_WBITS) == Z_OK; }
    ~Inflater() {
        if (Ready)
            inflateEnd(&Stream);
    }
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    z_stream Stream{};
    bool Ready = false;
    char Buffer[64 * 1024]; // what one call of inflate gives
};

TGunzipStream::TGunzipStream(std::size_t Limit) : m_inflater(std::make_unique<Inflater>()), m_limit(Limit) {
    if (!m_inflater->Ready)
        m_failure = "the gzip data could not be unpacked";
}

TGunzipStream::~TGunzipStream() = default;

std::string TGunzipStream::Feed(std::string_view Data, const std::function<void(std::string_view)> &Out) {
    // After the gzip end this returns an empty text and drops Data, so bytes after the end are
    // ignored.
    if (!m_failure.empty() || m_ended)
        return m_failure;
    z_stream &stream = m_inflater->Stream;
    char *const buffer = m_inflater->Buffer;
    constexpr std::size_t room = sizeof m_inflater->Buffer;
    while (!Data.empty()) {
        // zlib counts its input in 32-bit units.
        const std::size_t piece = std::min<std::size_t>(Data.size(), 1u << 30);
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(Data.data()));
        stream.avail_in = static_cast<uInt>(piece);
        for (;;) {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = room;
            const int result = inflate(&stream, Z_NO_FLUSH);
            const std::size_t got = room - stream.avail_out;
            // Only the bytes up to Limit are handed on. With Limit 10485760 and m_out 10485000, a
            // round of 2000 bytes hands on 760 and reports "larger than 10 MB unpacked". The
            // division rounds down.
            if (m_out + got > m_limit) {
                Out(std::string_view(buffer, m_limit - m_out));
                m_out = m_limit;
                m_failure = "larger than " + std::to_string(m_limit / (1024 * 1024)) + " MB unpacked";
                return m_failure;
            }
            m_out += got;
            if (got > 0)
                Out(std::string_view(buffer, got));
            if (result == Z_STREAM_END) {
                m_ended = true;
                return {};
            }
            if (result != Z_OK && result != Z_BUF_ERROR) {
                m_failure = "the gzip data is damaged";
                return m_failure;
            }
            // Z_BUF_ERROR, or all input taken with room to spare: the piece is used up.
            if (stream.avail_in == 0 && stream.avail_out > 0)
                break;
            // Input left but nothing produced means inflate made no progress and would be called
            // for ever, so the data counts as damaged.
            if (result == Z_BUF_ERROR && got == 0) {
                m_failure = "the gzip data is damaged";
                return m_failure;
            }
        }
        Data.remove_prefix(piece);
    }
    return {};
}

std::string TGunzipStream::Finish() const {
    if (!m_failure.empty())
        return m_failure;
    return m_ended ? std::string() : "the gzip data ends too early";
}

std::string Gunzip(std::string_view Data, std::size_t Limit, std::string &Out) {
    Out.clear();
    TGunzipStream stream(Limit);
    const std::string failure = stream.Feed(Data, [&Out](std::string_view Piece) { Out.append(Piece); });
    return failure.empty() ? stream.Finish() : failure;
}

#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// True when Data starts like a gzip file.
bool LooksGzipped(std::string_view Data);

// Unpacks gzip data piece by piece as it arrives (zlib's inflate), handing each unpacked
// piece on at once: nothing but zlib's own window is kept, however large the file.
class TGunzipStream {
public:
    // At most Limit bytes are handed on in all.
    explicit TGunzipStream(std::size_t Limit);
    ~TGunzipStream();
    TGunzipStream(const TGunzipStream &) = delete;
    TGunzipStream &operator=(const TGunzipStream &) = delete;

    // Unpacks the next piece of the file, handing what it gives to Out. Returns an empty
    // text while unpacking may go on; else why it ended ("larger than ... unpacked" once
    // Limit bytes were handed on, or damaged data), and later pieces are ignored.
    // Bytes after the end of the gzip data are ignored.
    std::string Feed(std::string_view Data, const std::function<void(std::string_view)> &Out);
    // The file is over: an empty text when its gzip data ended, else why it is not whole.
    std::string Finish() const;
    bool Ended() const { return m_ended; }

private:
    struct Inflater;
    std::unique_ptr<Inflater> m_inflater;
    std::size_t m_limit;
    std::size_t m_out = 0;
    std::string m_failure;
    bool m_ended = false;
};

// Unpacks gzip Data into Out, at most Limit bytes. Returns an empty text on success, else
// why it failed ("larger than ... unpacked" when Limit was reached: Out then holds the
// first Limit bytes).
std::string Gunzip(std::string_view Data, std::size_t Limit, std::string &Out);

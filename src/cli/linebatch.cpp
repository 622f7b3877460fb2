/*
 * Implements the batching declared in the header. add appends to one pending string and arms two
 * single-shot timers. Every way out, whether a timer firing, the batch reaching 64 KiB, a call to
 * flush or destruction, goes through flush. flush stops both timers and writes the whole batch to
 * standard output with write().
 */
#include "cli/linebatch.h"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace {

constexpr std::size_t batchLimit = 64 * 1024;

void writeAll(const std::string &Text) {
    std::size_t done = 0;
    while (done < Text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, Text.data() + done, Text.size() - done);
        // A write interrupted by a signal is retried; a partial write loops on the bytes still
        // left.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // a closed or broken output: nothing more can be shown
        done += static_cast<std::size_t>(n);
    }
}

} // namespace

LineBatch::LineBatch() {
    // Anything the program wrote through stdio before goes out first.
    std::fflush(stdout);
    m_idle.setSingleShot(true);
    m_idle.setInterval(0);
    m_deadline.setSingleShot(true);
    m_deadline.setInterval(100);
    connect(&m_idle, &QTimer::timeout, this, &LineBatch::flush);
    connect(&m_deadline, &QTimer::timeout, this, &LineBatch::flush);
}

LineBatch::~LineBatch() {
    flush();
}

void LineBatch::add(std::string_view Line) {
    m_pending.append(Line);
    if (m_pending.size() >= batchLimit)
        return flush();
    // Only the first line of a batch starts the deadline, so a steady stream of lines cannot delay
    // the write beyond 100 ms.
    if (!m_deadline.isActive())
        m_deadline.start();
    if (!m_idle.isActive())
        m_idle.start();
}

void LineBatch::flush() {
    m_idle.stop();
    m_deadline.stop();
    if (m_pending.empty())
        return;
    writeAll(m_pending);
    m_pending.clear();
}

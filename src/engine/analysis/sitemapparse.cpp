/*
 * Pulls sitemap URLs out of XML that may arrive in pieces. TSitemapParser::Feed appends each piece
 * to m_carry and runs a state machine over it: Root, then Between and InLoc by turns, SkipLoc for
 * an overlong value and Full at the URL cap. After each piece it erases what it has finished with.
 * TSitemapStream sits in front: it caps the fetched bytes, sends data through TGunzipStream when
 * the start looks gzipped, and keeps its first failure so later calls only return it.
 */
#include "engine/analysis/sitemapparse.h"

#include "url/asciitext.h"

#include <algorithm>
#include <cstring>

namespace {

bool isSpace(char C) {
    return C == ' ' || C == '\t' || C == '\r' || C == '\n';
}

std::string_view trimmed(std::string_view Text) {
    while (!Text.empty() && isSpace(Text.front()))
        Text.remove_prefix(1);
    while (!Text.empty() && isSpace(Text.back()))
        Text.remove_suffix(1);
    return Text;
}

// The first place at or after From where Text holds UpperTag ("<LOC>") in any letter case.
std::size_t findTag(std::string_view Text, std::size_t From, std::string_view UpperTag) {
    while (From < Text.size()) {
        const void *open = std::memchr(Text.data() + From, '<', Text.size() - From);
        if (!open)
            return std::string_view::npos;
        const auto at = static_cast<std::size_t>(static_cast<const char *>(open) - Text.data());
        // UpperTag must be upper case, since only Text is converted. A '<' too near the end to
        // hold the whole tag does not match, so a tag split across pieces is found once its rest
        // arrives.
        if (MatchesNoCaseAt(Text, at, UpperTag))
            return at;
        From = at + 1;
    }
    return std::string_view::npos;
}

// The first place at or after From where a root element starts; Index tells which one.
std::size_t findRoot(std::string_view Text, std::size_t From, bool &Index) {
    while (From < Text.size()) {
        const void *open = std::memchr(Text.data() + From, '<', Text.size() - From);
        if (!open)
            return std::string_view::npos;
        const auto at = static_cast<std::size_t>(static_cast<const char *>(open) - Text.data());
        if (MatchesNoCaseAt(Text, at, "<SITEMAPINDEX") || MatchesNoCaseAt(Text, at, "<URLSET")) {
            Index = MatchesNoCaseAt(Text, at, "<SITEMAPINDEX");
            return at;
        }
        From = at + 1;
    }
    return std::string_view::npos;
}

std::string decoded(std::string_view Text) {
    Text = trimmed(Text);
    // The CDATA marker is matched case-sensitively. Text after "]]>" is dropped, and without "]]>"
    // the whole rest is taken.
    if (Text.substr(0, 9) == "<![CDATA[") {
        Text.remove_prefix(9);
        const std::size_t end = Text.find("]]>");
        return std::string(trimmed(Text.substr(0, end)));
    }
    std::string out;
    out.reserve(Text.size());
    static constexpr std::pair<std::string_view, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (std::size_t i = 0; i < Text.size(); ++i) {
        bool replaced = false;
        // Only the five named entities are replaced, and any other '&' sequence is copied as
        // written. Example: "a&amp;b&x;" gives "a&b&x;".
        if (Text[i] == '&')
            for (const auto &[name, c] : entities)
                if (Text.substr(i, name.size()) == name) {
                    out += c;
                    i += name.size() - 1;
                    replaced = true;
                    break;
                }
        if (!replaced)
            out += Text[i];
    }
    return out;
}

// The last Count bytes of a text of Size bytes start here (or at From, when later): a
// tag of Count + 1 bytes that starts before it would have been found already.
std::size_t keepLast(std::size_t Size, std::size_t Count, std::size_t From) {
    // Example: Size 100, Count 4 and From 30 give 96, while From 98 gives 98, so consumed bytes
    // are never kept again. A text no longer than Count keeps everything from From.
    return std::max(From, Size > Count ? Size - Count : 0);
}

constexpr std::string_view LocOpen = "<LOC>";
constexpr std::string_view LocClose = "</LOC>";

} // namespace

void TSitemapParser::Feed(std::string_view Piece, std::vector<std::string> &Urls) {
    if (m_state == State::Full)
        return;
    m_carry.append(Piece);
    const std::string_view text(m_carry);
    std::size_t at = 0; // what lies before is read and goes
    for (bool more = true; more;) {
        switch (m_state) {
        case State::Root: {
            const std::size_t root = findRoot(text, at, m_index);
            if (root == std::string_view::npos) {
                // Keeps the last 12 bytes, enough for an unfinished "<SITEMAPINDEX" or "<URLSET".
                at = keepLast(text.size(), std::string_view("<SITEMAPINDEX").size() - 1, at);
                more = false;
                break;
            }
            at = root + 1;
            m_state = State::Between;
            break;
        }
        case State::Between: {
            const std::size_t open = findTag(text, at, LocOpen);
            if (open == std::string_view::npos) {
                at = keepLast(text.size(), LocOpen.size() - 1, at);
                more = false;
                break;
            }
            at = open + LocOpen.size();
            // m_searched only moves forward, so a long value arriving in many pieces is not
            // scanned again from its start.
            m_searched = at;
            m_state = State::InLoc;
            break;
        }
        case State::InLoc: {
            const std::size_t close = findTag(text, m_searched, LocClose);
            if (close == std::string_view::npos) {
                // Whatever follows, this <loc> is already too long to be a URL.
                if (text.size() - at > MaxSitemapLocBytes + LocClose.size() - 1) {
                    // A close can only start in the last 5 bytes, so more than MaxSitemapLocBytes
                    // value bytes are certain. Example: 32006 bytes after <loc> with no close
                    // means at least 32001. The value is dropped and SkipLoc waits for its close.
                    at = keepLast(text.size(), LocClose.size() - 1, at);
                    m_state = State::SkipLoc;
                } else {
                    // The value stays in m_carry (at does not move); only the next search starts
                    // later.
                    m_searched = keepLast(text.size(), LocClose.size() - 1, at);
                }
                more = false;
                break;
            }
            const std::string_view value = text.substr(at, close - at);
            at = close + LocClose.size();
            m_state = State::Between;
            if (value.size() > MaxSitemapLocBytes)
                break;
            std::string url = decoded(value);
            if (url.empty())
                break;
            // Checked only once a URL is in hand: the first MaxSitemapUrls nonempty values are
            // kept, and the next one sets Full, so Truncated means at least one more was listed.
            if (m_count >= MaxSitemapUrls) {
                m_state = State::Full;
                m_carry.clear();
                return;
            }
            ++m_count;
            Urls.push_back(std::move(url));
            break;
        }
        case State::SkipLoc: {
            const std::size_t close = findTag(text, at, LocClose);
            if (close == std::string_view::npos) {
                at = keepLast(text.size(), LocClose.size() - 1, at);
                more = false;
                break;
            }
            at = close + LocClose.size();
            m_state = State::Between;
            break;
        }
        case State::Full:
            m_carry.clear();
            return;
        }
    }
    // m_searched is an offset into m_carry, so in InLoc it moves back by the same amount to point
    // at the same byte.
    m_carry.erase(0, at);
    if (m_state == State::InLoc)
        m_searched -= at;
}

TSitemapContent ParseSitemap(std::string_view Xml) {
    TSitemapParser parser;
    TSitemapContent content;
    parser.Feed(Xml, content.Urls);
    content.Index = parser.Known() && parser.Index();
    content.Truncated = parser.Truncated();
    return content;
}

TSitemapStream::TSitemapStream(std::size_t Limit) : m_limit(Limit) {
}
TSitemapStream::~TSitemapStream() = default;

std::string TSitemapStream::Feed(std::string_view Bytes, std::vector<std::string> &Urls) {
    if (!m_failure.empty())
        return m_failure;
    std::string over;
    // m_fetched never exceeds m_limit, so the subtraction cannot wrap. The bytes that fit are
    // still read before the size failure is recorded. The MB figure uses integer division: the
    // default 50 MiB gives "50".
    if (Bytes.size() > m_limit - m_fetched) {
        Bytes = Bytes.substr(0, m_limit - m_fetched);
        over = "larger than " + std::to_string(m_limit / (1024 * 1024)) + " MB";
    }
    m_fetched += Bytes.size();
    if (!m_started) {
        // Gzip is recognized from two bytes, so a lone first byte waits in m_first. Once the limit
        // is hit the stream starts anyway, since no more bytes will come.
        if (m_first.size() + Bytes.size() < 2 && over.empty()) {
            m_first.append(Bytes);
            return {};
        }
        m_started = true;
        const std::string head = m_first + std::string(Bytes.substr(0, 2));
        if (LooksGzipped(head))
            m_gunzip = std::make_unique<TGunzipStream>(m_limit);
        // The held byte is read ahead of Bytes to keep their order, and m_first is left empty.
        const std::string first = std::move(m_first);
        m_first.clear();
        read(first, Urls);
    }
    read(Bytes, Urls);
    // A failure met while reading these bytes takes precedence over the size message.
    if (m_failure.empty())
        m_failure = over;
    return m_failure;
}

std::string TSitemapStream::Finish(std::vector<std::string> &Urls) {
    // A stream of zero or one byte never chose gzip, so its byte is read as plain text.
    if (!m_started) {
        m_started = true;
        read(m_first, Urls);
        m_first.clear();
    }
    if (m_failure.empty() && m_gunzip)
        m_failure = m_gunzip->Finish();
    return m_failure;
}

void TSitemapStream::read(std::string_view Bytes, std::vector<std::string> &Urls) {
    if (!m_failure.empty() || Bytes.empty())
        return;
    if (m_gunzip)
        m_failure = m_gunzip->Feed(Bytes, [this, &Urls](std::string_view Piece) {
            // Once the parser is Full, further unpacked pieces are not passed to it.
            if (!m_parser.Truncated())
                m_parser.Feed(Piece, Urls);
        });
    else
        m_parser.Feed(Bytes, Urls);
    if (m_failure.empty() && m_parser.Truncated())
        m_failure = "it lists more than " + std::to_string(MaxSitemapUrls) + " URLs";
}

std::vector<std::string> RobotsSitemaps(std::string_view RobotsTxt) {
    std::vector<std::string> urls;
    std::size_t start = 0;
    while (start < RobotsTxt.size()) {
        std::size_t end = RobotsTxt.find('\n', start);
        if (end == std::string_view::npos)
            end = RobotsTxt.size();
        std::string_view line = RobotsTxt.substr(start, end - start);
        start = end + 1;
        // Everything from '#' on is a comment, even inside the URL.
        if (const std::size_t hash = line.find('#'); hash != std::string_view::npos)
            line = line.substr(0, hash);
        line = trimmed(line);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view field = trimmed(line.substr(0, colon));
        if (field.size() != 7 || !MatchesNoCaseAt(field, 0, "SITEMAP"))
            continue;
        const std::string_view url = trimmed(line.substr(colon + 1));
        if (!url.empty() && urls.size() < MaxSitemapUrls)
            urls.emplace_back(url);
    }
    return urls;
}

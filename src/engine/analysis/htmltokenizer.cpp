/*
 * Splits an HTML page into tokens (start and end tags with their attributes, comments, doctypes
 * and the content of raw-text elements) following the tokenizer states of the HTML standard; text
 * between tags in the data state is passed over, not reported. Next dispatches on m_state: data
 * finds the next "<", tagOpen picks a tag, comment or declaration, readTag gathers name and
 * attributes, and finishTag may switch to a raw-text state and tracks svg/math depth for CDATA.
 * Names, values and texts are views into the page where nothing needed changing, else into buffers
 * reused by the next token, so they hold only until then.
 */
#include "engine/analysis/htmltokenizer.h"

#include "engine/analysis/charrefs.h"
#include "url/asciitext.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Position of the first C at or after From, or Size. Tags on a page are close together,
// so most searches end within a few bytes: sixteen at a time without a call.
std::size_t findChar(const char *Data, std::size_t From, std::size_t Size, char C) {
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi8(C);
    for (; From + 16 <= Size; From += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Data + From));
        // Bit k of the mask is set when byte From+k equals C, so the lowest set bit is the first
        // match: a match at offset 5 sets bit 5 and gives From+5.
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, needle)));
        if (mask != 0)
            return From + static_cast<std::size_t>(__builtin_ctz(mask));
    }
#endif
    // The last bytes (fewer than sixteen), or all of them without SSE2, are checked one at a time.
    while (From < Size && Data[From] != C)
        ++From;
    return From;
}

// The closing Quote of a value at or after From (Size when there is none), and whether a
// character that needs decoding ("&", NUL, carriage return) comes before it.
std::size_t findQuote(const char *Data, std::size_t From, std::size_t Size, char Quote, bool &Special) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8(Quote), amp = _mm_set1_epi8('&'), nul = _mm_setzero_si128(),
                  cr = _mm_set1_epi8('\r');
    for (; From + 16 <= Size; From += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Data + From));
        const unsigned quotes = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, quote)));
        const unsigned specials = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
            _mm_cmpeq_epi8(block, amp), _mm_or_si128(_mm_cmpeq_epi8(block, nul), _mm_cmpeq_epi8(block, cr)))));
        if (quotes != 0) {
            const unsigned at = static_cast<unsigned>(__builtin_ctz(quotes));
            // Only specials before the quote count. With the quote at offset 3, the mask (1 << 3)
            // - 1 keeps bits 0 to 2; a quote at offset 0 keeps none.
            if (specials & ((1u << at) - 1))
                Special = true;
            return From + at;
        }
        if (specials != 0)
            Special = true;
    }
#endif
    for (; From < Size && Data[From] != Quote; ++From)
        if (Data[From] == '&' || Data[From] == '\0' || Data[From] == '\r')
            Special = true;
    return From;
}

// Tells the loop in Next() that a step produced no token and reading goes on.
constexpr auto NoToken = static_cast<THtmlToken>(-1);

// Lists of attributes at most this long are checked for a repeated name one by one.
constexpr std::size_t ShortList = 16;

constexpr std::string_view Replacement = "\xEF\xBF\xBD"; // U+FFFD

bool isAlpha(char C) {
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z');
}

char lower(char C) {
    return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}

// 32-bit FNV-1a: each byte is xored in, then the hash is multiplied.
std::uint32_t hashName(std::string_view Name) {
    std::uint32_t h = 2166136261u;
    for (char c : Name)
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

// Character classes of the tag states, one table look-up a character.
enum : unsigned char {
    Space = 1,         // tab, line feed, form feed, carriage return, blank
    TagNameStop = 2,   // ends a tag name, or needs the slow path (capital, NUL)
    AttrNameStop = 4,  // the same for an attribute name ("=" too)
    UnquotedStop = 8,  // ends an unquoted value (blank, ">")
    ValueSpecial = 16, // needs decoding in a value ("&", NUL, carriage return)
};
// Capitals and NUL are in the name stop classes only so that the fast scans in readTag halt on
// them. readTag then tells them from a true end (blank, "/", ">", "=") and lowers the rest of the
// name through lowerName.
constexpr auto Classes = [] {
    std::array<unsigned char, 256> table{};
    for (unsigned char c : {' ', '\t', '\n', '\f', '\r'})
        table[c] |= Space | TagNameStop | AttrNameStop | UnquotedStop;
    for (unsigned char c : {'/', '>', '\0'})
        table[c] |= TagNameStop | AttrNameStop;
    table['='] |= AttrNameStop;
    table['>'] |= UnquotedStop;
    for (int c = 'A'; c <= 'Z'; ++c)
        table[c] |= TagNameStop | AttrNameStop; // a capital needs lowering: the slow path
    for (unsigned char c : {'&', '\0', '\r'})
        table[c] |= ValueSpecial;
    return table;
}();

bool is(char C, unsigned char Class) {
    return (Classes[static_cast<unsigned char>(C)] & Class) != 0;
}

// What a start tag of an element switches the tokenizer to, as the parser of a page does.
bool stateAfterStartTag(std::string_view Name, THtmlState &State) {
    // Switching on the length first compares each name with at most two candidates. Any other name
    // returns false and leaves State untouched; title and textarea give RcData, which Next reads
    // the same way as raw text.
    switch (Name.size()) {
    case 3:
        if (Name == "xmp")
            State = THtmlState::RawText;
        else
            return false;
        return true;
    case 5:
        if (Name == "style")
            State = THtmlState::RawText;
        else if (Name == "title")
            State = THtmlState::RcData;
        else
            return false;
        return true;
    case 6:
        if (Name == "script")
            State = THtmlState::ScriptData;
        else if (Name == "iframe")
            State = THtmlState::RawText;
        else
            return false;
        return true;
    case 7:
        if (Name == "noembed")
            State = THtmlState::RawText;
        else
            return false;
        return true;
    case 8:
        if (Name == "noframes")
            State = THtmlState::RawText;
        else if (Name == "textarea")
            State = THtmlState::RcData;
        else
            return false;
        return true;
    case 9:
        if (Name == "plaintext")
            State = THtmlState::PlainText;
        else
            return false;
        return true;
    default:
        return false;
    }
}

} // namespace

bool IsHtmlSpace(char C) {
    // A carriage return counts too: the standard turns it into a line feed before reading.
    return is(C, Space);
}

THtmlTokenizer::THtmlTokenizer(std::string_view Page) : m_page(Page) {}

// A name is kept when its first byte is among FirstLetters. Names are lowered before the test, so
// only lower-case letters, or an "=" that starts a name, ever match. Each call replaces the set,
// and an empty set keeps nothing.
void THtmlTokenizer::SetAttributeFilter(std::string_view FirstLetters) {
    m_filtered = true;
    m_wanted.fill(false);
    for (char c : FirstLetters)
        m_wanted[static_cast<unsigned char>(c)] = true;
}

// The name is kept in capitals, like the other patterns handed to MatchesNoCaseAt here. An empty
// name makes isEndTagAt never match, so raw text then runs to the page's end.
void THtmlTokenizer::SetState(THtmlState State, std::string_view LastStartTag) {
    m_state = State;
    setLastStartTag(LastStartTag);
}

// Names are stored lowered, so Name must be lower case. A missing attribute and an empty value
// both give an empty view; HasAttribute tells them apart.
std::string_view THtmlTokenizer::Attribute(std::string_view Name) const {
    for (const THtmlAttribute &a : m_attributes)
        if (a.Name == Name)
            return a.Value;
    return {};
}

bool THtmlTokenizer::HasAttribute(std::string_view Name) const {
    for (const THtmlAttribute &a : m_attributes)
        if (a.Name == Name)
            return true;
    return false;
}

void THtmlTokenizer::setLastStartTag(std::string_view Name) {
    m_lastStartTag.clear();
    for (char c : Name)
        m_lastStartTag.push_back(AsciiUpper(c));
}

// Each step that yields NoToken has moved m_pos or changed m_state, so the loop advances. In the
// data state a used-up page gives End on every later call.
THtmlToken THtmlTokenizer::Next() {
    for (;;) {
        THtmlToken token = NoToken;
        switch (m_state) {
        case THtmlState::Data:
            token = data();
            break;
        case THtmlState::RcData:
        case THtmlState::RawText:
        case THtmlState::ScriptData:
            token = rawText();
            break;
        case THtmlState::PlainText:
            token = plainText();
            break;
        case THtmlState::CData:
            token = cdata();
            break;
        }
        if (token != NoToken)
            return token;
    }
}

THtmlToken THtmlTokenizer::data() {
    if (m_pos >= m_page.size())
        return THtmlToken::End;
    const std::size_t lt = findChar(m_page.data(), m_pos, m_page.size(), '<');
    if (lt >= m_page.size()) {
        m_pos = m_page.size();
        return THtmlToken::End;
    }
    return tagOpen(lt);
}

THtmlToken THtmlTokenizer::tagOpen(std::size_t Lt) {
    const std::size_t n = m_page.size();
    m_tokenStart = Lt;
    // A "<" as the page's last byte starts nothing: reading ends with no token.
    if (Lt + 1 >= n) {
        m_pos = n;
        return NoToken;
    }
    const char c = m_page[Lt + 1];
    if (isAlpha(c))
        return readTag(Lt + 1, false) ? THtmlToken::StartTag : NoToken;
    if (c == '!')
        return markupDeclaration(Lt);
    if (c == '?')
        return bogusComment(Lt + 1);
    if (c != '/') {
        m_pos = Lt + 1; // a "<" that starts nothing is text
        return NoToken;
    }
    if (Lt + 2 >= n) {
        m_pos = n;
        return NoToken;
    }
    const char d = m_page[Lt + 2];
    if (isAlpha(d))
        return readTag(Lt + 2, true) ? THtmlToken::EndTag : NoToken;
    if (d == '>') {
        m_pos = Lt + 3; // "</>" is dropped
        return NoToken;
    }
    // Anything else after "</" is a bogus comment starting after the slash, so "</ x>" gives the
    // text " x".
    return bogusComment(Lt + 2);
}

THtmlToken THtmlTokenizer::markupDeclaration(std::size_t Lt) {
    const std::size_t at = Lt + 2;
    if (m_page.substr(at, 2) == "--")
        return comment(at + 2);
    // DOCTYPE matches in any case, and the token text starts at the keyword: "<!DOCTYPE html>"
    // gives "DOCTYPE html". A missing ">" takes the rest of the page.
    if (MatchesNoCaseAt(m_page, at, "DOCTYPE")) {
        const std::size_t gt = m_page.find('>', at + 7);
        const std::size_t end = gt == std::string_view::npos ? m_page.size() : gt;
        m_text = cleanText(at, end);
        m_pos = gt == std::string_view::npos ? m_page.size() : gt + 1;
        return THtmlToken::Doctype;
    }
    // CDATA sections count only inside svg or math, where cdata skips the section with no token;
    // elsewhere "<![CDATA[" opens a bogus comment.
    if (m_page.substr(at, 7) == "[CDATA[" && m_foreignDepth > 0) {
        m_pos = at + 7;
        m_state = THtmlState::CData;
        return NoToken;
    }
    return bogusComment(at);
}

THtmlToken THtmlTokenizer::bogusComment(std::size_t From) {
    const std::size_t gt = m_page.find('>', From);
    const std::size_t end = gt == std::string_view::npos ? m_page.size() : gt;
    m_text = cleanText(From, end);
    m_pos = gt == std::string_view::npos ? m_page.size() : gt + 1;
    return THtmlToken::Comment;
}

// The comment states of the standard, one character at a time.
THtmlToken THtmlTokenizer::comment(std::size_t From) {
    // Worked cases after "<!--": "-->" goes Start, StartDash, End and closes with empty text,
    // while ">" closes at once in Start. A page ending inside the comment still gives a Comment
    // holding the text read so far.
    enum { Start, StartDash, Body, Lt, LtBang, LtBangDash, LtBangDashDash, EndDash, End, EndBang };
    std::string &out = m_textBuffer;
    out.clear();
    const std::size_t n = m_page.size();
    int state = Start;
    std::size_t i = From;
    for (;;) {
        if (i >= n) {
            m_pos = n;
            break;
        }
        const char c = m_page[i];
        bool done = false;
        switch (state) {
        case Start:
            if (c == '-') {
                state = StartDash;
                ++i;
            } else if (c == '>') {
                ++i;
                done = true;
            } else {
                state = Body;
            }
            break;
        // A single "-" then other text: the dash was consumed, so it is put back into the text and
        // the character is read again in Body.
        case StartDash:
            if (c == '-') {
                state = End;
                ++i;
            } else if (c == '>') {
                ++i;
                done = true;
            } else {
                out.push_back('-');
                state = Body;
            }
            break;
        case Body: {
            // The run up to the next character that matters at once.
            std::size_t j = i;
            while (j < n && m_page[j] != '<' && m_page[j] != '-' && m_page[j] != '\0' && m_page[j] != '\r')
                ++j;
            out.append(m_page.substr(i, j - i));
            i = j;
            if (i >= n)
                break;
            const char d = m_page[i];
            ++i;
            if (d == '<') {
                out.push_back('<');
                state = Lt;
            } else if (d == '-') {
                state = EndDash;
            } else if (d == '\0') {
                out.append(Replacement);
            } else { // "\r", alone or before "\n"
                out.push_back('\n');
                if (i < n && m_page[i] == '\n')
                    ++i;
            }
            break;
        }
        case Lt:
            if (c == '!') {
                out.push_back('!');
                state = LtBang;
                ++i;
            } else if (c == '<') {
                out.push_back('<');
                ++i;
            } else {
                state = Body;
            }
            break;
        case LtBang:
            if (c == '-') {
                state = LtBangDash;
                ++i;
            } else {
                state = Body;
            }
            break;
        // A single dash after "<!" was consumed without output; EndDash, reading the next
        // character, puts it back.
        case LtBangDash:
            if (c == '-') {
                state = LtBangDashDash;
                ++i;
            } else {
                state = EndDash;
            }
            break;
        // A nested "<!--": the "<!" is already in the text and the two dashes reach End unwritten.
        // "<!-- a <!-- b -->" thus gives " a <!-- b ", because End puts the dashes back before "
        // b".
        case LtBangDashDash:
            state = End;
            break;
        case EndDash:
            if (c == '-') {
                state = End;
                ++i;
            } else {
                out.push_back('-');
                state = Body;
            }
            break;
        // A dash after "--" keeps this state and emits one dash, so "a--->" ends with the text
        // "a-".
        case End:
            if (c == '>') {
                ++i;
                done = true;
            } else if (c == '!') {
                state = EndBang;
                ++i;
            } else if (c == '-') {
                out.push_back('-');
                ++i;
            } else {
                out.append("--");
                state = Body;
            }
            break;
        // "--!" is put back whole unless ">" follows; in "--!-" the new dash is already read and
        // EndDash goes on from there.
        case EndBang:
            if (c == '-') {
                out.append("--!");
                state = EndDash;
                ++i;
            } else if (c == '>') {
                ++i;
                done = true;
            } else {
                out.append("--!");
                state = Body;
            }
            break;
        }
        if (done) {
            m_pos = i;
            break;
        }
    }
    m_text = out;
    return THtmlToken::Comment;
}

// Returns a view into the page when there is no NUL or carriage return. Otherwise it builds a copy
// in m_textBuffer with NUL as U+FFFD and "\r\n" or a lone "\r" as "\n", so "a\r\nb" gives "a\nb".
std::string_view THtmlTokenizer::cleanText(std::size_t From, std::size_t To) {
    const std::string_view text = m_page.substr(From, To - From);
    // The length 2 makes the NUL part of the set; a view built from the bare literal would stop
    // before it.
    if (text.find_first_of(std::string_view("\0\r", 2)) == std::string_view::npos)
        return text;
    m_textBuffer.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\0') {
            m_textBuffer.append(Replacement);
        } else if (text[i] == '\r') {
            m_textBuffer.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            m_textBuffer.push_back(text[i]);
        }
    }
    return m_textBuffer;
}

// A name with a capital or a NUL from From on, lowered (NUL as U+FFFD) into Out, up to
// the first character of class Stop that is neither; returns where it stopped.
std::size_t THtmlTokenizer::lowerName(std::size_t From, unsigned char Stop, std::string &Out) const {
    // Capitals and NUL are checked before Stop, so they never end the name, although the name
    // classes hold them.
    const std::size_t n = m_page.size();
    std::size_t i = From;
    for (; i < n; ++i) {
        const char c = m_page[i];
        if (c == '\0')
            Out.append(Replacement);
        else if (c >= 'A' && c <= 'Z')
            Out.push_back(lower(c));
        else if (is(c, Stop))
            break;
        else
            Out.push_back(c);
    }
    return i;
}

// Appends the decoded form of a value to m_decoded. Views of this tag that point into it
// move with it when it grows.
std::string_view THtmlTokenizer::decodeValue(std::string_view Value) {
    const char *before = m_decoded.data();
    const std::size_t start = m_decoded.size();
    for (std::size_t i = 0; i < Value.size(); ++i) {
        const char c = Value[i];
        if (c == '&') {
            // DecodeCharRef appends the decoded reference and returns how many characters after
            // the "&" it took. A return of 0 means no reference: the "&" stays literal and the
            // loop goes on past it.
            const std::size_t used = DecodeCharRef(Value, i + 1, m_decoded);
            if (used == 0)
                m_decoded.push_back('&');
            i += used;
        } else if (c == '\0') {
            m_decoded.append(Replacement);
        } else if (c == '\r') {
            m_decoded.push_back('\n');
            if (i + 1 < Value.size() && Value[i + 1] == '\n')
                ++i;
        } else {
            m_decoded.push_back(c);
        }
    }
    rebase(before, start);
    return std::string_view(m_decoded).substr(start);
}

std::string_view THtmlTokenizer::decodeName(std::size_t From, std::size_t &End) {
    const char *before = m_decoded.data();
    const std::size_t start = m_decoded.size();
    std::size_t i = From;
    // A name may start with "=", which is kept as is. lowerName lowers the rest and sets End to
    // where it stopped.
    if (m_page[i] == '=') {
        m_decoded.push_back('=');
        ++i;
    }
    End = lowerName(i, AttrNameStop, m_decoded);
    rebase(before, start);
    return std::string_view(m_decoded).substr(start);
}

void THtmlTokenizer::rebase(const char *Before, std::size_t Size) {
    const char *now = m_decoded.data();
    if (now == Before)
        return;
    auto move = [&](std::string_view &View) {
        // A view is moved when it starts within the old buffer, up to and including its end at
        // Size, so an empty view at the end moves too. Only views already in m_attributes are
        // moved, which is why readTag stores an attribute before decoding its value.
        if (View.data() >= Before && View.data() <= Before + Size)
            View = std::string_view(now + (View.data() - Before), View.size());
    };
    for (THtmlAttribute &a : m_attributes) {
        move(a.Name);
        move(a.Value);
    }
}

bool THtmlTokenizer::addAttribute(std::string_view Name, std::string_view Value) {
    // The first of two attributes of one name wins.
    if (m_attributes.size() < ShortList) {
        for (const THtmlAttribute &a : m_attributes)
            if (a.Name == Name)
                return false;
        m_attributes.push_back({Name, Value});
        return true;
    }
    // A long list: an open hash table of the indexes (plus one; 0 is free), at most half
    // full, built when the list first grows past the short length.
    if (m_nameTable.size() < (m_attributes.size() + 1) * 2) {
        m_nameTable.assign(m_nameTable.empty() ? 64 : m_nameTable.size() * 2, 0);
        const std::size_t mask = m_nameTable.size() - 1;
        for (std::size_t k = 0; k < m_attributes.size(); ++k) {
            std::size_t s = hashName(m_attributes[k].Name) & mask;
            while (m_nameTable[s] != 0)
                s = (s + 1) & mask;
            m_nameTable[s] = static_cast<std::uint32_t>(k + 1);
        }
    }
    const std::size_t mask = m_nameTable.size() - 1;
    std::size_t s = hashName(Name) & mask;
    // Linear probing: a name already present returns false and keeps the first value; otherwise
    // the free slot reached gets the new index plus one.
    for (; m_nameTable[s] != 0; s = (s + 1) & mask)
        if (m_attributes[m_nameTable[s] - 1].Name == Name)
            return false;
    m_attributes.push_back({Name, Value});
    m_nameTable[s] = static_cast<std::uint32_t>(m_attributes.size());
    return true;
}

bool THtmlTokenizer::readTag(std::size_t NameStart, bool End) {
    const char *p = m_page.data();
    const std::size_t n = m_page.size();
    // All per-tag state is reset, m_decoded included, so views from the previous tag end here.
    m_attributes.clear();
    if (!m_nameTable.empty())
        m_nameTable.clear();
    m_decoded.clear();
    m_selfClosing = false;

    std::size_t i = NameStart;
    while (i < n && !is(p[i], TagNameStop))
        ++i;
    // The scan also stops at capitals and NUL. When it stopped at one of those, the lower-case
    // prefix read so far is copied and the rest is lowered after it, so "diV" becomes "div".
    if (i < n && !is(p[i], Space) && p[i] != '/' && p[i] != '>') {
        // A capital or a NUL: the name is lowered into a buffer of its own.
        m_tagNameBuffer.assign(p + NameStart, i - NameStart);
        i = lowerName(i, TagNameStop, m_tagNameBuffer);
        m_tagName = m_tagNameBuffer;
    } else {
        m_tagName = std::string_view(p + NameStart, i - NameStart);
    }

    for (;;) {
        while (i < n && is(p[i], Space))
            ++i;
        if (i >= n)
            break;
        const char c = p[i];
        if (c == '>') {
            m_pos = i + 1;
            finishTag(End);
            return true;
        }
        if (c == '/') {
            if (i + 1 < n && p[i + 1] == '>') {
                m_selfClosing = true;
                m_pos = i + 2;
                finishTag(End);
                return true;
            }
            ++i; // a stray "/" separates like a blank
            continue;
        }

        // The attribute's name; it may begin with "=".
        const std::size_t nameStart = i;
        // The name is never empty: its first character is no blank, "/" or ">", and a leading "=",
        // a capital or a NUL is taken into it, so name[0] below exists.
        if (p[i] == '=')
            ++i;
        while (i < n && !is(p[i], AttrNameStop))
            ++i;
        std::string_view name;
        if (i < n && !is(p[i], Space) && p[i] != '/' && p[i] != '>' && p[i] != '=')
            name = decodeName(nameStart, i);
        else
            name = std::string_view(p + nameStart, i - nameStart);
        // An end tag keeps no attributes; a filter keeps only the names asked for.
        const bool keep = !End && (!m_filtered || m_wanted[static_cast<unsigned char>(name[0])]);

        while (i < n && is(p[i], Space))
            ++i;
        if (i >= n)
            break;
        if (p[i] != '=') {
            if (keep)
                addAttribute(name, {}); // no value; what follows is read as the next attribute
            continue;
        }
        ++i;
        while (i < n && is(p[i], Space))
            ++i;
        if (i >= n)
            break;
        if (p[i] == '>') {
            if (keep)
                addAttribute(name, {}); // "name=>": an empty value
            continue;
        }

        // The value: in quotes or up to a blank or ">".
        const char quote = p[i];
        std::size_t begin = i, end;
        bool special = false;
        // A quote left open, or an unquoted value running to the page's end, drops the tag through
        // the break below the loop.
        if (quote == '"' || quote == '\'') {
            begin = i + 1;
            end = findQuote(p, begin, n, quote, special);
            if (end >= n)
                break;
            i = end + 1;
        } else {
            end = begin;
            while (end < n && !is(p[end], UnquotedStop)) {
                special = special || is(p[end], ValueSpecial);
                ++end;
            }
            if (end >= n)
                break;
            i = end;
        }
        // Values of end tags and of filtered names are still read, so the walk resumes after them.
        if (!keep)
            continue;
        const std::string_view raw(p + begin, end - begin);
        // With nothing to decode, the value is a view into the page.
        if (!special) {
            addAttribute(name, raw);
        } else if (addAttribute(name, {})) {
            // Decoded only once it is known to be kept; the view is filled in after.
            const std::string_view decoded = decodeValue(raw);
            m_attributes.back().Value = decoded;
        }
    }
    // The page ends inside the tag: the standard drops such a tag.
    m_pos = n;
    return false;
}

void THtmlTokenizer::finishTag(bool End) {
    // An end tag reports no attributes. Closing svg or math leaves one level of foreign content,
    // never going below zero.
    if (End) {
        m_attributes.clear();
        m_selfClosing = false;
        if (m_foreignDepth > 0 && (m_tagName == "svg" || m_tagName == "math"))
            --m_foreignDepth;
        return;
    }
    // Without m_followElements, start tags never change the state or the foreign depth.
    if (!m_followElements)
        return;
    // A self-closing svg or math opens no foreign content. Inside foreign content, elements such
    // as style or script are read as tags, so no raw-text state is entered there.
    if (m_tagName == "svg" || m_tagName == "math") {
        if (!m_selfClosing)
            ++m_foreignDepth;
    } else if (m_foreignDepth == 0) {
        THtmlState state;
        if (stateAfterStartTag(m_tagName, state)) {
            m_state = state;
            setLastStartTag(m_tagName);
        }
    }
}

bool THtmlTokenizer::isEndTagAt(std::size_t At) const {
    // "</" + the element's name + a blank, "/" or ">".
    const std::size_t n = m_page.size();
    if (At + 2 > n || m_page[At] != '<' || m_page[At + 1] != '/')
        return false;
    if (m_lastStartTag.empty() || !MatchesNoCaseAt(m_page, At + 2, m_lastStartTag))
        return false;
    // The name must be followed, inside the page, by a blank, "/" or ">". With SCRIPT stored,
    // "</Script>" matches, "</scripts>" does not, and neither does "</script" as the page's last
    // bytes.
    const std::size_t after = At + 2 + m_lastStartTag.size();
    return after < n && (IsHtmlSpace(m_page[after]) || m_page[after] == '/' || m_page[after] == '>');
}

std::size_t THtmlTokenizer::findRawTextEnd(std::size_t From) const {
    const std::size_t n = m_page.size();
    for (std::size_t i = From; i < n;) {
        const void *lt = std::memchr(m_page.data() + i, '<', n - i);
        if (lt == nullptr)
            break;
        i = static_cast<std::size_t>(static_cast<const char *>(lt) - m_page.data());
        if (isEndTagAt(i))
            return i;
        ++i;
    }
    return n;
}

// The escaping rules of script content: inside "<!--" a "<script" nests another script
// whose "</script" does not end this one.
std::size_t THtmlTokenizer::findScriptEnd(std::size_t From) const {
    // Worked case: in "<!-- <script>x</script> --></script>", the "<!--" enters Escaped and
    // "<script>" DoubleEscaped. The inner "</script" returns to Escaped, "-->" returns to Plain,
    // and only the last "</script>" ends the text.
    enum { Plain, Escaped, DoubleEscaped };
    const std::size_t n = m_page.size();
    int state = Plain;
    int dashes = 0; // dashes just read in an escaped state
    std::size_t i = From;
    while (i < n) {
        if (state == Plain) {
            const void *lt = std::memchr(m_page.data() + i, '<', n - i);
            if (lt == nullptr)
                return n;
            i = static_cast<std::size_t>(static_cast<const char *>(lt) - m_page.data());
            if (isEndTagAt(i))
                return i;
            if (m_page.substr(i, 4) == "<!--") {
                state = Escaped;
                i += 4;
                dashes = 2; // "<!-->" ends the escape at once
                continue;
            }
            ++i;
            continue;
        }
        const char c = m_page[i];
        if (c == '-') {
            ++dashes;
            ++i;
            continue;
        }
        if (c == '>' && dashes >= 2) {
            state = Plain;
            dashes = 0;
            ++i;
            continue;
        }
        dashes = 0;
        if (c != '<') {
            ++i;
            continue;
        }
        // In Escaped, the element's own end tag still ends the text, and "<script" followed by a
        // blank, "/" or ">" nests; the 7 skips "<" and the six letters.
        if (state == Escaped) {
            if (isEndTagAt(i))
                return i;
            if (MatchesNoCaseAt(m_page, i + 1, "SCRIPT")) {
                const std::size_t after = i + 7;
                if (after < n && (IsHtmlSpace(m_page[after]) || m_page[after] == '/' || m_page[after] == '>')) {
                    state = DoubleEscaped;
                    i = after;
                    continue;
                }
            }
        } else if (m_page.substr(i, 2) == "</" && MatchesNoCaseAt(m_page, i + 2, "SCRIPT")) {
            // In DoubleEscaped, only "</script" plus a blank, "/" or ">" (eight characters before
            // it) leads back to Escaped; it does not end the text.
            const std::size_t after = i + 8;
            if (after < n && (IsHtmlSpace(m_page[after]) || m_page[after] == '/' || m_page[after] == '>')) {
                state = Escaped;
                i = after;
                continue;
            }
        }
        ++i;
    }
    return n;
}

THtmlToken THtmlTokenizer::rawText() {
    // The text runs up to the end tag, which the data state then reads as an EndTag. Empty content
    // still gives a RawText token, as in "<script></script>".
    const std::size_t from = m_pos;
    const std::size_t end = m_state == THtmlState::ScriptData ? findScriptEnd(from) : findRawTextEnd(from);
    m_tokenStart = from;
    m_text = m_page.substr(from, end - from);
    m_pos = end;
    m_state = THtmlState::Data;
    return THtmlToken::RawText;
}

THtmlToken THtmlTokenizer::plainText() {
    // Plain text never ends: the rest of the page is the token, and with m_pos at the page's end
    // the following call returns End.
    m_tokenStart = m_pos;
    m_text = m_page.substr(m_pos);
    m_pos = m_page.size();
    m_state = THtmlState::Data;
    return m_text.empty() ? THtmlToken::End : THtmlToken::RawText;
}

THtmlToken THtmlTokenizer::cdata() {
    // The section's content is skipped without a token; without "]]>" the rest of the page goes.
    const std::size_t close = m_page.find("]]>", m_pos);
    m_pos = close == std::string_view::npos ? m_page.size() : close + 3;
    m_state = THtmlState::Data;
    return NoToken;
}

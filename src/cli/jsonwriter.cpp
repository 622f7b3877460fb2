#include "cli/jsonwriter.h"

#include <QByteArray>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

// Length of the well-formed UTF-8 sequence starting at Text[I], or 0 when the byte
// there does not start one (overlong forms, surrogates and values above U+10FFFF are
// not well formed).
size_t Utf8SequenceLength(std::string_view Text, size_t I) {
    const auto byteAt = [&](size_t K) { return static_cast<unsigned char>(Text[K]); };
    const unsigned char b0 = byteAt(I);
    if (b0 < 0x80)
        return 1;
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF; // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0)
            lo = 0xA0;
        else if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0)
            lo = 0x90;
        else if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (I + len > Text.size())
        return 0;
    const unsigned char b1 = byteAt(I + 1);
    if (b1 < lo || b1 > hi)
        return 0;
    for (size_t k = 2; k < len; ++k) {
        const unsigned char b = byteAt(I + k);
        if (b < 0x80 || b > 0xBF)
            return 0;
    }
    return len;
}

void AppendEscapedAscii(std::string &Out, unsigned char C) {
    switch (C) {
    case '"':
        Out += "\\\"";
        return;
    case '\\':
        Out += "\\\\";
        return;
    case '\b':
        Out += "\\b";
        return;
    case '\f':
        Out += "\\f";
        return;
    case '\n':
        Out += "\\n";
        return;
    case '\r':
        Out += "\\r";
        return;
    case '\t':
        Out += "\\t";
        return;
    default:
        break;
    }
    if (C < 0x20) {
        static const char hex[] = "0123456789abcdef";
        Out += "\\u00";
        Out += hex[C >> 4];
        Out += hex[C & 0xF];
        return;
    }
    Out += static_cast<char>(C);
}

// End of the run from I of printable ASCII other than '"' and '\\', which JSON takes
// as it is; sixteen bytes at a time where the CPU allows.
size_t PlainRunEnd(std::string_view Text, size_t I) {
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i space = _mm_set1_epi8(0x20);
    for (; I + 16 <= Text.size(); I += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(Text.data() + I));
        // Signed compare: bytes of 0x80 and above are negative, so "below space" finds
        // them together with the control bytes.
        const __m128i special =
            _mm_or_si128(_mm_cmplt_epi8(bytes, space),
                         _mm_or_si128(_mm_cmpeq_epi8(bytes, quote), _mm_cmpeq_epi8(bytes, backslash)));
        if (const int mask = _mm_movemask_epi8(special))
            return I + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    for (; I < Text.size(); ++I) {
        const auto b = static_cast<unsigned char>(Text[I]);
        if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\')
            break;
    }
    return I;
}

} // namespace

void AppendJsonString(std::string &Out, std::string_view Text) {
    Out.reserve(Out.size() + Text.size() + 2);
    Out += '"';
    size_t i = 0;
    while (i < Text.size()) {
        // Most of a text needs no escaping: copy such runs whole.
        const size_t plain = PlainRunEnd(Text, i);
        if (plain > i) {
            Out.append(Text.data() + i, plain - i);
            i = plain;
            continue;
        }
        const auto c = static_cast<unsigned char>(Text[i]);
        if (c < 0x80) {
            AppendEscapedAscii(Out, c);
            ++i;
            continue;
        }
        const size_t len = Utf8SequenceLength(Text, i);
        if (len == 0) {
            // A stray byte: its Latin-1 code point, U+0080..U+00FF, in UTF-8.
            Out += static_cast<char>(0xC0 | (c >> 6));
            Out += static_cast<char>(0x80 | (c & 0x3F));
            ++i;
        } else {
            Out.append(Text.substr(i, len));
            i += len;
        }
    }
    Out += '"';
}

void AppendJsonString(std::string &Out, const QString &Text) {
    const QByteArray utf8 = Text.toUtf8();
    AppendJsonString(Out, std::string_view(utf8.constData(), static_cast<size_t>(utf8.size())));
}

std::string JsonString(std::string_view Text) {
    std::string out;
    AppendJsonString(out, Text);
    return out;
}

std::string JsonString(const QString &Text) {
    std::string out;
    AppendJsonString(out, Text);
    return out;
}

void JsonObjectWriter::addKey(std::string_view Key) {
    if (m_text.size() > 1)
        m_text += ',';
    AppendJsonString(m_text, Key);
    m_text += ':';
}

JsonObjectWriter &JsonObjectWriter::addString(std::string_view Key, std::string_view Text) {
    addKey(Key);
    AppendJsonString(m_text, Text);
    return *this;
}

JsonObjectWriter &JsonObjectWriter::addString(std::string_view Key, const QString &Text) {
    addKey(Key);
    AppendJsonString(m_text, Text);
    return *this;
}

JsonObjectWriter &JsonObjectWriter::addNumber(std::string_view Key, long long Value) {
    addKey(Key);
    m_text += std::to_string(Value);
    return *this;
}

JsonObjectWriter &JsonObjectWriter::addBool(std::string_view Key, bool Value) {
    addKey(Key);
    m_text += Value ? "true" : "false";
    return *this;
}

JsonObjectWriter &JsonObjectWriter::addRaw(std::string_view Key, std::string_view Json) {
    addKey(Key);
    m_text.append(Json);
    return *this;
}

/*
 * Compacts head text in one pass, keeping each character unless it is a control character or a
 * blank made redundant by its neighbours.
 */
#include "engine/analysis/pagetext.h"

std::string CompactText(const std::string &Text, bool LineFeedsToBlanks) {
    std::string result;
    result.reserve(Text.size());
    // The last character kept, starting as neither blank nor "=". Trace of "a = b": the blank
    // before "=" and the one after it both drop, giving "a=b".
    char previous = 'X';
    const std::size_t n = Text.size();
    for (std::size_t i = 0; i < n; ++i) {
        char c = Text[i];
        if (static_cast<unsigned char>(c) < 32) {
            if (c != '\n' || !LineFeedsToBlanks)
                continue;
            c = ' ';
        }
        if (c == ' ') {
            const bool nextDrops = i + 1 < n && (Text[i + 1] == ' ' || Text[i + 1] == '=');
            if (previous == '=' || nextDrops)
                continue;
        }
        result.push_back(c);
        previous = c;
    }
    return result;
}

// The DevTools pipe's framing over arbitrary bytes, read in two pieces as a pipe may
// deliver them: whole messages never hold a NUL, the bytes consumed end at a NUL, and
// framing a message again and splitting it gives it back.
#include "render/devtoolsframe.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size) {
    const std::string_view input(reinterpret_cast<const char *>(Data), Size);
    const std::size_t limit = Size > 0 ? Data[0] : 0;
    const TFrameSplit split = SplitFrames(input, limit);
    if (split.Consumed > Size || (split.Consumed > 0 && input[split.Consumed - 1] != '\0'))
        std::abort();
    std::size_t total = 0;
    for (const std::string &message : split.Messages) {
        if (message.empty() || message.size() > limit || message.find('\0') != std::string::npos)
            std::abort();
        total += message.size();
        const TFrameSplit again = SplitFrames(FrameMessage(message), limit);
        if (again.Messages.size() != 1 || again.Messages[0] != message || again.TooLong)
            std::abort();
    }
    if (total > split.Consumed)
        std::abort();
    // The rest, once more bytes come, is read from where the split stopped.
    std::string rest(input.substr(split.Consumed));
    rest.push_back('\0');
    SplitFrames(rest, limit);
    return 0;
}

#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The DevTools pipe carries JSON messages, each ended by a NUL byte (JSON text never holds
// a raw NUL: the browser escapes it).

// Largest message taken from the browser: a page's whole document comes back as one
// message, and no page a person reads comes near this.
constexpr std::size_t MaxDevToolsMessage = 64 * 1024 * 1024;

// What the bytes read so far hold: the whole messages in order, how many bytes they took
// (their NULs included) and whether the unended rest, or one message, is over MaxMessage.
struct TFrameSplit {
    std::vector<std::string> Messages;
    std::size_t Consumed = 0;
    bool TooLong = false;
};

TFrameSplit SplitFrames(std::string_view Buffer, std::size_t MaxMessage = MaxDevToolsMessage);

// Json as one message on the pipe; empty when Json holds a NUL, which would end it early.
std::string FrameMessage(std::string_view Json);

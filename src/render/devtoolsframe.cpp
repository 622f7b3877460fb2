/*
 * Splits bytes read from the pipe into NUL-ended messages and builds such frames for sending; the
 * caller keeps the bytes from Consumed on for the next read.
 */
#include "render/devtoolsframe.h"

TFrameSplit SplitFrames(std::string_view Buffer, std::size_t MaxMessage) {
    TFrameSplit split;
    std::size_t start = 0;
    while (start < Buffer.size()) {
        const std::size_t end = Buffer.find('\0', start);
        if (end == std::string_view::npos) {
            // With MaxMessage 10 and a buffer of "abc", a NUL and 12 unended bytes, "abc" is
            // taken, Consumed is 4, and TooLong is set since 12 > 10.
            split.TooLong = Buffer.size() - start > MaxMessage;
            break;
        }
        if (end - start > MaxMessage) {
            split.TooLong = true;
            break;
        }
        // Two NULs in a row end an empty message, which says nothing.
        if (end > start)
            split.Messages.emplace_back(Buffer.substr(start, end - start));
        start = end + 1;
        split.Consumed = start;
    }
    return split;
}

std::string FrameMessage(std::string_view Json) {
    if (Json.find('\0') != std::string_view::npos)
        return {};
    std::string frame;
    frame.reserve(Json.size() + 1);
    frame.append(Json);
    frame.push_back('\0');
    return frame;
}

// Resuming a part: only an answer of the part's own version that fits it is appended;
// anything else starts the file over, and nothing ever splices two versions of a file.
#include "download/partfile.h"
#include "download/runfixture.h"
#include "net/fetchresult.h"
#include "net/rawserver.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <mutex>
#include <vector>

namespace {

constexpr size_t FullSize = 300000;
constexpr size_t PartSize = 120000;
const std::string ETagV1 = "ETag: \"v1\"\r\n";
const std::string DateV1 = "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n";

std::string response(const std::string &Status, const std::string &Headers, const std::string &Body) {
    return "HTTP/1.1 " + Status + "\r\n" + Headers + "Content-Length: " + std::to_string(Body.size()) +
           "\r\nConnection: close\r\n\r\n" + Body;
}

// "v" of the header line "Name: v\r\n".
std::string headerValue(const std::string &Line) {
    const size_t start = Line.find(": ") + 2;
    return Line.substr(start, Line.find('\r') - start);
}

std::string contentRange(size_t First, size_t Total) {
    return "Content-Range: bytes " + std::to_string(First) + "-" + std::to_string(Total - 1) + "/" +
           std::to_string(Total) + "\r\n";
}

// A server whose answers the test writes. The first run gets version 1 of the file
// broken off after PartSize bytes, with Validator as its validator header, so that a
// part and its info stay behind; later requests get Answer's reply.
struct ScriptedServer {
    const std::string v1 = patternBody(FullSize);
    std::string validator = ETagV1;
    std::function<std::string(const std::string &Range)> answer;
    std::mutex lock;
    std::vector<std::string> ranges, ifRanges;
    RawServer server{[this](int socket, const std::string &request) {
        const std::string range = headerOf(request, "Range");
        {
            std::lock_guard guard(lock);
            ranges.push_back(range);
            ifRanges.push_back(headerOf(request, "If-Range"));
        }
        if (ranges.size() == 1) {
            RawServer::send(socket, "HTTP/1.1 200 OK\r\n" + validator +
                                        "Content-Length: " + std::to_string(FullSize) +
                                        "\r\nConnection: close\r\n\r\n" + v1.substr(0, PartSize));
            return;
        }
        RawServer::send(socket, answer(range));
    }};
};

struct ResumeCase {
    const char *name;
    std::string validator;   // of version 1
    std::string partialHead; // the 206's validator and range headers
    size_t partialFrom;      // its bytes: version 1 from here, or the new file's
    bool newVersion;
    bool startsOver; // a second request asks for the whole file
    std::string newFile = patternBody(FullSize + 1000).substr(1000, FullSize);
};

void PrintTo(const ResumeCase &Case, std::ostream *Out) {
    *Out << Case.name;
}

const std::string DateV2 = "Last-Modified: Mon, 07 Nov 1994 08:49:37 GMT\r\n";

const ResumeCase resumeCases[] = {
    {"the same ETag, range and length: appended", ETagV1, ETagV1 + contentRange(PartSize, FullSize), PartSize,
     false, false},
    {"the same date, range and length: appended", DateV1, DateV1 + contentRange(PartSize, FullSize), PartSize,
     false, false},
    // A strong ETag and the same date: either validator names the version.
    {"the date sent, a strong ETag beside it: appended", DateV1,
     "ETag: \"v1\"\r\n" + DateV1 + contentRange(PartSize, FullSize), PartSize, false, false},
    {"another ETag", ETagV1, "ETag: \"v2\"\r\n" + contentRange(PartSize, FullSize), PartSize, true, true},
    {"another date", DateV1, DateV2 + contentRange(PartSize, FullSize), PartSize, true, true},
    // A weak ETag is never the strong one sent, even with the same text.
    {"a weak ETag of the same text", ETagV1, "ETag: W/\"v1\"\r\n" + contentRange(PartSize, FullSize),
     PartSize, true, true},
    // Without a validator the answer may be of any version.
    {"no validator", ETagV1, contentRange(PartSize, FullSize), PartSize, true, true},
    {"another total length", ETagV1, ETagV1 + contentRange(PartSize, FullSize + 5000), PartSize, true, true},
    {"another start", ETagV1, ETagV1 + contentRange(PartSize - 20000, FullSize), PartSize - 20000, false,
     true},
    {"no Content-Range", ETagV1, ETagV1, PartSize, false, true},
};

class ResumeTest : public RunFixture, public ::testing::WithParamInterface<ResumeCase> {};

// Version 1 is left as a part; the resume request then gets the case's 206. A whole
// file asked for gets the server's current file: version 1, or the new one.
TEST_P(ResumeTest, OnlyAFittingPartialAnswerIsAppended) {
    const ResumeCase &c = GetParam();
    ScriptedServer files;
    files.validator = c.validator;
    const std::string current = c.newVersion ? c.newFile : files.v1;
    files.answer = [&](const std::string &range) {
        if (range.empty())
            return response("200 OK", "ETag: \"now\"\r\n", current);
        return response("206 Partial Content", c.partialHead, current.substr(c.partialFrom));
    };
    const QString url = qs(files.server.url("/f.bin"));
    const QString target = outPath(qs(files.server.folder()) + "/f.bin");
    list({url});
    ASSERT_EQ(QFileInfo(target + ".part").size(), qint64(PartSize));

    list({url});
    EXPECT_EQ(log.last(), "No errors") << log.join("\n").toStdString();
    EXPECT_TRUE(readFile(target) == QByteArray::fromStdString(current)) << "the file is one whole version";
    EXPECT_FALSE(QFileInfo::exists(target + ".part"));
    EXPECT_FALSE(QFileInfo::exists(target + ".part.info"));
    std::vector<std::string> expected = {"", "bytes=120000-"};
    if (c.startsOver)
        expected.push_back("");
    EXPECT_EQ(files.ranges, expected);
    EXPECT_EQ(files.ifRanges[1], headerValue(c.validator));
}

INSTANTIATE_TEST_SUITE_P(Answers, ResumeTest, ::testing::ValuesIn(resumeCases),
                         [](const ::testing::TestParamInfo<ResumeCase> &info) {
                             std::string name;
                             for (const char c : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

// A 206 that fits but holds no bytes leaves the part as it was, to be resumed later.
TEST_F(RunFixture, AnEmptyPartialAnswerLeavesThePartWhole) {
    ScriptedServer files;
    bool empty = true;
    files.answer = [&](const std::string &) {
        return response("206 Partial Content", ETagV1 + contentRange(PartSize, FullSize),
                        empty ? std::string() : files.v1.substr(PartSize));
    };
    const QString url = qs(files.server.url("/f.bin"));
    const QString target = outPath(qs(files.server.folder()) + "/f.bin");
    list({url});
    const QByteArray part = readFile(target + ".part");
    ASSERT_EQ(part.size(), qint64(PartSize));

    list({url});
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[1], "Error downloading " + url +
                          " - the server sent none of the rest of the file (120000 of 300000 bytes kept for "
                          "resume)");
    EXPECT_EQ(readFile(target + ".part"), part);
    EXPECT_TRUE(QFileInfo::exists(target + ".part.info"));
    EXPECT_FALSE(QFileInfo::exists(target));

    empty = false;
    list({url});
    EXPECT_EQ(log.last(), "No errors");
    EXPECT_TRUE(readFile(target) == QByteArray::fromStdString(files.v1));
}

// A server that will not send the whole file: the item fails with both causes, and the
// part it had is left alone.
TEST_F(RunFixture, AServerThatOnlySendsPartsFailsWithItsReasons) {
    ScriptedServer files;
    files.answer = [&](const std::string &) {
        return response("206 Partial Content", "ETag: \"v2\"\r\n" + contentRange(PartSize, FullSize),
                        files.v1.substr(PartSize));
    };
    const QString url = qs(files.server.url("/f.bin"));
    const QString target = outPath(qs(files.server.folder()) + "/f.bin");
    list({url});
    const QByteArray part = readFile(target + ".part");

    list({url});
    ASSERT_EQ(log.size(), 2);
    EXPECT_EQ(log[1],
              "Error downloading " + url +
                  " - the server sent a different version of the file (\"v2\"; the partial file is of "
                  "\"v1\"); starting over, the server sent only part of the file (from byte 120000) "
                  "instead of the whole file");
    EXPECT_EQ(files.ranges, std::vector<std::string>({"", "bytes=120000-", ""}));
    EXPECT_EQ(readFile(target + ".part"), part);
    EXPECT_FALSE(QFileInfo::exists(target));
}

} // namespace

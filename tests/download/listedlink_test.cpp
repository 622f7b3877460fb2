#include "download/listedlink.h"

#include <gtest/gtest.h>

namespace {

TEST(ListedLink, AdmissionTest) {
    const struct {
        const char *url, *path, *pathWithFile;
        bool listed;
    } cases[] = {
        {"http://h.example/a/file.zip", "/a/", "/a/file.zip", true},
        {"https://h.example/x.pdf", "/", "/x.pdf", true},
        {"http://h.example/a.b/", "/a.b/", "/a.b/", true},  // a "." anywhere in the path will do
        {"http://h.example/dir/", "/dir/", "/dir/", false}, // a folder
        {"http://h.example:8080/dir", "/", "/dir", false},  // the host's dots do not count
        {"ftp://h.example/pub/x.zip", "/pub/", "/pub/x.zip", false},
        {"HTTP://h.example/x.zip", "/", "/x.zip", false}, // the protocol is compared exactly
        {"mailto:someone@h.example", "", "someone@h.example", false},
        // The root of a host, whatever its protocol.
        {"http://h.example", "//", "", true},
        {"http://h.example/", "//", "/", true},
        {"ftp://h.example/", "//", "/", true},
        {"http://h.example/x", "//", "/x", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsListedLink(SplitUri(c.url), c.path, c.pathWithFile), c.listed) << c.url;
}

} // namespace

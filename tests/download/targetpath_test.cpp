#include "download/targetpath.h"

#include <gtest/gtest.h>

namespace {

struct PathCase {
    const char *url;
    const char *linksFound;   // target below "/out/" in Links Found mode
    const char *downloadList; // and in Download List mode
};

class TargetPathTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(TargetPathTest, MapsUrlBelowOutputFolder) {
    const PathCase &c = GetParam();
    const QString url = QString::fromUtf8(c.url);
    EXPECT_EQ(TargetPath("/out/", url, TargetMode::LinksFound), QString("/out/") + c.linksFound) << c.url;
    EXPECT_EQ(TargetPath("/out/", url, TargetMode::DownloadList), QString("/out/") + c.downloadList) << c.url;
}

INSTANTIATE_TEST_SUITE_P(
    Examples, TargetPathTest,
    ::testing::Values(
        PathCase{"http://h/a/b/f.zip", "h/a/b/f.zip", "h/a/b/f.zip"},
        PathCase{"http://h", "h/index.html", "h/index.html"},
        PathCase{"http://h/", "h/index.html", "h/index.html"},
        // Two servers on one host never share a folder; a default port names none.
        PathCase{"http://h:8080/f.zip", "h_8080/f.zip", "h_8080/f.zip"},
        PathCase{"http://h:80/f.zip", "h/f.zip", "h/f.zip"},
        PathCase{"https://h:443/f.zip", "h/f.zip", "h/f.zip"},
        PathCase{"https://h:80/f.zip", "h_80/f.zip", "h_80/f.zip"},
        PathCase{"HTTP://h:0081/f.zip", "h_81/f.zip", "h_81/f.zip"},
        PathCase{"http://[::1]/f.zip", "[::1]/f.zip", "[::1]/f.zip"},
        PathCase{"http://[::1]:8080/f.zip", "[::1]_8080/f.zip", "[::1]_8080/f.zip"},
        PathCase{"http://bob:pw@h:81/f.zip", "h_81/f.zip", "h_81/f.zip"},
        PathCase{"h:8080/f.zip", "h_8080/f.zip", "h_8080/f.zip"},
        PathCase{"http://h/page.php?id=3", "h/page.php_id=3.html", "h/page.php_id=3.html"},
        PathCase{"http://h/s.cgi?a=1&b=2;c", "h/s.cgi_a=1_b=2_c.html", "h/s.cgi_a=1_b=2_c.html"},
        // Blank clean-up: folders and file in Links Found mode only.
        PathCase{"http://h/my%20dir/my%20file.zip", "h/my_dir/my_file.zip", "h/my_20dir/my_20file.zip"},
        PathCase{"http://h/a*b<c>d|e%f", "h/a_b_c_d_e_f", "h/a_b_c_d_e_f"},
        // A "?" in a folder: Links Found cleans the folders before the "?" test.
        PathCase{"http://h/a?b/f.zip", "h/a_b/f.zip", "h/a_b/f.zip.html"},
        PathCase{"http://h/a?b/", "h/a_b/index.html", "h/a_b/index.html.html"},
        // Query holding "/": part of it becomes folders.
        PathCase{"http://h/p.php?u=/x/y", "h/p.php_u=/x/y", "h/p.php_u=/x/y.html"},
        // Repeated separators collapse.
        PathCase{"http://h///a//f.zip", "h/a/f.zip", "h/a/f.zip"},
        // The bookmark is not part of the name.
        PathCase{"http://h/f.htm#top", "h/f.htm", "h/f.htm"},
        // A user name and password written in the URL never name a folder.
        PathCase{"http://bob:SECRET@h/dir/f.zip", "h/dir/f.zip", "h/dir/f.zip"},
        PathCase{"bob:SECRET@h/f.zip", "h/f.zip", "h/f.zip"},
        // Download List lines without a scheme.
        PathCase{"h/", "h/index.html", "h/index.html"}, PathCase{"h/x.zip", "h/x.zip", "h/x.zip"}));

// Nothing a URL says may put the file outside the output folder.
INSTANTIATE_TEST_SUITE_P(
    StaysInside, TargetPathTest,
    ::testing::Values(PathCase{"http://h/../../etc/passwd", "h/etc/passwd", "h/etc/passwd"},
                      PathCase{"http://h/a/./b/../f", "h/a/b/f", "h/a/b/f"},
                      PathCase{"http://h/a/..", "h/a/index.html", "h/a/index.html"},
                      PathCase{"http://h/a/.#x", "h/a/index.html", "h/a/index.html"},
                      PathCase{"http://../x", "x", "x"}, PathCase{"http://./../f", "f", "f"},
                      PathCase{"http://..:80/../x", "x", "x"}, PathCase{"http://h\\..\\..\\x", "h/x", "h/x"},
                      PathCase{"http:///etc/passwd", "etc/passwd", "etc/passwd"},
                      PathCase{"http:////etc/passwd", "etc/passwd", "etc/passwd"},
                      PathCase{"/etc/passwd", "etc/passwd", "etc/passwd"}, PathCase{"../../x", "x", "x"},
                      PathCase{"", "index.html", "index.html"},
                      PathCase{"http://h/%2e%2e/f", "h/_2e_2e/f", "h/_2e_2e/f"},
                      // "...." is an ordinary name, and so are dots followed by a cleaned character.
                      PathCase{"http://h/..../..?/f", "h/..../.._/f", "h/..../.._/f.html"}));

TEST(TargetPath, NulCannotCutThePathShort) {
    const QString url = QString("http://h/a") + QChar(0) + "/f";
    EXPECT_EQ(TargetPath("/out/", url, TargetMode::DownloadList), "/out/h/a_/f");
}

TEST(TargetPath, OutputFolderIsUsedAsGiven) {
    EXPECT_EQ(TargetPath("/out", "http://h/f", TargetMode::LinksFound), "/out/h/f");
    // Clean-up acts on the relative part only.
    EXPECT_EQ(TargetPath("/o%20?ut//", "http://h/f", TargetMode::LinksFound), "/o%20?ut//h/f");
    EXPECT_EQ(TargetPath("", "http://h/f", TargetMode::LinksFound), "./h/f");
}

TEST(TargetPath, UrlsDifferingInCleanedCharactersShareAFile) {
    EXPECT_EQ(TargetPath("/o", "http://h/a?b", TargetMode::LinksFound),
              TargetPath("/o", "http://h/a&b", TargetMode::LinksFound) + ".html");
    EXPECT_EQ(TargetPath("/o", "http://h/a*b", TargetMode::LinksFound),
              TargetPath("/o", "http://h/a|b", TargetMode::LinksFound));
}

} // namespace

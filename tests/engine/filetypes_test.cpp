/*
 * Checks the file-type table through its public lookups. FileTypeRow numbers the rows from 1 to
 * FileTypeCount, and FindFileType must map each extension back to that number and return -1 for
 * anything absent. IsWebPagePart answers from a separate list whose entries the table does not
 * hold. before() restates the table's sort order so the order can be checked row by row.
 */
#include "engine/analysis/filetypes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The ordering the lookup relies on: "$" and "@" before digits before letters.
int tableRank(char c) {
    // '$' and '@' share rank 0, so plain character order decides between them, which puts "$$$"
    // (row 1) before "@@@" (row 2).
    if (c == '$' || c == '@')
        return 0;
    return (c >= '0' && c <= '9') ? 1 : 2;
}

// Rank is compared before the character itself, so "123" sorts before "$$$z" would not, but "@@@"
// sorts before "123" even though its first character is greater.
bool before(std::string_view a, std::string_view b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (tableRank(a[i]) != tableRank(b[i]))
            return tableRank(a[i]) < tableRank(b[i]);
        if (a[i] != b[i])
            return a[i] < b[i];
    }
    // When one string is a prefix of the other, the shorter one comes first, e.g. "jp" before
    // "jpeg".
    return a.size() < b.size();
}

TEST(FileTypes, TableHasEveryRowInTableOrder) {
    EXPECT_EQ(FileTypeCount, 668);
    EXPECT_EQ(FileTypeRow(1).Extension, "$$$");
    EXPECT_EQ(FileTypeRow(2).Extension, "@@@");
    EXPECT_EQ(FileTypeRow(3).Extension, "123");
    EXPECT_EQ(FileTypeRow(FileTypeCount).Extension, "zst");
    std::set<std::string_view> seen;
    for (int n = 1; n <= FileTypeCount; ++n) {
        const TType &row = FileTypeRow(n);
        SCOPED_TRACE(std::string(row.Extension));
        EXPECT_GE(row.Extension.size(), 1u);
        EXPECT_LE(row.Extension.size(), 8u); // the longest a link's type is looked up with
        for (char c : row.Extension)
            EXPECT_TRUE((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '$' || c == '@');
        EXPECT_FALSE(row.Description.empty());
        EXPECT_EQ(row.Description.find('\n'), std::string_view::npos);
        // A duplicate extension fails the insert.
        EXPECT_TRUE(seen.insert(row.Extension).second);
        if (n > 1) {
            // before() is a strict order, so checking only neighbouring rows proves the whole
            // table is sorted with no equal pair.
            EXPECT_TRUE(before(FileTypeRow(n - 1).Extension, row.Extension));
        }
    }
}

TEST(FileTypes, EveryRowIsFoundAtItsNumber) {
    for (int n = 1; n <= FileTypeCount; ++n)
        EXPECT_EQ(FindFileType(FileTypeRow(n).Extension), n) << FileTypeRow(n).Extension;
}

TEST(FileTypes, KnownDescriptions) {
    const std::pair<const char *, const char *> rows[] = {
        {"$$$", "Used by OS/2 to keep track of archived files"},
        {"exe", "Executable file (program)"},
        {"gz", "Unix Gzip compressed file"},
        {"jpeg", "JPEG bitmap"},
        {"jpg", "JPEG bitmap"},
        {"mail", "e-mail address"},
        {"mpeg", "MPEG animation"},
        {"txt", "Text"},
        {"zip", "Zip file"},
    };
    for (const auto &[extension, description] : rows) {
        const int n = FindFileType(extension);
        ASSERT_GT(n, 0) << extension;
        EXPECT_EQ(FileTypeRow(n).Description, description);
    }
}

TEST(FileTypes, LookUps) {
    for (const char *found :
         {"jpeg", "mpeg", "bk$",  "$$$",  "@@@",  "123", "z",    "zoo",  "pl",   "txt",     "theme", "mp4",
          "webm", "mkv",  "ogg",  "opus", "flac", "m4a", "webp", "avif", "heic", "svg",     "7z",    "xz",
          "zst",  "epub", "docx", "xlsx", "pptx", "odt", "ods",  "apk",  "3gp",  "appimage"})
        EXPECT_GT(FindFileType(found), 0) << found;
    // The lookup is exact: other letter case, a trailing blank, a leading dot or a bare prefix all
    // miss. For example, "jp" misses although "jpg" and "jpeg" exist.
    for (const char *missing : {"htm", "html", "php", "asp", "jsp", "cgi", "", "ZIP", "Zip", "zip ", ".zip",
                                "$", "@", "zzzzzz", "\xFF", "jp"})
        EXPECT_EQ(FindFileType(missing), -1) << missing;
}

// The web page parts are a list of their own beside the table, which stays as it is.
TEST(FileTypes, WebPageParts) {
    for (const char *part :
         {"js", "mjs", "css", "json", "map", "woff", "woff2", "ttf", "otf", "eot", "wasm", "ico"})
        EXPECT_TRUE(IsWebPagePart(part)) << part;
    for (const char *other : {"", "j", "jss", "JS", "css,", "htm", "zip", "svg", "woff3", "s,map"})
        EXPECT_FALSE(IsWebPagePart(other)) << other;
    // These parts are absent from the table, so FindFileType cannot stand in for IsWebPagePart.
    for (const char *notInTable : {"js", "mjs", "css", "json", "wasm"})
        EXPECT_EQ(FindFileType(notInTable), -1) << notInTable;
}

} // namespace

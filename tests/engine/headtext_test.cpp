#include "engine/analysis/headtag.h"
#include "engine/analysis/pagetext.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Compaction written the plain way, one character at a time.
std::string referenceCompact(const std::string &text, bool lineFeedsToBlanks) {
    std::string out;
    char previousKept = 'X';
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (static_cast<unsigned char>(c) < 32) {
            if (c != '\n' || !lineFeedsToBlanks)
                continue;
            c = ' ';
        }
        if (c == ' ') {
            if (previousKept == '=' || (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '=')))
                continue;
            out += c;
            continue;
        }
        out += c;
        previousKept = c;
    }
    return out;
}

std::string randomText(std::mt19937 &rng, const std::string &alphabet, std::size_t maxLength) {
    std::uniform_int_distribution<std::size_t> length(0, maxLength);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string s(length(rng), ' ');
    for (char &c : s)
        c = alphabet[pick(rng)];
    return s;
}

std::string show(const std::string &s) {
    std::string out;
    for (unsigned char c : s) {
        if (c < 32)
            out.append(1, '\\').append(std::to_string(c)).append(1, ' ');
        else
            out.push_back(static_cast<char>(c));
    }
    return out;
}

} // namespace

TEST(CompactText, TableOfCases) {
    struct Case {
        const char *in;
        bool lineFeedsToBlanks;
        const char *out;
    } cases[] = {
        {"a href = \"x\"", false, "a href=\"x\""},   // blanks around "=" go
        {"a  b", false, "a b"},                      // a run of blanks keeps its last
        {"<a\nhref=\"x\">", false, "<ahref=\"x\">"}, // line feed dropped, no blank
        {"<a\nhref=\"x\">", true, "<a href=\"x\">"}, // line feed made a blank
        {"a\r\n\tb", false, "ab"},                   // other controls dropped
        {"a\r\n\tb", true, "a b"},                   //
        {"x= \n y", true, "x=y"},                    // after "=" every blank goes
        {"a \n=b", false, "a =b"},                   // the next input character decides
        {"a \n\nb", true, "a   b"},                  // line feeds are not input blanks
        {" ", false, " "},                           // the last character has no next one
        {"", false, ""},
        {"\xc3\xa9 =\xff", false, "\xc3\xa9=\xff"}, // high bytes are ordinary
    };
    for (const Case &c : cases)
        EXPECT_EQ(CompactText(c.in, c.lineFeedsToBlanks), c.out) << c.in;
}

TEST(CompactText, SameResultAsOneCharacterAtATime) {
    std::mt19937 rng(3);
    // Long texts cross the 64-byte blocks of the fast path at every offset.
    const std::string alphabet = std::string("  ==\n\r\tab<>\"\x01\xe9") + '\0';
    for (int round = 0; round < 3000; ++round) {
        const std::string text = randomText(rng, alphabet, 300);
        for (bool lineFeeds : {false, true})
            ASSERT_EQ(CompactText(text, lineFeeds), referenceCompact(text, lineFeeds)) << show(text);
    }
}

namespace {
THeadTag parseTag(const std::string &t) {
    std::string tu = t;
    for (char &c : tu)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return ParseHeadTag(t, tu);
}
} // namespace

TEST(ParseHeadTag, AttributesAndCompleteness) {
    THeadTag tag = parseTag("meta name=\"Author\" content=\"Jane Doe\"");
    EXPECT_TRUE(tag.Complete);
    EXPECT_EQ(tag.TagType, "META");
    EXPECT_EQ(tag.Names[0], "NAME");
    EXPECT_EQ(tag.Values[0], "Author");
    EXPECT_EQ(tag.Names[1], "CONTENT");
    EXPECT_EQ(tag.Values[1], "Jane Doe");
    EXPECT_EQ(tag.Names[2], "");

    tag = parseTag("link rel=stylesheet href=\"s.css\" type=text/css");
    EXPECT_TRUE(tag.Complete);
    EXPECT_EQ(tag.TagType, "LINK");
    EXPECT_EQ(tag.Values[0], "STYLESHEET"); // unquoted values are upper case
    EXPECT_EQ(tag.Values[1], "s.css");
    EXPECT_EQ(tag.Names[2], "TYPE");
    EXPECT_EQ(tag.Values[2], "TEXT/CSS");

    EXPECT_FALSE(parseTag("meta a=\"1\" b=\"2\" c=\"3\" d=\"4\"").Complete); // a fourth attribute
    EXPECT_FALSE(parseTag("meta name=\"a\" content=\"b\" /").Complete);      // ends outside a value
    EXPECT_FALSE(parseTag("meta charset").Complete);
    EXPECT_TRUE(parseTag("meta x=\"a=b\"").Complete);
    EXPECT_EQ(parseTag("meta x=\"a=b\"").Values[0], "ab"); // "=" is dropped even in quotes
}

TEST(MetaRefreshTarget, OnlyRefreshWithUrlInCapitals) {
    EXPECT_EQ(MetaRefreshTarget(parseTag("meta http-equiv=\"refresh\" content=\"5; URL=next.html\"")),
              "next.html");
    EXPECT_EQ(MetaRefreshTarget(parseTag("meta http-equiv=refresh content=5;url=next.html")),
              "NEXT.HTML"); // unquoted: upper case, and so "URL" is found
    EXPECT_EQ(MetaRefreshTarget(parseTag("meta http-equiv=\"refresh\" content=\"5; url=next.html\"")), "");
    EXPECT_EQ(MetaRefreshTarget(parseTag("meta http-equiv=\"refresh\" content=\"5\"")), "");
    EXPECT_EQ(MetaRefreshTarget(parseTag("meta http-equiv=\"Refresh\" content=\"0;URL=x\" /")), "x");
    EXPECT_EQ(MetaRefreshTarget(parseTag("meta name=\"refresh\" content=\"0;URL=x\"")), "");
}

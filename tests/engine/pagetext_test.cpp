/*
 * Checks the text passes that prepare a page for link finding, and the value helpers that run
 * after them. Compaction, pattern marking and the closing of open areas are each held to a table
 * of cases and to a plain one-character-at-a-time reference written here. The references are fed
 * random text from fixed seeds, so any failure repeats. PrepareLinkText is then held to the three
 * passes chained by threePasses, and ClassifyPlainValue to CleanLinkValue followed by
 * SplitCandidates. Tests that switch SetWideVectorsAllowed run both the wide and the portable path
 * and set it back to true at their end.
 */
#include "engine/analysis/headtag.h"
#include "engine/analysis/linkvalue.h"
#include "engine/analysis/pagetext.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The pattern pass written the plain way: sixteen matchers advanced side by side over an
// upper-case copy, each reset to 1 (or 2 on its first character) on a mismatch.
bool referenceMarkPatterns(std::string &text) {
    // pattern is upper case. marker is the byte written over the match's last character, and pos
    // counts the characters matched so far.
    struct Rec {
        std::string pattern;
        char marker;
        std::size_t pos;
    };
    // Tried in this order at each position, so when two patterns end on the same character the
    // later one's marker stays. In "<base href=", " HREF=" writes 4 on the "=" and "BASE HREF="
    // then writes 7 over it.
    std::vector<Rec> recs = {
        {" HREF=", 4, 0},     {" SRC=", 6, 0},     {"<A", 14, 0},
        {"/A>", 16, 0},       {"A/>", 16, 0},      {"<FRAME", 14, 0},
        {"</FRAME", 16, 0},   {"OPENWIN( ", 4, 0}, {"BASE HREF=", 7, 0},
        {"<OPTION", 14, 0},   {"/OPTION>", 16, 0}, {"<APPLET", 14, 0},
        {"/APPLET>", 16, 0},  {" VALUE=", 5, 0},   {" LOCATION.REPLACE(", 11, 0},
        {"LOCATION=", 11, 0},
    };
    // Only ASCII a to z are raised, so bytes above 127 never match a letter. Matching runs on this
    // copy while markers go into text, so a marker never hides a character from a later pattern.
    std::string copy = text;
    for (char &c : copy)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    bool any = false;
    // Every pattern sees every character. There is no full failure table: a mismatch falls back to
    // 1 only when the character itself starts the pattern. For "<<A", "<A" fails at the second
    // "<", restarts at 1 and completes on "A".
    for (std::size_t i = 0; i < copy.size(); ++i) {
        for (Rec &r : recs) {
            if (r.pattern[r.pos] == copy[i]) {
                if (++r.pos == r.pattern.size()) {
                    text[i] = r.marker;
                    any = true;
                    // After a full match the matcher starts over, so two matches of one pattern
                    // never share characters.
                    r.pos = 0;
                }
            } else {
                r.pos = copy[i] == r.pattern[0] ? 1 : 0;
            }
        }
    }
    return any;
}

// Compaction written the plain way, one character at a time.
std::string referenceCompact(const std::string &text, bool lineFeedsToBlanks) {
    // Control bytes below 32, NUL included, are dropped. The one exception: when lineFeedsToBlanks
    // is set, a line feed becomes a blank instead.
    std::string out;
    // Holds the last non-blank character written. Starting at 'X' means a leading blank is judged
    // only by what follows it.
    char previousKept = 'X';
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (static_cast<unsigned char>(c) < 32) {
            if (c != '\n' || !lineFeedsToBlanks)
                continue;
            c = ' ';
        }
        if (c == ' ') {
            // A blank goes when the last non-blank kept is "=", or when the next raw input byte is
            // a blank or "=". That byte is read before any control is dropped. So in "a \n=b" the
            // blank stays, because a line feed follows it, giving "a =b".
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

std::string referenceReplaceAll(std::string text, const std::string &find, const std::string &replacement) {
    // An empty find is returned unchanged; searching for it would match at 0 forever.
    if (find.empty())
        return text;
    // Each search restarts from the start, so text a replacement creates is replaced too:
    // "&amp;amp;" becomes "&amp;", then "&".
    for (;;) {
        const std::size_t p = text.find(find);
        if (p == std::string::npos)
            return text;
        text.replace(p, find.size(), replacement);
    }
}

// The length is uniform over 0 to maxLength inclusive, and each byte uniform over alphabet, which
// must not be empty.
std::string randomText(std::mt19937 &rng, const std::string &alphabet, std::size_t maxLength) {
    std::uniform_int_distribution<std::size_t> length(0, maxLength);
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string s(length(rng), ' ');
    for (char &c : s)
        c = alphabet[pick(rng)];
    return s;
}

// Control bytes, the markers among them, print as a backslash, their decimal value and a blank.
// Marker 14 thus reads "\14 " in a failure message.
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
    // Worked row: "a \n\nb" with line feeds as blanks keeps the input blank, whose next raw byte
    // is a line feed. Each line feed then becomes a kept blank, giving three blanks.
    for (const Case &c : cases)
        EXPECT_EQ(CompactText(c.in, c.lineFeedsToBlanks), c.out) << c.in;
}

TEST(CompactText, SameResultAsOneCharacterAtATime) {
    // Fixed seed 3, so a failure repeats. The NUL is appended after construction because a string
    // built from a C literal stops at its first NUL.
    std::mt19937 rng(3);
    // Long texts cross the 64-byte blocks of the fast path at every offset.
    const std::string alphabet = std::string("  ==\n\r\tab<>\"\x01\xe9") + '\0';
    for (int round = 0; round < 3000; ++round) {
        const std::string text = randomText(rng, alphabet, 300);
        for (bool lineFeeds : {false, true})
            ASSERT_EQ(CompactText(text, lineFeeds), referenceCompact(text, lineFeeds)) << show(text);
    }
}

TEST(MarkPatterns, MarksTheLastCharacterOfEachMatch) {
    struct Case {
        const char *in;
        std::string out;
    } cases[] = {
        {"<a href=\"x\">t</a>", "<\x0e href\x04\"x\">t</a\x10"},
        {"<IMG SRC=\"i.gif\">", "<IMG SRC\x06\"i.gif\">"},
        {"<base href=\"http://h/\">", "<base href\x07\"http://h/\">"}, // pattern 9 wins over 1
        {"<applet>", "<\x0epple\x0e>"},                                // "<A" and "<APPLET"
        {"</applet>", "</applet\x10"},
        {"<frame src=\"f\"></frame>", "<fram\x0e src\x06\"f\"></fram\x10>"},
        {"<option value=\"/v\">", "<optio\x0e value\x05\"/v\">"},
        {"openwin( \"p\")", "openwin(\x04\"p\")"},
        {"location=\"l\"", "location\x0b\"l\""},
        {"x location.replace(\"l\")", "x location.replace\x0b\"l\")"},
        {"<br/>", "<br/>"},
        {"a/>", "a/\x10"},
    };
    // In "<applet>", two patterns end inside the word: "<A" marks the "a" with 14 and "<APPLET"
    // marks the "t" with 14. "<br/>" stays as it is because "A/>" needs the A.
    for (const Case &c : cases) {
        std::string text = c.in;
        MarkPatterns(text);
        EXPECT_EQ(show(text), show(c.out)) << c.in;
    }
    // MarkPatterns reports whether it wrote any marker; plain text gives false.
    std::string none = "plain text";
    EXPECT_FALSE(MarkPatterns(none));
}

TEST(MarkPatterns, SameResultAsSixteenMatchersSideBySide) {
    // Seed 7 and 20000 strings, every tenth up to 400 bytes and the rest up to 40. Both the marked
    // text and the returned flag must match the reference.
    std::mt19937 rng(7);
    // Letters of every pattern in both cases, so that matches, near misses and overlaps
    // are frequent.
    const std::string alphabet = " <>/=(.AaHhRrEeFfSsCcPpLlTtOoNnIiWwBbVvUuMmG\"x";
    for (int round = 0; round < 20000; ++round) {
        const std::string original = randomText(rng, alphabet, round % 10 == 0 ? 400 : 40);
        std::string fast = original, slow = original;
        const bool fastAny = MarkPatterns(fast);
        const bool slowAny = referenceMarkPatterns(slow);
        ASSERT_EQ(show(fast), show(slow)) << show(original);
        ASSERT_EQ(fastAny, slowAny) << show(original);
    }
    // Whole patterns glued together.
    const std::vector<std::string> pieces = {
        " HREF=",    " SRC=",   "<A",        "/A>",        "A/>",
        "<FRAME",    "</FRAME", "OPENWIN( ", "BASE HREF=", "<OPTION",
        "/OPTION>",  "<APPLET", "/APPLET>",  " VALUE=",    " LOCATION.REPLACE(",
        "LOCATION=", "x",       " ",         "\""};
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    for (int round = 0; round < 5000; ++round) {
        std::string original;
        for (int k = 0; k < 8; ++k)
            original += pieces[pick(rng)];
        std::string fast = original, slow = original;
        MarkPatterns(fast);
        referenceMarkPatterns(slow);
        ASSERT_EQ(show(fast), show(slow)) << show(original);
    }
}

// An open-area marker 14 that follows another open, with no close 16 between them, gets a close
// written over the byte before it, whatever that byte is. The rows fix which byte that is when
// opens stand side by side.
TEST(CloseOpenAreas, OpenAfterOpenGetsACloseInFront) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"ab\x0exy\x0ez", "ab\x0ex\x10\x0ez"},
        {"\x0e\x0e\x0e", "\x0e\x10\x0e"},         // the second open is at position 2: kept
        {"ab\x0e\x10\x0e", "ab\x0e\x10\x0e"},     // closed in between
        {"ab\x0e\x0e", "ab\x10\x0e"},             // overwrites whatever stands before
        {"ab\x0exy\x04\x0e", "ab\x0exy\x10\x0e"}, // even a marker
        {"\x10\x0e", "\x10\x0e"},
    };
    for (const Case &c : cases) {
        std::string text = c.in;
        CloseOpenAreas(text);
        EXPECT_EQ(show(text), show(c.out)) << show(c.in);
    }
}

TEST(ReplaceAllRestarting, RestartRuleInOnePass) {
    // One pass must give what the restarting reference gives: "a&amp;amp;b" loses one "amp;" per
    // restart until it reads "a&b".
    EXPECT_EQ(ReplaceAllRestarting("a&amp;amp;b", "&amp;", "&"), "a&b");
    EXPECT_EQ(ReplaceAllRestarting("&amp;amp;amp;", "&amp;", "&"), "&");
    EXPECT_EQ(ReplaceAllRestarting("abc", "", "x"), "abc");
    EXPECT_EQ(ReplaceAllRestarting("it's 'x'", "'", ""), "its x");
    std::mt19937 rng(11);
    // Some rules create new matches after replacing: with "ba" to "ab", "bba" becomes "bab" and
    // then "abb". Each rule meets 5000 random texts of up to 24 bytes.
    const std::vector<std::pair<std::string, std::string>> rules = {
        {"&amp;", "&"}, {"'", ""}, {"ab", "b"}, {"xa", "a"}, {"aa", "a"}, {"ba", "ab"}, {"&a", "a&"}};
    for (const auto &[find, replacement] : rules) {
        for (int round = 0; round < 5000; ++round) {
            const std::string text = randomText(rng, "&amp;'bx", 24);
            ASSERT_EQ(ReplaceAllRestarting(text, find, replacement),
                      referenceReplaceAll(text, find, replacement))
                << text << " / " << find << " -> " << replacement;
        }
    }
}

// CleanLinkValue rewrites the value in place and returns whether it is kept. Examples: "f(a,b)"
// keeps "a", "x<y" keeps "x", and a MarkValue value is kept only with a "/" and no blank or ";".
TEST(CleanLinkValue, TableOfValues) {
    struct Case {
        std::string value;
        char kind;
        bool accepted;
        std::string out;
    } cases[] = {
        {"page.html", MarkHref, true, "page.html"},
        {"a.php?x=1&amp;y=2", MarkHref, true, "a.php?x=1&y=2"},
        {"a&amp;amp;b", MarkHref, true, "a&b"},
        {"javascript:openWin('page.html','w')", MarkHref, true, "page.html"},
        {"javascript:top.window.open('x.html')", MarkHref, false, "x.html"},
        {"TOP.Window", MarkHref, false, "TOP.Window"},
        {"(x)", MarkHref, false, "(x)"}, // "(" first: no cut, and rejected
        {"f(a,b)", MarkHref, true, "a"},
        {"f(,b)", MarkHref, true, ",b"}, // ")" is cut, a "," at the first place is not
        {"a+b", MarkHref, false, "a+b"},
        {"a[1]", MarkHref, false, "a[1]"},
        {"=", MarkHref, false, "="},
        {"=", MarkSrc, false, "="},
        {"x<y", MarkHref, true, "x"},
        {"<y", MarkHref, true, ""},
        {"/opt/a", MarkValue, true, "/opt/a"},
        {"opt", MarkValue, false, "opt"},   // no "/"
        {"/a b", MarkValue, false, "/a b"}, // a blank
        {"/a;b", MarkValue, false, "/a;b"}, // a ";"
        {"a b", MarkHref, true, "a b"},
    };
    for (const Case &c : cases) {
        std::string value = c.value;
        EXPECT_EQ(CleanLinkValue(value, c.kind), c.accepted) << c.value;
        // Only kept values have their text compared.
        if (c.accepted) {
            EXPECT_EQ(value, c.out) << c.value;
        }
    }
}

TEST(SplitCandidates, CommaListsAndBooleans) {
    using V = std::vector<std::string>;
    struct Case {
        std::string text;
        V out;
    } cases[] = {
        {"a.html", V{"a.html"}},
        {"http://a/x,http://b/y", V{"http://a/x", "http://b/y"}},
        {"http://a/x ,http://b/y", V{"http://a/x", "http://b/y"}},
        {"http://a/x, http://b/y", V{"http://a/x", " http://b/y"}}, // the last part is kept as it is
        {"a.html,b.html", V{"b.html"}},                             // parts not http:// are dropped
        {"HTTP://a/x,b", V{"b"}},                                   // exact letters
        {",http://a/x", V{}},                                       // an empty part ends the list
        {"http://a/x,,b", V{"http://a/x"}},
        {"true", V{}},
        {"false", V{}},
        {"True", V{"True"}},
        {"http://a/,true", V{"http://a/"}},
        {"", V{""}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SplitCandidates(c.text), c.out) << c.text;
}

namespace {
THeadTag parseTag(const std::string &t) {
    // An ASCII-only upper-case copy is passed next to the original. As the tests show, names and
    // unquoted values are read from the copy, and quoted values from the original.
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
    // The tag had two attributes, so the third slot stays empty.
    EXPECT_EQ(tag.Names[2], "");

    tag = parseTag("link rel=stylesheet href=\"s.css\" type=text/css");
    EXPECT_TRUE(tag.Complete);
    EXPECT_EQ(tag.TagType, "LINK");
    EXPECT_EQ(tag.Values[0], "STYLESHEET"); // unquoted values are upper case
    EXPECT_EQ(tag.Values[1], "s.css");
    EXPECT_EQ(tag.Names[2], "TYPE");
    EXPECT_EQ(tag.Values[2], "TEXT/CSS");

    // Three attribute slots at most: a fourth leaves the tag incomplete.
    EXPECT_FALSE(parseTag("meta a=\"1\" b=\"2\" c=\"3\" d=\"4\"").Complete); // a fourth attribute
    EXPECT_FALSE(parseTag("meta name=\"a\" content=\"b\" /").Complete);      // ends outside a value
    EXPECT_FALSE(parseTag("meta charset").Complete);
    EXPECT_TRUE(parseTag("meta x=\"a=b\"").Complete);
    EXPECT_EQ(parseTag("meta x=\"a=b\"").Values[0], "ab"); // "=" is dropped even in quotes
}

TEST(MetaRefreshTarget, OnlyRefreshWithUrlInCapitals) {
    // The target is found only after "URL" in capitals. An unquoted content is upper-cased, so its
    // url= is found but returned upper case. A quoted lower-case url= gives nothing.
    EXPECT_EQ(MetaRefreshTarget(parseTag("meta http-equiv=\"refresh\" content=\"5; URL=next.html\"")),
              "next.html");
    EXPECT_EQ(MetaRefreshTarget(parseTag("meta http-equiv=refresh content=5;url=next.html")),
              "NEXT.HTML"); // unquoted: upper case, and so "URL" is found
    EXPECT_EQ(MetaRefreshTarget(parseTag("meta http-equiv=\"refresh\" content=\"5; url=next.html\"")), "");
    EXPECT_EQ(MetaRefreshTarget(parseTag("meta http-equiv=\"refresh\" content=\"5\"")), "");
    EXPECT_EQ(MetaRefreshTarget(parseTag("meta http-equiv=\"Refresh\" content=\"0;URL=x\" /")), "x");
    // Here http-equiv must name the refresh; a name attribute of refresh gives nothing.
    EXPECT_EQ(MetaRefreshTarget(parseTag("meta name=\"refresh\" content=\"0;URL=x\"")), "");
}

// Pathological inputs: each pass stays linear, so these finish; only results are checked.
TEST(PageTextPathological, MegabyteOfAmpersandEntities) {
    std::string value;
    for (int i = 0; i < 200000; ++i)
        value += "&amp;";
    // 200000 copies of "&amp;", a million bytes, collapse to 200000 ampersands. The nested form,
    // "&" followed by 200000 "amp;", collapses to one.
    EXPECT_EQ(ReplaceAllRestarting(value, "&amp;", "&"), std::string(200000, '&'));
    std::string nested = "&";
    for (int i = 0; i < 200000; ++i)
        nested += "amp;";
    EXPECT_EQ(ReplaceAllRestarting(nested, "&amp;", "&"), "&");
    std::string link = "a" + value;
    EXPECT_TRUE(CleanLinkValue(link, MarkHref));
    // "a" followed by the million bytes is kept and cleaned to 1 + 200000 = 200001 bytes.
    EXPECT_EQ(link.size(), 200001u);
}

TEST(PageTextPathological, HundredThousandMarkersInARow) {
    // 200000 bytes. MarkPatterns puts 14 on every "A" at an odd index. CloseOpenAreas then turns
    // each "<" from index 2 on into 16, leaving the "<" at index 0.
    std::string text;
    for (int i = 0; i < 100000; ++i)
        text += "<A";
    ASSERT_TRUE(MarkPatterns(text));
    CloseOpenAreas(text);
    // Each open area after the first is preceded by a close that replaced its "<".
    EXPECT_EQ(text[1], MarkAreaOpen);
    EXPECT_EQ(text[2], MarkAreaClose);
    EXPECT_EQ(text[3], MarkAreaOpen);
    EXPECT_EQ(text[text.size() - 2], MarkAreaClose);
    EXPECT_EQ(text.back(), MarkAreaOpen);
}

namespace {

// The three passes one after another, and the positions of the markers they leave.
std::pair<std::string, std::vector<std::size_t>> threePasses(const std::string &body) {
    // Line feeds are not made blanks, so compaction drops every control byte and any byte below 32
    // left afterwards is a marker. CloseOpenAreas runs only when some marker was written.
    std::string text = CompactText(body, false);
    if (MarkPatterns(text))
        CloseOpenAreas(text);
    std::vector<std::size_t> markers;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) < 32)
            markers.push_back(i);
    return {text, markers};
}

// Random pieces of markup: patterns in both cases, near misses, blanks and line breaks
// around "=", markers' neighbours and bytes above 127 (which the wide filter reads as ASCII).
std::string randomMarkup(std::mt19937 &rng, std::size_t pieces) {
    // Whole patterns in both cases, plus fragments such as "ion>" and "<fr" that finish a pattern
    // across a piece border. Also a control byte that compaction drops, "=" with blanks around it,
    // and bytes above 127.
    static const std::vector<std::string> parts = {
        "<a ",
        "<A",
        " href=",
        " HREF = ",
        "\"x.html\"",
        "</a>",
        "A/>",
        "<frame",
        "</FRAME",
        "openwin( ",
        "base href=",
        "<option",
        "/option>",
        "<applet",
        "/APPLET>",
        " value=",
        " location.replace(",
        "location=",
        " src=",
        "=",
        "<",
        ">",
        "(",
        " ",
        "\n",
        "\r\n\t",
        "x",
        "\xc1",
        "\xbc",
        "\xbd",
        "\xce\xa9",
        "ion>",
        "et>",
        "<o",
        "p",
        "on=",
        "ue=",
        "rc=",
        "ef=",
        "ce(",
        "n( ",
        "</f",
        "<fr",
        "\x01",
        "=  =",
        "\"",
    };
    std::uniform_int_distribution<std::size_t> pick(0, parts.size() - 1);
    std::string s;
    for (std::size_t k = 0; k < pieces; ++k)
        s += parts[pick(rng)];
    return s;
}

} // namespace

TEST(PrepareLinkText, SameTextAndMarkersAsThePassesOneByOne) {
    std::mt19937 rng(11);
    // One TLinkText serves every page, so anything left over from a longer earlier page would show
    // as a mismatch.
    TLinkText out; // reused from page to page, as analysis reuses it
    for (bool wide : {true, false}) {
        // Wide path first, then the portable one; set back to true after both.
        SetWideVectorsAllowed(wide);
        for (int round = 0; round < 1500; ++round) {
            // A few pages cross the slices of the single pass, most are small.
            const std::size_t pieces = round % 100 == 0 ? 9000 : rng() % 120;
            const std::string body = randomMarkup(rng, pieces);
            const auto [text, markers] = threePasses(body);
            // Text, marker positions and the returned flag must all match the chained passes; the
            // flag is true exactly when some marker exists.
            const bool any = PrepareLinkText(body, out);
            ASSERT_EQ(show(std::string(out.Text())), show(text)) << show(body);
            ASSERT_EQ(out.Markers, markers) << show(body);
            ASSERT_EQ(any, !markers.empty());
        }
    }
    SetWideVectorsAllowed(true);
}

TEST(MarkPatterns, PortablePathAgreesWithTheReference) {
    // Portable path only: its marking and its compaction, both ways, are held to the references on
    // random markup of up to 59 pieces.
    SetWideVectorsAllowed(false);
    std::mt19937 rng(5);
    for (int round = 0; round < 2000; ++round) {
        const std::string original = randomMarkup(rng, rng() % 60);
        std::string portable = original, slow = original;
        EXPECT_EQ(MarkPatterns(portable), referenceMarkPatterns(slow));
        ASSERT_EQ(show(portable), show(slow)) << show(original);
        for (bool lineFeeds : {false, true})
            ASSERT_EQ(CompactText(original, lineFeeds), referenceCompact(original, lineFeeds));
    }
    SetWideVectorsAllowed(true);
}

TEST(ClassifyPlainValue, AgreesWithCleaningAndSplitting) {
    // What the full path makes of a value: its candidates, or none.
    auto fullPath = [](std::string value, char kind) {
        std::vector<std::string> candidates;
        if (!CleanLinkValue(value, kind))
            return candidates;
        const std::size_t first = value.find_first_not_of(' ');
        const std::size_t last = value.find_last_not_of(' ');
        return SplitCandidates(first == std::string::npos ? std::string()
                                                          : value.substr(first, last - first + 1));
    };
    std::vector<std::string> values = {
        "a.html",
        "../lib/p.html#s",
        "http://h/x",
        "top.window",
        "x/TOP.WINDOW.y",
        "true",
        "false",
        "=",
        "/v;x",
        "/v",
        "v",
        "mailto:a@b",
        "a#b",
        "#",
        "x:y#z",
        "\xc3\xa9.html",
        "a&b",
        "a'b",
        "a,b",
        " a",
        "a(b)",
        "javascript:x",
        "top.windo",
        "op.window",
    };
    std::mt19937 rng(9);
    // Letters of top.window in both cases, with the punctuation the cleaning rules look at, so
    // near misses such as "top.windo" come up.
    const std::string alphabet = "aTtOoPp.WwIiNnDd/;#:=&'(),+[]<> x\xe9";
    for (int round = 0; round < 20000; ++round)
        values.push_back(randomText(rng, alphabet, round % 50 == 0 ? 150 : 14));
    for (bool wide : {true, false}) {
        SetWideVectorsAllowed(wide);
        for (const std::string &value : values) {
            // Every value meets every kind, on both the wide and the portable path.
            for (char kind : {MarkHref, MarkValue, MarkSrc, MarkLocation}) {
                const TValueTraits traits = InspectValue(value);
                // InspectValue must give the index of the first "#", npos when there is none, and
                // whether any ":" occurs.
                EXPECT_EQ(traits.FirstHash, value.find('#')) << value;
                EXPECT_EQ(traits.Colon, value.find(':') != std::string::npos) << value;
                const std::vector<std::string> full = fullPath(value, kind);
                // NoCandidate must mean the full path gives nothing, and OneCandidate exactly the
                // value unchanged. NotPlain promises nothing, so it passes unchecked.
                switch (ClassifyPlainValue(value, kind, traits)) {
                case TPlainValue::NoCandidate:
                    EXPECT_TRUE(full.empty()) << show(value) << " kind " << int(kind);
                    break;
                case TPlainValue::OneCandidate:
                    EXPECT_EQ(full, std::vector<std::string>{value}) << show(value) << " kind " << int(kind);
                    break;
                case TPlainValue::NotPlain:
                    break;
                }
            }
        }
    }
    SetWideVectorsAllowed(true);
    // The two-argument form: a MarkBase value comes back NotPlain, as the trailing comment says.
    EXPECT_EQ(ClassifyPlainValue("a.html", MarkBase), TPlainValue::NotPlain); // changes the page's base
    EXPECT_EQ(ClassifyPlainValue("a.html", MarkHref), TPlainValue::OneCandidate);
    // The mixed-case top.Window inside the value still gives no candidate, matching
    // CleanLinkValue's rejection of "TOP.Window".
    EXPECT_EQ(ClassifyPlainValue("x/top.Window.y", MarkHref), TPlainValue::NoCandidate);
}

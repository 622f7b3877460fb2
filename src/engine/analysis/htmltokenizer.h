#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Reads a page's markup as the HTML standard's tokenizer does: tags with their attributes
// (values in double quotes, single quotes or none; any whitespace between them; names in
// lower case; the first of two attributes of one name wins; character references in
// values decoded), comments, doctypes, and the raw text of script, style, textarea,
// title and the other elements whose content is not markup. Text between tags is skipped,
// not decoded: nothing here needs it.
//
// A pure reader over a buffer: every view it hands out points into the page or into the
// tokenizer's own buffers and stays valid until the next call of Next(). The work is
// linear in the page's length whatever the page holds (an attribute list is checked for
// duplicates through a hash table once it grows long).

enum class THtmlState { Data, PlainText, RcData, RawText, ScriptData, CData };

enum class THtmlToken {
    StartTag,
    EndTag,
    Comment,
    Doctype,
    RawText, // the content of an element that is not markup (Tag() names the element)
    End,
};

struct THtmlAttribute {
    std::string_view Name;  // lower case
    std::string_view Value; // decoded
};

class THtmlTokenizer {
public:
    explicit THtmlTokenizer(std::string_view Page);

    // With this on (the default), a start tag of script, style, textarea, title and the
    // like switches to the state its content is read in, as a parser building the page
    // would; <svg> and <math> open foreign content, where "<![CDATA[" starts a CDATA
    // section. The conformance tests of the tokenizer alone turn it off.
    void SetFollowElements(bool On) { m_followElements = On; }
    // Keeps only the attributes whose names begin with one of these letters (lower case);
    // the others are read past and never decoded. A link finder wants a few names only.
    void SetAttributeFilter(std::string_view FirstLetters);
    // Starts reading in another state; LastStartTag names the element whose end tag ends
    // the raw text.
    void SetState(THtmlState State, std::string_view LastStartTag);

    THtmlToken Next();

    // Of the last StartTag or EndTag (an end tag keeps no attributes).
    std::string_view TagName() const { return m_tagName; }
    bool SelfClosing() const { return m_selfClosing; }
    std::span<const THtmlAttribute> Attributes() const { return m_attributes; }
    // The value of the attribute Name (lower case); empty when the tag has none.
    std::string_view Attribute(std::string_view Name) const;
    bool HasAttribute(std::string_view Name) const;
    // Of the last Comment, Doctype (its whole text after "<!") or RawText.
    std::string_view Text() const { return m_text; }
    // Where the last token starts in the page.
    std::size_t TokenStart() const { return m_tokenStart; }

private:
    THtmlToken data();
    THtmlToken rawText();
    THtmlToken plainText();
    THtmlToken cdata();
    THtmlToken tagOpen(std::size_t Lt);
    THtmlToken markupDeclaration(std::size_t Lt);
    THtmlToken comment(std::size_t From);
    THtmlToken bogusComment(std::size_t From);
    bool readTag(std::size_t NameStart, bool End);
    std::size_t lowerName(std::size_t From, unsigned char Stop, std::string &Out) const;
    std::string_view decodeName(std::size_t From, std::size_t &End);
    std::string_view decodeValue(std::string_view Value);
    void rebase(const char *Before, std::size_t Size);
    bool addAttribute(std::string_view Name, std::string_view Value);
    void finishTag(bool End);
    std::string_view cleanText(std::size_t From, std::size_t To);
    std::size_t findRawTextEnd(std::size_t From) const;
    std::size_t findScriptEnd(std::size_t From) const;
    bool isEndTagAt(std::size_t At) const;
    void setLastStartTag(std::string_view Name);

    std::string_view m_page;
    std::size_t m_pos = 0;
    THtmlState m_state = THtmlState::Data;
    bool m_followElements = true;
    bool m_filtered = false;
    std::array<bool, 256> m_wanted{};
    int m_foreignDepth = 0;
    std::string m_lastStartTag; // in capitals, as the end tag is compared with it

    std::string_view m_tagName;
    bool m_selfClosing = false;
    std::vector<THtmlAttribute> m_attributes;
    std::vector<std::uint32_t> m_nameTable; // open hash of attribute indexes, for long lists
    std::string m_decoded; // names and values that differ from their text in the page
    std::string m_tagNameBuffer;
    std::string_view m_text;
    std::string m_textBuffer;
    std::size_t m_tokenStart = 0;
};

bool IsHtmlSpace(char C);

// The tokenizer against the html5lib-tests tokenizer cases, read in place, plus the cases
// of hostile markup that must stay bounded.
//
// Which cases run, and why:
// - Every case of every file whose expected tokens hold a start tag, an end tag or a
//   comment: their names, attributes, self-closing flags and comment texts are compared.
//   Character tokens are not compared: the tokenizer skips the text between tags (nothing
//   the link finder needs), but a case still checks that no tag appears inside text.
// - namedEntities.test, numericEntities.test and the text cases of entities.test and
//   unicodeChars.test hold one character reference (or character) in text each: they run
//   through the reference decoder in its text mode, so every name of the list and every
//   numeric rule is checked where links need it (the attribute cases of entities.test
//   check the attribute mode).
// - Cases whose input holds a lone surrogate (doubleEscaped ones in
//   unicodeCharsProblematic.test and domjs.test) are skipped: a page arrives as bytes, and
//   UTF-8 cannot carry a lone surrogate.
// - DOCTYPE tokens are not compared: no link is read from them; the cases still check that
//   a doctype ends where the standard ends it.
// - xmlViolation.test is left out: it describes the output an XML-compatible serializer
//   would make of the tokens, not what an HTML tokenizer reads.

#include "engine/analysis/charrefs.h"
#include "engine/analysis/htmltokenizer.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

QString casesFolder() {
    const QStringList candidates = {qEnvironmentVariable("LH_HTML5LIB_TESTS"),
                                    QStringLiteral(LH_SOURCE_DIR "/../shared/html5lib-tests/tokenizer"),
                                    QStringLiteral("/work/shared/html5lib-tests/tokenizer")};
    for (const QString &c : candidates)
        if (!c.isEmpty() && QDir(c).exists())
            return c;
    return {};
}

// "\uHHHH" sequences of a doubleEscaped case; nullopt when one is a lone surrogate.
std::optional<QString> unescape(const QString &Text) {
    QString out;
    for (qsizetype i = 0; i < Text.size(); ++i) {
        if (Text[i] == QLatin1Char('\\') && i + 5 < Text.size() && Text[i + 1] == QLatin1Char('u')) {
            bool ok = false;
            const uint code = Text.mid(i + 2, 4).toUInt(&ok, 16);
            if (ok) {
                if (code >= 0xD800 && code <= 0xDFFF)
                    return std::nullopt;
                out += QChar(static_cast<char16_t>(code));
                i += 5;
                continue;
            }
        }
        out += Text[i];
    }
    return out;
}

bool hasLoneSurrogate(const QString &Text) {
    for (qsizetype i = 0; i < Text.size(); ++i) {
        if (Text[i].isHighSurrogate() && i + 1 < Text.size() && Text[i + 1].isLowSurrogate())
            ++i;
        else if (Text[i].isSurrogate())
            return true;
    }
    return false;
}

struct Token {
    std::string Kind, Name, Data;
    std::map<std::string, std::string> Attributes;
    bool SelfClosing = false;
    bool operator==(const Token &) const = default;
};

std::string describe(const std::vector<Token> &Tokens) {
    std::string out;
    for (const Token &t : Tokens) {
        out += "[" + t.Kind + " " + t.Name + t.Data;
        for (const auto &[k, v] : t.Attributes)
            out += " " + k + "=" + v;
        out += t.SelfClosing ? " /]" : "]";
    }
    return out;
}

THtmlState stateNamed(const QString &Name) {
    if (Name == QLatin1String("PLAINTEXT state"))
        return THtmlState::PlainText;
    if (Name == QLatin1String("RCDATA state"))
        return THtmlState::RcData;
    if (Name == QLatin1String("RAWTEXT state"))
        return THtmlState::RawText;
    if (Name == QLatin1String("Script data state"))
        return THtmlState::ScriptData;
    if (Name == QLatin1String("CDATA section state"))
        return THtmlState::CData;
    return THtmlState::Data;
}

std::vector<Token> tokenize(const std::string &Input, THtmlState State, const std::string &LastStartTag) {
    THtmlTokenizer tokenizer(Input);
    tokenizer.SetFollowElements(false);
    tokenizer.SetState(State, LastStartTag);
    std::vector<Token> tokens;
    for (;;) {
        const THtmlToken kind = tokenizer.Next();
        if (kind == THtmlToken::End)
            break;
        Token t;
        if (kind == THtmlToken::StartTag || kind == THtmlToken::EndTag) {
            t.Kind = kind == THtmlToken::StartTag ? "StartTag" : "EndTag";
            t.Name = std::string(tokenizer.TagName());
            for (const THtmlAttribute &a : tokenizer.Attributes())
                t.Attributes.emplace(std::string(a.Name), std::string(a.Value));
            t.SelfClosing = tokenizer.SelfClosing();
        } else if (kind == THtmlToken::Comment) {
            t.Kind = "Comment";
            t.Data = std::string(tokenizer.Text());
        } else {
            continue;
        }
        tokens.push_back(std::move(t));
    }
    return tokens;
}

std::vector<Token> expected(const QJsonArray &Output, bool DoubleEscaped) {
    auto text = [DoubleEscaped](const QJsonValue &v) {
        const QString s = v.toString();
        return (DoubleEscaped ? unescape(s).value_or(s) : s).toStdString();
    };
    std::vector<Token> tokens;
    for (const QJsonValue &v : Output) {
        const QJsonArray a = v.toArray();
        const QString kind = a[0].toString();
        Token t;
        t.Kind = kind.toStdString();
        if (kind == QLatin1String("StartTag")) {
            t.Name = text(a[1]);
            const QJsonObject attrs = a[2].toObject();
            for (auto it = attrs.begin(); it != attrs.end(); ++it)
                t.Attributes.emplace(text(QJsonValue(it.key())), text(it.value()));
            t.SelfClosing = a.size() > 3 && a[3].toBool();
        } else if (kind == QLatin1String("EndTag")) {
            t.Name = text(a[1]);
        } else if (kind == QLatin1String("Comment")) {
            t.Data = text(a[1]);
        } else {
            continue;
        }
        tokens.push_back(std::move(t));
    }
    return tokens;
}

bool hasMarkupTokens(const QJsonArray &Output) {
    for (const QJsonValue &v : Output) {
        const QString kind = v.toArray()[0].toString();
        if (kind == QLatin1String("StartTag") || kind == QLatin1String("EndTag") || kind == QLatin1String("Comment"))
            return true;
    }
    return false;
}

// Text with its character references decoded as text is (the standard's rules outside
// attributes), for the cases that hold nothing but text.
std::string decodeText(const std::string &Input) {
    std::string out;
    for (std::size_t i = 0; i < Input.size(); ++i) {
        if (Input[i] == '&') {
            const std::size_t used = DecodeCharRef(Input, i + 1, out, false);
            if (used == 0)
                out.push_back('&');
            i += used;
        } else if (Input[i] == '\r') {
            out.push_back('\n');
            if (i + 1 < Input.size() && Input[i + 1] == '\n')
                ++i;
        } else {
            out.push_back(Input[i]);
        }
    }
    return out;
}

QJsonArray casesOf(const QString &File) {
    QFile f(casesFolder() + QLatin1Char('/') + File);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("tests")).toArray();
}

class Html5libCases : public testing::TestWithParam<const char *> {};

TEST_P(Html5libCases, TagsAttributesAndCommentsAsTheStandardReadsThem) {
    if (casesFolder().isEmpty())
        GTEST_SKIP() << "html5lib-tests not found (set LH_HTML5LIB_TESTS)";
    const QJsonArray cases = casesOf(QString::fromLatin1(GetParam()));
    ASSERT_FALSE(cases.isEmpty()) << GetParam();
    int ran = 0;
    for (const QJsonValue &value : cases) {
        const QJsonObject c = value.toObject();
        const QJsonArray output = c.value(QStringLiteral("output")).toArray();
        const bool doubleEscaped = c.value(QStringLiteral("doubleEscaped")).toBool();
        QString input = c.value(QStringLiteral("input")).toString();
        if (doubleEscaped) {
            const auto unescaped = unescape(input);
            if (!unescaped)
                continue;
            input = *unescaped;
        }
        if (hasLoneSurrogate(input))
            continue;
        const std::string bytes = input.toStdString();
        const std::string description = c.value(QStringLiteral("description")).toString().toStdString();
        QStringList states;
        for (const QJsonValue &s : c.value(QStringLiteral("initialStates")).toArray())
            states << s.toString();
        if (states.isEmpty())
            states << QStringLiteral("Data state");
        const std::string lastStartTag = c.value(QStringLiteral("lastStartTag")).toString().toStdString();

        if (hasMarkupTokens(output)) {
            const std::vector<Token> want = expected(output, doubleEscaped);
            for (const QString &state : states) {
                const std::vector<Token> got = tokenize(bytes, stateNamed(state), lastStartTag);
                EXPECT_EQ(describe(got), describe(want)) << description << " in " << state.toStdString();
                ++ran;
            }
            continue;
        }
        // Text only: no tag may appear, and a lone reference decodes as the standard says.
        for (const QString &state : states) {
            EXPECT_EQ(describe(tokenize(bytes, stateNamed(state), lastStartTag)), "")
                << description << " in " << state.toStdString();
            ++ran;
        }
        if (states.size() == 1 && states[0] == QLatin1String("Data state") && output.size() == 1 &&
            output[0].toArray()[0].toString() == QLatin1String("Character") && !bytes.empty() && bytes[0] == '&') {
            const QString want = output[0].toArray()[1].toString();
            EXPECT_EQ(decodeText(bytes), (doubleEscaped ? unescape(want).value_or(want) : want).toStdString())
                << description;
        }
    }
    EXPECT_GT(ran, 0);
}

INSTANTIATE_TEST_SUITE_P(Files, Html5libCases,
                         testing::Values("contentModelFlags.test", "domjs.test", "entities.test", "escapeFlag.test",
                                         "namedEntities.test", "numericEntities.test", "pendingSpecChanges.test",
                                         "test1.test", "test2.test", "test3.test", "test4.test", "unicodeChars.test",
                                         "unicodeCharsProblematic.test"),
                         [](const testing::TestParamInfo<const char *> &Info) {
                             std::string name = Info.param;
                             name = name.substr(0, name.find('.'));
                             return name;
                         });

// Markup a hostile page may hold: each is read to its end, in time linear in its size.
TEST(HtmlTokenizer, HostileMarkupStaysBounded) {
    struct Case {
        const char *Name;
        std::string Page;
    };
    std::string manyAttributes = "<a";
    for (int i = 0; i < 100000; ++i)
        manyAttributes += " a" + std::to_string(i) + "=x";
    manyAttributes += " href=/last.zip>";
    std::string sameAttribute = "<a";
    for (int i = 0; i < 100000; ++i)
        sameAttribute += " href=x";
    sameAttribute += ">";
    const std::vector<Case> cases = {
        {"unterminated quote", "<a href=\"/x.zip>text</a>" + std::string(1 << 20, 'y')},
        {"script never closes", "<script>" + std::string(1 << 20, '<') + "<!--<script>"},
        {"many attributes", manyAttributes},
        {"one attribute many times", sameAttribute},
        {"reference without end", "<a href=\"&" + std::string(1 << 20, 'a') + "\">"},
        {"1 MB value", "<a href=\"" + std::string(1 << 20, '/') + "\">"},
        {"comment never closes", "<!--" + std::string(1 << 20, '-')},
    };
    for (const Case &c : cases) {
        THtmlTokenizer tokenizer(c.Page);
        std::size_t tokens = 0;
        while (tokenizer.Next() != THtmlToken::End)
            ASSERT_LT(++tokens, c.Page.size()) << c.Name;
    }
    THtmlTokenizer many(manyAttributes);
    ASSERT_EQ(many.Next(), THtmlToken::StartTag);
    EXPECT_EQ(many.Attributes().size(), 100001u);
    EXPECT_EQ(many.Attribute("href"), "/last.zip");
    THtmlTokenizer same(sameAttribute);
    ASSERT_EQ(same.Next(), THtmlToken::StartTag);
    EXPECT_EQ(same.Attributes().size(), 1u);
}

// The elements whose content is not markup, as a page's parser switches to them.
TEST(HtmlTokenizer, ContentOfScriptStyleAndTitleIsNotMarkup) {
    const std::string page = "<title><a href=t.zip></title><script>document.write('<a href=s.zip>')</script>"
                             "<style>a{}</style><textarea><img src=x.png></textarea>"
                             "<svg><![CDATA[<a href=c.zip>]]></svg><a href=real.zip>";
    THtmlTokenizer tokenizer(page);
    std::vector<std::string> hrefs, raw;
    for (THtmlToken t; (t = tokenizer.Next()) != THtmlToken::End;) {
        if (t == THtmlToken::StartTag && tokenizer.HasAttribute("href"))
            hrefs.emplace_back(tokenizer.Attribute("href"));
        if (t == THtmlToken::RawText)
            raw.emplace_back(tokenizer.Text());
    }
    EXPECT_EQ(hrefs, std::vector<std::string>{"real.zip"});
    EXPECT_EQ(raw, (std::vector<std::string>{"<a href=t.zip>", "document.write('<a href=s.zip>')", "a{}",
                                             "<img src=x.png>"}));
}

} // namespace

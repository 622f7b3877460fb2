#pragma once

#include <QString>

#include <string>
#include <string_view>
#include <utility>

// JSON output of linkharbor-cli: every text becomes a JSON string literal, quotes
// included. Engine texts are 8-bit: valid UTF-8 sequences are copied, and every byte that
// is not part of one is written as the code point of its Latin-1 value, so any byte
// string yields valid UTF-8 JSON.
void AppendJsonString(std::string &Out, std::string_view Text);
void AppendJsonString(std::string &Out, const QString &Text);
std::string JsonString(std::string_view Text);
std::string JsonString(const QString &Text);

// Builds one JSON object, keys in the order added:
//   JsonObjectWriter().addString("event", "working").addBool("working", true).str()
//   gives {"event":"working","working":true}
class JsonObjectWriter {
public:
    JsonObjectWriter &addString(std::string_view Key, std::string_view Text);
    JsonObjectWriter &addString(std::string_view Key, const QString &Text);
    JsonObjectWriter &addString(std::string_view Key, const char *Text) {
        return addString(Key, std::string_view(Text));
    }
    JsonObjectWriter &addNumber(std::string_view Key, long long Value);
    JsonObjectWriter &addBool(std::string_view Key, bool Value);
    // Value must already be valid JSON (an array built with JsonString, say).
    JsonObjectWriter &addRaw(std::string_view Key, std::string_view Json);
    // The finished object, without a line break.
    std::string str() const { return m_text + "}"; }
    // The finished object with a line break, taken out of the writer.
    std::string takeLine() && {
        m_text += "}\n";
        return std::move(m_text);
    }

private:
    void addKey(std::string_view Key);
    std::string m_text = "{";
};

#pragma once

#include <QString>

// The User-Agent texts the program can send, kept in this one place. Every request of
// the program (pages, size look-ups, sitemaps, downloads) sends the one the user chose.
enum class AgentChoice {
    Browser,    // a current desktop web browser: sites treat the program as they treat it
    Linkharbor, // "Linkharbor/VERSION": honest about what is asking
    Classic,    // the crawl engine's historic Internet Explorer 5 text
    Custom,     // text of the user's own
};

// The crawl engine's historic text: its Agent property starts with it.
inline constexpr char ClassicAgentText[] = "Mozilla/4.0 (compatible; MSIE 5.0; Windows NT; DigExt)";

// A current desktop browser's User-Agent text.
QString BrowserAgent();

// "Linkharbor/1.17"
QString LinkharborAgent();

// The text of Choice; Custom is the user's own text (trimmed, line breaks made spaces;
// an empty one falls back to the browser's).
QString AgentText(AgentChoice Choice, const QString &Custom = {});

#pragma once

#include <QString>

// The User-Agent texts the program can send, kept in this one place.
enum class AgentChoice {
    Browser,    // a current desktop web browser: sites treat the program as they treat it
    Linkharbor, // "Linkharbor/VERSION": honest about what is asking
    Classic,    // each part's historic agent (the engine's Internet Explorer 5 text)
    Custom,     // text of the user's own
};

// A current desktop browser's User-Agent text.
QString BrowserAgent();

// The engine's historic User-Agent text.
QString ClassicAgent();

// The text of Choice; Version goes into the Linkharbor text, Custom is the Custom text
// (trimmed; an empty one falls back to the browser's). Empty for Classic: each part
// keeps its historic agent.
QString AgentText(AgentChoice Choice, const QString &Version, const QString &Custom);

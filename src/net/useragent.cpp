/*
 * Maps each AgentChoice to the User-Agent text it sends; a custom text is trimmed, has line breaks
 * made spaces, and falls back to the browser text when nothing is left.
 */
#include "net/useragent.h"

QString BrowserAgent() {
    return QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                          "Chrome/131.0.0.0 Safari/537.36");
}

QString LinkharborAgent() {
    return QStringLiteral("Linkharbor/" LH_VERSION);
}

QString AgentText(AgentChoice Choice, const QString &Custom) {
    switch (Choice) {
    case AgentChoice::Browser:
        return BrowserAgent();
    case AgentChoice::Linkharbor:
        return LinkharborAgent();
    case AgentChoice::Classic:
        return QString::fromLatin1(ClassicAgentText);
    case AgentChoice::Custom: {
        // A line break would end the header and start another one.
        QString text = Custom.trimmed();
        text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        return text.isEmpty() ? BrowserAgent() : text;
    }
    }
    // Reached only by a value outside the four enumerators.
    return BrowserAgent();
}

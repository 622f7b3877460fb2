/*
 * Derives defaults and request settings from the user options: a proposed download folder, a fetch
 * profile, and conversions for the proxy port field.
 */
#include "sites/useroptions.h"

#include <QStandardPaths>

QString UserOptions::ProposedDefaultFolder() {
    QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (downloads.isEmpty())
        downloads = QStandardPaths::writableLocation(QStandardPaths::HomeLocation);
    return downloads.isEmpty() ? QString() : downloads + QStringLiteral("/Linkharbor");
}

FetchProfile FetchProfileOf(const UserOptions &Options, FetchCredentials Credentials) {
    FetchProfile profile;
    profile.Agent = Options.agentText();
    profile.Proxy = Options.Proxy;
    // Any type but PROXY_USEPROXY clears the address and credentials and resets the port, so
    // stored proxy details never reach the profile.
    if (profile.Proxy.Type != PROXY_USEPROXY) {
        profile.Proxy.Address.clear();
        profile.Proxy.Port = 80;
        profile.Proxy.User.clear();
        profile.Proxy.Password.clear();
    }
    profile.TimeOut = Options.TimeOut;
    profile.Credentials = std::move(Credentials);
    return profile;
}

QString ProxyPortText(const FetchProxy &Proxy) {
    // Port 8080 with no address shows as "8080".
    return Proxy.Address.isEmpty() && Proxy.Port == 80 ? QString() : QString::number(Proxy.Port);
}

int ProxyPortNumber(const QString &Text) {
    bool ok = false;
    const int port = Text.trimmed().toInt(&ok);
    // " 8080 " gives 8080, while "0", "70000" or "abc" give 80.
    return ok && port > 0 && port <= 65535 ? port : 80;
}

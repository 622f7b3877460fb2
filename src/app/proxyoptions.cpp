#include "app/proxyoptions.h"

#include "engine/httpscan.h"

namespace {

// The port text as a number; 80 (the engine's design value) when it is empty or out of range.
int portNumber(const QString &text) {
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    return ok && port > 0 && port <= 65535 ? port : 80;
}

} // namespace

void applyProxyOptions(THttpScan &scan, const ProxyOptions &options) {
    const bool useProxy = options.Choice == ProxyOptions::UseProxy;
    switch (options.Choice) {
    case ProxyOptions::UseProxy:
        scan.setProxyType(PROXY_USEPROXY);
        break;
    case ProxyOptions::SystemDefaults:
        scan.setProxyType(PROXY_DEFAULT);
        break;
    default:
        scan.setProxyType(PROXY_DIRECT);
        break;
    }
    scan.setProxyAddress(useProxy ? options.Address.trimmed().toStdString() : std::string());
    scan.setProxyPort(useProxy ? portNumber(options.Port) : 80);
    scan.setProxyUser(useProxy ? options.User.toStdString() : std::string());
    scan.setProxyPassword(useProxy ? options.Password.toStdString() : std::string());
}

FetchProxy fetchProxyOf(const ProxyOptions &options) {
    FetchProxy proxy;
    switch (options.Choice) {
    case ProxyOptions::UseProxy:
        proxy.Type = FetchProxy::UseProxy;
        proxy.Address = options.Address.trimmed();
        proxy.Port = portNumber(options.Port);
        proxy.User = options.User;
        proxy.Password = options.Password;
        break;
    case ProxyOptions::SystemDefaults:
        proxy.Type = FetchProxy::System;
        break;
    default:
        proxy.Type = FetchProxy::Direct;
        break;
    }
    return proxy;
}

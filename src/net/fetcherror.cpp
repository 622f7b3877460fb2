#include "net/fetcherror.h"

#include <cstring>

QString SystemErrorText(int Errno) {
    return QString::fromLocal8Bit(std::strerror(Errno)) + QStringLiteral(" (Error #") +
           QString::number(Errno) + QLatin1Char(')');
}

QString TransportFailureText(CURLcode Code, long OsErrno, const char *ErrorBuffer, int TimeOutSeconds) {
    const QString curlText = ErrorBuffer && ErrorBuffer[0] ? QString::fromUtf8(ErrorBuffer)
                                                           : QString::fromUtf8(curl_easy_strerror(Code));
    switch (Code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("can't resolve hostname to IP address");
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("can't resolve the proxy's hostname to IP address");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("can't connect: ") +
               (OsErrno != 0 ? SystemErrorText(static_cast<int>(OsErrno)) : curlText);
    case CURLE_OPERATION_TIMEDOUT:
        return TimeOutSeconds > 0 ? QStringLiteral("time-out after %1 s").arg(TimeOutSeconds)
                                  : QStringLiteral("time-out");
    case CURLE_TOO_MANY_REDIRECTS:
        return QStringLiteral("too many redirects");
    case CURLE_UNSUPPORTED_PROTOCOL:
        return QStringLiteral("unsupported protocol: only http and https are fetched");
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        // The system's own words for a broken connection; curl's otherwise.
        return OsErrno != 0 ? SystemErrorText(static_cast<int>(OsErrno)) : curlText;
    default:
        return curlText;
    }
}

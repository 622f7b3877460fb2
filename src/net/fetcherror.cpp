/*
 * Turns a failed transfer's curl code, system error number and time-out into reason text.
 * TransferFailureReason holds the general wording and uses connectReason for connect failures.
 * TransportFailureText prefers the system's own error text or curl's error buffer for a few codes,
 * and otherwise falls back to TransferFailureReason.
 */
#include "net/fetcherror.h"

#include <cerrno>
#include <cstring>

namespace {

// Any errno not listed, including 0, gives "could not connect".
QString connectReason(long OsErrno) {
    switch (OsErrno) {
    case ECONNREFUSED:
        return QStringLiteral("connection refused");
    case EHOSTUNREACH:
        return QStringLiteral("host unreachable");
    case ENETUNREACH:
        return QStringLiteral("network unreachable");
    case ETIMEDOUT:
        return QStringLiteral("connection timed out");
    default:
        return QStringLiteral("could not connect");
    }
}

} // namespace

QString TransferFailureReason(CURLcode Code, long OsErrno, int TimeOutSeconds) {
    switch (Code) {
    // A success code still gets a generic failure text, since the caller asks only about failures.
    case CURLE_OK:
        return QStringLiteral("the fetch failed");
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("host not found");
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("proxy host not found");
    case CURLE_COULDNT_CONNECT:
        return connectReason(OsErrno);
    case CURLE_OPERATION_TIMEDOUT:
        // A time-out of 30 gives "time-out after 30 s". A time-out of 0 or less gives a plain
        // "time-out".
        return TimeOutSeconds > 0 ? QStringLiteral("time-out after %1 s").arg(TimeOutSeconds) : QStringLiteral("time-out");
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("certificate not trusted");
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("TLS handshake failed");
    case CURLE_RECV_ERROR:
        return QString::fromLatin1(OsErrno == ECONNRESET ? "connection reset" : "receive error");
    case CURLE_SEND_ERROR:
        // On sending, a broken pipe reads the same as a reset.
        return QString::fromLatin1(OsErrno == ECONNRESET || OsErrno == EPIPE ? "connection reset" : "send error");
    case CURLE_GOT_NOTHING:
        return QStringLiteral("empty reply from server");
    case CURLE_WEIRD_SERVER_REPLY:
        return QStringLiteral("invalid response");
    case CURLE_PARTIAL_FILE:
        return QStringLiteral("transfer broken off");
    case CURLE_TOO_MANY_REDIRECTS:
        return QStringLiteral("too many redirects");
    case CURLE_UNSUPPORTED_PROTOCOL:
        return QStringLiteral("not an http or https address");
    case CURLE_BAD_CONTENT_ENCODING:
        return QStringLiteral("damaged compressed content");
    case CURLE_ABORTED_BY_CALLBACK:
        return QStringLiteral("stopped");
    default:
        break;
    }
    // Codes not listed fall back to curl's own message for the code.
    return QString::fromUtf8(curl_easy_strerror(Code));
}

QString SystemErrorText(int Errno) {
    // The strerror text is decoded in the local 8-bit encoding, then the number is appended.
    return QString::fromLocal8Bit(std::strerror(Errno)) + QStringLiteral(" (Error #") +
           QString::number(Errno) + QLatin1Char(')');
}

QString TransportFailureText(CURLcode Code, long OsErrno, const char *ErrorBuffer, int TimeOutSeconds) {
    // The download log's three fixed forms name the system's error; every other failure
    // is worded as the crawl words it.
    switch (Code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("can't resolve hostname to IP address");
    case CURLE_COULDNT_CONNECT:
        // When the error number is 0, the code falls through to TransferFailureReason and reads
        // "could not connect".
        if (OsErrno != 0)
            return QStringLiteral("can't connect: ") + SystemErrorText(static_cast<int>(OsErrno));
        break;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        if (OsErrno != 0)
            return SystemErrorText(static_cast<int>(OsErrno));
        break;
    case CURLE_PARTIAL_FILE:
    case CURLE_WEIRD_SERVER_REPLY:
        // curl's own words say how much was missing or what was wrong.
        if (ErrorBuffer && ErrorBuffer[0])
            return QString::fromUtf8(ErrorBuffer);
        break;
    default:
        break;
    }
    return TransferFailureReason(Code, OsErrno, TimeOutSeconds);
}

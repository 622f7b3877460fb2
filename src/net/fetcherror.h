#pragma once

#include <QString>

#include <curl/curl.h>

// The one table of transfer failures in words, as the crawl reports them ("connection
// refused", "host not found", "time-out after 30 s", "empty reply from server"; curl's
// own words for a code it does not name). OsErrno is the system's error number of the
// failed connect or receive (0 when unknown); TimeOutSeconds the request's time-out.
QString TransferFailureReason(CURLcode Code, long OsErrno, int TimeOutSeconds);

// The reason text of a download's failed transfer, taken from that transfer alone: its
// result code, the system error number curl saw on its connection (0 for none), its
// error buffer and its time-out in seconds. The Error Log's download lines keep their
// fixed forms where the system's error says more: "can't resolve hostname to IP
// address", "can't connect: Connection refused (Error #111)", "Connection reset by peer
// (Error #104)", and curl's words for a body broken off ("transfer closed with 12 bytes
// remaining to read"); every other failure reads as TransferFailureReason words it.
QString TransportFailureText(CURLcode Code, long OsErrno, const char *ErrorBuffer, int TimeOutSeconds);

// "No space left on device (Error #28)"
QString SystemErrorText(int Errno);

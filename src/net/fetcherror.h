#pragma once

#include <QString>

#include <curl/curl.h>

// The reason text of a transfer that failed, taken from that transfer alone: its
// result code, the system error number curl saw on its connection (0 for none), its
// error buffer and its time-out in seconds. The forms are the ones the Error Log has
// always shown: "can't resolve hostname to IP address", "can't connect: Connection
// refused (Error #111)", "Connection reset by peer (Error #104)", and curl's own words
// for the rest ("transfer closed with 12 bytes remaining to read").
QString TransportFailureText(CURLcode Code, long OsErrno, const char *ErrorBuffer, int TimeOutSeconds);

// "No space left on device (Error #28)"
QString SystemErrorText(int Errno);

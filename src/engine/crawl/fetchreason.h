#pragma once

#include <curl/curl.h>

#include <string>

// The cause of a failed fetch in words, as the Error Log and the command-line tool show
// it after the URL ("404 Not Found", "connection refused", "time-out after 30 s").

// A response's status: StatusText is the status line's text from the code on
// ("404 Not Found"); a missing or bare text gets the standard phrase of the code.
std::string StatusReason(int Status, const std::string &StatusText);

// A transfer that failed without a usable response. OsErrno is the system's error number
// of the failed connect or receive (0 when unknown); TimeOutSeconds the fetch's time-out.
std::string TransferReason(CURLcode Code, long OsErrno, int TimeOutSeconds);

// The time-out reason for TimeOutSeconds.
std::string TimeOutReason(int TimeOutSeconds);

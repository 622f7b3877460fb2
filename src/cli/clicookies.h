#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

struct CookieJar;

// A cookie file or LINKHARBOR_COOKIE that cannot be used; what() says why.
class CliCookieError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The cookies the command line gives: the cookies.txt file of --cookies (File), and the
// pasted Cookie header value of LINKHARBOR_COOKIE, whose cookies go to Host only. Null
// when neither is given. Skipped lines are named on standard error (by line number; a
// cookie's value is never printed). Throws CliCookieError when the file cannot be read or
// holds no cookie, or when LINKHARBOR_COOKIE is set and Host is empty.
std::shared_ptr<const CookieJar> CliCookies(const std::optional<QString> &File, const QString &Host,
                                            const QString &Command);

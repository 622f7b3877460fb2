"""One spelling per URL, so that the reference's URLs, the scan's and the server's log
can be compared as text: lower-case scheme and host, no default port, no fragment, an
empty path as "/", the bytes a browser would percent-encode encoded (UTF-8), and the hex
digits of every escape in upper case."""

import re
from urllib.parse import urlsplit, urlunsplit

# Besides controls, space and anything outside ASCII: what a browser escapes in a path
# or a query before it sends the request.
_ESCAPED = set(b'"<>`{}')
_ESCAPE = re.compile(rb"%([0-9a-fA-F]{2})")


def _encode(text):
    data = text.encode("utf-8", "surrogateescape")
    out = []
    i = 0
    while i < len(data):
        b = data[i]
        if b == 0x25 and _ESCAPE.match(data, i):
            out.append("%" + data[i + 1:i + 3].decode("ascii").upper())
            i += 3
            continue
        if b <= 0x20 or b >= 0x7F or b in _ESCAPED:
            out.append("%%%02X" % b)
        else:
            out.append(chr(b))
        i += 1
    return "".join(out)


def norm(url):
    """The comparable spelling of an absolute http(s) URL; None when it does not parse."""
    try:
        parts = urlsplit(url)
        port = parts.port
    except ValueError:
        return None
    scheme = parts.scheme.lower()
    host = (parts.hostname or "").lower()
    if port is not None and port != {"http": 80, "https": 443}.get(scheme):
        host = "%s:%d" % (host, port)
    path = _encode(parts.path) or "/"
    return urlunsplit((scheme, host, path, _encode(parts.query), ""))


def norm_request(origin, request_uri):
    """The comparable spelling of a request line's URI as nginx logs it (bytes that are
    not printable come as \\xHH there)."""
    uri = re.sub(r"\\x([0-9A-Fa-f]{2})", lambda m: "%" + m.group(1), request_uri)
    return norm(origin + uri)


def origin_of(url):
    parts = urlsplit(norm(url))
    return "%s://%s" % (parts.scheme, parts.netloc)

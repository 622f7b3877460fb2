#!/usr/bin/python3
"""Reference link extractor for the real-web check: crawls a site served on 127.0.0.1 the
way a browser-like crawler would and writes what it found as JSON.

    reference.py [--depth N] [--modern-markup] [--agent TEXT] --out FILE START_URL

Every same-origin link URL is fetched (GET over one kept-alive connection; redirects
followed); a text/html answer is a page and is parsed with lxml.html. The links taken
from a page are those a browser follows or fetches:
  href of a, area and link (not rel=preconnect / dns-prefetch), src of any element,
  background of any element, data of object, value of option when it holds a "/" and no
  blank, and the target of a meta refresh; with --modern-markup also the URLs of srcset
  and data-srcset, data-src, poster, and CSS url() in style attributes and <style>.
A value loses its surrounding blanks and any tab or line break inside, is resolved
against <base href> or the page's URL, and loses its #fragment.

The output: {"start", "origin", "pages": [URL...], "requested": {URL: status},
"links": {URL: {"kinds": ["a href", ...], "from": [page index...], "raw": VALUE,
"written": HOW}}}, every URL in the spelling of urlnorm.norm; "links" holds the
same-origin ones only. VALUE and HOW are those of the first place the link was found:
the attribute's value as parsed, and how the page spells it (see written()).
"""

import argparse
import http.client
import json
import re
import sys
from collections import deque
from urllib.parse import urljoin, urlsplit

import lxml.html

from urlnorm import norm, origin_of

AGENT = "linkharbor-realweb-reference/1"
SKIPPED_SCHEMES = ("javascript:", "data:", "blob:", "about:", "mailto:", "tel:")
CSS_URL = re.compile(r"""url\(\s*(?:"([^"]*)"|'([^']*)'|([^)'"\s]*))\s*\)""", re.I)
REFRESH = re.compile(r"""^\s*[\d.]*\s*[;,]?\s*(?:url\s*=\s*)?(.*)$""", re.I | re.S)
META_CHARSET = re.compile(rb"""<meta[^>]+charset\s*=\s*["']?([\w.:-]+)""", re.I)


def srcset_urls(value):
    """The image URLs of a srcset value (the candidates' first words)."""
    urls = []
    i, n = 0, len(value)
    while i < n:
        while i < n and (value[i].isspace() or value[i] == ","):
            i += 1
        start = i
        while i < n and not value[i].isspace():
            i += 1
        url = value[start:i]
        if url.endswith(","):
            url = url.rstrip(",")
        else:
            # Skip the descriptors up to the next comma outside parentheses.
            depth = 0
            while i < n and (value[i] != "," or depth):
                depth += {"(": 1, ")": -1}.get(value[i], 0)
                i += 1
        if url:
            urls.append(url)
    return urls


def css_urls(text):
    return [next(g for g in m.groups() if g is not None) for m in CSS_URL.finditer(text)]


def refresh_target(content):
    m = REFRESH.match(content or "")
    target = m.group(1).strip() if m else ""
    if len(target) >= 2 and target[0] in "'\"" and target[-1] == target[0]:
        target = target[1:-1]
    elif target[:1] in ("'", '"'):
        target = target[1:]
    return target


def raw_links(doc, modern):
    """(kind, value) for every link of a parsed page, in document order."""
    for el in doc.iter():
        if not isinstance(el.tag, str):
            continue  # comments, processing instructions
        tag = el.tag.lower()
        a = el.attrib
        if tag in ("a", "area") and "href" in a:
            yield tag + " href", a["href"]
        if tag == "link" and "href" in a:
            rel = (a.get("rel") or "").lower().split()
            if "preconnect" not in rel and "dns-prefetch" not in rel:
                yield "link href", a["href"]
        if "src" in a:
            yield tag + " src", a["src"]
        if "background" in a:
            yield tag + " background", a["background"]
        if tag == "object" and "data" in a:
            yield "object data", a["data"]
        if tag == "option" and "value" in a:
            v = a["value"]
            if "/" in v and not any(c.isspace() for c in v):
                yield "option value", v
        if tag == "meta" and (a.get("http-equiv") or "").lower() == "refresh":
            target = refresh_target(a.get("content"))
            if target:
                yield "meta refresh", target
        if not modern:
            continue
        for name in ("srcset", "data-srcset"):
            if name in a:
                for u in srcset_urls(a[name]):
                    yield tag + " " + name, u
        if "data-src" in a:
            yield tag + " data-src", a["data-src"]
        if "poster" in a:
            yield tag + " poster", a["poster"]
        if "style" in a:
            for u in css_urls(a["style"]):
                yield "style attribute url()", u
        if tag == "style":
            for u in css_urls(el.text_content()):
                yield "style url()", u


def clean(value):
    """An attribute value as a browser takes it for a URL."""
    value = value.strip(" \t\n\r\f")
    return value.replace("\t", "").replace("\n", "").replace("\r", "")


def resolve(base, value):
    value = clean(value)
    if value.lower().startswith(SKIPPED_SCHEMES):
        return None
    # A backslash before the query is a slash to a browser, in an http(s) URL.
    head, mark, query = value.partition("?")
    value = head.replace("\\", "/") + mark + query
    try:
        url = urljoin(base, value)
    except ValueError:
        return None
    if not url.lower().startswith(("http://", "https://")):
        return None
    return norm(url.split("#", 1)[0])


def page_base(doc, url):
    for el in doc.iter("base"):
        href = el.get("href")
        if href is not None:
            try:
                return urljoin(url, clean(href))
            except ValueError:
                break
    return url


def page_links(doc, url, modern):
    """(kind, value, resolved URL or None) for every link of the page at URL."""
    base = page_base(doc, url)
    for kind, value in raw_links(doc, modern):
        yield kind, value, resolve(base, value)


def parse(body, content_type):
    """The parsed page (None when there is nothing to parse) and its decoded text."""
    m = re.search(r"charset\s*=\s*([\w.:-]+)", content_type or "", re.I)
    charset = m.group(1) if m else None
    if not charset:
        m = META_CHARSET.search(body[:4096])
        charset = m.group(1).decode("ascii") if m else "utf-8"
    try:
        text = body.decode(charset, "replace")
        parser = lxml.html.HTMLParser(encoding=charset)
    except LookupError:
        text = body.decode("utf-8", "replace")
        parser = lxml.html.HTMLParser(encoding="utf-8")
    try:
        return lxml.html.document_fromstring(body, parser=parser), text
    except Exception:  # an empty or unparsable page has no links
        return None, text


def written(text, kind, value):
    """How the page spells the attribute that gave VALUE: its quoting, whether a line
    break stands before the attribute's name, or "character references" when the value
    is not in the page's text as it is (it was written with references)."""
    attr = kind.split()[-1]
    if not text or attr not in ("href", "src", "background", "data", "value", "data-src", "poster"):
        return ""
    m = re.search(r"(\s)" + re.escape(attr) + r"\s*=\s*(\"|'|)" + re.escape(value), text, re.I)
    if not m:
        return "character references" if "&" in text else "?"
    style = {'"': "double-quoted", "'": "single-quoted", "": "unquoted"}[m.group(2)]
    return style + (", after a line break" if m.group(1) in "\r\n" else "")


class Fetcher:
    """GET over one kept-alive connection to the site's server."""

    def __init__(self, origin, agent):
        parts = urlsplit(origin)
        self.host, self.port = parts.hostname, parts.port or 80
        self.agent = agent
        self.conn = None

    def get(self, url):
        parts = urlsplit(url)
        target = (parts.path or "/") + ("?" + parts.query if parts.query else "")
        for attempt in (1, 2):
            try:
                if self.conn is None:
                    self.conn = http.client.HTTPConnection(self.host, self.port, timeout=30)
                self.conn.request("GET", target, headers={"User-Agent": self.agent})
                resp = self.conn.getresponse()
                body = resp.read()
                return resp.status, resp.getheader("Content-Type") or "", resp.getheader("Location"), body
            except (http.client.HTTPException, OSError):
                self.conn = None
                if attempt == 2:
                    raise


def crawl(start, depth_limit, modern, agent):
    start = norm(start)
    origin = origin_of(start)
    same = lambda u: u is not None and u.startswith(origin + "/")
    fetcher = Fetcher(origin, agent)
    pages, requested, links = [], {}, {}
    queue = deque([(start, 0)])
    queued = {start}

    def add_link(url, kind, page_index, raw, text=""):
        entry = links.get(url)
        if entry is None:
            entry = links[url] = {"kinds": [], "from": [], "raw": raw, "written": written(text, kind, raw)}
        if kind not in entry["kinds"]:
            entry["kinds"].append(kind)
        if page_index is not None and (not entry["from"] or entry["from"][-1] != page_index):
            entry["from"].append(page_index)

    def follow(url, depth):
        if depth <= depth_limit and url not in queued:
            queued.add(url)
            queue.append((url, depth))

    while queue:
        url, depth = queue.popleft()
        try:
            status, ctype, location, body = fetcher.get(url)
        except (http.client.HTTPException, OSError) as e:
            print("reference: %s: %s" % (url, e), file=sys.stderr)
            requested[url] = 0
            continue
        requested[url] = status
        if 300 <= status < 400 and location:
            target = resolve(url, location)
            if same(target):
                add_link(target, "redirect", None, location)
                follow(target, depth)
            continue
        if status != 200 or "text/html" not in ctype.lower():
            continue
        page_index = len(pages)
        pages.append(url)
        doc, text = parse(body, ctype)
        if doc is None:
            continue
        for kind, value, target in page_links(doc, url, modern):
            if same(target):
                add_link(target, kind, page_index, value, text)
                follow(target, depth + 1)
    return {"start": start, "origin": origin, "pages": pages, "requested": requested, "links": links}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("start")
    ap.add_argument("--out", required=True)
    ap.add_argument("--depth", type=int, default=50)
    ap.add_argument("--modern-markup", action="store_true")
    ap.add_argument("--agent", default=AGENT)
    args = ap.parse_args()
    result = crawl(args.start, args.depth, args.modern_markup, args.agent)
    with open(args.out, "w", encoding="utf-8") as f:
        json.dump(result, f)
    print("reference: %s: %d pages, %d same-origin link URLs, %d requests"
          % (result["start"], len(result["pages"]), len(result["links"]), len(result["requested"])),
          file=sys.stderr)


if __name__ == "__main__":
    main()

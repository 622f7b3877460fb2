#!/usr/bin/python3
"""Compares `linkharbor-cli scan` with the reference crawl of the same sites.

    compare.py --work DIR [--cli PATH] [--modern-markup] SITE...

DIR holds, per SITE, the reference's SITE.ref.json and nginx's SITE.access.log (see
run.sh). With --cli the scan is run here (`scan --depth 50 --scan site` from the
reference's starting URL) and its JSON lines kept as SITE.scan.jsonl; without it the
SITE.scan.jsonl already there is read.

Per site it prints:
- the pages reached (page events against the reference's text/html answers);
- requests for URLs that are not links: every request of the scan in the access log
  whose URL is no page, link or redirect target of the reference, and every 404;
- the same-origin link URLs of the reference that the scan did not report, grouped by a
  guess at the reason. The scan reports a URL once per scan, whatever page it is found
  on, so "reported" means: a link event for that URL, or a page event for it, or the
  starting URL (the scan holds it as visited from the start);
- the same-origin link URLs the scan reported that the reference does not know;
- the scan's error events.
Then one summary line per site and a total. It is a measurement: it exits 0.
"""

import argparse
import json
import re
import subprocess
import sys
import time
from collections import defaultdict
from urllib.parse import urlsplit

from reference import AGENT
from urlnorm import norm, norm_request

MAX_EXAMPLES = 20
PER_GROUP = 5
# Characters a link of generated documentation seldom holds; a link with one of them
# that went unreported points at the parsing of the value.
PLAIN = re.compile(r"^[A-Za-z0-9._~/:#-]*$")
LOG_LINE = re.compile(r'^(\d{3}) (\S+) (\S*) "(.*)"$')


def run_scan(cli, start, modern, out, err):
    cmd = [cli, "scan", "--depth", "50", "--scan", "site"] + (["--modern-markup"] if modern else []) + [start]
    t0 = time.monotonic()
    with open(out, "wb") as o, open(err, "wb") as e:
        rc = subprocess.call(cmd, stdout=o, stderr=e)
    return rc, time.monotonic() - t0


def read_scan(path):
    pages, links, errors = set(), {}, []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            try:
                e = json.loads(line)
            except ValueError:
                continue
            kind = e.get("event")
            if kind == "page":
                pages.add(norm(e["url"]))
            elif kind == "link":
                links.setdefault(norm(e["url"]) or e["url"], e.get("from", ""))
            elif kind == "error":
                errors.append(e)
    return pages, links, errors


def read_log(path):
    """(status, method, URI) of every request that is not the reference's."""
    requests = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = LOG_LINE.match(line.rstrip("\n"))
            if m and m.group(4) != AGENT:
                requests.append((int(m.group(1)), m.group(2), m.group(3)))
    return requests


def extension(url):
    name = urlsplit(url).path.rsplit("/", 1)[-1]
    return "." + name.rsplit(".", 1)[1].lower() if "." in name else "no extension"


# Scripts, style sheets, fonts and icons: files of their own types, listed only when the
# site asks for them (the site editor's "Web page parts" box; off for `scan URL`).
WEB_PAGE_PARTS = {".js", ".mjs", ".css", ".json", ".map", ".woff", ".woff2", ".ttf", ".otf", ".eot", ".wasm",
                  ".ico"}


def web_page_part(url):
    return extension(url) in WEB_PAGE_PARTS


def reason(url, entry, ref_pages, scan_pages):
    """A short guess at why the scan did not report a link of the reference."""
    if entry["kinds"] == ["redirect"]:
        return "redirect target"
    if not any(ref_pages[i] in scan_pages for i in entry["from"]):
        return "only on pages the scan did not reach"
    if "?" in url:
        return "query string"
    if not PLAIN.match(entry["raw"]):
        return "unusual characters in the value"
    if entry["written"] not in ("", "double-quoted"):
        return "value: " + entry["written"]
    return "%s, %s" % (entry["kinds"][0], extension(url))


def request_reason(url, status, ref):
    """A short guess at why the scan asked for a URL that is not a link."""
    if ref["requested"].get(url) == 404:
        return "404, a broken link of the site (the reference's request got 404 too)"
    kind = "%d, " % status
    if "&" in urlsplit(url).path:
        return kind + "'&' in the path (a character reference taken as it is?)"
    return kind + "not a link"


def show_examples(groups, describe):
    """Up to PER_GROUP examples per group, MAX_EXAMPLES in all, biggest group first."""
    shown = 0
    for name, items in sorted(groups.items(), key=lambda kv: (-len(kv[1]), kv[0])):
        print("    %5d  %s" % (len(items), name))
        for item in sorted(items)[:PER_GROUP]:
            if shown < MAX_EXAMPLES:
                print("             " + describe(item))
                shown += 1


def compare(work, site, cli, modern):
    ref = json.load(open("%s/%s.ref.json" % (work, site), encoding="utf-8"))
    start, origin = ref["start"], ref["origin"]
    scan_out = "%s/%s.scan.jsonl" % (work, site)
    if cli:
        rc, seconds = run_scan(cli, start, modern, scan_out, "%s/%s.scan.err" % (work, site))
        print("== %s  %s  (scan exit %d, %.1f s)" % (site, start, rc, seconds))
    else:
        print("== %s  %s" % (site, start))
    scan_pages, scan_links, errors = read_scan(scan_out)
    requests = read_log("%s/%s.access.log" % (work, site))

    ref_pages = ref["pages"]
    ref_links = ref["links"]
    known = set(ref_pages) | set(ref_links) | set(ref["requested"])

    missed_pages = sorted(set(ref_pages) - scan_pages)
    print("  pages reached: scan %d, reference %d, reference pages the scan missed %d"
          % (len(scan_pages), len(ref_pages), len(missed_pages)))
    for url in missed_pages[:5]:
        print("             " + url)

    # Requests the reference would not have made.
    # Requests the reference would not have made, and every 404: a 404 for a link that
    # is broken in the site itself is told apart, it is no fault of the scan's.
    false_requests = defaultdict(list)
    not_found = broken = count = 0
    for status, method, uri in requests:
        url = norm_request(origin, uri)
        if status == 404 or url not in known:
            count += 1
            not_found += status == 404
            broken += ref["requested"].get(url) == 404
            why = request_reason(url, status, ref)
            false_requests[why if method == "GET" else method + " " + why].append(url)
    print("  requests for URLs that are not links, and 404s: %d of %d requests "
          "(%d answered 404, %d of them for the site's own broken links)"
          % (count, len(requests), not_found, broken))
    show_examples({k: sorted(set(v)) for k, v in false_requests.items()},
                  lambda u: "%s  (link on %s)" % (u, scan_links.get(u, "?")))

    # Links of the reference the scan never reported.
    reported = set(scan_links) | scan_pages | {start}
    lost = defaultdict(list)
    parts = []
    for url, entry in ref_links.items():
        if url in reported:
            continue
        if web_page_part(url):
            parts.append(url)
        else:
            lost[reason(url, entry, ref_pages, scan_pages)].append(url)
    requested = {norm_request(origin, uri) for _, _, uri in requests}
    fetched_parts = sorted(u for u in parts if u in requested)
    print("  web page parts not listed (the Web page parts box is off): %d, of them requested: %d"
          % (len(parts), len(fetched_parts)))
    for url in fetched_parts[:5]:
        print("             " + url)
    lost_count = sum(len(v) for v in lost.values())
    spelling = defaultdict(int)
    for entry in ref_links.values():
        spelling[entry.get("written") or "other (redirect, refresh, srcset, CSS)"] += 1
    print("  reference link URLs by how their first value is written: " + ", ".join(
        "%s %d" % kv for kv in sorted(spelling.items(), key=lambda kv: -kv[1])))
    print("  same-origin link URLs the scan did not report: %d of %d" % (lost_count, len(ref_links)))
    show_examples(lost, lambda u: "%s  (%r on %s)"
                  % (u, ref_links[u]["raw"], ref_pages[ref_links[u]["from"][0]] if ref_links[u]["from"] else "-"))

    prefix = origin + "/"
    extra = sorted(u for u in scan_links if u.startswith(prefix) and u not in ref_links and u not in known)
    print("  same-origin link URLs reported by the scan that the reference does not know: %d" % len(extra))
    for url in extra[:10]:
        print("             %s  (on %s)" % (url, scan_links[url]))

    by_reason = defaultdict(int)
    for e in errors:
        by_reason[e.get("reason") or e.get("message") or "?"] += 1
    print("  error events: %d%s" % (len(errors), "  (" + ", ".join(
        "%s: %d" % kv for kv in sorted(by_reason.items(), key=lambda kv: -kv[1])) + ")" if errors else ""))
    return {"site": site, "scan_pages": len(scan_pages), "ref_pages": len(ref_pages),
            "false": count, "404": not_found, "broken": broken, "lost": lost_count,
            "links": len(ref_links) - len(parts), "parts": len(parts),
            "extra": len(extra), "errors": len(errors)}


def summary(r):
    return ("%-6s pages scan/ref %d/%d, requests not links %d (404: %d, site's broken links: %d), "
            "links not reported %d of %d (and %d web page parts), unknown links reported %d, errors %d"
            % (r["site"], r["scan_pages"], r["ref_pages"], r["false"], r["404"], r["broken"], r["lost"],
               r["links"], r["parts"], r["extra"], r["errors"]))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--work", required=True)
    ap.add_argument("--cli")
    ap.add_argument("--modern-markup", action="store_true")
    ap.add_argument("sites", nargs="+")
    args = ap.parse_args()
    results = []
    for site in args.sites:
        results.append(compare(args.work, site, args.cli, args.modern_markup))
        sys.stdout.flush()
    print()
    for r in results:
        print(summary(r))
    total = {k: sum(r[k] for r in results) for k in results[0] if k != "site"}
    total["site"] = "total"
    print(summary(total))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Hostile local server for the memory benchmark (standard library only).

    flood_server.py PORT [--sitemaps N] [--sitemap-bytes B] [--host H]

  /endless.html   a text/html page without end, written as fast as the client reads it
  /sitemap.xml    a sitemap index listing N sitemaps /maps/sNNN.xml
  /maps/sNNN.xml  a sitemap of B bytes (51.9 MB by default): 50,000 <url> entries, each
                  padded with an image caption, naming 100 pages /p/K.html in turn; made
                  once in memory and sent again for every sitemap, never written to disk
  /p/K.html       a small page
  /_stats         JSON: sitemap requests started and bytes of sitemaps sent so far

The sitemaps name few distinct pages on purpose: every distinct URL found is kept by the
scan's visited list, as for any link, and that is not what this measures.
"""
import argparse
import json
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ENTRIES = 50000
PAGES = 100
CHUNK = 1 << 20

stats_lock = threading.Lock()
stats = {"sitemapRequests": 0, "sitemapBytes": 0, "endlessBytes": 0}


def add(key, amount):
    with stats_lock:
        stats[key] += amount


def make_sitemap(base, size):
    head = (b'<?xml version="1.0" encoding="UTF-8"?>\n'
            b'<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9" '
            b'xmlns:image="http://www.google.com/schemas/sitemap-image/1.1">\n')
    tail = b"</urlset>\n"
    entries = []
    fixed = 0
    for k in range(ENTRIES):
        loc = f"{base}/p/{k % PAGES}.html".encode()
        entries.append((b"<url><loc>" + loc + b"</loc><image:image><image:caption>",
                        b"</image:caption></image:image></url>\n"))
        fixed += len(entries[-1][0]) + len(entries[-1][1])
    pad = max(0, (size - len(head) - len(tail) - fixed) // ENTRIES)
    filler = b"x" * pad
    body = head + b"".join(a + filler + b for a, b in entries) + tail
    return body


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, body, kind):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path.split("?")[0]
        try:
            if path == "/endless.html":
                self.endless()
            elif path == "/sitemap.xml":
                items = "".join(f"<sitemap><loc>{self.server.base}/maps/s{i:03d}.xml</loc></sitemap>\n"
                                for i in range(self.server.sitemaps))
                self.send_body(f"<sitemapindex>\n{items}</sitemapindex>\n".encode(), "application/xml")
            elif path.startswith("/maps/s") and path.endswith(".xml"):
                self.sitemap()
            elif path.startswith("/p/") or path == "/":
                self.send_body(b"<html><head><title>page</title></head><body>a page</body></html>", "text/html")
            elif path == "/_stats":
                with stats_lock:
                    self.send_body(json.dumps(stats).encode(), "application/json")
            else:
                self.send_error(404)
        except (BrokenPipeError, ConnectionResetError):
            pass

    def endless(self):
        # No length: the body ends only when the connection does.
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        self.wfile.write(b"<html><body>")
        block = b"<p>" + b"flood " * 10000 + b"</p>\n"
        while True:
            self.wfile.write(block)
            add("endlessBytes", len(block))

    def sitemap(self):
        add("sitemapRequests", 1)
        body = self.server.sitemap_body
        self.send_response(200)
        self.send_header("Content-Type", "application/xml")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        view = memoryview(body)
        for at in range(0, len(body), CHUNK):
            self.wfile.write(view[at:at + CHUNK])
            add("sitemapBytes", min(CHUNK, len(body) - at))


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that goes away mid-flood is what the benchmark does on purpose.
        if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            super().handle_error(request, client_address)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--sitemaps", type=int, default=150)
    parser.add_argument("--sitemap-bytes", type=int, default=51_900_000)
    args = parser.parse_args()
    server = Server((args.host, args.port), Handler)
    server.base = f"http://{args.host}:{args.port}"
    server.sitemaps = args.sitemaps
    server.sitemap_body = make_sitemap(server.base, args.sitemap_bytes)
    print(f"ready {server.base} sitemap {len(server.sitemap_body)} bytes", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()

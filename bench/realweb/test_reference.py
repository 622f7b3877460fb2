#!/usr/bin/python3
"""Checks of the reference extractor and the URL spelling the comparison relies on.

    cd bench/realweb && /usr/bin/python3 -m unittest test_reference
"""

import unittest

from reference import page_links, parse, written
from urlnorm import norm, norm_request

PAGE = "http://127.0.0.1:8080/doc/page.html"


def links(html, modern=False, url=PAGE):
    doc, _ = parse(html.encode("utf-8"), "text/html; charset=utf-8")
    return [(kind, target) for kind, _, target in page_links(doc, url, modern) if target]


class Extraction(unittest.TestCase):
    def test_classic_links(self):
        html = """<html><head>
<link rel="stylesheet" href="s.css"><link rel="preconnect" href="/pre">
<link rel="DNS-Prefetch" href="/dns"><meta http-equiv="Refresh" content="5; URL='next.html'">
<script src="/js/a.js"></script></head>
<body background=bg.png><a href='one.html#part'>1</a><a
href=two.html>2</a><area href=" three.html
">
<img src="i&amp;j.png"><object data="movie.swf"></object><td background="t.gif">
<select><option value="/go/here">x</option><option value="a b/c">y</option>
<option value="plain">z</option></select>
<a href="javascript:void(0)">j</a><a href="mailto:a@b">m</a><a href="data:,x">d</a>
<a href="sub\\x.html?a\\b">b</a><a href="http://other.example/x.html">o</a>
</body></html>"""
        base = "http://127.0.0.1:8080/"
        self.assertEqual(links(html), [
            ("link href", base + "doc/s.css"),
            ("meta refresh", base + "doc/next.html"),
            ("script src", base + "js/a.js"),
            ("body background", base + "doc/bg.png"),
            ("a href", base + "doc/one.html"),
            ("a href", base + "doc/two.html"),
            ("area href", base + "doc/three.html"),
            ("img src", base + "doc/i&j.png"),
            ("object data", base + "doc/movie.swf"),
            ("td background", base + "doc/t.gif"),
            ("option value", base + "go/here"),
            ("a href", base + "doc/sub/x.html?a\\b"),
            ("a href", "http://other.example/x.html"),
        ])

    def test_base_href_and_refresh_forms(self):
        html = """<head><base href="/root/"><meta http-equiv="refresh" content="0;url=r.html">
<meta http-equiv="refresh" content="3"></head><a href="x.html">x</a>"""
        self.assertEqual(links(html), [("meta refresh", "http://127.0.0.1:8080/root/r.html"),
                                       ("a href", "http://127.0.0.1:8080/root/x.html")])

    def test_modern_markup_only_when_asked(self):
        html = """<img srcset="a.png 1x, b,c.png 2x,d.png" data-src="lazy.png">
<div data-srcset="e.png 100w" style="background: url('f.png')"></div>
<video poster=p.jpg></video><style>p { background: url(g.png) } q { x: url("h.png") }</style>"""
        self.assertEqual(links(html), [])
        self.assertEqual([t.rsplit("/", 1)[1] for _, t in links(html, modern=True)],
                         ["a.png", "b,c.png", "d.png", "lazy.png", "e.png", "f.png", "p.jpg",
                          "g.png", "h.png"])


class Spelling(unittest.TestCase):
    def test_written(self):
        cases = [
            ('<a href="x.html">', "double-quoted"),
            ("<a href='x.html'>", "single-quoted"),
            ("<a href=x.html>", "unquoted"),
            ('<a\nhref="x.html">', "double-quoted, after a line break"),
            ('<a href="x&#46;html">', "character references"),
        ]
        for text, expected in cases:
            with self.subTest(text=text):
                self.assertEqual(written(text, "a href", "x.html"), expected)

    def test_norm(self):
        cases = [
            ("HTTP://LocalHost:80/a%2fb#frag", "http://localhost/a%2Fb"),
            ("http://127.0.0.1:8080", "http://127.0.0.1:8080/"),
            ("http://h/a b/é?q=a b&r=\"", "http://h/a%20b/%C3%A9?q=a%20b&r=%22"),
            ("http://h/100%/x", "http://h/100%/x"),
            ("http://h:bad/", None),
        ]
        for url, expected in cases:
            with self.subTest(url=url):
                self.assertEqual(norm(url), expected)
        self.assertEqual(norm_request("http://h:81", "/a\\xC3\\xA9%c3"), "http://h:81/a%C3%A9%C3")


if __name__ == "__main__":
    unittest.main()

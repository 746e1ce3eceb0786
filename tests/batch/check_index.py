#!/usr/bin/env python3
"""Reads a batch's summary.csv (csv module) and index.html (html.parser) back and compares
every row with what single runs of the same files gave.

Usage: check_index.py DIR EXPECTED
EXPECTED has a line per file, in batch order, of tab-separated fields:
  file, the single run's summary.json (or -), its exit code (or -), and "done" or "unfinished".
Prints a FAIL line for each difference and exits 1 when there is any.
"""
import csv
import html.parser
import json
import os
import re
import sys

HEADER = ["file", "institution", "records", "errors", "warnings", "verdict", "exit_code",
          "message", "report"]
VERDICTS = {0: "clean", 1: "errors"}
failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message)


class IndexPage(html.parser.HTMLParser):
    """The rows of the page's table body: each cell's text, and the link of the last cell."""

    def __init__(self):
        super().__init__()
        self.rows = []
        self.headers = []
        self.in_body = self.in_head = False
        self.cell = None
        self.href = None
        self.scripts = 0

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "script":
            self.scripts += 1
            if "src" in attrs:
                fail("index.html loads a script from " + attrs["src"])
        if tag in ("link", "img", "iframe"):
            fail("index.html has a <%s> element" % tag)
        if tag == "thead":
            self.in_head = True
        elif tag == "tbody":
            self.in_body = True
        elif tag == "tr" and self.in_body:
            self.rows.append({"cells": [], "href": None})
        elif tag in ("td", "th"):
            self.cell = []
            if self.in_body and attrs.get("class") == "file":
                self.rows[-1]["title"] = attrs.get("title")
        elif tag == "a" and self.in_body:
            self.rows[-1]["href"] = attrs.get("href")

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.cell is not None:
            text = "".join(self.cell)
            if self.in_body:
                self.rows[-1]["cells"].append(text)
            elif self.in_head:
                self.headers.append(text)
            self.cell = None
        elif tag == "thead":
            self.in_head = False
        elif tag == "tbody":
            self.in_body = False

    def handle_data(self, data):
        if self.cell is not None:
            self.cell.append(data)


def main():
    folder, expected_name = sys.argv[1], sys.argv[2]
    expected = []
    with open(expected_name, encoding="utf-8", newline="\n") as f:
        for line in f.read().split("\n"):
            if line:
                name, summary, code, state = line.split("\t")
                expected.append((name, summary, None if code == "-" else int(code), state))

    raw = open(os.path.join(folder, "summary.csv"), "rb").read()
    if not raw.endswith(b"\r\n") or re.search(rb"(?<!\r)\n", raw):
        fail("summary.csv has a line that does not end in CR LF")
    with open(os.path.join(folder, "summary.csv"), encoding="utf-8", newline="") as f:
        table = list(csv.reader(f, strict=True))
    if not table or table[0] != HEADER:
        fail("summary.csv header: %r" % (table[:1],))
        return
    rows = [dict(zip(HEADER, r)) for r in table[1:]]
    if len(rows) != len(expected):
        fail("summary.csv has %d rows, expected %d" % (len(rows), len(expected)))
        return

    folders = set()
    for row, (name, summary_name, code, state) in zip(rows, expected):
        label = name
        if row["file"] != name:
            fail("%s: the row names %r" % (label, row["file"]))
        if state == "unfinished":
            if row["verdict"] != "not finished" or row["records"] or row["exit_code"]:
                fail("%s: an unfinished run shows %r" % (label, row))
            continue
        want_verdict = VERDICTS.get(code, "failed")
        if row["verdict"] != want_verdict:
            fail("%s: verdict %r, the single run's exit code %s" % (label, row["verdict"], code))
        if row["exit_code"] != str(code):
            fail("%s: exit code %r, the single run gave %s" % (label, row["exit_code"], code))
        if summary_name == "-":
            if row["records"] or row["errors"] or not row["message"]:
                fail("%s: a failed run without a summary shows %r" % (label, row))
            continue
        single = json.load(open(summary_name, encoding="utf-8"))
        for key in ("records", "errors", "warnings"):
            if row[key] != str(single[key]):
                fail("%s: %s %r, the single run counted %s" % (label, key, row[key], single[key]))
        if row["institution"] != (single["institution"] or ""):
            fail("%s: institution %r, the single run's %r" % (label, row["institution"],
                                                             single["institution"]))
        report = row["report"]
        run_folder = report.rsplit("/", 1)[0]
        if not report.endswith("/report.html") or not os.path.isfile(os.path.join(folder, report)):
            fail("%s: no report page at %r" % (label, report))
        if run_folder in folders:
            fail("%s: the folder %s is another run's too" % (label, run_folder))
        folders.add(run_folder)
        own = json.load(open(os.path.join(folder, run_folder, "summary.json"), encoding="utf-8"))
        if own["data_file"] != name:
            fail("%s: its folder's summary is that of %r" % (label, own["data_file"]))

    page = IndexPage()
    page.feed(open(os.path.join(folder, "index.html"), encoding="utf-8").read())
    page.close()
    if page.headers[:7] != ["File", "Institution", "Records", "Errors", "Warnings", "Verdict",
                            "Exit code"]:
        fail("index.html headers: %r" % page.headers)
    if page.scripts != 1:
        fail("index.html has %d scripts, expected its one inline script" % page.scripts)
    if len(page.rows) != len(rows):
        fail("index.html has %d rows, summary.csv %d" % (len(page.rows), len(rows)))
    for shown, row in zip(page.rows, rows):
        cells = shown["cells"]
        # The page names the files' common folder once and each row the rest of its name.
        same = (shown.get("title") == row["file"] and row["file"].endswith("/" + cells[0]) and
                cells[1] == row["institution"] and
                cells[2:5] == [row["records"], row["errors"], row["warnings"]] and
                cells[5].startswith(row["verdict"]) and cells[6] == row["exit_code"] and
                (shown["href"] or "") == row["report"])
        if not same:
            fail("index.html row %r differs from summary.csv row %r" % (shown, row))


main()
sys.exit(1 if failures else 0)

#!/usr/bin/env python3
"""Reads CHANGELOG.md, the one account of what each version brought, for the
package's changelog and the AppStream releases.

Usage: changelog.py CHANGELOG PACKAGE MAINTAINER HOMEPAGE METAINFO.in OUTDIR

Writes OUTDIR/changelog.gz (Debian's format, gzipped without a time stamp)
and the metainfo file (METAINFO.in without ".in", "@RELEASES@" replaced by
the releases and "@HOMEPAGE@" by HOMEPAGE) into OUTDIR.

The file holds a title, then for each version, newest first, a heading
"## VERSION — YYYY-MM-DD" and its changes as a list ("- " starts an item;
lines indented under it continue it).
"""
import datetime
import gzip
import os
import re
import sys
import textwrap
from xml.sax.saxutils import escape

HEADING = re.compile(r"^## (\d+\.\d+\.\d+) — (\d{4}-\d{2}-\d{2})$")


class Release:
    def __init__(self, version, date):
        self.version, self.date, self.items = version, date, []


def read(path):
    releases = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, start=1):
            line = line.rstrip("\n")
            where = "%s:%d: " % (path, number)
            if line.startswith("## "):
                match = HEADING.match(line)
                if not match:
                    raise ValueError(where + "a version's heading is '## 1.2.3 — YYYY-MM-DD'")
                datetime.date.fromisoformat(match.group(2))
                releases.append(Release(*match.groups()))
            elif line.startswith("- "):
                if not releases:
                    raise ValueError(where + "a change before the first version")
                releases[-1].items.append(line[2:].strip())
            elif line.startswith("  ") and line.strip():
                if not releases or not releases[-1].items:
                    raise ValueError(where + "an indented line continues no change")
                releases[-1].items[-1] += " " + line.strip()
            elif line.strip() and releases:
                raise ValueError(where + "under a version only changes ('- ...') may stand")
    if not releases:
        raise ValueError(path + ": no version")
    for release in releases:
        if not release.items:
            raise ValueError("%s: version %s names no change" % (path, release.version))
    return releases


def plain(text):
    """The text without Markdown's code marks."""
    return text.replace("`", "")


def debian(releases, package, maintainer, distribution="unstable"):
    """The changelog in Debian's format, newest first."""
    out = []
    for release in releases:
        out.append("%s (%s) %s; urgency=medium\n\n" % (package, release.version, distribution))
        for item in release.items:
            out.append(textwrap.fill(plain(item), width=78, initial_indent="  * ",
                                     subsequent_indent="    ", break_on_hyphens=False) + "\n")
        day = datetime.datetime.combine(datetime.date.fromisoformat(release.date), datetime.time(12),
                                        tzinfo=datetime.timezone.utc)
        out.append("\n -- %s  %s\n\n" % (maintainer, day.strftime("%a, %d %b %Y %H:%M:%S +0000")))
    return "".join(out).rstrip("\n") + "\n"


def appstream(releases):
    """The <release> elements, newest first."""
    out = []
    for release in releases:
        out.append('    <release version="%s" date="%s">' % (release.version, release.date))
        out.append("      <description>")
        out.append("        <ul>")
        out += ["          <li>%s</li>" % escape(plain(item)) for item in release.items]
        out += ["        </ul>", "      </description>", "    </release>"]
    return "\n".join(out)


def main():
    if len(sys.argv) != 7:
        sys.exit("usage: changelog.py CHANGELOG PACKAGE MAINTAINER HOMEPAGE METAINFO.in OUTDIR")
    changes, package, maintainer, homepage, template, outdir = sys.argv[1:]
    releases = read(changes)
    os.makedirs(outdir, exist_ok=True)
    with open(os.path.join(outdir, "changelog.gz"), "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=raw, mtime=0) as f:
            f.write(debian(releases, package, maintainer).encode("utf-8"))
    with open(template, encoding="utf-8") as f:
        text = f.read()
    name = os.path.basename(template)
    if not name.endswith(".in") or "@RELEASES@" not in text:
        sys.exit("changelog.py: %s is no metainfo template with @RELEASES@" % template)
    text = text.replace("@RELEASES@", appstream(releases)).replace("@HOMEPAGE@", escape(homepage))
    with open(os.path.join(outdir, name[:-3]), "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()

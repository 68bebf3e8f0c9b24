#!/usr/bin/env python3
"""Writes a program's manual pages in Russian and English from its --help.

Usage: manpages.py PROGRAM SOURCE CHANGELOG DATADIR OUTDIR

PROGRAM is run with --help and --version. SOURCE names the page's texts
without the language: SOURCE.ru.txt and SOURCE.en.txt. The Russian page takes
the synopsis, the description, the options and the closing lines from the
help word for word; the English one gives them in English, and the build
stops when they no longer match the help: another set of options, an option
that gained or lost its argument, or a Latin word or number of the help (a
value, a default, a unit) that the English text lacks. The date and the
version are those of the newest entry of CHANGELOG, which must be the version
the program prints. "@DATADIR@" in a text stands for DATADIR.

Writes OUTDIR/man1/NAME.1 (English), OUTDIR/ru/man1/NAME.1, and each
gzipped beside it (.1.gz, no time stamp) for installing.

A text file: "# " lines are comments; "key: value" lines before the first
section give "summary" (the line of NAME) and, in English, "usage" (the
synopsis); "= HEADING" opens a section. In a section a blank line parts
paragraphs, a line indented by four blanks is shown as typed, "* TERM" opens
an entry whose text are the lines below it. "@name", "@synopsis",
"@description", "@options" and "@epilogue" stand for those parts; in the
English text the lines under @description, @options (an option's line as
the help writes it, its text indented) and @epilogue are their translation.
"""
import gzip
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import changelog  # noqa: E402
import helptext  # noqa: E402

PARTS = ("@name", "@synopsis", "@description", "@options", "@epilogue")
MANUAL = {"ru": "Команды пользователя", "en": "User Commands"}


class Source:
    def __init__(self, path, datadir):
        self.path = path
        self.fields = {}
        self.sections = []  # [(heading, [lines])]
        with open(path, encoding="utf-8") as f:
            for line in f:
                line = line.rstrip("\n").replace("@DATADIR@", datadir)
                if line.startswith("# ") or line == "#":
                    continue
                if line.startswith("= "):
                    self.sections.append((line[2:].strip(), []))
                elif not self.sections:
                    if line.strip():
                        key, sep, value = line.partition(":")
                        if not sep:
                            raise ValueError("%s: %r before the first section is no 'key: value'" % (path, line))
                        self.fields[key.strip()] = value.strip()
                else:
                    self.sections[-1][1].append(line)
        if "summary" not in self.fields:
            raise ValueError(path + ": no 'summary:'")

    def part(self, name):
        """The lines under a part's mark, up to the next mark."""
        for _, lines in self.sections:
            if name in lines:
                body = []
                for line in lines[lines.index(name) + 1:]:
                    if line in PARTS:
                        break
                    body.append(line)
                while body and not body[-1].strip():
                    body.pop()
                return body
        raise ValueError("%s: no %s" % (self.path, name))


def escape(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text.startswith((".", "'")) else text


def term(names, argument):
    out = ", ".join("\\fB%s\\fR" % escape(n) for n in names)
    return out + (" \\fI%s\\fR" % escape(argument) if argument else "")


def tokens(text):
    return {t.lower() for t in re.findall(r"[A-Za-z0-9]+", text)}


def check_words(what, russian, english, errors):
    missing = tokens(russian) - tokens(english)
    if missing:
        errors.append("%s: the English text lacks %s of the help" % (what, ", ".join(sorted(missing))))


def english_options(lines):
    """[(names, argument, text)] of the translated options."""
    options = []
    for line in lines:
        if not line.strip():
            continue
        if line.startswith(" "):
            if not options:
                raise ValueError("an option's text before its line: %r" % line)
            options[-1][2].append(line.strip())
            continue
        match = re.match(r"^(?:(-[A-Za-z]), )?(--[a-z][a-z0-9-]*)(?: (\S+))?$", line)
        if not match:
            raise ValueError("not an option's line: %r" % line)
        short, long, argument = match.groups()
        options.append(([n for n in (short, long) if n], argument, []))
    return [(names, argument, " ".join(text)) for names, argument, text in options]


def body(lines):
    """Roff of a section's own lines."""
    out, shown, paragraph = [], False, False
    for line in lines:
        if line.startswith("    ") and line.strip():
            if not shown:
                out += [".PP", ".RS 4", ".nf"]
                shown = True
            out.append(escape(line[4:]))
            continue
        if shown:
            out += [".fi", ".RE"]
            shown = False
        if not line.strip():
            paragraph = False
        elif line.startswith("* "):
            out += [".TP", "\\fB%s\\fR" % escape(line[2:].strip())]
            paragraph = True
        else:
            if not paragraph:
                out.append(".PP")
                paragraph = True
            out.append(escape(line.strip()))
    if shown:
        out += [".fi", ".RE"]
    return out


def page(language, source, usage_help, version, date):
    program = usage_help.program
    out = []
    if language == "ru":
        out.append('.\\" -*- coding: UTF-8 -*-')
    out.append('.TH %s 1 "%s" "%s" "%s"' % (escape(program.upper()), date, escape(version), MANUAL[language]))
    english = language == "en"
    errors = []
    for heading, lines in source.sections:
        out.append('.SH "%s"' % heading)
        chunk = []

        def flush():
            out.extend(body(chunk))
            chunk.clear()

        skip = False
        for line in lines:
            if line in PARTS:
                flush()
                skip = english and line in ("@description", "@options", "@epilogue")
                if line == "@name":
                    out.append("%s \\- %s" % (escape(program), escape(source.fields["summary"])))
                elif line == "@synopsis":
                    synopsis = source.fields.get("usage", "") if english else "%s %s" % (program, usage_help.usage)
                    if not synopsis.startswith(program + " "):
                        errors.append("the synopsis must start with %r" % program)
                    out += [".B %s" % escape(program), escape(synopsis[len(program) + 1:])]
                elif line == "@description":
                    text = source.part(line) if english else usage_help.description
                    if english:
                        check_words("the description", " ".join(usage_help.description), " ".join(text), errors)
                    out += body(text)
                elif line == "@epilogue":
                    text = source.part(line) if english else usage_help.epilogue
                    if english:
                        check_words("the closing lines", " ".join(usage_help.epilogue), " ".join(text), errors)
                    out += body(text)
                elif line == "@options":
                    if english:
                        translated = english_options(source.part(line))
                        ours = [(o.names(), o.argument) for o in usage_help.options]
                        theirs = [(names, argument is not None) for names, argument, _ in translated]
                        ours = [(n, a is not None) for n, a in ours]
                        if ours != theirs:
                            errors.append(
                                "the options differ from the help's: only in the help %s, only in English %s"
                                "%s" % ([n for n in ours if n not in theirs], [n for n in theirs if n not in ours],
                                        "" if sorted(ours) != sorted(theirs) else ", in another order"))
                        else:
                            for option, (_, _, text) in zip(usage_help.options, translated):
                                check_words(option.long, option.text, text, errors)
                        items = translated
                    else:
                        items = [(o.names(), o.argument, o.text) for o in usage_help.options]
                    for names, argument, text in items:
                        out += [".TP", term(names, argument), escape(text)]
                continue
            if not skip:
                chunk.append(line)
        flush()
    if errors:
        raise SystemExit("manpages.py: %s: %s" % (source.path, "; ".join(errors)))
    return "\n".join(out) + "\n"


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    data = text.encode("utf-8")
    with open(path, "wb") as f:
        f.write(data)
    with open(path + ".gz", "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=raw, mtime=0) as f:
            f.write(data)


def main():
    if len(sys.argv) != 6:
        sys.exit("usage: manpages.py PROGRAM SOURCE CHANGELOG DATADIR OUTDIR")
    program, source, changes, datadir, outdir = sys.argv[1:]
    usage_help, version_line = helptext.run(program)
    newest = changelog.read(changes)[0]
    if version_line != "%s %s" % (usage_help.program, newest.version):
        sys.exit("manpages.py: %s says %r; the newest version in %s is %s"
                 % (program, version_line, changes, newest.version))
    version = "zandora " + newest.version
    for language, folder in (("en", "man1"), ("ru", os.path.join("ru", "man1"))):
        text = page(language, Source("%s.%s.txt" % (source, language), datadir), usage_help, version, newest.date)
        write(os.path.join(outdir, folder, usage_help.program + ".1"), text)


if __name__ == "__main__":
    main()

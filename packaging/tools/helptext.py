"""Reads a program's --help, the one source of its manual pages and its
shell completion.

The help is laid out as zandora-cli and zandora print it: a line
"Использование: PROGRAM ...", the lines that say what the program does, the
options one to a line (a second line of an option starts with blanks), and
closing lines after the last option.
"""
import re
import subprocess

USAGE_PREFIX = "Использование: "
# "  -n, --name ИМЯ         text" or "      --exact            text"; the
# description starts after a run of two or more blanks.
OPTION_LINE = re.compile(r"^ {2}(?:(-[A-Za-z]), | {4})(--[a-z][a-z0-9-]*)(?: (\S+))?(?: {2,}(.*))?$")
CONTINUATION = re.compile(r"^ {6,}(\S.*)$")


class Option:
    def __init__(self, short, long, argument, text):
        self.short, self.long, self.argument = short, long, argument
        self.lines = [text] if text else []

    @property
    def text(self):
        return " ".join(self.lines)

    def names(self):
        return [n for n in (self.short, self.long) if n]


class Help:
    def __init__(self, program, usage, description, options, epilogue):
        self.program = program
        self.usage = usage              # the synopsis after the program's name
        self.description = description  # lines
        self.options = options          # [Option]
        self.epilogue = epilogue        # lines

    def option(self, long):
        for option in self.options:
            if option.long == long:
                return option
        raise KeyError(long)


def parse(text):
    lines = text.rstrip("\n").split("\n")
    if not lines or not lines[0].startswith(USAGE_PREFIX):
        raise ValueError("the help does not start with %r" % USAGE_PREFIX)
    words = lines[0][len(USAGE_PREFIX):].split(" ", 1)
    program, usage = words[0], words[1] if len(words) > 1 else ""
    description, options, epilogue = [], [], []
    for number, line in enumerate(lines[1:], start=2):
        match = OPTION_LINE.match(line)
        if match:
            if epilogue:
                raise ValueError("line %d: an option after the closing lines: %r" % (number, line))
            options.append(Option(*match.groups()))
            continue
        match = CONTINUATION.match(line)
        if match and options and not epilogue:
            options[-1].lines.append(match.group(1))
            continue
        if line.startswith(" "):
            raise ValueError("line %d is neither an option nor its second line: %r" % (number, line))
        (epilogue if options else description).append(line)
    if not options:
        raise ValueError("the help names no option")
    return Help(program, usage, description, options, epilogue)


def run(program):
    """The help and the version line the program prints."""
    env = {"LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin", "QT_QPA_PLATFORM": "offscreen"}
    help_text = subprocess.run([program, "--help"], check=True, capture_output=True, env=env).stdout
    version = subprocess.run([program, "--version"], check=True, capture_output=True, env=env).stdout
    return parse(help_text.decode("utf-8")), version.decode("utf-8").strip()

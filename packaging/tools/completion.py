#!/usr/bin/env python3
"""Writes the bash completion of zandora-cli from its --help.

Usage: completion.py PROGRAM OUTPUT

The options and which of them take a value come from the help; a value is
proposed from the list below (each of its words must stand in that option's
help, so that the list cannot outlive the help), a folder for ПАПКА, a file
for ФАЙЛ, nothing for the rest. Words that are no option's value are books:
any file.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import helptext  # noqa: E402

# Values worth proposing; those marked True must all be named by the help.
VALUES = {
    "--encoding": ("auto cp1251 utf-8 utf-16 koi8-r cp866 iso-8859-5 maccyrillic", True),
    "--reflow": ("auto on off", True),
    "--hyphenate": ("auto on off", True),
    "--compression": ("default smallest", True),
    # The limits common phones have; the help names some of them.
    "--max-jar-size": ("64K 128K 300K 512K 1M 0", False),
}
FOLDER, FILE = "ПАПКА", "ФАЙЛ"

SCRIPT = r'''# bash completion for %(program)s (written from its --help at build time)
_%(function)s()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} i
    # "--option=value": bash cuts the word at "=".
    if [[ $cur == "=" ]]; then
        cur=
    elif [[ $prev == "=" && $COMP_CWORD -ge 2 ]]; then
        prev=${COMP_WORDS[COMP_CWORD-2]}
    fi
    COMPREPLY=()
    case $prev in
%(cases)s
    esac
    for ((i = 1; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == "--" ]] && break
    done
    if [[ $i -eq $COMP_CWORD && $cur == -* ]]; then
        COMPREPLY=($(compgen -W "%(options)s" -- "$cur"))
        return
    fi
    compopt -o filenames 2> /dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
} &&
    complete -F _%(function)s %(program)s
'''


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: completion.py PROGRAM OUTPUT")
    program, output = sys.argv[1:]
    usage_help, _ = helptext.run(program)
    cases = {}  # action: the options it answers, in the help's order
    for option in usage_help.options:
        if not option.argument:
            continue
        pattern = "|".join(option.names())
        if option.long in VALUES:
            words, named = VALUES[option.long]
            missing = [w for w in words.split() if w not in option.text]
            if named and missing:
                sys.exit("completion.py: the help of %s no longer names %s" % (option.long, " ".join(missing)))
            action = 'COMPREPLY=($(compgen -W "%s" -- "$cur"))' % words
        elif option.argument == FOLDER:
            action = 'compopt -o filenames 2> /dev/null\n            mapfile -t COMPREPLY < <(compgen -d -- "$cur")'
        elif option.argument == FILE:
            action = 'compopt -o filenames 2> /dev/null\n            mapfile -t COMPREPLY < <(compgen -f -- "$cur")'
        else:
            action = ":"
        cases.setdefault(action, []).append(pattern)
    unknown = set(VALUES) - {o.long for o in usage_help.options if o.argument}
    if unknown:
        sys.exit("completion.py: the help has no option %s with a value" % " ".join(sorted(unknown)))
    options = " ".join(name for option in usage_help.options for name in option.names())
    text = SCRIPT % {"program": usage_help.program, "function": usage_help.program.replace("-", "_"),
                     "cases": "\n".join("        %s)\n            %s\n            return\n            ;;" % ("|".join(patterns), action)
                                       for action, patterns in cases.items()), "options": options}
    with open(output + ".part", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(output + ".part", output)


if __name__ == "__main__":
    main()

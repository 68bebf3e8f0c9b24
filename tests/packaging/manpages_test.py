#!/usr/bin/env python3
"""The manual pages and the completion cannot drift from --help: the tools
that write them refuse a help that no longer matches the English text or the
completion's values, and a version that CHANGELOG.md does not name.

Usage: manpages_test.py ZANDORA_CLI SOURCE_DIR
"""
import os
import subprocess
import sys
import tempfile
import unittest

CLI, SOURCE = None, None


class DriftTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        env = dict(os.environ, LC_ALL="C.UTF-8")
        self.help = subprocess.run([CLI, "--help"], check=True, capture_output=True, text=True, env=env).stdout
        self.version = subprocess.run([CLI, "--version"], check=True, capture_output=True, text=True).stdout

    def program(self, help_text, version=None):
        """A stand-in for zandora-cli that prints the given help and version."""
        path = os.path.join(self.dir.name, "zandora-cli")
        with open(os.path.join(self.dir.name, "help.txt"), "w", encoding="utf-8") as f:
            f.write(help_text)
        with open(os.path.join(self.dir.name, "version.txt"), "w", encoding="utf-8") as f:
            f.write(version or self.version)
        with open(path, "w") as f:
            f.write('#!/bin/sh\ncase "$1" in --help) cat "%s/help.txt";; *) cat "%s/version.txt";; esac\n'
                    % (self.dir.name, self.dir.name))
        os.chmod(path, 0o755)
        return path

    def tool(self, name, program):
        tools = os.path.join(SOURCE, "packaging", "tools")
        if name == "manpages":
            command = [sys.executable, os.path.join(tools, "manpages.py"), program,
                       os.path.join(SOURCE, "packaging", "man", "zandora-cli"), os.path.join(SOURCE, "CHANGELOG.md"),
                       "/usr/share/zandora", os.path.join(self.dir.name, "man")]
        else:
            command = [sys.executable, os.path.join(tools, "completion.py"), program,
                       os.path.join(self.dir.name, "completion")]
        return subprocess.run(command, capture_output=True, text=True)

    def test_the_help_as_it_is_gives_both(self):
        for name in ("manpages", "completion"):
            result = self.tool(name, self.program(self.help))
            self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(self.dir.name, "man", "ru", "man1", "zandora-cli.1"), encoding="utf-8") as f:
            self.assertIn("\\-\\-max\\-jar\\-size", f.read())

    def test_a_changed_help_stops_the_pages(self):
        exact = next(line for line in self.help.split("\n") if line.startswith("      --exact "))
        cases = [
            ("a default changed", self.help.replace("1800", "900"), "--serve-idle: the English text lacks 900"),
            ("an option gone", self.help.replace(exact + "\n", ""), "only in English [(['--exact'], False)]"),
            ("an option added", self.help.replace(exact, exact + "\n      --new-thing        новое"),
             "only in the help [(['--new-thing'], False)]"),
            ("an argument gone", self.help.replace("--threads N ", "--threads   "), "'--threads'"),
            ("a value renamed", self.help.replace("koi8-r", "koi8r"), "--encoding: the English text lacks koi8r"),
        ]
        for what, text, why in cases:
            with self.subTest(what):
                result = self.tool("manpages", self.program(text))
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(why, result.stderr)

    def test_a_version_that_changelog_lacks_stops_the_pages(self):
        result = self.tool("manpages", self.program(self.help, "zandora-cli 99.0.0\n"))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("the newest version in", result.stderr)

    def test_a_value_the_help_no_longer_names_stops_the_completion(self):
        result = self.tool("completion", self.program(self.help.replace("smallest", "tiny")))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("--compression no longer names smallest", result.stderr)


if __name__ == "__main__":
    CLI, SOURCE = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)

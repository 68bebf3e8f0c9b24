#!/usr/bin/env python3
"""The Debian package as a user gets it.

Usage: deb_test.py CHECK --build BUILD --source SOURCE --version VERSION

CHECK "build" makes the package with CPack into BUILD/deb-test (the other
checks use it); "contents", "lintian", "desktop", "appstream", "installed",
"man" and "completion" look at it. A check whose tool is missing says so and
exits 77 (skipped).
"""
import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import urllib.request
import zipfile

SKIP = 77
APP_ID = "io.github.zandora"
SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
WEB_FILES = ("index.html", "app.js", "worker.js", "zandora-st.js", "zandora-st.wasm", "zandora-mt.js",
             "zandora-mt.wasm")

# Warnings lintian may give, each with the reason it stays.
ACCEPTED_WARNINGS = {
}


class Failure(Exception):
    pass


def need(*tools):
    for tool in tools:
        if shutil.which(tool) is None:
            print("deb_test: %s is not installed (scripts/install-deps installs it); check skipped" % tool)
            sys.exit(SKIP)


def run(command, **kwargs):
    kwargs.setdefault("capture_output", True)
    kwargs.setdefault("text", True)
    return subprocess.run(command, **kwargs)


def package(args):
    path = os.path.join(args.build, "deb-test", "zandora_%s_amd64.deb" % args.version)
    if not os.path.isfile(path):
        raise Failure("no package %s: the check deb_build makes it" % path)
    return path


def unpack(args, root):
    result = run(["dpkg-deb", "-x", package(args), root])
    if result.returncode != 0:
        raise Failure("dpkg-deb -x: " + result.stderr)
    return root


def check_build(args):
    need("dpkg-deb", "dpkg-shlibdeps", "cpack")
    out = os.path.join(args.build, "deb-test")
    shutil.rmtree(out, ignore_errors=True)
    result = run(["cpack", "-G", "DEB", "-B", out, "--config", os.path.join(args.build, "CPackConfig.cmake")])
    print(result.stdout, result.stderr)
    if result.returncode != 0:
        raise Failure("cpack failed")
    package(args)


def expected_files(args):
    files = ["usr/bin/zandora", "usr/bin/zandora-cli", "usr/share/zandora/Zandora.dat",
             "usr/share/applications/%s.desktop" % APP_ID, "usr/share/metainfo/%s.metainfo.xml" % APP_ID,
             "usr/share/icons/hicolor/scalable/apps/%s.svg" % APP_ID,
             "usr/share/bash-completion/completions/zandora-cli",
             "usr/share/doc/zandora/copyright", "usr/share/doc/zandora/changelog.gz"]
    files += ["usr/share/icons/hicolor/%dx%d/apps/%s.png" % (s, s, APP_ID) for s in SIZES]
    for program in ("zandora", "zandora-cli"):
        files += ["usr/share/man/man1/%s.1.gz" % program, "usr/share/man/ru/man1/%s.1.gz" % program]
    if args.web:
        files += ["usr/share/zandora/serve-web"] + ["usr/share/zandora/web/" + name for name in WEB_FILES]
    return files


def check_contents(args):
    need("dpkg-deb")
    path = package(args)
    listing = run(["dpkg-deb", "--contents", path], check=True).stdout
    names = {line.split()[-1].lstrip("./") for line in listing.splitlines() if line.strip()}
    missing = [f for f in expected_files(args) if f not in names]
    if missing:
        raise Failure("the package lacks %s\n%s" % (", ".join(missing), listing))
    owners = {line.split()[1] for line in listing.splitlines() if line.strip()}
    if owners != {"root/root"}:
        raise Failure("files not owned by root: %s" % owners)
    fields = {}
    for field in ("Package", "Version", "Architecture", "Depends"):
        fields[field] = run(["dpkg-deb", "--field", path, field], check=True).stdout.strip()
    print(fields)
    if fields["Version"] != args.version or fields["Package"] != "zandora" or fields["Architecture"] != "amd64":
        raise Failure("the control fields are %s" % fields)
    # Worked out by dpkg-shlibdeps from the programs: the C library, Qt's
    # widgets for the window and the book readers' libraries.
    depends = {d.split()[0] for d in fields["Depends"].split(", ")}
    # The page's server script needs the interpreter no binary names.
    for library in ("libc6", "libqt6widgets6", "zlib1g", "libzip4", "libxml2") + (("python3",) if args.web else ()):
        if library not in depends:
            raise Failure("Depends lacks %s: %s" % (library, fields["Depends"]))


def check_lintian(args):
    need("lintian")
    result = run(["lintian", "--fail-on", "error", "--display-info", "--no-tag-display-limit", package(args)])
    print(result.stdout, result.stderr)
    if result.returncode != 0:
        raise Failure("lintian reports errors")
    warnings = re.findall(r"^W: zandora: (\S+)", result.stdout, re.M)
    unexpected = sorted(set(warnings) - set(ACCEPTED_WARNINGS))
    if unexpected:
        raise Failure("lintian warns of %s" % ", ".join(unexpected))


def check_desktop(args):
    need("dpkg-deb", "desktop-file-validate")
    with tempfile.TemporaryDirectory() as root:
        unpack(args, root)
        entry = os.path.join(root, "usr/share/applications/%s.desktop" % APP_ID)
        result = run(["desktop-file-validate", entry])
        print(result.stdout, result.stderr)
        if result.returncode != 0 or result.stdout.strip():
            raise Failure("desktop-file-validate is not content")
        with open(entry, encoding="utf-8") as f:
            fields = dict(line.rstrip("\n").split("=", 1) for line in f if "=" in line)
    mime = set(filter(None, fields["MimeType"].split(";")))
    wanted = {"application/x-fictionbook+xml", "application/x-zip-compressed-fb2", "application/epub+zip",
              "text/html", "text/plain"}
    if mime != wanted:
        raise Failure("MimeType is %s" % sorted(mime))
    if fields.get("GenericName[ru]") != "Книга для Java-телефона" or fields.get("Exec") != "zandora %F":
        raise Failure("the entry is %s" % fields)
    if fields.get("Icon") != APP_ID:
        raise Failure("the entry's icon is %s" % fields.get("Icon"))


def check_appstream(args):
    need("dpkg-deb", "appstreamcli")
    with tempfile.TemporaryDirectory() as root:
        unpack(args, root)
        metainfo = os.path.join(root, "usr/share/metainfo/%s.metainfo.xml" % APP_ID)
        for command in (["appstreamcli", "validate", "--no-net", "--pedantic", metainfo],
                        ["appstreamcli", "validate-tree", "--no-net", "--pedantic", root]):
            result = run(command)
            print(" ".join(command[:2]), result.stdout, result.stderr)
            if result.returncode != 0:
                raise Failure("%s fails" % " ".join(command[:2]))
        with open(metainfo, encoding="utf-8") as f:
            text = f.read()
    if '<release version="%s"' % args.version not in text or "<screenshot" not in text:
        raise Failure("the metainfo lacks this version's release or the screenshot")


def check_installed(args):
    need("dpkg-deb", "unzip")
    book = sorted(glob.glob(os.path.join(args.source, "samples", "book", "*.txt")))[0]
    with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as work:
        unpack(args, root)
        cli = os.path.join(root, "usr/bin/zandora-cli")
        env = dict(os.environ, LC_ALL="C.UTF-8")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        for program in ("zandora", "zandora-cli"):
            line = run([os.path.join(root, "usr/bin", program), "--version"], env=env).stdout.strip()
            if line != "%s %s" % (program, args.version):
                raise Failure("%s --version says %r" % (program, line))
        # The work folder holds no template, nor does the program's folder:
        # the one the package installed is found.
        result = run([cli, book], cwd=work, env=env)
        print(result.stdout, result.stderr)
        jar = os.path.join(work, "Midlets", "SkazkaOVetre.jar")
        if result.returncode != 0 or not os.path.isfile(jar) or not os.path.isfile(jar[:-4] + ".jad"):
            raise Failure("the installed zandora-cli did not convert the sample book")
        if run(["unzip", "-tq", jar]).returncode != 0:
            raise Failure("unzip -t finds the midlet damaged")
        with zipfile.ZipFile(jar) as midlet, zipfile.ZipFile(os.path.join(root, "usr/share/zandora/Zandora.dat")) as t:
            if midlet.testzip() is not None:
                raise Failure("zipfile finds the midlet damaged")
            classes = {n for n in t.namelist() if n.endswith(".class")}
            if not classes or not classes <= set(midlet.namelist()):
                raise Failure("the midlet lacks the installed template's classes")
        if args.web:
            check_page_served(root)
        # Without the installed template the same run has none to take.
        os.remove(os.path.join(root, "usr/share/zandora/Zandora.dat"))
        shutil.rmtree(os.path.join(work, "Midlets"))
        result = run([cli, book], cwd=work, env=env)
        if result.returncode == 0 or os.path.exists(jar):
            raise Failure("a run without any template succeeded: %s" % result.stdout)


def check_page_served(root):
    """The installed script serves the installed page, isolated for the threaded module."""
    script = os.path.join(root, "usr/share/zandora/serve-web")
    site = os.path.join(root, "usr/share/zandora/web")
    server = subprocess.Popen([script, site, "0"], stdout=subprocess.PIPE, text=True)
    try:
        line = server.stdout.readline()
        match = re.search(r"http://127\.0\.0\.1:\d+/", line)
        if not match:
            raise Failure("serve-web says %r" % line)
        for name in ("index.html", "zandora-mt.wasm"):
            with urllib.request.urlopen(match.group(0) + name, timeout=10) as reply:
                body = reply.read()
                if reply.headers.get("Cross-Origin-Opener-Policy") != "same-origin":
                    raise Failure("serve-web sends %s without isolation" % name)
            with open(os.path.join(site, name), "rb") as f:
                if body != f.read():
                    raise Failure("serve-web sends another %s" % name)
    finally:
        server.terminate()
        server.wait(10)


def check_man(args):
    need("dpkg-deb", "man")
    with tempfile.TemporaryDirectory() as root:
        unpack(args, root)
        env = dict(os.environ, LC_ALL="C.UTF-8", MANWIDTH="80")
        for program in ("zandora", "zandora-cli"):
            for language, folder, heading in (("en", "man1", "NAME"), ("ru", "ru/man1", "НАЗВАНИЕ")):
                page = os.path.join(root, "usr/share/man", folder, program + ".1.gz")
                result = run(["man", "--warnings", "-l", page], env=env)
                if result.returncode != 0 or result.stderr.strip():
                    raise Failure("man -l %s: %s" % (page, result.stderr))
                text = result.stdout
                if heading not in text or "%s - " % program not in text:
                    raise Failure("%s (%s) has no name line:\n%s" % (program, language, text))
                help_text = run([os.path.join(root, "usr/bin", program), "--help"], env=env).stdout
                for option in re.findall(r"^ {2}(?:-\w, | {4})(--[a-z-]+)", help_text, re.M):
                    if option not in text:
                        raise Failure("the %s page of %s lacks %s" % (language, program, option))
                print("%s (%s): %d lines" % (program, language, text.count("\n")))


def check_completion(args):
    need("dpkg-deb", "bash")
    with tempfile.TemporaryDirectory() as root, tempfile.TemporaryDirectory() as work:
        unpack(args, root)
        script = os.path.join(root, "usr/share/bash-completion/completions/zandora-cli")
        os.mkdir(os.path.join(work, "Мои картинки"))
        open(os.path.join(work, "Война и мир.fb2"), "w").close()
        cases = [
            (["--max"], ["--max-jar-size"]),
            (["--encoding", "koi"], ["koi8-r"]),
            (["--compression="], ["default", "smallest"]),
            (["--reflow", "=", "o"], ["off", "on"]),
            (["--hyphenate", ""], ["auto", "off", "on"]),
            (["-p", "Мо"], ["Мои картинки"]),
            (["-p", "Во"], []),
            (["Во"], ["Война и мир.fb2"]),
            (["--", "--m"], []),
        ]
        for words, wanted in cases:
            line = " ".join(words)
            if line.endswith("="):
                words = [line[:-1], "=", ""]
            words = ["zandora-cli"] + words
            program = ('source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _zandora_cli;'
                       ' printf "%s\\n" "${COMPREPLY[@]}"')
            result = run(["bash", "-c", program, "bash", script] + words, cwd=work)
            got = sorted(filter(None, result.stdout.split("\n")))
            if result.returncode != 0 or got != sorted(wanted):
                raise Failure("completing %r gives %r, not %r %s" % (words, got, wanted, result.stderr))


CHECKS = {"build": check_build, "contents": check_contents, "lintian": check_lintian, "desktop": check_desktop,
          "appstream": check_appstream, "installed": check_installed, "man": check_man,
          "completion": check_completion}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("check", choices=sorted(CHECKS))
    parser.add_argument("--build", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--web", action="store_true", help="the package holds the page")
    args = parser.parse_args()
    try:
        CHECKS[args.check](args)
    except Failure as failure:
        print("deb_test %s: %s" % (args.check, failure))
        return 1
    print("deb_test %s: passed" % args.check)
    return 0


if __name__ == "__main__":
    sys.exit(main())

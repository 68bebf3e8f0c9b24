#!/usr/bin/env python3
"""Times whole conversions against Info-ZIP zip -9 and the zlib floors, all
in one run, and prints one table of ratios.

  convert_bench.py BIN TEMPLATE WORK REPS

BIN holds zandora-cli and bench_floor; TEMPLATE is the reader template;
WORK a scratch folder. For books of 2 MB, 4 MB and 50 MB (bench/make_book.py,
fixed seeds): the conversion (all cores, --threads 1, and on two cores with
taskset -c 0,1), zip -9 adding the page files of the produced .jar to a copy
of the template, and the zlib floors (level 9 in the archiver's chunks, in
memory: one thread, and every core allowed); peak memory of each conversion
(its maximum resident set, as GNU time reports it for its child: the
kernel's account of a child of this script would count the script too).
Then a 4 MB book under volume limits of 64K, 128K and 300K against no limit;
--compression smallest against the default on the 4 MB book (time and page
data, without a limit and under 64K); the 50 MB book on 1, 2, 4, 8 and every thread; 200 books of
20 to 100 KB in one call (books per second); then the goals' cases as
ratios of interleaved pairs with their range (books of short CR LF lines
of 4 and 48 MB, the 4 MB one as FB2 and EPUB too, peak memory for 2, 48
and 200 MB, 200 books of 1 to 3 MB). Times are medians of REPS runs
(the 50 MB book, smallest and the batch: at most 3) in milliseconds; the
machine's cores and load average are printed with the table.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))


def run(args, cwd=None):
    """Runs args; returns (seconds, peak resident set in bytes). The peak is
    the kernel's account of the child, which counts what this script itself
    held in memory when it forked the child (a child's peak survives its
    exec): peak() gives the program's own."""
    start = time.perf_counter()
    proc = subprocess.Popen(args, cwd=cwd, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    if status != 0:
        raise SystemExit("failed: %s" % " ".join(args))
    return elapsed, usage.ru_maxrss * 1024


TIME = "/usr/bin/time"


def peak(args, cwd=None):
    """The peak resident set in bytes of args alone: started by GNU time, a
    small process, which reports its child's maximum resident set (without
    it, the kernel's account of a child of this script, which is larger by
    up to this script's own size)."""
    if not os.access(TIME, os.X_OK):
        return run(args, cwd)[1]
    fd, report = tempfile.mkstemp(suffix=".peak")
    os.close(fd)
    try:
        run([TIME, "-f", "%M", "-o", report] + list(args), cwd)
        with open(report) as f:
            return int(f.read().split()[-1]) * 1024
    finally:
        os.remove(report)


def fresh(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)


def convert(bin_dir, template, work, book, reps, extra=(), prefix=()):
    times, most = [], 0
    args = list(prefix) + [os.path.join(bin_dir, "zandora-cli"), "-q", "-C", os.path.join(work, "run"), "-t",
                           template, "-n", "Book", *extra, book]
    for _ in range(reps):
        fresh(os.path.join(work, "run"))
        times.append(run(args)[0])
    # The peak from runs of their own, so that the times are not GNU time's.
    for _ in range(min(reps, 3)):
        fresh(os.path.join(work, "run"))
        most = max(most, peak(args))
    return statistics.median(times) * 1000, most


def zip_pages(template, pages, work, reps, prefix=()):
    times = []
    target = os.path.join(work, "zip.jar")
    for _ in range(reps):
        shutil.copy(template, target)
        seconds, _ = run(list(prefix) + ["zip", "-q", "-9", "-r", target, "."], cwd=pages)
        times.append(seconds)
    return statistics.median(times) * 1000


def floors(bin_dir, pages, threads, reps, prefix=()):
    out = subprocess.run(list(prefix) + [os.path.join(bin_dir, "bench_floor"), pages, str(threads), str(reps)],
                         check=True, capture_output=True, text=True).stdout.split()
    return float(out[0]), float(out[1])


def main():
    bin_dir, template, work, reps = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    # BENCH_PART=goals: the goals' table alone, REPS pairs a case.
    if os.environ.get("BENCH_PART") == "goals":
        targets(bin_dir, template, work, reps)
        return
    cores = len(os.sched_getaffinity(0))
    print("machine: %d cores; load average at start %s" % (cores, " ".join("%.1f" % x for x in os.getloadavg())))
    print()
    template_names = set(zipfile.ZipFile(template).namelist())
    rows = []
    for mb, label in ((2, "2 MB"), (4, "4 MB"), (4, "4 MB pieces"), (50, "50 MB")):
        book = os.path.join(work, "book%d.txt" % mb)
        if label.endswith("pieces"):
            book = os.path.join(work, "pieces4.txt")
            pieces_book(book, mb << 20)
        else:
            subprocess.run([sys.executable, os.path.join(HERE, "make_book.py"), book, str(mb << 20)], check=True)
        n = min(reps, 3) if mb >= 50 else reps
        size = os.path.getsize(book)
        all_ms, most = convert(bin_dir, template, work, book, n)
        one_ms, _ = convert(bin_dir, template, work, book, n, extra=("--threads", "1"))
        two_ms, _ = convert(bin_dir, template, work, book, n, prefix=("taskset", "-c", "0,1"))
        # The page files as the produced .jar holds them.
        pages = os.path.join(work, "pages%d" % mb)
        fresh(pages)
        with zipfile.ZipFile(os.path.join(work, "run", "Midlets", "Book.jar")) as z:
            for name in z.namelist():
                if name not in template_names and not name.endswith("/"):
                    z.extract(name, pages)
        zip_ms = zip_pages(template, pages, work, n)
        zip_two_ms = zip_pages(template, pages, work, n, prefix=("taskset", "-c", "0,1"))
        floor_one, floor_all = floors(bin_dir, pages, cores, n)
        _, floor_two = floors(bin_dir, pages, 2, n, prefix=("taskset", "-c", "0,1"))
        rows.append((label, size, all_ms, one_ms, two_ms, most, zip_ms, zip_two_ms, floor_one, floor_all, floor_two))

    print("| book | cores | convert ms | zip -9 ms | convert / zip | zlib floor ms (1 thread / these cores) "
          "| convert / floor (1 thread / these cores) | peak MB | peak / book |")
    print("|---|---|---|---|---|---|---|---|---|")
    for mb, size, all_ms, one_ms, two_ms, most, zip_ms, zip_two_ms, f1, fall, ftwo in rows:
        print("| %s | %d | %.0f | %.0f | %.2f | %.0f / %.0f | %.2f / %.2f | %.1f | %.2f |" % (
            mb, cores, all_ms, zip_ms, all_ms / zip_ms, f1, fall, all_ms / f1, all_ms / fall,
            most / 2**20, most / size))
        print("| %s | 2 (taskset) | %.0f | %.0f | %.2f | %.0f / %.0f | %.2f / %.2f | | |" % (
            mb, two_ms, zip_two_ms, two_ms / zip_two_ms, f1, ftwo, two_ms / f1, two_ms / ftwo))
        print("| %s | --threads 1 | %.0f | %.0f | %.2f | %.0f | %.2f | | |" % (
            mb, one_ms, zip_ms, one_ms / zip_ms, f1, one_ms / f1))
    print()

    book = os.path.join(work, "book4.txt")
    base_ms, _ = convert(bin_dir, template, work, book, reps)
    print("4 MB book under a volume limit (all cores):")
    print()
    print("| limit | convert ms | / no limit | volumes | largest .jar |")
    print("|---|---|---|---|---|")
    print("| none | %.0f | 1.00 | 1 | %d |" % (base_ms, os.path.getsize(os.path.join(work, "run", "Midlets", "Book.jar"))))
    for limit in ("64K", "128K", "300K"):
        ms, _ = convert(bin_dir, template, work, book, reps, extra=("--max-jar-size", limit))
        jars = [os.path.join(work, "run", "Midlets", f) for f in os.listdir(os.path.join(work, "run", "Midlets"))
                if f.endswith(".jar")]
        print("| %s | %.0f | %.2f | %d | %d |" % (limit, ms, ms / base_ms, len(jars),
                                                max(os.path.getsize(j) for j in jars)))
    print()

    smallest(bin_dir, template, work, book, reps)
    scaling(bin_dir, template, work, reps)
    batch(bin_dir, template, work, reps)
    targets(bin_dir, template, work, max(reps, 7))
    print("load average at the end: %s" % " ".join("%.1f" % x for x in os.getloadavg()))


def pieces_book(path, size):
    """Real Russian text made of repeated short pieces: the sample book's
    lines in a shuffled order, again and again, up to size bytes."""
    import random
    with open(os.path.join(os.path.dirname(HERE), "samples", "book", "Сказка о ветре.txt"), "rb") as f:
        lines = [line for line in f.read().split(b"\r\n") if line.strip()]
    rng = random.Random(2026)
    out, total = [], 0
    while total < size:
        line = rng.choice(lines) + b"\r\n"
        out.append(line)
        total += len(line)
    with open(path, "wb") as f:
        f.write(b"".join(out)[:size])


def page_data(jars):
    """Bytes of deflated page data (Data1.txt onwards) in the archives."""
    total = 0
    for jar in jars:
        with zipfile.ZipFile(jar) as z:
            total += sum(i.compress_size for i in z.infolist()
                         if i.filename.startswith("Data") and i.filename != "Data0.txt")
    return total


def midlets(work):
    folder = os.path.join(work, "run", "Midlets")
    return [os.path.join(folder, f) for f in sorted(os.listdir(folder)) if f.endswith(".jar")]


def smallest(bin_dir, template, work, book, reps):
    """--compression smallest on the 4 MB book, without a limit and under 64K."""
    print("4 MB book, --compression smallest against the default (zlib level 9), all cores:")
    print()
    print("| limit | default ms | smallest ms | time ratio | page data default | page data smallest | smaller by | volumes default / smallest |")
    print("|---|---|---|---|---|---|---|---|")
    n = min(reps, 3)
    for limit in (None, "64K"):
        extra = ("--max-jar-size", limit) if limit else ()
        base_ms, _ = convert(bin_dir, template, work, book, n, extra=extra)
        base_jars = midlets(work)
        base = page_data(base_jars)
        small_ms, _ = convert(bin_dir, template, work, book, n, extra=extra + ("--compression", "smallest"))
        small_jars = midlets(work)
        small = page_data(small_jars)
        print("| %s | %.0f | %.0f | %.1f | %d | %d | %.2f %% | %d / %d |" % (
            limit or "none", base_ms, small_ms, small_ms / base_ms, base, small, 100.0 * (base - small) / base,
            len(base_jars), len(small_jars)))
    print()


def scaling(bin_dir, template, work, reps):
    """The 50 MB book on 1, 2, 4, 8 and every thread."""
    cores = len(os.sched_getaffinity(0))
    book = os.path.join(work, "book50.txt")
    n = min(reps, 3)
    print("50 MB book by threads (--threads N):")
    print()
    print("| threads | convert ms | speed-up over 1 |")
    print("|---|---|---|")
    one = None
    for threads in (1, 2, 4, 8, cores):
        ms, _ = convert(bin_dir, template, work, book, n, extra=("--threads", str(threads)))
        one = one or ms
        print("| %d | %.0f | %.2f |" % (threads, ms, one / ms))
    print()


def batch(bin_dir, template, work, reps):
    """200 books of 20 to 100 KB in one call, by every thread and by one."""
    folder = os.path.join(work, "batch")
    fresh(folder)
    books = []
    for i in range(200):
        path = os.path.join(folder, "b%03d.txt" % i)
        subprocess.run([sys.executable, os.path.join(HERE, "make_book.py"), path,
                        str(20000 + (i * 397) % 80000), str(i + 1)], check=True)
        books.append(path)
    print("200 books of 20 to 100 KB in one call:")
    print()
    print("| call | ms | books/s |")
    print("|---|---|---|")
    n = min(reps, 3)
    for label, extra in (("all cores", ()), ("all cores, --encoding cp1251", ("--encoding", "cp1251")),
                         ("--threads 1", ("--threads", "1"))):
        times = []
        for _ in range(n):
            fresh(os.path.join(work, "run"))
            seconds, _ = run([os.path.join(bin_dir, "zandora-cli"), "-q", "-C", os.path.join(work, "run"),
                              "-t", template, *extra, *books])
            times.append(seconds)
        ms = statistics.median(times) * 1000
        print("| %s | %.0f | %.0f |" % (label, ms, 200 / (ms / 1000)))
    print()


def once(bin_dir, template, work, book, extra=(), prefix=(), books=None):
    """One conversion into a fresh folder; returns (seconds, peak bytes)."""
    fresh(os.path.join(work, "run"))
    name = () if books else ("-n", "Book")
    return run(list(prefix) + [os.path.join(bin_dir, "zandora-cli"), "-q", "-C", os.path.join(work, "run"),
                               "-t", template, *name, *extra, *(books or [book])])


def once_peak(bin_dir, template, work, book):
    """One conversion into a fresh folder; returns the program's peak bytes."""
    fresh(os.path.join(work, "run"))
    return peak([os.path.join(bin_dir, "zandora-cli"), "-q", "-C", os.path.join(work, "run"), "-t", template, "-n",
                 "Book", book])


def zip_once(template, pages, work, prefix=()):
    target = os.path.join(work, "zip.jar")
    shutil.copy(template, target)
    return run(list(prefix) + ["zip", "-q", "-9", "-r", target, "."], cwd=pages)[0]


def jar_pages(template, work, folder):
    """The page files of the last conversion's Book.jar, extracted into folder."""
    fresh(folder)
    names = set(zipfile.ZipFile(template).namelist())
    with zipfile.ZipFile(os.path.join(work, "run", "Midlets", "Book.jar")) as z:
        for name in z.namelist():
            if name not in names and not name.endswith("/"):
                z.extract(name, folder)
    return folder


def paired(first, second, reps):
    """first() and second() in turn, reps times: each pair's ratio of times,
    so that a change of load between the runs falls on both."""
    return [first() / second() for _ in range(reps)]


def cell(ratios):
    return "%.2f (%.2f–%.2f)" % (statistics.median(ratios), min(ratios), max(ratios))


def targets(bin_dir, template, work, reps):
    """The cases of the speed goals, each as a ratio from interleaved pairs
    (median and range over the pairs), on books of short CR LF lines
    (bench/make_lines.py) as many Russian books are stored, beside the bench
    book of long paragraphs."""
    cores = len(os.sched_getaffinity(0))
    books = os.path.join(work, "targets")
    fresh(books)
    def made(name, size, maker="make_lines.py", seed=31):
        path = os.path.join(books, name)
        subprocess.run([sys.executable, os.path.join(HERE, maker), path, str(size), str(seed)], check=True)
        return path
    lines4 = made("lines4.txt", 4 << 20)
    lines48 = made("lines48.txt", 48 << 20)
    bench4 = made("book4.txt", 4 << 20, "make_book.py", 2026)
    fb2, epub = os.path.join(books, "lines4.fb2"), os.path.join(books, "lines4.epub")
    subprocess.run([sys.executable, os.path.join(HERE, "make_markup.py"), lines4, fb2, epub], check=True)
    two = ("taskset", "-c", "0,1")
    print("The goals, as ratios of interleaved pairs (median, range over %d pairs); %d cores, load %s:" % (
        reps, cores, " ".join("%.1f" % x for x in os.getloadavg())))
    print()
    print("| case | measured | goal |")
    print("|---|---|---|")

    def against_zip(book, extra=(), prefix=()):
        once(bin_dir, template, work, book, extra)
        pages = jar_pages(template, work, os.path.join(work, "target-pages"))
        return paired(lambda: once(bin_dir, template, work, book, extra, prefix)[0],
                      lambda: zip_once(template, pages, work, prefix), reps), pages
    ratios, _ = against_zip(lines4)
    bench, _ = against_zip(bench4)
    print("| 4 MB of short lines, all cores, / zip -9 | %s; bench book %s | ≤ 0.35 |" % (cell(ratios), cell(bench)))
    ratios, pages = against_zip(lines48)
    floor = floors(bin_dir, pages, cores, reps)[1] / 1000
    times = [once(bin_dir, template, work, lines48)[0] for _ in range(reps)]
    print("| 48 MB of short lines, all cores, / zip -9; / the all-core zlib floor (%.0f ms) | %s; %s | ≤ 0.25; ≤ 2.5 |" % (
        floor * 1000, cell(ratios), cell([t / floor for t in times])))
    ratios, _ = against_zip(lines4, prefix=two)
    print("| 4 MB of short lines on two cores (taskset -c 0,1), / zip -9 there | %s | ≤ 0.7 |" % cell(ratios))
    ratios, _ = against_zip(lines48, extra=("--threads", "1"))
    print("| 48 MB of short lines, --threads 1, / zip -9 | %s | ≤ 1.0 |" % cell(ratios))
    once(bin_dir, template, work, lines4, ("--max-jar-size", "64K"))
    volumes = len(midlets(work))
    ratios = paired(lambda: once(bin_dir, template, work, lines4, ("--max-jar-size", "64K"))[0],
                    lambda: once(bin_dir, template, work, lines4)[0], reps)
    print("| 4 MB of short lines, --max-jar-size 64K (%d volumes), / no limit | %s | ≤ 1.3 |" % (volumes, cell(ratios)))
    for label, book in (("FB2", fb2), ("EPUB", epub)):
        ratios = paired(lambda: once(bin_dir, template, work, book)[0], lambda: once(bin_dir, template, work, lines4)[0], reps)
        print("| %s of the same text / the .txt | %s | ≤ 1.5 |" % (label, cell(ratios)))
    peaks = []
    for label, book in (("2 MB", made("book2.txt", 2 << 20, "make_book.py", 2026)), ("48 MB", lines48),
                        ("200 MB", made("lines200.txt", 200 << 20))):
        size = os.path.getsize(book)
        most = max(once_peak(bin_dir, template, work, book) for _ in range(3))
        peaks.append("%s %.1f MiB (bound %.1f)" % (label, most / 2**20, 1.5 * size / 2**20 + 16))
        if book.endswith("lines200.txt"):
            os.remove(book)
    print("| peak memory | %s | ≤ 1.5 × book + 16 MiB |" % "; ".join(peaks))
    folder = os.path.join(books, "batch")
    fresh(folder)
    batch_books = []
    for i in range(200):
        path = os.path.join(folder, "b%03d.txt" % i)
        subprocess.run([sys.executable, os.path.join(HERE, "make_book.py" if i % 2 == 0 else "make_lines.py"), path,
                        str((1 << 20) + (i * 104729) % (2 << 20)), str(i + 1)], check=True)
        batch_books.append(path)
    rates = [200 / once(bin_dir, template, work, None, books=batch_books)[0] for _ in range(min(reps, 5))]
    print("| 200 books of 1–3 MB (half of short lines) in one call, books/s | %.0f (%.0f–%.0f) | ≥ 150 |" % (
        statistics.median(rates), min(rates), max(rates)))
    print()
    shutil.rmtree(books, ignore_errors=True)


if __name__ == "__main__":
    main()

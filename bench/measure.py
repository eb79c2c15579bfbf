#!/usr/bin/env python3
"""Measures sfx86 against the tools users would pick instead and writes one
table (Markdown). bench/run calls it after building and making the corpora;
run `bench/run --help` rather than this directly.

Every figure is a median over repeated runs, and speed bars are judged on
CPU time (user + system): the machine is shared, so wall time also counts
the time a process waited for a core. Wall time is shown beside it.
Sizes are exact. Each tool's output is checked once outside the timing
(sfx86-pack -t on every archive, every extraction against the corpus
manifest), so a fast wrong answer cannot make the table.
"""

import argparse
import datetime
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path


class HarnessError(Exception):
    """The harness could not measure: a tool failed or gave wrong output."""


def log(text):
    print(text, file=sys.stderr, flush=True)


# ---------------------------------------------------------------- corpora

class Corpus:
    def __init__(self, folder):
        self.folder = Path(folder).resolve()
        manifest = Path(str(self.folder) + ".manifest")
        if not manifest.is_file():
            raise HarnessError(f"{manifest} is missing: make the corpus with bench/make-corpus")
        data = manifest.read_bytes()
        self.hash = hashlib.sha256(data).hexdigest()
        self.files = []  # (size, sha256, path)
        for line in data.decode().splitlines():
            size, digest, path = line.split(" ", 2)
            self.files.append((int(size), digest, path))
        self.bytes = sum(f[0] for f in self.files)
        self.name = self.folder.name

    def content_hashes(self):
        return sorted(f[1] for f in self.files)


def tree_hashes(folder):
    """Sorted SHA-256 of every file under folder. Names are left out: the
    self-extracting program gives files DOS 8.3 names, so the same contents
    under other names must still compare equal."""
    out = []
    for root, _dirs, names in os.walk(folder):
        for name in names:
            h = hashlib.sha256()
            with open(os.path.join(root, name), "rb") as f:
                for chunk in iter(lambda: f.read(1 << 20), b""):
                    h.update(chunk)
            out.append(h.hexdigest())
    return sorted(out)


# ----------------------------------------------------------------- timing

class Timing:
    def __init__(self):
        self.wall = []
        self.cpu = []
        self.peak_kb = []

    def add(self, wall, cpu, peak_kb):
        self.wall.append(wall)
        self.cpu.append(cpu)
        self.peak_kb.append(peak_kb)

    @property
    def runs(self):
        return len(self.wall)

    def median_wall(self):
        return statistics.median(self.wall)

    def median_cpu(self):
        return statistics.median(self.cpu)

    def peak(self):
        # Peak memory hardly varies; the largest seen is the honest figure.
        return max(self.peak_kb)


def run_timed(argv, cwd, stdin_path=None, stdout_path=None):
    """One run under GNU time: (wall seconds, user+sys seconds, peak KB)."""
    with tempfile.NamedTemporaryFile(prefix="bench-time-", delete=False) as t:
        time_file = t.name
    try:
        cmd = ["/usr/bin/time", "-f", "%e %U %S %M", "-o", time_file] + argv
        stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
        stdout = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
        try:
            start = time.monotonic()
            r = subprocess.run(cmd, cwd=cwd, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE)
            wall = time.monotonic() - start
        finally:
            if stdin_path:
                stdin.close()
            if stdout_path:
                stdout.close()
        if r.returncode != 0:
            raise HarnessError(f"{' '.join(argv)} failed ({r.returncode}): "
                               f"{r.stderr.decode(errors='replace').strip()[-500:]}")
        fields = Path(time_file).read_text().split()[-4:]
        _elapsed, user, system, peak = fields
        return wall, float(user) + float(system), int(peak)
    finally:
        os.unlink(time_file)


def read_through(paths):
    """Reads each file, and every file under each folder, to the end. Run
    before every timed command on what it will read: this host pages out
    file data left idle for a minute or so, and a command that then reads
    it from disk is charged the kernel's work for it (far more for a folder
    of small files than for one tar), which is not what is measured."""
    for path in paths:
        files = [path] if path.is_file() else sorted(p for p in path.rglob("*") if p.is_file())
        for f in files:
            with open(f, "rb") as handle:
                while handle.read(1 << 20):
                    pass


def repeat_count(first_seconds, runs):
    """More runs for quick commands, fewer for slow ones: the median needs at
    least three, and a 10-minute command need not run five times."""
    if runs is not None:
        return runs
    if first_seconds < 10:
        return 5
    if first_seconds < 120:
        return 3
    return 1


# ---------------------------------------------------------------- packing

class PackRow:
    def __init__(self, label, corpus, output):
        self.label = label
        self.corpus = corpus
        self.output = output
        self.timing = Timing()
        self.size = 0


class PackCommand:
    """One command to time: what it runs, where, what it reads (`inputs`,
    files or folders) and where its output goes (a file it writes, or its
    standard output when `to_stdout`); `check`, when given, vets the output
    once."""

    def __init__(self, label, argv, cwd, inputs, output, corpus, to_stdout=False, check=None):
        self.label = label
        self.inputs = inputs
        self.argv = argv
        self.cwd = cwd
        self.output = output
        self.corpus = corpus
        self.to_stdout = to_stdout
        self.check = check


def measure_packs(commands, runs):
    """Times several commands in rounds: every command runs once a round, so
    a machine that speeds up or slows down while they run (a shared one
    does, by 10 % and more over minutes) moves all their medians alike, and
    their ratios hold. Returns their rows, in order."""

    def once(command, row):
        if command.output.exists():
            command.output.unlink()
        read_through(command.inputs)
        w, c, m = run_timed(command.argv, command.cwd,
                            stdout_path=command.output if command.to_stdout else None)
        row.timing.add(w, c, m)
        return c

    rows, counts = [], []
    for command in commands:
        log(f"  pack: {command.label}")
        row = PackRow(command.label, command.corpus, command.output)
        c = once(command, row)
        if not command.output.is_file() or command.output.stat().st_size == 0:
            raise HarnessError(f"{command.label} wrote no output")
        row.size = command.output.stat().st_size
        if command.check:
            command.check(command.output)
        rows.append(row)
        counts.append(repeat_count(c, runs))
    for round_ in range(1, max(counts, default=0)):
        if len(commands) > 1:
            log(f"  round {round_ + 1} of {max(counts)}")
        for command, row, n in zip(commands, rows, counts):
            if round_ >= n:
                continue
            once(command, row)
            size = command.output.stat().st_size
            if size != row.size:
                raise HarnessError(f"{command.label} wrote {size} bytes, before {row.size}")
    for row in rows:
        log(f"    {row.label}: {row.size} bytes, {row.timing.median_cpu():.2f} s CPU, "
            f"{row.timing.peak()} KB, {row.timing.runs} runs")
    return rows


def measure_pack(label, argv, cwd, inputs, output, corpus, runs, stdout_to_output=False, check=None):
    return measure_packs([PackCommand(label, argv, cwd, inputs, output, corpus, stdout_to_output, check)],
                         runs)[0]


# ------------------------------------------------------------- extraction

class ExtractRow:
    def __init__(self, label, archive_size):
        self.label = label
        self.archive_size = archive_size
        self.timing = Timing()


def measure_extract(label, argv, scratch, corpus, archive, runs, check_log=None):
    row = ExtractRow(label, archive.stat().st_size)
    log(f"  extract: {label}")
    out_log = scratch.parent / (scratch.name + ".log")
    n = None
    i = 0
    while n is None or i < n:
        if scratch.exists():
            shutil.rmtree(scratch)
        scratch.mkdir(parents=True)
        read_through([archive])
        w, c, m = run_timed(argv, scratch, stdin_path="/dev/null", stdout_path=out_log)
        row.timing.add(w, c, m)
        if n is None:
            n = repeat_count(c, runs)
            if check_log:
                check_log(out_log.read_bytes())
            got = tree_hashes(scratch)
            if got != corpus.content_hashes():
                raise HarnessError(f"{label}: the extracted files differ from the corpus "
                                   f"({len(got)} files, {len(corpus.files)} expected)")
        i += 1
    shutil.rmtree(scratch)
    log(f"    {row.timing.median_cpu():.2f} s CPU, {row.timing.peak()} KB, {row.timing.runs} runs")
    return row


# --------------------------------------------------------------- decoding

def measure_decode(bench_exe, corpus, work, smoke):
    """Runs the in-process decode benchmark; returns {name: (MB/s, stream
    ratio or None)} from the medians of its repetitions."""
    out = work / "decode.json"
    env = dict(os.environ)
    env["SFX86_BENCH_FILES"] = str(corpus.folder)
    env["SFX86_BENCH_MB"] = "100000"
    argv = [str(bench_exe), "--benchmark_report_aggregates_only=true",
            f"--benchmark_out={out}", "--benchmark_out_format=json"]
    if smoke:
        argv += ["--benchmark_repetitions=2", "--benchmark_min_time=0.01"]
    else:
        argv += ["--benchmark_repetitions=9"]
    log(f"  decode: {bench_exe.name} on {corpus.name} ({corpus.bytes} bytes)")
    r = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    sys.stderr.write(r.stderr.decode(errors="replace"))
    if r.returncode != 0:
        raise HarnessError(f"{bench_exe.name} failed ({r.returncode})")
    data = json.loads(out.read_text())
    results = {}
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            raise HarnessError(f"{b['name']}: {b.get('error_message')}")
        if b.get("aggregate_name") != "median":
            continue
        results[b["run_name"]] = (b["bytes_per_second"] / 1e6, b.get("ratio"))
    if "BM_Unpack" not in results or "BM_ZlibInflate" not in results:
        raise HarnessError("the decode benchmark reported no unpack or zlib result")
    for name, (speed, _r) in results.items():
        log(f"    {name}: {speed:.0f} MB/s")
    return results, data.get("context", {})


# ------------------------------------------------------------- machine info

def cpu_model():
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


def command_text(argv):
    try:
        r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=30)
        return r.stdout.decode(errors="replace").strip()
    except (OSError, subprocess.TimeoutExpired):
        return ""


def package_version(name):
    return command_text(["dpkg-query", "-W", "-f=${Version}", name]) or "?"


def load_average():
    try:
        return Path("/proc/loadavg").read_text().split()[0]
    except OSError:
        return "?"


# ------------------------------------------------------------------ table

def mb(n):
    return f"{n / 1e6:.2f}"


def ratio(a, b):
    return f"{a / b:.3f}" if b else "n/a"


def times(a, b):
    """a / b for the bars; "n/a" when b is too small to divide by (the
    smoke run's timings can round to zero)."""
    return f"{a / b:.2f}x" if b else "n/a"


def pack_table(rows, size_ref, time_ref):
    lines = ["| tool | output bytes | % of input | size vs " + size_ref.label +
             " | CPU s | wall s | CPU vs " + time_ref.label + " | MB/s (CPU) | peak memory MB | runs |",
             "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for r in rows:
        cpu = r.timing.median_cpu()
        lines.append(
            f"| {r.label} | {r.size:,} | {100.0 * r.size / r.corpus.bytes:.2f} | "
            f"{ratio(r.size, size_ref.size)} | {cpu:.2f} | {r.timing.median_wall():.2f} | "
            f"{ratio(cpu, time_ref.timing.median_cpu())} | "
            f"{f'{r.corpus.bytes / 1e6 / cpu:.1f}' if cpu else 'n/a'} | {r.timing.peak() / 1024:.1f} | "
            f"{r.timing.runs} |")
    return lines


def write_results(path, a, info, decode, full_rows, small_rows, extract_rows, curve, bars, keep):
    L = []
    L.append("# Benchmarks" if not a.smoke else "# Benchmarks (smoke run: tiny corpus, figures mean nothing)")
    L.append("")
    L.append(f"Measured {info['date']} by `bench/run{' --smoke' if a.smoke else ''}` on "
             f"{info['cpu']} ({info['cores']} cores, shared with other work: load average "
             f"{info['load_before']} before, {info['load_after']} after), tree {info['commit']}.")
    L.append("")
    L.append("Every time is the median of the runs shown; speed ratios use CPU time (user + "
             "system), which waiting for a busy core does not inflate; wall time is shown "
             "beside it. A ratio below 1 means smaller or faster than the peer named in the "
             "column. Peak memory is the largest resident set seen (GNU time's %M). Just "
             "before each run, what the command reads (the folder, the tar or the archive) is "
             "read through once, so every command finds its input in the page cache.")
    L.append("")
    L.append("Corpora (made by `bench/make-corpus`; the hash is that of the manifest, which "
             "lists size, SHA-256 and path of every file):")
    L.append("")
    for c in info["corpora"]:
        L.append(f"- {c.name}: {len(c.files):,} files, {c.bytes:,} bytes, sha256 `{c.hash}`")
    L.append("")
    L.append("Peers: " + ", ".join(f"{k} {v}" for k, v in info["versions"].items()) + ".")
    L.append("")

    L.append(f"## Decoding in process ({info['full'].name} corpus, {mb(info['full'].bytes)} MB)")
    L.append("")
    L.append("Google Benchmark, medians of the repetitions; MB/s of output per CPU second. "
             "`unpack` decodes the stream `encodeStream` makes at level 6 and hands 32 KB pieces to "
             "a WriteFn that reads them; zlib and libdeflate decode deflate data of the same bytes "
             "at their level 6.")
    L.append("")
    z = decode["BM_ZlibInflate"][0]
    zs = decode.get("BM_ZlibInflateStreaming", (None,))[0]
    ld = decode.get("BM_LibdeflateDecompress", (None,))[0]
    names = [("BM_Unpack", "sfx86 `unpack`"),
             ("BM_ZlibInflate", "zlib `uncompress` (whole buffer)"),
             ("BM_ZlibInflateStreaming", "zlib `inflate` (32 KB output buffer)"),
             ("BM_LibdeflateDecompress", "libdeflate `libdeflate_deflate_decompress`")]
    L.append("| decoder | compressed / input | MB/s | vs zlib (whole buffer) | vs libdeflate |")
    L.append("|---|---:|---:|---:|---:|")
    for key, label in names:
        if key not in decode:
            continue
        speed, r = decode[key]
        L.append(f"| {label} | {f'{r:.4f}' if r else 'same as above'} | {speed:.0f} | "
                 f"{ratio(speed, z)} | {ratio(speed, ld) if ld else 'n/a'} |")
    L.append("")

    L.append(f"## Packing ({info['full'].name} corpus, {mb(info['full'].bytes)} MB)")
    L.append("")
    L.append("sfx86-pack packs the folder into a complete self-extracting file (stub, directory "
             "and all); gzip and libdeflate-gzip compress the same files as one tar "
             "(`tar --sort=name`), made beforehand and not timed; zip packs the folder. "
             "% of input counts against the files' bytes alone.")
    L.append("")
    L += full_rows
    L.append("")
    L.append(f"## Packing, slow peers ({info['small'].name} corpus, {mb(info['small'].bytes)} MB)")
    L.append("")
    L += small_rows
    L.append("")

    L.append(f"## Extraction as a whole process ({info['full'].name} corpus)")
    L.append("")
    L.append("Each tool unpacks into an empty folder, standard input from /dev/null, output to a "
             "file; the folder is removed between runs (not timed). sfx86 runs the level-6 archive; "
             "tar the `gzip -6` tar; unzip the zip. Every extraction was checked once against "
             "the corpus.")
    L.append("")
    ref = extract_rows[1]
    L.append(f"| tool | archive bytes | CPU s | wall s | CPU vs {ref.label} | peak memory KB | "
             f"memory vs {ref.label} | runs |")
    L.append("|---|---:|---:|---:|---:|---:|---:|---:|")
    for r in extract_rows:
        L.append(f"| {r.label} | {r.archive_size:,} | {r.timing.median_cpu():.2f} | "
                 f"{r.timing.median_wall():.2f} | {ratio(r.timing.median_cpu(), ref.timing.median_cpu())} | "
                 f"{r.timing.peak():,} | {ratio(r.timing.peak(), ref.timing.peak())} | {r.timing.runs} |")
    L.append("")

    L += curve
    L.append("## Bars")
    L.append("")
    L.append("| bar | measured | holds |")
    L.append("|---|---|---|")
    for text, measured, holds in bars:
        L.append(f"| {text} | {measured} | {'yes' if holds else '**no**'} |")
    L.append("")
    if keep:
        L += keep
    else:
        L.append("## Analysis")
        L.append("")
        L.append("(Notes written by hand below this heading are kept when bench/run rewrites the file.)")
        L.append("")
    Path(path).write_text("\n".join(L).rstrip("\n") + "\n")


def kept_analysis(path):
    """The hand-written part of an earlier RESULTS.md: its '## Analysis'
    section and everything after it."""
    p = Path(path)
    if not p.is_file():
        return None
    lines = p.read_text().splitlines()
    for i, line in enumerate(lines):
        if line.strip() == "## Analysis":
            return lines[i:]
    return None


# ------------------------------------------------------------------ curve

CURVE_HEADING = "## Size against time: every level"


def zopfli_cached(argv, tar, corpus, out, cache_path, use_cache):
    """zopfli on the whole corpus takes minutes; its size depends only on the
    input and its version, so a measurement may be reused by runs that only
    need its size. Returns (row, cached)."""
    key = f"{corpus.hash} {package_version('zopfli')}"
    if use_cache and cache_path.is_file():
        data = json.loads(cache_path.read_text())
        if data.get("key") == key:
            row = PackRow(data["label"], corpus, out)
            row.size = data["size"]
            for w, c, m in data["runs"]:
                row.timing.add(w, c, m)
            log(f"  pack: {row.label} (cached from {data['date']}): {row.size} bytes")
            return row, data["date"]
    row = measure_pack("zopfli (15 iterations)", argv + [str(tar)], out.parent, [tar], out, corpus, 1,
                       stdout_to_output=True)
    cache_path.write_text(json.dumps({
        "key": key, "label": row.label, "size": row.size,
        "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
        "runs": list(zip(row.timing.wall, row.timing.cpu, row.timing.peak_kb))}))
    return row, None


def dominated_by(peer, levels):
    """The sfx86-pack levels at most as large and at most as slow (CPU) as
    `peer`."""
    return [r for r in levels
            if r.size <= peer.size and r.timing.median_cpu() <= peer.timing.median_cpu()]


def curve_section(info, corpus, levels, deflate, others, zopfli, zopfli_date):
    """The curve as Markdown lines: every sfx86-pack level beside
    libdeflate-gzip 1 to 12, gzip and zopfli, then which libdeflate levels
    some level dominates."""
    L = [CURVE_HEADING, ""]
    L.append(f"Measured {info['date']} by `bench/run{' --curve' if info['curve_only'] else ''}` "
             f"(load average {info['load_before']} before, {load_average()} after), tree "
             f"{info['commit']}; {corpus.name} corpus, {len(corpus.files):,} files, "
             f"{corpus.bytes:,} bytes. sfx86-pack packs the folder, the others its tar "
             "(`tar --sort=name`, not timed). The commands run in rounds, each once a round, "
             "so that a change in the machine's speed while they run moves them all alike; "
             "each reads its input through just before it runs. "
             "CPU s (user + system) is the median of the runs; "
             "rows are in order of CPU time. A libdeflate level is dominated when some "
             "sfx86-pack level is at most as large and takes at most as much CPU time in this "
             "same run.")
    L.append("")
    L.append("| tool | output bytes | size vs libdeflate-gzip -6 | CPU s | wall s | peak memory MB | runs | dominated by |")
    L.append("|---|---:|---:|---:|---:|---:|---:|---|")
    ref = next((d for d in deflate if d.label.endswith(" -6")), deflate[0])
    rows = sorted(levels + deflate + others + ([zopfli] if zopfli else []),
                  key=lambda r: (r.timing.median_cpu(), r.size))
    missed = []
    for r in rows:
        note = ""
        if r in deflate:
            by = dominated_by(r, levels)
            note = ", ".join(f"-l {b.label.split()[-1]}" for b in by) if by else "**none**"
            if not by:
                missed.append(r.label)
        label = f"**{r.label}**" if r in levels else r.label
        if r is zopfli and zopfli_date:
            label += f" (measured {zopfli_date})"
        L.append(f"| {label} | {r.size:,} | {ratio(r.size, ref.size)} | {r.timing.median_cpu():.2f} | "
                 f"{r.timing.median_wall():.2f} | {r.timing.peak() / 1024:.1f} | {r.timing.runs} | {note} |")
    L.append("")
    if missed:
        missed.sort(key=lambda label: int(label.split("-")[-1]))  # by level, not by time
        L.append("libdeflate levels not yet dominated: " + ", ".join(f"`{m}`" for m in missed) + ".")
    else:
        L.append("Every libdeflate level from 1 to 12 is dominated.")
    if zopfli:
        top = levels[-1]
        L.append(f"Level 9 against zopfli: {top.size:,} against {zopfli.size:,} bytes "
                 f"({top.size / zopfli.size:.4f}), {'at or below' if top.size <= zopfli.size else '**above**'} "
                 "zopfli's size.")
    L.append("")
    return L, missed


def replace_section(path, heading, lines):
    """Puts `lines` (a whole section) in place of the section under `heading`
    in an existing results file, or before its '## Analysis'; every other
    section stays as it is."""
    p = Path(path)
    old = p.read_text().splitlines() if p.is_file() else ["# Benchmarks", ""]
    start = next((i for i, l in enumerate(old) if l.strip() == heading), None)
    if start is None:
        at = next((i for i, l in enumerate(old) if l.strip() == "## Analysis"), len(old))
        new = old[:at] + lines + old[at:]
    else:
        stop = next((i for i in range(start + 1, len(old)) if old[i].startswith("## ")), len(old))
        new = old[:start] + lines + old[stop:]
    p.write_text("\n".join(new).rstrip("\n") + "\n")


def measure_curve(a, info, full, work, pack_exe, sfx_test, gzip_test, runs):
    """Every level of sfx86-pack and of libdeflate-gzip, gzip -6 and -9 and
    zopfli on the full corpus. Returns the section's lines and the
    libdeflate levels not dominated."""
    log(f"== curve on {full.name}")
    tar = work / "curve.tar"
    if tar.exists():
        tar.unlink()
    subprocess.run(["tar", "--sort=name", "--owner=0", "--group=0", "--numeric-owner",
                    "-cf", str(tar), "-C", str(full.folder), "."], check=True)
    commands = []
    for level in range(1, 10):
        out = work / f"curve-l{level}.exe"
        commands.append(PackCommand(f"sfx86-pack -l {level}",
                                    [str(pack_exe), "-l", str(level), "-o", str(out), "."],
                                    full.folder, [full.folder], out, full, check=sfx_test))
    for level in range(1, 13):
        out = work / f"curve.ld{level}.tar.gz"
        commands.append(PackCommand(f"libdeflate-gzip -{level}",
                                    ["libdeflate-gzip", f"-{level}", "-c", str(tar)], work, [tar],
                                    out, full, to_stdout=True, check=gzip_test))
    for level in (6, 9):
        out = work / f"curve.gz{level}.tar.gz"
        commands.append(PackCommand(f"gzip -{level}", ["gzip", f"-{level}", "-c", str(tar)], work,
                                    [tar], out, full, to_stdout=True, check=gzip_test))
    rows = measure_packs(commands, runs)
    levels, deflate, others = rows[:9], rows[9:21], rows[21:]
    zopfli, zopfli_date = None, None
    if not a.no_zopfli:
        zopfli, zopfli_date = zopfli_cached(["zopfli", "-c"], tar, full, work / "curve.zopfli.tar.gz",
                                            work / "zopfli-cache.json", a.zopfli_cache)
    info["curve_only"] = a.curve
    return curve_section(info, full, levels, deflate, others, zopfli, zopfli_date)


# ------------------------------------------------------------------- main

def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--build", required=True, help="the release build folder")
    ap.add_argument("--full", required=True, help="corpus folder for most measurements")
    ap.add_argument("--small", required=True, help="corpus folder for the slow peers")
    ap.add_argument("--work", required=True, help="scratch folder for archives and extractions")
    ap.add_argument("--out", required=True, help="the Markdown file to write")
    ap.add_argument("--runs", type=int, default=None, help="runs per command (default: by speed)")
    ap.add_argument("--smoke", action="store_true", help="quick settings for a harness check")
    ap.add_argument("--curve", action="store_true",
                    help="only the size/time curve of every level; rewrites only its section")
    ap.add_argument("--no-zopfli", action="store_true", help="leave zopfli out of the curve")
    ap.add_argument("--zopfli-cache", action="store_true",
                    help="reuse the curve's last zopfli measurement of the same corpus and version")
    a = ap.parse_args()

    build = Path(a.build).resolve()
    work = Path(a.work).resolve()
    work.mkdir(parents=True, exist_ok=True)
    full = Corpus(a.full)
    small = Corpus(a.small)
    pack_exe = build / "sfx86-pack"
    run_exe = build / "sfx86"
    bench_exe = build / "bench" / "unpack_bench"
    for exe in (pack_exe, run_exe, bench_exe):
        if not exe.is_file():
            raise HarnessError(f"{exe} is missing: build the release preset first")
    for tool in ("gzip", "libdeflate-gzip", "zopfli", "zip", "unzip", "tar"):
        if not shutil.which(tool):
            raise HarnessError(f"{tool} is missing: run scripts/deps --bench")

    info = {
        "date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
        "cpu": cpu_model(),
        "cores": os.cpu_count(),
        "load_before": load_average(),
        "full": full,
        "small": small,
        "corpora": [full] if full.folder == small.folder else [full, small],
    }
    repo = Path(__file__).resolve().parent.parent
    commit = command_text(["git", "-C", str(repo), "rev-parse", "--short", "HEAD"]) or "?"
    dirty = command_text(["git", "-C", str(repo), "status", "--porcelain", "--", "src", "pack", "tools"])
    info["commit"] = f"`{commit}`" + (" with uncommitted changes in src/, pack/ or tools/" if dirty else "")
    info["versions"] = {
        "gzip": package_version("gzip"),
        "libdeflate": package_version("libdeflate0"),
        "zlib": package_version("zlib1g"),
        "zopfli": package_version("zopfli"),
        "zip": package_version("zip"),
        "unzip": package_version("unzip"),
        "tar": package_version("tar"),
    }
    runs = a.runs if a.runs is not None else (1 if a.smoke else None)

    def tar_of(corpus, name):
        path = work / name
        if path.exists():
            path.unlink()
        subprocess.run(["tar", "--sort=name", "--owner=0", "--group=0", "--numeric-owner",
                        "-cf", str(path), "-C", str(corpus.folder), "."], check=True)
        return path

    def sfx_test(output):
        r = subprocess.run([str(pack_exe), "-t", str(output)], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
        if r.returncode != 0:
            raise HarnessError(f"sfx86-pack -t {output.name} failed: "
                               f"{r.stdout.decode(errors='replace').strip()[-500:]}")

    def gzip_test(output):
        r = subprocess.run(["gzip", "-t", str(output)], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if r.returncode != 0:
            raise HarnessError(f"gzip -t {output.name} failed")

    if a.curve:
        lines, missed = measure_curve(a, info, full, work, pack_exe, sfx_test, gzip_test, runs)
        replace_section(a.out, CURVE_HEADING, lines)
        print("\n".join(lines))
        log(f"== wrote the curve into {a.out}")
        return 0

    # 1. Decoding in process.
    log("== decoding in process")
    decode, _context = measure_decode(bench_exe, full, work, a.smoke)

    # 2. Packing, the large corpus.
    log(f"== packing {full.name}")
    full_tar = tar_of(full, "full.tar")
    P = []

    def sfx(level, corpus, tag):
        out = work / f"{tag}-l{level}.exe"
        return measure_pack(f"sfx86-pack -l {level}", [str(pack_exe), "-l", str(level), "-o", str(out), "."],
                            corpus.folder, [corpus.folder], out, corpus, runs, check=sfx_test)

    def piped(label, argv, tar, corpus, out_name, check=gzip_test):
        out = work / out_name
        return measure_pack(label, argv + [str(tar)], work, [tar], out, corpus, runs,
                            stdout_to_output=True, check=check)

    sfx1 = sfx(1, full, "full")
    sfx6 = sfx(6, full, "full")
    sfx9 = sfx(9, full, "full")
    g6 = piped("gzip -6", ["gzip", "-6", "-c"], full_tar, full, "full.gz6.tar.gz")
    g9 = piped("gzip -9", ["gzip", "-9", "-c"], full_tar, full, "full.gz9.tar.gz")
    d6 = piped("libdeflate-gzip -6", ["libdeflate-gzip", "-6", "-c"], full_tar, full, "full.ld6.tar.gz")
    d12 = piped("libdeflate-gzip -12", ["libdeflate-gzip", "-12", "-c"], full_tar, full, "full.ld12.tar.gz")
    zip_out = work / "full.zip"
    zp = measure_pack("zip -6 -r", ["zip", "-q", "-6", "-r", "-X", str(zip_out), "."], full.folder,
                      [full.folder], zip_out, full, runs)
    P = [sfx1, sfx6, sfx9, g6, g9, d6, d12, zp]
    if shutil.which("pigz"):
        P.append(piped(f"pigz -6 ({os.cpu_count()} threads)", ["pigz", "-6", "-c"], full_tar, full,
                       "full.pigz6.tar.gz"))
    full_rows = pack_table(P, g9, g6)

    # 3. Packing, the small corpus with zopfli.
    log(f"== packing {small.name}")
    small_tar = tar_of(small, "small.tar")
    s6 = sfx(6, small, "small")
    s9 = sfx(9, small, "small")
    sg9 = piped("gzip -9", ["gzip", "-9", "-c"], small_tar, small, "small.gz9.tar.gz")
    sd12 = piped("libdeflate-gzip -12", ["libdeflate-gzip", "-12", "-c"], small_tar, small,
                 "small.ld12.tar.gz")
    szo = piped("zopfli (15 iterations)", ["zopfli", "-c"], small_tar, small, "small.zopfli.tar.gz")
    small_rows = pack_table([s6, s9, sg9, sd12, szo], sg9, sg9)

    # 4. Extraction as a whole process.
    log(f"== extracting {full.name}")

    def sfx_log_check(text):
        if b"OK." not in text:
            raise HarnessError("sfx86 did not end with OK.: " + text.decode(errors="replace")[-300:])

    scratch = work / "extract"
    X = [
        measure_extract("sfx86", [str(run_exe), str(sfx6.output)], scratch, full, sfx6.output, runs,
                        check_log=sfx_log_check),
        measure_extract("tar -xzf", ["tar", "-xzf", str(g6.output)], scratch, full, g6.output, runs),
        measure_extract("unzip", ["unzip", "-q", str(zp.output)], scratch, full, zp.output, runs),
    ]

    # 5. The curve of every level.
    curve, missed = measure_curve(a, info, full, work, pack_exe, sfx_test, gzip_test, runs)

    # 6. Bars.
    unpack_speed = decode["BM_Unpack"][0]
    zlib_best = max(z for k, (z, _r) in decode.items() if k.startswith("BM_Zlib"))
    ld_speed = decode.get("BM_LibdeflateDecompress", (None,))[0]
    bars = []
    bars.append(("`unpack` at least as fast as zlib's inflate (the faster of its two modes)",
                 f"{unpack_speed:.0f} vs {zlib_best:.0f} MB/s: {times(unpack_speed, zlib_best)}",
                 unpack_speed >= zlib_best))
    if ld_speed:
        bars.append(("goal beyond: `unpack` as fast as libdeflate",
                     f"{unpack_speed:.0f} vs {ld_speed:.0f} MB/s: {times(unpack_speed, ld_speed)}",
                     unpack_speed >= ld_speed))
    bars.append(("level 6 no larger than `gzip -9`",
                 f"{sfx6.size:,} vs {g9.size:,} bytes: {sfx6.size / g9.size:.4f}",
                 sfx6.size <= g9.size))
    c6, cg6 = sfx6.timing.median_cpu(), g6.timing.median_cpu()
    bars.append(("level 6 at least as fast as `gzip -6`",
                 f"{c6:.2f} vs {cg6:.2f} CPU s: {times(c6, cg6)} the time "
                 f"(wall {times(sfx6.timing.median_wall(), g6.timing.median_wall())})",
                 c6 <= cg6))
    bars.append(("level 9 no larger than `libdeflate-gzip -12`",
                 f"{sfx9.size:,} vs {d12.size:,} bytes: {sfx9.size / d12.size:.4f}",
                 sfx9.size <= d12.size))
    bars.append(("every `libdeflate-gzip` level (1 to 12) dominated by some level: at most its size "
                 "and its CPU time",
                 "all dominated" if not missed else "not dominated: " + ", ".join(missed),
                 not missed))
    peak = X[0].timing.peak()
    bars.append(("`sfx86` peak memory under 4 MB (4,096 KB)", f"{peak:,} KB", peak < 4096))

    info["load_after"] = load_average()
    keep = kept_analysis(a.out)
    write_results(a.out, a, info, decode, full_rows, small_rows, X, curve, bars, keep)
    log(f"== wrote {a.out}")
    for text, measured, holds in bars:
        log(f"  {'holds' if holds else 'MISSED'}: {text}: {measured}")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except HarnessError as e:
        log(f"bench: {e}")
        sys.exit(1)

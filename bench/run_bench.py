#!/usr/bin/python3
"""Runs the quendrel benchmarks on generated histories and writes bench/RESULTS.md.

Started by scripts/bench after it has built the posix preset. Generated data goes to
build/bench-data/ and is reused across runs (same seed, same bytes)."""

import argparse
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import pty_driver  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
SEED = 42
FORMATS = ("bash", "zsh", "plain")
# Kept in step with query_cases() in search_bench.cpp: (name, keystrokes).
QUERIES = [
    ("empty", [""]),
    ("letter", ["s"]),
    ("word", ["kubectl"]),
    ("two_words", ["docker run"]),
    ("typed_three_words", ["git push origin"[:n] for n in range(1, len("git push origin") + 1)]),
    ("no_match", ["zqxjvw"]),
]
GOAL_SEARCH_P95_MS = 16.0
GOAL_FIRST_FRAME_MS = 50.0
GOAL_IMPORT_PER_S = 250_000
ANALYSIS_HEADING = "## Where the time goes"


def run(argv, **kwargs):
    done = subprocess.run([str(a) for a in argv], capture_output=True, text=True, **kwargs)
    if done.returncode != 0:
        sys.exit(f"bench: {' '.join(map(str, argv))} failed ({done.returncode}):\n{done.stderr}")
    return done.stdout


def key_values(line):
    return {k: float(v) for k, v in (item.split("=", 1) for item in line.split())}


def percentile(samples, fraction):
    ordered = sorted(samples)
    rank = max(1, min(len(ordered), int(fraction * len(ordered) + 0.999999)))
    return ordered[rank - 1]


def label(n):
    return f"{n // 1_000_000}M" if n >= 1_000_000 else f"{n // 1000}k"


class Bench:
    def __init__(self, args):
        self.args = args
        self.bin = ROOT / args.build_dir / "bin"
        self.data = ROOT / "build" / "bench-data"
        self.data.mkdir(parents=True, exist_ok=True)
        self.sizes = [10_000, 100_000] if args.quick else [10_000, 100_000, 1_000_000]
        self.results = {"import": {}, "search": {}, "peers": {}, "frame": {}, "incremental": {},
                        "cmd": None, "skipped": []}

    def log(self, text):
        print(f"bench: {text}", file=sys.stderr, flush=True)

    def history(self, n, fmt):
        path = self.data / f"hist-{label(n)}.{fmt}"
        if not path.exists():
            run([self.bin / "quendrel_bench_gen", "--format", fmt, "--count", n,
                 "--seed", SEED, "--out", path])
        return path

    def database(self, n, fmt="bash"):
        return self.data / f"db-{label(n)}-{fmt}.db"

    # 3. First import, which also leaves the populated databases for the other measurements.
    def first_import(self):
        for n in self.sizes:
            for fmt in FORMATS:
                db = self.database(n, fmt)
                for suffix in ("", "-wal", "-shm"):
                    Path(f"{db}{suffix}").unlink(missing_ok=True)
                self.log(f"import {label(n)} {fmt}")
                # The run with the median time of several: one import of a million
                # commands takes seconds, and a shared machine moves single runs a lot.
                runs = []
                for _ in range(self.args.import_runs):
                    for suffix in ("", "-wal", "-shm"):
                        Path(f"{db}{suffix}").unlink(missing_ok=True)
                    out = run([self.bin / "quendrel_bench_import", "--db", db, "--file",
                               self.history(n, fmt), "--format", fmt, "--source", fmt])
                    runs.append(key_values(out))
                runs.sort(key=lambda v: v["total_s"])
                self.results["import"][(n, fmt)] = runs[len(runs) // 2]

    # 1. Search latency per keystroke, in process, and the peers as whole processes.
    def search(self):
        for n in self.sizes:
            self.log(f"search {label(n)}")
            samples = self.args.samples if n < 1_000_000 else max(10, self.args.samples // 2)
            out = run([self.bin / "quendrel_bench_search", "--db", self.database(n),
                       "--samples", samples, "--benchmark_format=json"])
            for case in json.loads(out)["benchmarks"]:
                mode, query = case["name"].split("/")[:2]  # drop "/iterations:N"
                self.results["search"][(n, mode, query)] = (case["median_ms"], case["p95_ms"],
                                                            case["results"])
            # A full scan of 1M lines takes seconds under load, so the peers get fewer runs.
            self.peers(n, self.args.peer_samples if n < 1_000_000 else max(3, self.args.peer_samples // 2))

    def peers(self, n, samples):
        lines = self.history(n, "plain")
        tools = {"fzf": lambda q: ["/usr/bin/fzf", "--filter", q],
                 # -c: with its output on /dev/null grep would stop at the first match.
                 "grep": lambda q: ["/usr/bin/grep", "-F", "-i", "-c", "--", q]}
        for tool, argv_for in tools.items():
            for name, keystrokes in QUERIES:
                times = []
                repeat = max(1, samples // len(keystrokes))
                for _ in range(repeat):
                    for q in keystrokes:
                        with open(lines, "rb") as stdin:
                            start = time.perf_counter()
                            subprocess.run(argv_for(q), stdin=stdin, stdout=subprocess.DEVNULL,
                                           check=False)
                            times.append((time.perf_counter() - start) * 1000)
                self.results["peers"][(n, tool, name)] = (statistics.median(times),
                                                          percentile(times, 0.95))

    # 2 and 5. First frame on a pseudo terminal and peak memory of the interactive run.
    def first_frame(self):
        binary = self.bin / "quendrel"
        env = {"PATH": "/usr/bin:/bin", "TERM": "xterm-256color", "LANG": "C.UTF-8",
               "HOME": str(self.data / "home"), "XDG_CONFIG_HOME": str(self.data / "home"),
               "XDG_DATA_HOME": str(self.data / "home")}
        for n in self.sizes:
            for mode in ("simple", "token"):
                config = self.data / f"frame-{label(n)}-{mode}.toml"
                config.write_text(
                    f'db = "{self.database(n)}"\noutput = "stdout"\n'
                    f'search = "{"simple" if mode == "simple" else "token"}"\n'
                    f'[[source]]\nname = "bash"\nformat = "bash"\npath = "{self.history(n, "bash")}"\n')
                frames, peaks = [], []
                for _ in range(self.args.frame_runs):
                    frame_s, status, peak_kib = pty_driver.first_frame(str(binary), str(config), env)
                    if frame_s is None or status != 1:
                        sys.exit(f"bench: no first frame at {label(n)} ({mode}), exit {status}")
                    frames.append(frame_s * 1000)
                    peaks.append(peak_kib)
                self.log(f"first frame {label(n)} {mode}: {statistics.median(frames):.1f} ms")
                self.results["frame"][(n, mode)] = (statistics.median(frames),
                                                    percentile(frames, 0.95), max(peaks))

    # 4. Incremental pass: 10 new commands at the end of long files.
    def incremental(self):
        sizes = [1 << 20, 100 << 20] + ([1 << 30] if self.args.big else [])
        if not self.args.big:
            self.results["skipped"].append("incremental pass at 1 GB (run with --big)")
        for size in sizes:
            path = self.data / f"inc-{size >> 20}MB.bash"
            db = self.data / f"inc-{size >> 20}MB.db"
            for suffix in ("", "-wal", "-shm"):
                Path(f"{db}{suffix}").unlink(missing_ok=True)
            # The pass appends to the file, so it is made afresh each time.
            run([self.bin / "quendrel_bench_gen", "--format", "bash", "--bytes", size,
                 "--seed", SEED + 1, "--out", path])
            self.log(f"incremental {size >> 20} MB")
            out = run([self.bin / "quendrel_bench_incremental", "--db", db, "--file", path,
                       "--format", "bash", "--runs", 30])
            self.results["incremental"][size] = key_values(out)
            path.unlink()

    # 6. Output throughput of a shell through the cmd module, against the shell alone.
    def cmd_throughput(self):
        module = self.bin / "quendrel_cmd.so"
        if not module.exists() or not (self.bin / "quendrel").exists():
            self.results["skipped"].append("cmd module throughput (quendrel or quendrel_cmd.so not built)")
            return
        payload = self.history(self.sizes[-1], "plain")
        env = {"PATH": "/usr/bin:/bin", "TERM": "xterm-256color", "SHELL": "/bin/sh",
               "HOME": str(self.data / "home"), "XDG_DATA_HOME": str(self.data / "home")}
        rows = {}
        for name, argv in (("sh", ["/bin/sh"]), ("quendrel cmd", [str(self.bin / "quendrel"), "cmd"])):
            times = []
            for _ in range(3):
                elapsed, total = pty_driver.shell_throughput(argv, env, str(payload))
                times.append(elapsed)
            best = statistics.median(times)
            rows[name] = (best, total, total / best / (1 << 20))
        self.results["cmd"] = (payload.stat().st_size, rows)

    def run_all(self):
        start = time.time()
        self.first_import()
        self.search()
        if (self.bin / "quendrel").exists():
            self.first_frame()
        else:
            self.results["skipped"].append("first frame and peak memory (quendrel not built)")
        self.incremental()
        self.cmd_throughput()
        self.elapsed = time.time() - start


def machine_line():
    cpu = "unknown CPU"
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    mem_gib = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") / (1 << 30)
    load = os.getloadavg()
    return (f"{cpu}, {os.cpu_count()} cores, {mem_gib:.0f} GiB RAM, {platform.system()} "
            f"{platform.release()}, SQLite {sqlite_version()}, load average {load[0]:.1f} at the end")


def sqlite_version():
    try:
        import sqlite3
        return sqlite3.sqlite_version
    except ImportError:
        return "?"


def verdict(ok):
    return "met" if ok else "MISSED"


def report(bench):
    r = bench.results
    out = []
    out.append("# quendrel benchmark results\n")
    out.append(f"Machine: {machine_line()}.  ")
    out.append(f"Run: `scripts/bench{' --quick' if bench.args.quick else ''}"
               f"{' --big' if bench.args.big else ''}`, {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, "
               f"{bench.elapsed:.0f} s. Histories generated with seed {SEED}.\n")

    out.append("## Search latency per keystroke (ms, limit 250)\n")
    out.append("In-process `search_history` on the bash database; fzf `--filter` and `grep -F -i -c` "
               "are whole processes over the same lines (plain file). Ratio = quendrel p95 / fzf p95.\n")
    out.append("| size | query | simple median | simple p95 | token median | token p95 | fzf median | fzf p95 | grep median | grep p95 | simple/fzf | token/fzf |")
    out.append("|---|---|---|---|---|---|---|---|---|---|---|---|")
    misses = []
    for n in bench.sizes:
        for name, _ in QUERIES:
            s = r["search"].get((n, "simple", name))
            t = r["search"].get((n, "token", name))
            f = r["peers"].get((n, "fzf", name))
            g = r["peers"].get((n, "grep", name))
            if not (s and t and f and g):
                continue
            out.append(f"| {label(n)} | {name} | {s[0]:.2f} | {s[1]:.2f} | {t[0]:.2f} | {t[1]:.2f} | "
                       f"{f[0]:.1f} | {f[1]:.1f} | {g[0]:.1f} | {g[1]:.1f} | {s[1] / f[1]:.2f} | {t[1] / f[1]:.2f} |")
            if n == 1_000_000:
                for mode, v in (("simple", s), ("token", t)):
                    if v[1] > GOAL_SEARCH_P95_MS or v[1] >= f[1]:
                        misses.append(f"search {mode}/{name} at 1M: p95 {v[1]:.1f} ms "
                                      f"(goal {GOAL_SEARCH_P95_MS:.0f} ms and below fzf's {f[1]:.1f} ms)")
    out.append("")

    out.append("## First import\n")
    out.append(f"The run with the median time of {bench.args.import_runs}. Total = reading the file plus storing it "
               "(one transaction, commit and checkpoint included). The index of command texts is built "
               "afterwards by the sync thread, while the picker already shows the rows; its time is "
               "given apart. Peak RSS is the whole import process.\n")
    out.append("| size | format | commands | rows | read cmds/s | store cmds/s | total cmds/s | text index s | database MB | history MB | peak RSS MiB |")
    out.append("|---|---|---|---|---|---|---|---|---|---|---|")
    for (n, fmt), v in r["import"].items():
        out.append(f"| {label(n)} | {fmt} | {v['records']:.0f} | {v['rows']:.0f} | {v['read_per_s']:,.0f} | "
                   f"{v['ingest_per_s']:,.0f} | {v['per_s']:,.0f} | {v['index_s']:.2f} | {v['db_bytes'] / 1e6:.1f} | "
                   f"{v['file_bytes'] / 1e6:.1f} | {v['peak_rss_kib'] / 1024:.0f} |")
        if n == bench.sizes[-1] and v["per_s"] < GOAL_IMPORT_PER_S:
            misses.append(f"first import {label(n)} {fmt}: {v['per_s']:,.0f} commands/s (goal {GOAL_IMPORT_PER_S:,})")
    out.append("")

    out.append("## First frame and peak memory (interactive run on a pseudo terminal)\n")
    out.append(f"Fork to the first status line, then Escape; {bench.args.frame_runs} runs each. "
               "Peak memory is the child's maximum resident set.\n")
    out.append("| size | search | first frame median ms | p95 ms | peak RSS MiB |")
    out.append("|---|---|---|---|---|")
    for (n, mode), v in r["frame"].items():
        out.append(f"| {label(n)} | {mode} | {v[0]:.1f} | {v[1]:.1f} | {v[2] / 1024:.1f} |")
        if n == 1_000_000 and v[1] > GOAL_FIRST_FRAME_MS:
            misses.append(f"first frame at 1M ({mode}): p95 {v[1]:.1f} ms (goal {GOAL_FIRST_FRAME_MS:.0f} ms)")
    out.append("")

    out.append("## Incremental pass (10 new commands, bash format)\n")
    out.append("| history file | median ms | p95 ms |")
    out.append("|---|---|---|")
    inc = r["incremental"]
    for size, v in inc.items():
        out.append(f"| {v['file_bytes'] / 1e6:.0f} MB | {v['median_ms']:.2f} | {v['p95_ms']:.2f} |")
    if len(inc) >= 2:
        values = [v["median_ms"] for v in inc.values()]
        if max(values[1:]) > 2 * values[0] + 1:  # a larger file may not cost more than noise
            misses.append(f"incremental pass not flat in file size: medians {', '.join(f'{x:.2f}' for x in values)} ms")
    out.append("")

    if r["cmd"]:
        size, rows = r["cmd"]
        out.append("## Output throughput through the cmd module (POSIX pseudo terminal)\n")
        out.append(f"`cat` of a {size / 1e6:.1f} MB file in a shell on a pty, to the end of the session.\n")
        out.append("| host | seconds | bytes read | MiB/s |")
        out.append("|---|---|---|---|")
        for name, (secs, total, rate) in rows.items():
            out.append(f"| {name} | {secs:.2f} | {total} | {rate:.1f} |")
        out.append("")

    out.append("## Goals\n")
    if misses:
        out.extend(f"- MISSED: {m}" for m in misses)
    else:
        out.append("- All measured goals met.")
    for s in r["skipped"]:
        out.append(f"- Skipped: {s}")
    out.append("")
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--quick", action="store_true", help="10k and 100k commands only")
    parser.add_argument("--big", action="store_true", help="add the 1 GB incremental pass")
    parser.add_argument("--build-dir", default="build/posix")
    parser.add_argument("--samples", type=int, default=30, help="keystrokes timed per query")
    parser.add_argument("--peer-samples", type=int, default=10, help="fzf/grep runs per query")
    parser.add_argument("--frame-runs", type=int, default=10)
    parser.add_argument("--import-runs", type=int, default=3, help="first imports per size and format")
    parser.add_argument("--output", default=str(ROOT / "bench" / "RESULTS.md"))
    args = parser.parse_args()
    bench = Bench(args)
    bench.run_all()
    text = report(bench)
    # The hand-written analysis at the end of the file outlives the figures it explains.
    output = Path(args.output)
    if output.exists():
        old = output.read_text()
        marker = old.find(ANALYSIS_HEADING)
        if marker >= 0:
            text += "\n" + old[marker:]
    output.write_text(text)
    print(text)


if __name__ == "__main__":
    main()

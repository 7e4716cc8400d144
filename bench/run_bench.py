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
import hook_bench  # noqa: E402
import pty_driver  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
SEED = 42
FORMATS = ("bash", "zsh", "plain")
SIZES = {"10k": 10_000, "100k": 100_000, "1M": 1_000_000}
# The parts of a run, in the order they run; --only picks some of them.
PARTS = ("import", "search", "frame", "states", "keys", "windows", "incremental", "journal", "cmd", "hooks")
# The parts that read the generated databases.
DATABASE_PARTS = ("search", "frame", "states", "keys", "windows", "incremental")


def typed(query):
    return [query[:n] for n in range(1, len(query) + 1)]


# Kept in step with query_cases() in search_bench.cpp: (name, keystrokes).
QUERIES = [
    ("empty", [""]),
    ("letter", ["s"]),
    ("word", ["kubectl"]),
    ("two_words", ["docker run"]),
    ("typed_three_words", typed("git push origin")),
    ("no_match", ["zqxjvw"]),
    # Words that start no stored word: typos, and the initials a fuzzy finder's users type.
    ("typed_gitst", typed("gitst")),
    ("typed_dkrps", typed("dkrps")),
    ("typed_kgpo", typed("kgpo")),
    ("typed_gcam", typed("gcam")),
    ("typed_dkrm", typed("dkrm")),
]
KINDS = ("simple", "token", "fuzzy")
GOAL_SEARCH_P95_MS = 16.0
GOAL_BELOW_FZF = 10.0  # the fuzzy kind's keystroke p95 at least this many times below fzf's
GOAL_FIRST_FRAME_MS = 50.0
GOAL_IMPORT_PER_S = 250_000
GOAL_PEAK_RSS_MIB = 64.0
GOAL_WINE_FRAME_ABOVE_START_MS = 50.0
GOAL_JOURNAL_IDLE_PASS_MS = 50.0
JOURNAL_FILES = 10_000
# Typed one by one through the terminal once the screen has settled: a word, typos and the
# initials a fuzzy finder's users type, each erased again, then a query that matches nothing
# (every keystroke of it scans the whole copy).
ERASE = b"\x7f"
KEYS = ([bytes([c]) for c in b"git pu"] + [ERASE] * 6 +
        [k for word in (b"gitst", b"dkrps", b"kgpo", b"gcam", b"dkrm")
         for k in [bytes([c]) for c in word] + [ERASE] * len(word)] +
        [b"z", b"q", b"9", b"x"])
NO_MATCH_KEYS = 4  # the last ones
# A frame ends when the output has been quiet this long. fzf draws a keystroke's answer in
# steps, with pauses of up to half a second between them on a busy machine, so it gets a
# longer wait; the figure is the time of the last byte either way.
QUIET_S = 0.15
FZF_QUIET_S = 1.0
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
        if args.sizes:
            self.sizes = [SIZES[s] for s in args.sizes.split(",")]
        self.results = {"import": {}, "search": {}, "peers": {}, "frame": {}, "states": {}, "short_runs": {},
                        "incremental": {},
                        "cmd": None, "skipped": [], "keys": {}, "win_search": {}, "win_import": {},
                        "win_frame": {}, "wine_start": None, "hooks": None, "journal": {}}
        self.win_bin = ROOT / "build" / "windows" / "bin"
        self.wine = shutil.which("wine")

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
                                                            case["results"], case.get("cpu_p95_ms", 0.0))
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
            for mode in KINDS:
                config = self.data / f"frame-{label(n)}-{mode}.toml"
                config.write_text(
                    f'db = "{self.database(n)}"\noutput = "stdout"\n'
                    f'search = "{mode}"\n'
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

    # 9. The first frame in every state the database can be left in (the indexes that the
    # sync thread fills in steps after a pass missing, built part of the way, an emptied word
    # index being filled), and how many runs that each end a second after the first frame it
    # takes to fill them.
    def states(self):
        import sqlite3
        env = self.interactive_env()
        binary = str(self.bin / "quendrel")
        index = self.bin / "quendrel_bench_index"
        for n in self.sizes:
            work = self.data / f"states-{label(n)}.db"
            for suffix in ("", "-wal", "-shm"):
                Path(f"{work}{suffix}").unlink(missing_ok=True)
            shutil.copyfile(self.database(n), work)
            configs = {}
            for mode in ("simple", "token"):
                configs[mode] = self.data / f"states-{label(n)}-{mode}.toml"
                configs[mode].write_text(
                    f'db = "{work}"\noutput = "stdout"\nsearch = "{mode}"\n'
                    f'[[source]]\nname = "bash"\nformat = "bash"\npath = "{self.history(n, "bash")}"\n')
            config = configs["simple"]

            def sql(*statements):
                with sqlite3.connect(work) as db:
                    for statement in statements:
                        db.execute(statement)
                db.close()

            def drop_latest():
                sql("DELETE FROM text_latest", "DELETE FROM index_progress WHERE name = 'text_latest'")

            def half_built():
                drop_latest()
                run([index, "--db", work, "--step-rows", 50000, "--steps", max(1, n // 100000)])

            def done_to(name):
                with sqlite3.connect(work) as db:
                    row = db.execute("SELECT done_to FROM index_progress WHERE name = ?", (name,)).fetchone()
                    newest = db.execute("SELECT MAX(id) FROM history").fetchone()[0]
                db.close()
                return row[0] if row else None, newest

            def frames(state, prepare, mode="simple"):
                times = []
                for _ in range(self.args.frame_runs):
                    if prepare:
                        prepare()
                    frame_s, status, _ = pty_driver.first_frame(binary, str(configs[mode]), env)
                    if frame_s is None or status != 1:
                        sys.exit(f"bench: no first frame at {label(n)} ({state}), exit {status}")
                    times.append(frame_s * 1000)
                self.results["states"][(n, state)] = (statistics.median(times), percentile(times, 0.95))
                self.log(f"first frame {label(n)} {state}: {statistics.median(times):.1f} ms")

            def short_runs(kind, name, stay_s=1.0, limit=80):
                runs, frames_ms, started = 0, [], time.time()
                while runs < limit:
                    done, newest = done_to(name)
                    if (done is not None and done >= newest) if kind == "text" else done is None:
                        break
                    frame_s, status, _ = pty_driver.first_frame(binary, str(config), env, stay_s=stay_s)
                    runs += 1
                    frames_ms.append((frame_s or float("nan")) * 1000)
                finished = runs < limit
                self.results["short_runs"][(n, kind)] = (runs, finished, max(frames_ms) if frames_ms else 0,
                                                         time.time() - started)
                self.log(f"short runs {label(n)} {kind}: {runs} runs{'' if finished else ' (not finished)'}")

            drop_latest()
            self.results["states"][(n, "build")] = key_values(run([index, "--db", work]))
            frames("indexes complete", None)
            frames("latest timestamps missing", drop_latest)
            frames("latest timestamps missing, token search", drop_latest, "token")
            frames("latest timestamps half built", half_built)
            drop_latest()
            short_runs("text", "text_latest")
            # The word index emptied (a history from before it): the fill is marked at the
            # sync thread's start and goes on over the runs, so the frames see it being filled.
            sql("DELETE FROM cmd_tokens")
            frames("word index emptied, being filled", None)
            short_runs("tokens", "tokens")
            for suffix in ("", "-wal", "-shm"):
                Path(f"{work}{suffix}").unlink(missing_ok=True)

    def frame_config(self, n, mode, windows):
        """A configuration for interactive runs at size n; Z: paths for the Windows build."""
        drive = "Z:" if windows else ""
        config = self.data / f"frame-{label(n)}-{mode}{'-win' if windows else ''}.toml"
        config.write_text(
            f'db = "{drive}{self.database(n)}"\noutput = "stdout"\n'
            f'search = "{mode}"\n'
            f'[[source]]\nname = "bash"\nformat = "bash"\npath = "{drive}{self.history(n, "bash")}"\n')
        return config

    def fzf_input(self, n):
        """The history as fzf's own Ctrl+R hands it over: newest first, repeats left out."""
        path = self.data / f"fzf-{label(n)}.txt"
        if not path.exists():
            seen, lines = set(), []
            for line in reversed(self.history(n, "plain").read_bytes().split(b"\n")):
                if line and line not in seen:
                    seen.add(line)
                    lines.append(line)
            path.write_bytes(b"\n".join(lines) + b"\n")
        return path

    def interactive_env(self):
        env = {"PATH": "/usr/bin:/bin", "TERM": "xterm-256color", "LANG": "C.UTF-8",
               "HOME": str(self.data / "home"), "XDG_CONFIG_HOME": str(self.data / "home"),
               "XDG_DATA_HOME": str(self.data / "home")}
        if self.wine:
            env.update({"WINEPREFIX": str(ROOT / "build" / "windows" / "wineprefix"), "WINEDEBUG": "-all"})
        return env

    def windows_ready(self):
        return self.wine and all((self.win_bin / f).exists() for f in
                                 ("quendrel.exe", "quendrel_bench_search.exe", "quendrel_bench_import.exe"))

    # 7. Keystrokes through the terminal, both builds side by side and fzf beside them, every
    # kind of search: the first one after the screen has settled (the copy built) apart from
    # the later ones; the peak RSS of the run.
    def keystrokes(self):
        env = self.interactive_env()
        targets = [("native", lambda c: [str(self.bin / "quendrel"), "-c", str(c)], False)]
        if self.windows_ready():
            targets.append(("windows", lambda c: [self.wine, str(self.win_bin / "quendrel.exe"), "-c", f"Z:{c}"], True))
        for n in self.sizes:
            # The copy of 1M commands takes seconds to build under load (longer under Wine).
            settle = 1.0 if n < 1_000_000 else 6.0
            for target, argv_of, windows in targets:
                for kind in KINDS:
                    config = self.frame_config(n, kind, windows)
                    self.results["keys"][(n, target, kind)] = self.type_keys(
                        f"{label(n)} {target} {kind}", argv_of(config), env, settle, QUIET_S, pty_driver.STATUS_MARK,
                        self.args.key_runs)
            if shutil.which("fzf") or Path("/usr/bin/fzf").exists():
                lines = self.fzf_input(n)
                count = len(lines.read_bytes().splitlines())
                argv = ["/bin/sh", "-c", f"exec /usr/bin/fzf --scheme=history +m < '{lines}'"]
                self.results["keys"][(n, "fzf", "fzf")] = self.type_keys(
                    f"{label(n)} fzf", argv, env, 1.0, FZF_QUIET_S, f"{count}/{count}".encode(), self.args.fzf_runs)
            else:
                self.results["skipped"].append("fzf through the terminal (/usr/bin/fzf missing)")

    def type_keys(self, what, argv, env, settle, quiet_s, ready, runs):
        """Types KEYS in `runs` runs of argv; returns (first key median, later keys median,
        later keys p95, no-match p95, peak RSS MiB)."""
        firsts, laters, no_match, peaks = [], [], [], []
        for _ in range(runs):
            frame_s, lat, status, peak = pty_driver.keystrokes(argv, env, KEYS, settle_s=settle, quiet_s=quiet_s,
                                                                ready=ready)
            if frame_s is None or None in lat or len(lat) != len(KEYS):
                sys.exit(f"bench: keystrokes of {what} got no frame, exit {status}")
            ms = [x * 1000 for x in lat]
            firsts.append(ms[0])
            laters.extend(ms[1:])
            no_match.extend(ms[-NO_MATCH_KEYS:])
            peaks.append(peak)
        self.log(f"keystrokes {what}: first {statistics.median(firsts):.1f} ms, "
                 f"later p95 {percentile(laters, 0.95):.1f} ms")
        return (statistics.median(firsts), statistics.median(laters), percentile(laters, 0.95),
                percentile(no_match, 0.95), max(peaks) / 1024)

    # 8. The Windows build under Wine: Wine's own start-up, first frame, in-process search and
    # first import, beside the native figures above.
    def windows(self):
        if not self.windows_ready():
            self.results["skipped"].append("Windows build under Wine (wine or the Windows programs missing)")
            return
        env = self.interactive_env()
        exe = str(self.win_bin / "quendrel.exe")
        starts = []
        for _ in range(self.args.frame_runs):
            first = pty_driver.first_output([self.wine, exe, "--version"], env)
            if first is not None:
                starts.append(first * 1000)
        self.results["wine_start"] = (statistics.median(starts), percentile(starts, 0.95))
        self.log(f"wine start-up {statistics.median(starts):.1f} ms")
        for n in self.sizes:
            config = self.frame_config(n, "simple", True)
            frames = []
            for _ in range(self.args.frame_runs):
                frame_s, status, _ = pty_driver.first_frame(self.wine, f"Z:{config}", env, prefix=[exe])
                if frame_s is None or status != 1:
                    sys.exit(f"bench: no first frame of the Windows build at {label(n)}, exit {status}")
                frames.append(frame_s * 1000)
            self.results["win_frame"][n] = (statistics.median(frames), percentile(frames, 0.95))
            self.log(f"windows first frame {label(n)}: {statistics.median(frames):.1f} ms")
            samples = self.args.samples if n < 1_000_000 else max(10, self.args.samples // 2)
            out = run([self.wine, self.win_bin / "quendrel_bench_search.exe", "--db", f"Z:{self.database(n)}",
                       "--samples", samples], env=env)
            for case in json.loads(out)["benchmarks"]:
                mode, query = case["name"].split("/")[:2]
                self.results["win_search"][(n, mode, query)] = (case["median_ms"], case["p95_ms"], case["results"],
                                                                case.get("cpu_p95_ms", 0.0))
            db = self.data / f"win-import-{label(n)}.db"
            runs = []
            for _ in range(self.args.import_runs):
                for suffix in ("", "-wal", "-shm"):
                    Path(f"{db}{suffix}").unlink(missing_ok=True)
                out = run([self.wine, self.win_bin / "quendrel_bench_import.exe", "--db", f"Z:{db}", "--file",
                           f"Z:{self.history(n, 'bash')}", "--format", "bash", "--source", "bash"], env=env)
                runs.append(key_values(out.strip().splitlines()[-1]))
            runs.sort(key=lambda v: v["total_s"])
            self.results["win_import"][n] = runs[len(runs) // 2]
            for suffix in ("", "-wal", "-shm"):
                Path(f"{db}{suffix}").unlink(missing_ok=True)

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

    # 5. A pass over a journal folder of many files: with nothing new (listed, none opened),
    # and with one line appended to one file; both builds.
    def journal(self):
        targets = [("native", [self.bin / "quendrel_bench_journal"], "")]
        if self.wine and (self.win_bin / "quendrel_bench_journal.exe").exists():
            targets.append(("windows", [self.wine, self.win_bin / "quendrel_bench_journal.exe"], "Z:"))
        else:
            self.results["skipped"].append("journal pass of the Windows build (wine or its program missing)")
        for target, argv, drive in targets:
            folder = self.data / f"journal-{target}"
            db = self.data / f"journal-{target}.db"
            shutil.rmtree(folder, ignore_errors=True)
            for suffix in ("", "-wal", "-shm"):
                Path(f"{db}{suffix}").unlink(missing_ok=True)
            self.log(f"journal pass over {JOURNAL_FILES} files ({target})")
            out = run(argv + ["--db", f"{drive}{db}", "--folder", f"{drive}{folder}", "--files", JOURNAL_FILES,
                              "--runs", 30], env=self.interactive_env())
            self.results["journal"][target] = key_values(out.strip().splitlines()[-1])
            shutil.rmtree(folder, ignore_errors=True)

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

    def run_all(self, parts=PARTS):
        start = time.time()
        if "import" in parts:
            self.first_import()
        elif any(p in parts for p in DATABASE_PARTS) and any(not self.database(n).exists() for n in self.sizes):
            sys.exit("bench: no databases from an earlier run; run the import part first")
        if "search" in parts:
            self.search()
        if "frame" in parts or "keys" in parts or "states" in parts:
            if not (self.bin / "quendrel").exists():
                self.results["skipped"].append("first frame, keystrokes and peak memory (quendrel not built)")
            else:
                if "frame" in parts:
                    self.first_frame()
                if "states" in parts:
                    self.states()
                if "keys" in parts:
                    self.keystrokes()
        if "windows" in parts:
            self.windows()
        if "incremental" in parts:
            self.incremental()
        if "journal" in parts:
            self.journal()
        if "cmd" in parts:
            self.cmd_throughput()
        if "hooks" in parts:
            if (self.bin / "quendrel").exists():
                self.results["hooks"] = hook_bench.measure(self.bin / "quendrel")
            else:
                self.results["skipped"].append("journal hook cost (quendrel not built)")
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
               f"{' --big' if bench.args.big else ''}"
               f"{' --only ' + bench.args.only if bench.args.only else ''}"
               f"{' --sizes ' + bench.args.sizes if bench.args.sizes else ''}`, "
               f"{time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}, "
               f"{bench.elapsed:.0f} s. Histories generated with seed {SEED}.\n")

    out.append("## Search latency per keystroke (ms, limit 250)\n")
    out.append("In-process search through the picker's `SearchSession` on the bash database, in each kind; a "
               "typed query is searched a keystroke at a time, each round typed afresh. fzf `--filter` and "
               "`grep -F -i -c` are whole processes over the same lines (plain file). Ratio = fuzzy p95 / fzf p95.\n")
    out.append("| size | query | simple median | simple p95 | token median | token p95 | fuzzy median | fuzzy p95 | fzf median | fzf p95 | grep median | grep p95 | fuzzy/fzf |")
    out.append("|---|---|---|---|---|---|---|---|---|---|---|---|---|")
    misses = []
    for n in bench.sizes:
        for name, _ in QUERIES:
            kinds = [r["search"].get((n, kind, name)) for kind in KINDS]
            f = r["peers"].get((n, "fzf", name))
            g = r["peers"].get((n, "grep", name))
            if not (all(kinds) and f and g):
                continue
            cells = " | ".join(f"{v[0]:.2f} | {v[1]:.2f}" for v in kinds)
            out.append(f"| {label(n)} | {name} | {cells} | {f[0]:.1f} | {f[1]:.1f} | {g[0]:.1f} | {g[1]:.1f} | "
                       f"{kinds[2][1] / f[1]:.2f} |")
            if n == 1_000_000:
                for kind, v in zip(KINDS, kinds):
                    if v[1] > GOAL_SEARCH_P95_MS or v[1] >= f[1]:
                        misses.append(f"search {kind}/{name} at 1M: p95 {v[1]:.1f} ms "
                                      f"(goal {GOAL_SEARCH_P95_MS:.0f} ms and below fzf's {f[1]:.1f} ms)")
    out.append("")
    out.append("Processor time of the same searches (ms, p95; the process's time, every thread of it): on a "
               "shared machine the wall-clock figures above also hold the time spent waiting for a core.\n")
    out.append("| size | query | simple cpu p95 | token cpu p95 | fuzzy cpu p95 |")
    out.append("|---|---|---|---|---|")
    for n in bench.sizes:
        for name, _ in QUERIES:
            kinds = [r["search"].get((n, kind, name)) for kind in KINDS]
            if all(kinds):
                out.append(f"| {label(n)} | {name} | " + " | ".join(f"{v[3]:.2f}" for v in kinds) + " |")
    out.append("")

    out.append("## First import\n")
    out.append(f"The run with the median time of {bench.args.import_runs}. Total = reading the file plus storing it "
               "(one transaction, commit and checkpoint included). The latest timestamp of each command "
               "text is filled afterwards by the sync thread, in steps, while the picker already shows "
               "the rows; the time of all its steps is given apart. Peak RSS is the whole import process.\n")
    out.append("| size | format | commands | rows | read cmds/s | store cmds/s | total cmds/s | latest timestamps s | database MB | history MB | peak RSS MiB |")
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

    if r["states"]:
        out.append("## First frame in every state the database can be left in, and the indexes over short runs\n")
        out.append("After a pass the sync thread fills, in steps of their own, the latest timestamp of each "
                   "command text (what the list of the newest commands reads) and a word index being filled; "
                   "leaving the screen interrupts the step under way, the steps before it stay. First frame as "
                   f"above ({bench.args.frame_runs} runs, simple search unless said, Escape at once), the state set up again "
                   "before each run (the emptied word index only once: the runs fill it meanwhile). The build is "
                   "`quendrel_bench_index` alone; the short runs each leave 1 s after their first frame, as a "
                   "user who never stays longer, until the index is whole.\n")
        out.append("| size | state | first frame median ms | p95 ms |")
        out.append("|---|---|---|---|")
        for (n, state), v in r["states"].items():
            if state == "build":
                continue
            out.append(f"| {label(n)} | {state} | {v[0]:.1f} | {v[1]:.1f} |")
            if n == 1_000_000 and v[1] > GOAL_FIRST_FRAME_MS:
                misses.append(f"first frame at 1M ({state}): p95 {v[1]:.1f} ms (goal {GOAL_FIRST_FRAME_MS:.0f} ms)")
        out.append("")
        out.append("| size | index | build alone: steps | s | longest step s | runs of 1 s to finish | longest first frame of those runs ms | wall s |")
        out.append("|---|---|---|---|---|---|---|---|")
        for (n, kind), v in r["short_runs"].items():
            build = r["states"].get((n, "build"), {})
            steps = f"{build.get('steps', 0):.0f}" if kind == "text" else "-"
            secs = f"{build.get('total_s', 0):.2f}" if kind == "text" else "-"
            longest = f"{build.get('longest_step_s', 0):.2f}" if kind == "text" else "-"
            out.append(f"| {label(n)} | {'latest timestamps' if kind == 'text' else 'word index'} | {steps} | {secs} | "
                       f"{longest} | {v[0]}{'' if v[1] else ' (not finished)'} | {v[2]:.1f} | {v[3]:.0f} |")
            if not v[1]:
                misses.append(f"{kind} index at {label(n)} not finished over {v[0]} runs of 1 s")
        out.append("")

    if r["keys"]:
        out.append("## Keystrokes through the terminal: every kind, both builds, and fzf\n")
        out.append(f"{bench.args.key_runs} interactive runs per size, build and kind of search on an 80x24 pseudo "
                   "terminal; each runs until the screen has settled (the copy built), then types `git pu` and "
                   "erases it, types `gitst`, `dkrps`, `kgpo`, `gcam` and `dkrm` erasing each, and types `zq9x` "
                   f"(no match), {len(KEYS)} keys one at a time, each timed from its write to the last byte of its "
                   f"frame (the output quiet for {QUIET_S * 1000:.0f} ms; fzf, which draws an answer in steps, "
                   f"{FZF_QUIET_S * 1000:.0f} ms). fzf ({bench.args.fzf_runs} run per size) is started as its "
                   "own Ctrl+R starts it, `fzf --scheme=history` over the same history newest first with repeats "
                   "left out, and types the same keys. The first keystroke is reported apart; no-match p95 is "
                   "over the `zq9x` keys. Peak RSS is the whole run's (for the Windows build, Wine's process).\n")
        out.append("| size | build | search | first key median ms | later keys median ms | later keys p95 ms | no-match p95 ms | peak RSS MiB | p95 below fzf's |")
        out.append("|---|---|---|---|---|---|---|---|---|")
        for (n, target, kind), v in r["keys"].items():
            fzf = r["keys"].get((n, "fzf", "fzf"))
            ratio = f"{fzf[2] / v[2]:.0f}x" if fzf and target != "fzf" and v[2] > 0 else ""
            out.append(f"| {label(n)} | {target} | {kind} | {v[0]:.1f} | {v[1]:.1f} | {v[2]:.1f} | {v[3]:.1f} | "
                       f"{v[4]:.1f} | {ratio} |")
        big = bench.sizes[-1]
        fzf = r["keys"].get((big, "fzf", "fzf"))
        peaks = [r["keys"][(big, "native", k)][4] for k in KINDS if (big, "native", k) in r["keys"]]
        if peaks and big == 1_000_000 and max(peaks) > GOAL_PEAK_RSS_MIB:
            misses.append(f"peak RSS of the interactive run at 1M: {max(peaks):.1f} MiB (goal {GOAL_PEAK_RSS_MIB:.0f})")
        for kind in KINDS:
            native, win = r["keys"].get((big, "native", kind)), r["keys"].get((big, "windows", kind))
            if native and big == 1_000_000 and native[2] > GOAL_SEARCH_P95_MS:
                misses.append(f"keystrokes {kind} at 1M: p95 {native[2]:.1f} ms (goal {GOAL_SEARCH_P95_MS:.0f} ms)")
            if native and kind == "fuzzy" and fzf and big == 1_000_000 and native[2] * GOAL_BELOW_FZF > fzf[2]:
                misses.append(f"keystrokes fuzzy at {label(big)}: p95 {native[2]:.1f} ms, not {GOAL_BELOW_FZF:.0f}x "
                              f"below fzf's {fzf[2]:.1f} ms")
            if win:
                if win[0] > 2 * max(win[1], 0.001):
                    misses.append(f"Windows first keystroke ({kind}) at {label(big)}: {win[0]:.1f} ms, more than 2x "
                                  f"the later ones' median {win[1]:.1f} ms")
                if native:
                    for what, i in (("later keys", 2), ("no-match keys", 3)):
                        if win[i] > 2 * native[i]:
                            misses.append(f"Windows {what} p95 ({kind}) at {label(big)}: {win[i]:.1f} ms, more than "
                                          f"2x native's {native[i]:.1f} ms")
        out.append("")

    if r["wine_start"]:
        ws = r["wine_start"]
        out.append("## The Windows build under Wine\n")
        out.append(f"Wine's own start-up, measured in the same run: fork of `wine quendrel.exe --version` to its first "
                   f"byte on a pseudo terminal, median {ws[0]:.1f} ms, p95 {ws[1]:.1f} ms. First frame as above "
                   f"(simple search, {bench.args.frame_runs} runs).\n")
        out.append("| size | first frame median ms | p95 ms | above Wine's start-up ms | native first frame median ms |")
        out.append("|---|---|---|---|---|")
        for n, v in r["win_frame"].items():
            nat = r["frame"].get((n, "simple"))
            out.append(f"| {label(n)} | {v[0]:.1f} | {v[1]:.1f} | {v[0] - ws[0]:.1f} | {nat[0] if nat else float('nan'):.1f} |")
            if n == bench.sizes[-1] and v[0] - ws[0] > GOAL_WINE_FRAME_ABOVE_START_MS:
                misses.append(f"Windows first frame at {label(n)}: {v[0] - ws[0]:.1f} ms above Wine's start-up (goal {GOAL_WINE_FRAME_ABOVE_START_MS:.0f})")
        out.append("")
        out.append("In-process search per keystroke (ms, limit 250), the Windows build's benchmark program under Wine beside the native one.\n")
        out.append("| size | query | " + " | ".join(f"{k} median | {k} p95 | native {k} p95" for k in KINDS) + " |")
        out.append("|---|---|" + "---|---|---|" * len(KINDS))
        for n in bench.sizes:
            for name, _ in QUERIES:
                win = [r["win_search"].get((n, k, name)) for k in KINDS]
                nat = [r["search"].get((n, k, name)) for k in KINDS]
                if not (all(win) and all(nat)):
                    continue
                out.append(f"| {label(n)} | {name} | " +
                           " | ".join(f"{w[0]:.2f} | {w[1]:.2f} | {v[1]:.2f}" for w, v in zip(win, nat)) + " |")
        out.append("")
        out.append(f"First import of the bash history (the run with the median time of {bench.args.import_runs}).\n")
        out.append("| size | Windows total cmds/s | Windows total s | native total cmds/s | native total s |")
        out.append("|---|---|---|---|---|")
        for n, v in r["win_import"].items():
            nat = r["import"].get((n, "bash"))
            out.append(f"| {label(n)} | {v['per_s']:,.0f} | {v['total_s']:.2f} | "
                       f"{nat['per_s'] if nat else 0:,.0f} | {nat['total_s'] if nat else 0:.2f} |")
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

    if r["journal"]:
        out.append(f"## Journal folder pass ({JOURNAL_FILES:,} files)\n")
        out.append("The sync thread's pass over a journal folder of that many files of 5 commands each: the first "
                   "import, then 30 passes with nothing new (the folder listed with sizes and times, no file "
                   "opened) and 30 passes after one line was appended to one file (that file alone opened and "
                   "read from where it stopped). Processor time is this process's, user and system: a busy machine "
                   "stretches the wall clock far more than it.\n")
        out.append("| build | first import ms | nothing new median ms | nothing new p95 ms | nothing new processor median ms | one new line median ms | one new line p95 ms |")
        out.append("|---|---|---|---|---|---|---|")
        for target, v in r["journal"].items():
            out.append(f"| {target} | {v['import_ms']:.0f} | {v['idle_median_ms']:.2f} | {v['idle_p95_ms']:.2f} | "
                       f"{v['idle_cpu_median_ms']:.2f} | {v['one_new_median_ms']:.2f} | {v['one_new_p95_ms']:.2f} |")
        native = r["journal"].get("native")
        if native and native["idle_p95_ms"] > GOAL_JOURNAL_IDLE_PASS_MS:
            misses.append(f"journal pass with nothing new over {JOURNAL_FILES:,} files: p95 {native['idle_p95_ms']:.1f} ms "
                          f"(goal {GOAL_JOURNAL_IDLE_PASS_MS:.0f} ms)")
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

    if r["hooks"]:
        lines, hook_misses = hook_bench.report_lines(r["hooks"])
        out.extend(lines)
        misses.extend(hook_misses)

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
    parser.add_argument("--key-runs", type=int, default=3,
                        help="interactive runs typing KEYS per size, build and kind of search")
    parser.add_argument("--fzf-runs", type=int, default=1, help="fzf runs typing KEYS per size")
    parser.add_argument("--import-runs", type=int, default=3, help="first imports per size and format")
    parser.add_argument("--output", default=None,
                        help="where the report goes (default bench/RESULTS.md; standard output with --only)")
    parser.add_argument("--only", default=None,
                        help=f"comma-separated parts to run ({','.join(PARTS)}); the others are not "
                             "measured, so the report goes to standard output unless --output is given")
    parser.add_argument("--sizes", default=None, help=f"comma-separated sizes ({','.join(SIZES)}) instead of all")
    args = parser.parse_args()
    parts = PARTS
    if args.only:
        parts = tuple(args.only.split(","))
        if unknown := [p for p in parts if p not in PARTS]:
            parser.error(f"unknown part {', '.join(unknown)}; the parts are {', '.join(PARTS)}")
    if args.sizes and (unknown := [s for s in args.sizes.split(",") if s not in SIZES]):
        parser.error(f"unknown size {', '.join(unknown)}; the sizes are {', '.join(SIZES)}")
    bench = Bench(args)
    bench.run_all(parts)
    text = report(bench)
    if args.output is None and args.only:
        print(text)
        return
    # The hand-written analysis at the end of the file outlives the figures it explains.
    output = Path(args.output or ROOT / "bench" / "RESULTS.md")
    if output.exists():
        old = output.read_text()
        marker = old.find(ANALYSIS_HEADING)
        if marker >= 0:
            text += "\n" + old[marker:]
    output.write_text(text)
    print(text)


if __name__ == "__main__":
    main()

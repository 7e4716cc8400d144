"""The search screen's filter modes over generated histories with a context on every command
(quendrel_bench_filters): the keystroke latency in each mode beside `all`, the cost of
switching to a mode, and the first frame of an interactive run opened in each mode.

Used by run_bench.py (the part "filters"); measure() returns the figures, report_lines()
the Markdown and the goals missed."""

import json
import statistics
import subprocess
from pathlib import Path

import pty_driver

GOAL_KEY_P95_MS = 16.0
GOAL_RATIO_TO_ALL = 2.0
GOAL_FIRST_FRAME_MS = 50.0
# The modes the program measures, in its order; the screen's five and two with failed
# commands hidden.
MODES = ("all", "directory", "repository", "session", "host", "all-no-failed", "directory-no-failed")
QUERIES = ("empty", "letter", "word", "two_words", "typed_three_words", "no_match", "typed_gitst", "typed_dkrps",
           "typed_kgpo", "typed_gcam", "typed_dkrm")
KINDS = ("simple", "token", "fuzzy")


def label(n):
    return {10_000: "10k", 100_000: "100k", 1_000_000: "1M"}.get(n, str(n))


def key_values(line):
    return dict(part.split("=", 1) for part in line.split())


def make_database(bin_dir, data, n, seed):
    """The context database of size n (made once, reused), and where its screen stands."""
    db = data / f"db-{label(n)}-context.db"
    place = data / f"db-{label(n)}-context.place"
    if not db.exists() or not place.exists():
        for suffix in ("", "-wal", "-shm"):
            Path(f"{db}{suffix}").unlink(missing_ok=True)
        out = subprocess.run([str(bin_dir / "quendrel_bench_filters"), "--make-db", str(db), "--count", str(n),
                              "--seed", str(seed)], check=True, capture_output=True, text=True).stdout
        place.write_text(out.strip().splitlines()[-1])
    return db, key_values(place.read_text())


def first_frames(binary, data, n, db, where, runs, env, percentile):
    """Fork to the first status line of an interactive run opened in each screen mode."""
    config = data / f"frame-{label(n)}-context.toml"
    config.write_text(f'db = "{db}"\noutput = "stdout"\njournal = false\nhost = "{where["host"]}"\n')
    frames = {}
    for mode in ("all", "directory", "repository", "session", "host"):
        times, peaks = [], []
        for _ in range(runs):
            frame_s, status, peak = pty_driver.first_frame(
                str(binary), str(config), env,
                suffix=("--filter", mode, "--cwd", where["cwd"], "--session", where["session"]))
            if frame_s is None or status != 1:
                raise SystemExit(f"bench: no first frame at {label(n)} in mode {mode}, exit {status}")
            times.append(frame_s * 1000)
            peaks.append(peak)
        frames[mode] = (statistics.median(times), percentile(times, 0.95), max(peaks) / 1024)
    return frames


def measure(bin_dir, data, sizes, seed, samples, frame_runs, env, log, percentile):
    results = {}
    for n in sizes:
        log(f"filters {label(n)}: database")
        db, where = make_database(bin_dir, data, n, seed)
        log(f"filters {label(n)}: keystrokes in each mode")
        out = subprocess.run([str(bin_dir / "quendrel_bench_filters"), "--db", str(db), "--cwd", where["cwd"],
                              "--repo", where.get("repo", ""), "--session", where["session"], "--host", where["host"],
                              "--samples", str(samples)], check=True, capture_output=True, text=True).stdout
        parsed = json.loads(out)
        cases = {c["name"]: c for c in parsed["benchmarks"]}
        frames = {}
        if (bin_dir / "quendrel").exists():
            log(f"filters {label(n)}: first frames")
            frames = first_frames(bin_dir / "quendrel", data, n, db, where, frame_runs, env, percentile)
        results[n] = {"cases": cases, "copy_ms": parsed["copy_ms"], "copy_mib": parsed["copy_mib"],
                      "db_mb": db.stat().st_size / 1e6, "frames": frames}
    return results


def report_lines(results, bash_frames):
    """Markdown for RESULTS.md and the goals missed. `bash_frames` maps a size to the first
    frame (median, p95) of the plain history of the frame part, when it ran."""
    out, misses = [], []
    out.append("## Filter modes (a context on every command)\n")
    out.append("Generated histories whose every command has a context: sessions of about 150 commands, three "
               "quarters on this host, directories drawn with a skew from a home, three system folders and "
               "thirty repositories with subdirectories and eight worktrees, one command in ten failed. The "
               "screen stands where the last command on this host ran. In-process keystrokes through the "
               "picker's SearchSession once its copy is ready (limit 250), each typed query typed afresh; "
               "`every key` pools all the queries' keystrokes of a mode, with its processor time (every thread "
               "of the process) beside it; the ratios are those pooled p95s over `all`'s. Switch: the first "
               "search in a mode right after one in another (the filter prepared anew). First search: "
               "SQLite's, before the copy exists.\n")
    out.append("| size | rows | database MB | copy build ms | copy MiB |")
    out.append("|---|---|---|---|---|")
    for n, r in results.items():
        out.append(f"| {label(n)} | {n} | {r['db_mb']:.1f} | {r['copy_ms']:.0f} | {r['copy_mib']:.1f} |")
    out.append("")
    for n, r in results.items():
        cases = r["cases"]
        out.append(f"Keystrokes at {label(n)}, p95 ms (median in parentheses for every key):\n")
        out.append("| mode | kind | " + " | ".join(QUERIES) + " | every key | every key cpu | ratio to all | "
                   "cpu ratio | switch median | switch p95 | first search |")
        out.append("|---|---|" + "---|" * (len(QUERIES) + 7))
        for mode in MODES:
            for kind in KINDS:
                every = cases.get(f"{mode}/{kind}/every_key")
                base = cases.get(f"all/{kind}/every_key")
                switch = cases.get(f"{mode}/{kind}/switch")
                first = cases.get(f"{mode}/first")
                if not (every and base and switch and first):
                    continue
                ratio = every["p95_ms"] / max(base["p95_ms"], 1e-9)
                cpu_ratio = every["cpu_p95_ms"] / max(base["cpu_p95_ms"], 1e-9)
                cells = " | ".join(f"{cases[f'{mode}/{kind}/{q}']['p95_ms']:.2f}" for q in QUERIES)
                out.append(f"| {mode} | {kind} | {cells} | {every['p95_ms']:.2f} ({every['median_ms']:.2f}) | "
                           f"{every['cpu_p95_ms']:.2f} | {ratio:.2f} | {cpu_ratio:.2f} | "
                           f"{switch['median_ms']:.2f} | {switch['p95_ms']:.2f} | {first['median_ms']:.2f} |")
                if n == max(results):
                    if every["p95_ms"] > GOAL_KEY_P95_MS:
                        misses.append(f"filter {mode}/{kind} at {label(n)}: keystroke p95 {every['p95_ms']:.1f} ms "
                                      f"(goal {GOAL_KEY_P95_MS:.0f})")
                    if mode != "all" and ratio > GOAL_RATIO_TO_ALL:
                        misses.append(f"filter {mode}/{kind} at {label(n)}: keystroke p95 {ratio:.2f}x all's "
                                      f"(goal {GOAL_RATIO_TO_ALL:.0f}x)")
                    if switch["p95_ms"] > GOAL_KEY_P95_MS:
                        misses.append(f"filter {mode}/{kind} at {label(n)}: switch p95 {switch['p95_ms']:.1f} ms "
                                      f"(goal: a keystroke's {GOAL_KEY_P95_MS:.0f})")
        out.append("")
    if any(r["frames"] for r in results.values()):
        out.append("First frame of an interactive run opened in each mode (`--filter MODE --cwd DIR --session ID`), "
                   "fork to the first status line, on a pseudo terminal; beside it the plain history's first "
                   "frame of the part above, when it ran.\n")
        out.append("| size | mode | median ms | p95 ms | peak RSS MiB | plain history median ms | p95 ms |")
        out.append("|---|---|---|---|---|---|---|")
        for n, r in results.items():
            for mode, (median, p95, peak) in r["frames"].items():
                plain = bash_frames.get(n)
                plain_cells = f"{plain[0]:.1f} | {plain[1]:.1f}" if plain else "- | -"
                out.append(f"| {label(n)} | {mode} | {median:.1f} | {p95:.1f} | {peak:.1f} | {plain_cells} |")
                if n == max(results) and p95 > GOAL_FIRST_FRAME_MS:
                    misses.append(f"first frame at {label(n)} in mode {mode}: p95 {p95:.1f} ms "
                                  f"(goal {GOAL_FIRST_FRAME_MS:.0f})")
        out.append("")
    return out, misses

#!/usr/bin/env python3
"""Many processes against one database, and processes killed in the middle of an ingest.

  robust_check.py --driver PATH concurrency [--syncers 8] [--rounds 2] [--lines 300]
  robust_check.py --driver PATH crash [--kills 5] [--lines 60000]
  robust_check.py --driver PATH hostile [--megabytes 10] [--max-mb 600] [--max-seconds 30]

Each prints its figures and exits with 1 when the store breaks a promise: a line lost or
stored twice, a wrong hash, token list or anchor, an integrity failure."""
import argparse
import os
import random
import shlex
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from history_model import Store, command_hash, parse_records, tokenize  # noqa: E402


def toml_string(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def write_config(path, db, sources, runner):
    with open(path, "w") as f:
        f.write(f"db = {toml_string(runner.path(db))}\n")
        for name, fmt, file in sources:
            f.write(f"[[source]]\nname = {toml_string(name)}\nformat = \"{fmt}\"\n"
                    f"path = {toml_string(runner.path(file))}\n")


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Runner:
    def __init__(self, driver, wine):
        self.prefix = shlex.split(wine) + [driver] if wine else [driver]
        self.wine = bool(wine)

    def path(self, p):
        """A file name as the driver sees it (Wine maps the root of the host to Z:)."""
        return "Z:" + p.replace("/", "\\") if self.wine else p

    def start(self, *args):
        args = [self.path(a) if isinstance(a, str) and a.startswith("/") else str(a)
                for a in args]
        return subprocess.Popen(self.prefix + args,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def run(self, *args):
        p = self.start(*args)
        out, err = p.communicate(timeout=600)
        if p.returncode != 0:
            raise SystemExit(f"driver {args} failed ({p.returncode}): {err.decode()}")
        return out.decode()


def check_store(db, sources):
    store = Store(db)
    problems = []
    ok = store.integrity()
    if ok != b"ok":
        problems.append(f"integrity_check: {ok!r}")
    for name, fmt, file in sources:
        problems += store.source_problems(name, parse_records(read(file), fmt))
    orphans = store.orphan_tokens()
    if orphans:
        problems.append(f"{orphans} tokens without a history row")
    rows = store.db.execute("SELECT COUNT(*) FROM history").fetchone()[0]
    store.close()
    return problems, rows


def concurrency(args, runner, work):
    db = os.path.join(work, "quendrel.db")
    sources = [("bash", "bash", os.path.join(work, "bash_history")),
               ("zsh", "zsh", os.path.join(work, "zsh_history")),
               ("cmd", "plain", os.path.join(work, "cmd_history.txt"))]
    for _, _, file in sources:
        open(file, "wb").close()
    config = os.path.join(work, "quendrel.toml")
    write_config(config, db, sources, runner)

    written = passes = 0
    for round_no in range(args.rounds):
        tag = f"r{round_no}"
        second_bash = ("append", sources[0][2], "bash", tag + "b", args.lines)
        writers = [runner.start("append", sources[0][2], "bash", tag + "a", args.lines),
                   runner.start("append", sources[1][2], "zsh", tag + "c", args.lines),
                   runner.start("record", sources[2][2], tag + "d", args.lines)]
        # Windows makes each append of two processes land whole; Wine does not (it seeks to
        # the end, then writes, and two writers can overwrite each other's entry), so under
        # Wine the second bash writer follows the first instead of racing it. Readers still
        # race both.
        if not runner.wine:
            writers.append(runner.start(*second_bash))
        syncers = [runner.start("sync", config, args.passes) for _ in range(args.syncers)]
        if runner.wine:
            writers[0].wait(timeout=600)
            writers.append(runner.start(*second_bash))
        for p in writers + syncers:
            out, err = p.communicate(timeout=600)
            if p.returncode != 0:
                raise SystemExit(f"a process failed ({p.returncode}): {err.decode()}")
        written += 4 * args.lines
        passes += args.syncers * args.passes
    runner.run("sync", config)
    passes += 1

    problems, rows = check_store(db, sources)
    distinct = sum(len(set(parse_records(read(f), fmt))) for _, fmt, f in sources)
    print(f"concurrency: {args.syncers} syncing processes x {args.rounds} rounds with 4 writers, "
          f"{passes} passes, {written} lines written ({distinct} distinct by the uniqueness "
          f"rule), {rows} rows found")
    return problems


class SourceState:
    """What one source must hold after a complete sync, kept up to date as its file grows
    (only the appended bytes are parsed, so a long run stays linear)."""

    def __init__(self, name, fmt, path):
        self.name, self.fmt, self.path = name, fmt, path
        self.offset = 0
        self.last = []          # the newest records, for the anchor
        self.distinct = set()   # (ts, cmd) as the uniqueness rule counts them
        self.tokens = 0         # token rows of the distinct records

    def catch_up(self):
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            data = f.read()
        self.offset += len(data)
        for rec in parse_records(data, self.fmt):
            if rec not in self.distinct:
                self.distinct.add(rec)
                self.tokens += len(tokenize(rec[1]))
            self.last = (self.last + [rec])[-3:]

    def snapshot(self):
        return (len(self.distinct), self.tokens,
                [command_hash(t, c) for t, c in reversed(self.last)])


def stored_snapshot(store, name):
    rows = store.db.execute("SELECT COUNT(*) FROM history WHERE source = ?", (name,)).fetchone()[0]
    tokens = store.db.execute(
        "SELECT COUNT(*) FROM cmd_tokens t JOIN history h ON h.id = t.history_id "
        "WHERE h.source = ?", (name,)).fetchone()[0]
    return (rows, tokens, store.anchor(name))


def crash(args, runner, work):
    db = os.path.join(work, "quendrel.db")
    big = ("big", "bash", os.path.join(work, "big_history"))
    small = ("small", "zsh", os.path.join(work, "small_history"))
    sources = [small, big]
    for _, _, file in sources:
        open(file, "wb").close()
    config = os.path.join(work, "quendrel.toml")
    write_config(config, db, sources, runner)
    rng = random.Random(args.seed)
    states = {name: SourceState(name, fmt, file) for name, fmt, file in sources}

    # How long one uninterrupted import of a batch takes, to aim the kills inside it.
    runner.run("append", big[2], "bash", "b0", args.lines)
    runner.run("append", small[2], "zsh", "s0", 20)
    t0 = time.monotonic()
    runner.run("sync", config)
    full = time.monotonic() - t0
    for st in states.values():
        st.catch_up()
    committed = {name: st.snapshot() for name, st in states.items()}

    kills = completed = 0
    problems = []
    for batch in range(1, args.kills + 1):
        runner.run("append", big[2], "bash", f"b{batch}", args.lines)
        runner.run("append", small[2], "zsh", f"s{batch}", 5)
        p = runner.start("sync", config)
        time.sleep(rng.uniform(0.0, 1.3 * full))  # now and then the pass ends first
        if p.poll() is None:
            p.send_signal(signal.SIGKILL)
            kills += 1
        p.communicate()
        if p.returncode == 0:
            completed += 1

        store = Store(db)
        ok = store.integrity()
        if ok != b"ok":
            problems.append(f"after a kill: integrity_check {ok!r}")
        for name, st in states.items():
            st.catch_up()
            now = stored_snapshot(store, name)
            if now == st.snapshot():
                committed[name] = now
            elif now != committed[name]:
                problems.append(f"after kill {batch}, {name} (rows, tokens, anchor) {now[:2]} is "
                                f"neither {committed[name][:2]} before nor {st.snapshot()[:2]} after")
        store.close()
        if problems:
            break
        # The next run completes the import, whatever the kill interrupted.
        runner.run("sync", config)
        store = Store(db)
        for name, st in states.items():
            committed[name] = stored_snapshot(store, name)
            if committed[name] != st.snapshot():
                problems.append(f"after kill {batch} and a full run, {name} has "
                                f"{committed[name][:2]}, not {st.snapshot()[:2]}")
        store.close()
        if problems:
            break

    final_problems, rows = check_store(db, sources)
    print(f"crash: {kills} processes killed at a random moment of their run "
          f"({completed} finished first), "
          f"one uninterrupted pass {full:.2f}s, {rows} rows after the final pass")
    return problems + final_problems


def hostile(args, runner, work):
    """A whole process syncing hostile files beside a good one: it ends in time, its peak
    memory stays within a bound, and the good source is stored whole."""
    import resource
    db = os.path.join(work, "quendrel.db")
    rng = random.Random(7)
    files = {
        "long_line": b"ls\n" + b"y" * (args.megabytes << 20) + b"\nafter\n",
        "binary": bytes(rng.getrandbits(8) for _ in range(1 << 20)),
        "nul_and_utf8": b"echo a\0b\n\xff\xfe\xc3\n\x1b]52;c;eA==\x07\n",
    }
    sources = []
    for name, data in files.items():
        path = os.path.join(work, name)
        with open(path, "wb") as f:
            f.write(data)
        sources.append((name, "zsh", path))
    good = ("good", "bash", os.path.join(work, "good_history"))
    with open(good[2], "wb") as f:
        f.write(b"#1\ngit status\n#2\nmake\n")
    config = os.path.join(work, "quendrel.toml")
    write_config(config, db, sources + [good], runner)
    t0 = time.monotonic()
    runner.run("sync", config, 2)
    took = time.monotonic() - t0
    peak_mb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
    problems, rows = check_store(db, [good])
    store = Store(db)
    longest = store.db.execute("SELECT MAX(LENGTH(CAST(cmd AS BLOB))) FROM history").fetchone()[0]
    store.close()
    if longest != len(b"y" * (args.megabytes << 20)):
        problems.append(f"the longest command has {longest} bytes")
    if took > args.max_seconds:
        problems.append(f"the passes took {took:.1f}s, over {args.max_seconds}s")
    if peak_mb > args.max_mb:
        problems.append(f"peak memory {peak_mb:.0f} MB is over {args.max_mb} MB")
    print(f"hostile: {args.megabytes} MB single line, 1 MB binary, NUL and escape bytes; "
          f"2 passes in {took:.1f}s, peak memory {peak_mb:.0f} MB, {rows} rows")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--wine", default="", help="launcher and prefix for Windows programs")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    sub = parser.add_subparsers(dest="check", required=True)
    c = sub.add_parser("concurrency")
    c.add_argument("--syncers", type=int, default=8)
    c.add_argument("--rounds", type=int, default=2)
    c.add_argument("--lines", type=int, default=300)
    c.add_argument("--passes", type=int, default=3)
    k = sub.add_parser("crash")
    k.add_argument("--kills", type=int, default=5)
    k.add_argument("--lines", type=int, default=40000)
    k.add_argument("--seed", type=int, default=int(time.time()))
    h = sub.add_parser("hostile")
    h.add_argument("--megabytes", type=int, default=10)
    h.add_argument("--max-mb", type=int, default=600)
    h.add_argument("--max-seconds", type=float, default=30)
    args = parser.parse_args()

    runner = Runner(os.path.abspath(args.driver), args.wine)
    work = tempfile.mkdtemp(prefix="quendrel-robust-")
    check = {"concurrency": concurrency, "crash": crash, "hostile": hostile}[args.check]
    problems = check(args, runner, work)
    for p in problems:
        print("FAULT:", p)
    if args.keep or problems:
        print("work folder:", work)
    else:
        subprocess.run(["rm", "-rf", work], check=False)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

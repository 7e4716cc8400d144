#!/usr/bin/env python3
"""The several-machines soak: two machines on this one (two homes, two host names, two
Syncthing instances on 127.0.0.1), several shell sessions on each writing journal lines for
minutes as the hooks write them, sessions ending and new ones starting, the two instances
kept apart now and then so that files arrive late, and both machines running sync passes
all along. At the end the journal commands in the two databases must be equal, and equal to
what the sessions wrote: nothing lost, doubled or cut.

    several_machines_soak.py --driver PATH [--minutes M] [--shells N]

Prints its figures; exits 0 when the databases agree, 1 when they do not, 77 without
Syncthing."""
import argparse
import collections
import os
import random
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import two_machines  # noqa: E402
from two_machines import Machine, Session, SyncthingPair  # noqa: E402

# Commands with what the journal escapes (TAB, backslash, line ends) beside plain ones.
SHAPES = [
    "git commit -m 'soak %d'",
    "printf 'a\\tb %d'",
    "echo C:\\\\Users\\\\soak %d",
    "for i in 1 2; do\n  echo %d $i\ndone",
    "make -j8 target-%d",
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--minutes", type=float, default=3.0)
    parser.add_argument("--shells", type=int, default=4, help="sessions writing at once on each machine")
    args = parser.parse_args()
    if two_machines.syncthing_path() is None:
        print("several machines: skipped, syncthing is not installed (scripts/setup installs it)")
        return 77
    driver = os.path.abspath(args.driver)

    with tempfile.TemporaryDirectory(prefix="quendrel-soak-") as root:
        machines = [Machine(root, "alpha"), Machine(root, "beta")]
        sessions = []
        sessions_lock = threading.Lock()
        stop_writing = threading.Event()
        stop_passes = threading.Event()
        passes = collections.Counter()
        apart_seconds = 0.0

        def shell(machine, slot):
            rng = random.Random(hash((machine.host, slot)))
            while not stop_writing.is_set():
                session = Session(machine, rng.choice(["bash", "zsh", "fish", "powershell"]))
                with sessions_lock:
                    sessions.append(session)
                # A session runs a few dozen commands, then the shell exits and another starts.
                for i in range(rng.randint(10, 60)):
                    if stop_writing.is_set():
                        break
                    session.run(rng.choice(SHAPES) % len(session.commands), split=rng.random() < 0.2)
                    time.sleep(rng.uniform(0.01, 0.3))

        def sync_passes(machine):
            while not stop_passes.is_set():
                machine.sync(driver)
                passes[machine.host] += 1
                time.sleep(random.uniform(0.2, 1.0))

        started = time.monotonic()
        with SyncthingPair(root, [m.sync_folder for m in machines], [m.host for m in machines],
                           compared=[m.journal for m in machines]) as pair:
            writers = [threading.Thread(target=shell, args=(m, slot)) for m in machines for slot in range(args.shells)]
            syncers = [threading.Thread(target=sync_passes, args=(m,)) for m in machines]
            for thread in writers + syncers:
                thread.start()
            try:
                deadline = started + args.minutes * 60
                a, b = pair.instances
                while time.monotonic() < deadline:
                    time.sleep(min(20, max(0, deadline - time.monotonic())))
                    if time.monotonic() + 15 >= deadline:
                        break
                    # Apart for a while: what is written meanwhile arrives late.
                    a.request("POST", "/rest/system/pause?device=" + b.device_id)
                    b.request("POST", "/rest/system/pause?device=" + a.device_id)
                    time.sleep(10)
                    apart_seconds += 10
                    a.request("POST", "/rest/system/resume?device=" + b.device_id)
                    b.request("POST", "/rest/system/resume?device=" + a.device_id)
            finally:
                stop_writing.set()
                for thread in writers:
                    thread.join()
            written_at = time.monotonic()
            pair.scan()
            pair.wait_same(300)
            converged = time.monotonic() - written_at
            stop_passes.set()
            for thread in syncers:
                thread.join()
            for machine in machines:
                machine.sync(driver)
            beyond = [s for instance in pair.instances for s in instance.sockets_beyond_loopback()]

        expected = collections.Counter((s.machine.host, s.id, c) for s in sessions for c in s.commands)
        stored = {m.host: collections.Counter(m.stored()) for m in machines}
        elapsed = time.monotonic() - started
        print("several machines: %.1f min, %d sessions, %d commands (%d on alpha, %d on beta), "
              "passes alpha %d beta %d, apart %.0f s, copies complete %.1f s after the last write"
              % (elapsed / 60, len(sessions), sum(expected.values()),
                 sum(n for (h, _, _), n in expected.items() if h == "alpha"),
                 sum(n for (h, _, _), n in expected.items() if h == "beta"),
                 passes["alpha"], passes["beta"], apart_seconds, converged))
        ok = True
        if beyond:
            print("several machines: sockets beyond 127.0.0.1: %s" % beyond)
            ok = False
        for host, got in stored.items():
            if got != expected:
                ok = False
                print("several machines: %s stored %d, expected %d; missing %s; extra %s"
                      % (host, sum(got.values()), sum(expected.values()),
                         list((expected - got).items())[:5], list((got - expected).items())[:5]))
        print("several machines: the two databases %s" % ("agree" if ok else "DIFFER"))
        return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())

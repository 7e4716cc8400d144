"""Several machines through a real file-sync engine: two homes with two host names on this
machine, their journal folders kept in step by two Syncthing instances on 127.0.0.1. Every
command journaled on one side reaches the other side's search once, with its host, whatever
the engine does meanwhile (copies in flight, files replaced by newer copies, conflict copies).

Needs Debian's syncthing (scripts/setup installs it); skipped with the reason without it."""
import collections
import os
import random
import shlex
import threading
import time

import pytest

import two_machines
from two_machines import Machine, Session, SyncthingPair, wait_until

pytestmark = pytest.mark.skipif(two_machines.syncthing_path() is None,
                                reason="syncthing is not installed (scripts/setup installs it)")


@pytest.fixture
def driver(request):
    """The sync_driver program: quendrel's sync thread without the search screen."""
    path = request.config.getoption("--driver")
    if not path:
        pytest.skip("no --driver (the sync_driver program) given")
    return os.path.abspath(path)


@pytest.fixture
def machines(tmp_path):
    return Machine(str(tmp_path), "alpha"), Machine(str(tmp_path), "beta")


@pytest.fixture
def pair(tmp_path, machines):
    with SyncthingPair(str(tmp_path), [m.sync_folder for m in machines], [m.host for m in machines],
                       compared=[m.journal for m in machines]) as pair:
        yield pair
        # Whatever the test did, neither instance reached beyond the loopback address.
        for instance in pair.instances:
            assert instance.sockets_beyond_loopback() == [], instance.name


def pick(pane_factory, quendrel, machine, query):
    """Runs the search on `machine` with `query`, waits for the query's row and picks it."""
    out = os.path.join(machine.home, "picked.txt")
    command = " ".join(shlex.quote(w) for w in quendrel + ["-c", machine.config, query]) + " > " + shlex.quote(out)
    pane = pane_factory(command, env={"HOME": machine.home})
    pane.wait_text("] " + query)
    pane.keys("Enter")
    assert pane.exit_code() == 0
    with open(out) as f:
        return f.read()


def start_bash(pane_factory, quendrel, machine):
    """An interactive bash on `machine` with the hooks of `quendrel init bash`."""
    bin_dir = os.path.join(machine.home, "bin")
    os.makedirs(bin_dir, exist_ok=True)
    os.symlink(quendrel[0], os.path.join(bin_dir, "quendrel"))
    rc = os.path.join(machine.home, ".bashrc")
    with open(rc, "w") as f:
        f.write("PS1='$ '\nHISTFILE=%s\neval \"$(quendrel init bash)\"\n" % os.path.join(machine.home, ".bash_history"))
    pane = pane_factory("PATH=%s:\"$PATH\" bash --noprofile --rcfile %s -i" % (shlex.quote(bin_dir), shlex.quote(rc)),
                        env={"HOME": machine.home, "QUENDREL_CONF": machine.config})
    pane.wait_for(lambda screen: screen.rstrip().endswith("$"), what="the prompt")
    return pane


def test_commands_reach_the_other_side_with_their_host_once(pane_factory, quendrel, driver, machines, pair):
    alpha, beta = machines
    # alpha's lines written as a hook writes them, beta's by a real bash with the hooks.
    on_alpha = Session(alpha)
    on_alpha.run("make -C firmware flash")
    on_alpha.run("printf 'tab\there'")
    bash = start_bash(pane_factory, quendrel, beta)
    bash.type("echo cargo-test-release")
    bash.keys("Enter")
    wait_until(lambda: [n for n in os.listdir(beta.journal) if n.startswith("bash-")], 30, "bash's journal")
    beta_session = [n for n in os.listdir(beta.journal) if n.startswith("bash-")][0][:-len(".journal")]
    pair.wait_same(60)

    assert pick(pane_factory, quendrel, beta, "make -C firmware flash") == "make -C firmware flash\n"
    assert pick(pane_factory, quendrel, alpha, "echo cargo-test-release") == "echo cargo-test-release\n"
    everything = [("alpha", on_alpha.id, "make -C firmware flash"), ("alpha", on_alpha.id, "printf 'tab\there'"),
                  ("beta", beta_session, "echo cargo-test-release")]
    for machine in machines:
        assert sorted(machine.stored()) == sorted(everything), machine.host

    # The session goes on: the engine replaces the other side's copy by a longer one, and
    # only what is new is stored there.
    on_alpha.run("make -C firmware test")
    pair.wait_same(60)
    beta.sync(driver)
    assert sorted(beta.stored()) == sorted(everything + [("alpha", on_alpha.id, "make -C firmware test")])


def test_both_sides_writing_while_the_engine_copies_lose_double_and_cut_nothing(driver, machines, pair):
    sessions = [Session(machine, shell) for machine in machines for shell in ("bash", "zsh", "fish")]
    lines_per_session = 80
    stop = threading.Event()
    # How many of the other side's commands each side had stored after each of its passes.
    seen_from_other_side = {machine.host: [] for machine in machines}

    def write(session):
        for i in range(lines_per_session):
            # Every fourth line in two writes: the engine may copy the file between them.
            session.run("echo %s %d; sleep 0.%d" % (session.id, i, i % 10), split=i % 4 == 0)
            time.sleep(random.uniform(0, 0.04))

    def pass_repeatedly(machine):
        while not stop.is_set():
            machine.sync(driver)
            seen_from_other_side[machine.host].append(
                sum(1 for host, _, _ in machine.stored() if host != machine.host))
            time.sleep(0.1)

    writers = [threading.Thread(target=write, args=(s,)) for s in sessions]
    readers = [threading.Thread(target=pass_repeatedly, args=(m,)) for m in machines]
    for thread in writers + readers:
        thread.start()
    try:
        # Scans on request, besides the watcher's, so that copies are taken while lines are
        # still being written.
        while any(t.is_alive() for t in writers):
            pair.scan()
            time.sleep(0.3)
    finally:
        for thread in writers:
            thread.join()
        stop.set()
        for thread in readers:
            thread.join()

    pair.wait_same(90)
    expected = collections.Counter((s.machine.host, s.id, c) for s in sessions for c in s.commands)
    assert sum(expected.values()) == len(sessions) * lines_per_session
    per_side = len(expected) // 2
    for machine in machines:
        # The engine delivered parts while the other side was still writing.
        assert any(0 < n < per_side for n in seen_from_other_side[machine.host]), seen_from_other_side
        machine.sync(driver)
        got = collections.Counter(machine.stored())
        assert got == expected, (machine.host, got - expected, expected - got)


def test_a_conflict_copy_made_anyway_gives_every_command_once(driver, machines, pair):
    alpha, beta = machines
    # One file written on both sides, which the hooks never do: a session file restored from
    # a backup on two machines, say. Apart, both sides add to it; together again, Syncthing
    # keeps one version and sets the other aside as a conflict copy.
    shared = Session(alpha)
    shared.run("git pull")
    shared.run("git log -1")
    pair.wait_same(60)
    a, b = pair.instances
    a.request("POST", "/rest/system/pause?device=" + b.device_id)
    b.request("POST", "/rest/system/pause?device=" + a.device_id)
    wait_until(lambda: not a.connected_to(b) and not b.connected_to(a), 30, "the two instances to be apart")

    on_beta = Session(beta)
    on_beta.id, on_beta.path = shared.id, os.path.join(beta.journal, os.path.basename(shared.path))
    shared.run("make on alpha while apart")
    on_beta.run("make on beta while apart")
    on_beta.run("make on beta, second")
    for machine in machines:
        machine.sync(driver)

    a.request("POST", "/rest/system/resume?device=" + b.device_id)
    b.request("POST", "/rest/system/resume?device=" + a.device_id)
    pair.scan()
    pair.wait_same(90)
    names = sorted(os.listdir(alpha.journal))
    assert len(names) == 2 and any(".sync-conflict-" in name for name in names), names

    expected = collections.Counter(
        ("alpha", shared.id, c) for c in ["git pull", "git log -1", "make on alpha while apart"]) + \
        collections.Counter(("beta", shared.id, c) for c in ["make on beta while apart", "make on beta, second"])
    for machine in machines:
        machine.sync(driver)
        assert collections.Counter(machine.stored()) == expected, machine.host

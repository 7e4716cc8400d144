"""A database that stops taking writes is said so, never skipped silently: a folder remounted
read-only under a database that still has its -wal and -shm files, and a full file system.
Both need a tmpfs of their own, so they run as root and are skipped otherwise."""
import os
import shlex
import sqlite3
import subprocess
import sys
import time

import pytest

FULL = "SQLite error: database or disk is full"


@pytest.fixture
def tmpfs(tmp_path):
    """Mounts a small tmpfs (mount(size=...) gives its path) and unmounts it afterwards, whatever
    the test did; skipped where a tmpfs cannot be mounted."""
    if os.geteuid() != 0:
        pytest.skip("mounting a tmpfs needs root")
    mounted = []

    def mount(size):
        point = tmp_path / ("mnt%d" % len(mounted))
        point.mkdir()
        result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s,mode=0700" % size, "tmpfs", str(point)],
                                capture_output=True, text=True)
        if result.returncode != 0:
            pytest.skip("cannot mount a tmpfs here: " + result.stderr.strip())
        mounted.append(point)
        return point

    try:
        yield mount
    finally:
        for point in mounted:
            # A program still holding a file open (a test that failed half-way) makes the
            # plain unmount refuse; the lazy one detaches it anyway.
            if subprocess.run(["umount", str(point)], capture_output=True).returncode != 0:
                subprocess.run(["umount", "-l", str(point)], capture_output=True)


def write_config(tmp_path, db, sources):
    lines = ["db = '%s'" % db, "output = 'stdout'"]
    for name, path in sources:
        lines += ["[[source]]", "name = '%s'" % name, "format = 'plain'", "path = '%s'" % path]
    (tmp_path / "quendrel.toml").write_text("\n".join(lines) + "\n")


def search_and_leave(pane_factory, quendrel, tmp_path, shown):
    """Runs the picker, with its standard error on the terminal as a shell's key binding runs
    it, until `shown` is on the screen, and leaves it. The pane, which stays open afterwards
    (tmux clears the screen of a pane whose program has ended) showing what was printed."""
    status = tmp_path / "status"
    if status.exists():
        status.unlink()
    command = " ".join(shlex.quote(w) for w in quendrel + ["-c", str(tmp_path / "quendrel.toml")])
    pane = pane_factory("%s > %s; echo $? > %s; sleep 600" % (
        command, shlex.quote(str(tmp_path / "out.txt")), shlex.quote(str(status))), width=250)
    pane.wait_text(shown, timeout=60)
    pane.keys("Escape")
    deadline = time.monotonic() + 60
    while not status.exists() or not status.read_text().strip():
        assert time.monotonic() < deadline, "the program did not end; screen:\n" + pane.screen()
        time.sleep(0.05)
    assert status.read_text().strip() == "1"
    return pane


def sqlite_errors_shown(pane):
    """The lines of SQLite errors on the screen: the screen after the picker's, so only what
    came after it; a line written while the picker's screen was up vanished with it."""
    pane.wait_for(lambda screen: "quendrel>" not in screen, what="the picker's screen to close")
    return [line.strip() for line in pane.screen().splitlines() if "SQLite error" in line]


def files_in(folder):
    """Every file under `folder` by its relative path, with its bytes (a folder, such as the
    journal folder beside the database, as None)."""
    return {path.relative_to(folder).as_posix(): None if path.is_dir() else path.read_bytes()
            for path in sorted(folder.rglob("*"))}


def stored(db):
    # Read-only, so that the test's own reading does not change the files it compares.
    with sqlite3.connect("file:%s?mode=ro" % db, uri=True) as connection:
        return [row[0] for row in connection.execute("SELECT cmd FROM history ORDER BY id")]


# Opened and left without closing, by a process of its own: the -wal and -shm files stay, as
# after a crash, or as while another quendrel runs.
LEAVE_WAL = """
import os, sqlite3, sys
connection = sqlite3.connect(sys.argv[1])
connection.execute("PRAGMA wal_autocheckpoint = 0")
connection.execute("INSERT INTO history (source, ts, cmd, cmd_hash) VALUES ('other', 1, 'written last', 7)")
connection.commit()
os._exit(0)
"""


def test_read_only_database_folder_fails_the_start_and_changes_nothing(pane_factory, quendrel, tmp_path, tmpfs):
    folder = tmpfs("8m")
    db = folder / "quendrel.db"
    history = tmp_path / "history.txt"
    history.write_text("make\nmake test\n")
    write_config(tmp_path, db, [("plain", history)])
    search_and_leave(pane_factory, quendrel, tmp_path, "[plain] make test")
    subprocess.run([sys.executable, "-c", LEAVE_WAL, str(db)], check=True)
    assert {"quendrel.db-wal", "quendrel.db-shm"} <= set(os.listdir(folder))
    before = files_in(folder)

    result = subprocess.run(["mount", "-o", "remount,ro", str(folder)], capture_output=True, text=True)
    if result.returncode != 0:
        pytest.skip("cannot remount the tmpfs read-only: " + result.stderr.strip())
    # There is something to store: a start that went on would read it and store nothing.
    history.write_text("make\nmake test\nmake install\n")

    # It ends before it would need a terminal.
    result = subprocess.run(quendrel + ["-c", str(tmp_path / "quendrel.toml")], capture_output=True,
                            stdin=subprocess.DEVNULL, timeout=60)
    assert result.returncode == 1
    assert result.stdout == b""
    assert result.stderr.decode().replace("\r\n", "\n") == "quendrel: failed to initialize DB at %s\n" % db
    assert files_in(folder) == before
    assert stored(db) == ["make", "make test", "written last"]


def test_full_disk_is_reported_once_and_the_next_pass_stores_everything(pane_factory, quendrel, tmp_path,
                                                                        tmpfs):
    folder = tmpfs("16m")
    db = folder / "quendrel.db"
    big, small = tmp_path / "big.txt", tmp_path / "small.txt"
    big.write_text("make\nmake test\n")
    small.write_text("ls\n")
    # The big source first: the small one, read after it in the same pass, shows that the pass
    # has come to an end.
    write_config(tmp_path, db, [("big", big), ("small", small)])
    search_and_leave(pane_factory, quendrel, tmp_path, "[small] ls")
    before = stored(db)
    assert sorted(before) == ["ls", "make", "make test"]

    new = ["rsync -av /srv/build/artifacts/%05d/ backup:/srv/archive/%05d/" % (i, i) for i in range(6000)]
    big.write_text("make\nmake test\n" + "".join(c + "\n" for c in new))
    small.write_text("ls\npwd\n")
    # Most of what is left goes to a filler: room for the -shm and the log of the one new
    # small row, far less than the new rows of the big source need (megabytes).
    free = os.statvfs(folder).f_bavail * os.statvfs(folder).f_frsize
    filler = folder / "filler"
    filler.write_bytes(b"\0" * max(0, free - 320 * 1024))

    pane = search_and_leave(pane_factory, quendrel, tmp_path, "[small] pwd")
    assert sqlite_errors_shown(pane) == [FULL]
    assert sorted(stored(db)) == sorted(before + ["pwd"])

    filler.unlink()
    pane = search_and_leave(pane_factory, quendrel, tmp_path, "[big] " + new[-1])
    assert sqlite_errors_shown(pane) == []
    rows = stored(db)
    assert sorted(rows) == sorted(before + ["pwd"] + new)

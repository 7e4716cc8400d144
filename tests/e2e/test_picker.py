"""The search screen end to end: typing, moving, picking, leaving, refreshing, delivering."""
import os
import shlex
import stat
import textwrap

import pytest

from conftest import TMUX

BASH_HISTORY = "".join("#%d\n%s\n" % (1700000000 + i, c) for i, c in enumerate([
    "git status", "make -j8", "git log --stat", "docker ps -a", "git status",
    "ls -la", "git commit -m 'first'", "ssh build01",
]))


def write_config(tmp_path, output="stdout", sources=(("bash", "bash", "bash_history"),), search=None):
    lines = ["db = '%s'" % (tmp_path / "data" / "q.db"), "output = '%s'" % output]
    if search:
        lines.append("search = '%s'" % search)
    for name, fmt, file in sources:
        lines += ["[[source]]", "name = '%s'" % name, "format = '%s'" % fmt,
                  "path = '%s'" % (tmp_path / file)]
    (tmp_path / "quendrel.toml").write_text("\n".join(lines) + "\n")
    return str(tmp_path / "quendrel.toml")


def start(pane_factory, quendrel, tmp_path, *args, redirect=True):
    command = " ".join(shlex.quote(w) for w in quendrel + ["-c", str(tmp_path / "quendrel.toml")] + list(args))
    if redirect:
        command += " > %s" % shlex.quote(str(tmp_path / "out.txt"))
        # Wine gives a program whose standard error is not the terminal no console at all.
        if "wine" not in " ".join(quendrel):
            command += " 2> %s" % shlex.quote(str(tmp_path / "err.txt"))
    return pane_factory(command)


def selected_row(screen):
    rows = [line for line in screen.splitlines() if line.startswith("> ")]
    assert len(rows) == 1, screen
    return rows[0]


@pytest.fixture
def eol(is_windows):
    """The line end that standard output in text mode writes."""
    return b"\r\n" if is_windows else b"\n"


def assert_screen_restored(pane):
    assert pane.flag("alternate_on") == "0"
    # tmux's own cursor flag is not reliable once the pane is dead: read what was sent.
    raw = pane.raw()
    assert raw.rfind(b"\x1b[?25h") > raw.rfind(b"\x1b[?25l") >= 0
    assert raw.rfind(b"\x1b[?1049l") > raw.rfind(b"\x1b[?1049h") >= 0


@pytest.fixture
def history(tmp_path):
    (tmp_path / "bash_history").write_text(BASH_HISTORY)
    write_config(tmp_path)
    return tmp_path


def test_type_move_and_pick(pane_factory, quendrel, history, eol):
    pane = start(pane_factory, quendrel, history)
    screen = pane.wait_text("[bash] ssh build01")
    assert screen.splitlines()[0].startswith("quendrel>")
    pane.type("git st")
    screen = pane.wait_text("quendrel> git st")
    screen = pane.wait_for(lambda s: "--- 1/2 " in s, what="two results")
    assert selected_row(screen) == "> [bash] git status"
    assert "  [bash] git log --stat" in screen
    pane.keys("Down")
    screen = pane.wait_text("--- 2/2 ")
    assert selected_row(screen) == "> [bash] git log --stat"
    pane.keys("Down")  # already on the last row
    pane.keys("Up")
    screen = pane.wait_text("--- 1/2 ")
    pane.keys("Down")
    pane.wait_text("--- 2/2 ")
    pane.keys("Enter")
    assert pane.exit_code() == 0
    assert (history / "out.txt").read_bytes() == b"git log --stat" + eol
    assert_screen_restored(pane)


def test_escape_picks_nothing(pane_factory, quendrel, history):
    pane = start(pane_factory, quendrel, history)
    pane.wait_text("[bash] ssh build01")
    pane.keys("Escape")
    assert pane.exit_code() == 1
    assert (history / "out.txt").read_bytes() == b""
    assert_screen_restored(pane)


def test_ctrl_c_picks_nothing_and_restores(pane_factory, quendrel, history, is_windows):
    if is_windows:
        pytest.skip("Wine's terminal console turns Ctrl+C into SIGINT for the whole process group")
    pane = start(pane_factory, quendrel, history)
    pane.wait_text("[bash] ssh build01")
    pane.keys("C-c")
    assert pane.exit_code() == 1
    assert (history / "out.txt").read_bytes() == b""
    assert_screen_restored(pane)


def test_initial_query_is_shown_and_searched(pane_factory, quendrel, history, eol):
    pane = start(pane_factory, quendrel, history, "docker")
    screen = pane.wait_text("[bash] docker ps -a")
    assert "quendrel> docker" in screen
    assert "--- 1/1 " in screen
    pane.keys("BSpace")
    pane.wait_text("quendrel> docke\n")
    pane.keys("Enter")
    assert pane.exit_code() == 0
    assert (history / "out.txt").read_bytes() == b"docker ps -a" + eol


def test_rows_arrive_from_the_sync_without_a_key(pane_factory, quendrel, tmp_path):
    # Empty database: the first frame shows nothing stored; the background pass fills it.
    (tmp_path / "bash_history").write_text(BASH_HISTORY)
    (tmp_path / "plain.txt").write_text("echo from plain\n")
    write_config(tmp_path, sources=(("bash", "bash", "bash_history"), ("cmd", "plain", "plain.txt")))
    pane = start(pane_factory, quendrel, tmp_path)
    screen = pane.wait_text("[cmd] echo from plain")
    assert "[bash] git commit -m 'first'" in screen
    pane.keys("Escape")
    assert pane.exit_code() == 1


def test_history_text_cannot_drive_the_terminal(pane_factory, quendrel, tmp_path, eol):
    # A stored title-setting sequence is shown in caret notation, never sent raw.
    (tmp_path / "plain.txt").write_bytes(b"echo \x1b]2;pwned\x07 done\n")
    write_config(tmp_path, sources=(("p", "plain", "plain.txt"),))
    pane = start(pane_factory, quendrel, tmp_path)
    screen = pane.wait_text("^[]2;pwned^G done")
    assert pane.flag("pane_title") != "pwned"
    pane.keys("Enter")
    assert pane.exit_code() == 0
    assert (tmp_path / "out.txt").read_bytes() == b"echo \x1b]2;pwned\x07 done" + eol


def test_osc52_reaches_the_terminal_not_stdout(pane_factory, quendrel, tmp_path):
    import subprocess
    (tmp_path / "bash_history").write_text(BASH_HISTORY)
    write_config(tmp_path, output="osc52")
    pane = start(pane_factory, quendrel, tmp_path, "ssh")
    # tmux turns an OSC 52 from the program into a paste buffer.
    subprocess.run(TMUX + ["set-option", "-s", "set-clipboard", "on"], check=True)
    pane.wait_text("[bash] ssh build01")
    pane.keys("Enter")
    assert pane.exit_code() == 0
    assert (tmp_path / "out.txt").read_bytes() == b""
    buffer = subprocess.run(TMUX + ["show-buffer"], capture_output=True, text=True).stdout
    assert buffer == "ssh build01"
    assert_screen_restored(pane)


def test_leaving_after_a_large_first_import_leaves_no_write_ahead_log(pane_factory, quendrel, tmp_path):
    # Large enough that the import's log outgrows SQLite's automatic checkpoint many times.
    count = 120000
    (tmp_path / "plain.txt").write_text("".join(
        "kubectl --namespace team%d rollout restart deployment/service%d --context cluster%d\n"
        % (i % 97, i, i % 13) for i in range(count)))
    write_config(tmp_path, sources=(("p", "plain", "plain.txt"),))
    pane = start(pane_factory, quendrel, tmp_path)
    # The newest command on screen: the import has been committed.
    pane.wait_text("[p] kubectl --namespace team%d rollout restart deployment/service%d "
                   % ((count - 1) % 97, count - 1), timeout=180)
    pane.keys("Escape")
    assert pane.exit_code(timeout=120) == 1
    db = tmp_path / "data" / "q.db"
    assert db.stat().st_size > 16 * 1024 * 1024
    for suffix in ("-wal", "-shm"):
        left = tmp_path / "data" / ("q.db" + suffix)
        assert not left.exists() or left.stat().st_size == 0, suffix


@pytest.mark.parametrize("umask", ["022", "002"])
def test_database_at_the_default_place_is_private(pane_factory, quendrel, tmp_path, is_windows, umask):
    if is_windows:
        pytest.skip("Unix modes; the Windows rights are read back by the platform tests")
    (tmp_path / "bash_history").write_text(BASH_HISTORY)
    # No "db" key: the database goes to $XDG_DATA_HOME/quendrel, none of which exists yet.
    write_config(tmp_path)
    config = tmp_path / "quendrel.toml"
    config.write_text("\n".join(line for line in config.read_text().split("\n") if not line.startswith("db =")))
    data = tmp_path / "xdg" / "data"
    db = data / "quendrel" / "quendrel.db"
    outer_mode = stat.S_IMODE(os.stat(tmp_path).st_mode)
    command = "umask %s; XDG_DATA_HOME=%s %s > %s" % (
        umask, shlex.quote(str(data)),
        " ".join(shlex.quote(w) for w in quendrel + ["-c", str(config)]), shlex.quote(str(tmp_path / "out.txt")))
    pane = pane_factory(command)
    pane.wait_text("[bash] ssh build01")

    def mode(path):
        return oct(stat.S_IMODE(os.stat(path).st_mode))

    # While the search screen is up the sync thread's connection keeps the WAL companions.
    running = {str(p): mode(p) for p in (tmp_path / "xdg", data, data / "quendrel", db,
                                         str(db) + "-wal", str(db) + "-shm")}
    pane.keys("Escape")
    assert pane.exit_code() == 1
    assert running == {str(tmp_path / "xdg"): "0o700", str(data): "0o700", str(data / "quendrel"): "0o700",
                       str(db): "0o600", str(db) + "-wal": "0o600", str(db) + "-shm": "0o600"}
    assert mode(db) == "0o600"
    assert stat.S_IMODE(os.stat(tmp_path).st_mode) == outer_mode

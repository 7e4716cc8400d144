"""The search screen end to end: typing, moving, picking, leaving, refreshing, delivering."""
import os
import shlex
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


def test_output_option_beats_the_configuration(pane_factory, quendrel, tmp_path, eol):
    # Configured for OSC 52 (nothing on standard output); --output stdout wins for this run,
    # wherever it stands and whatever came before it.
    (tmp_path / "bash_history").write_text(BASH_HISTORY)
    write_config(tmp_path, output="osc52")
    pane = start(pane_factory, quendrel, tmp_path, "--output", "both", "ssh", "--output", "stdout")
    screen = pane.wait_text("[bash] ssh build01")
    assert screen.splitlines()[0] == "quendrel> ssh"
    pane.keys("Enter")
    assert pane.exit_code() == 0
    assert (tmp_path / "out.txt").read_bytes() == b"ssh build01" + eol


@pytest.mark.parametrize("args, query", [
    (["init"], "init"),                         # a command word only counts first
    (["--help"], "--help"),
    (["--output"], "--output"),                 # an option without its value is the query
    (["--output", "stdout", "-c"], "-c"),
])
def test_arguments_after_the_first_keep_their_meaning(pane_factory, quendrel, history, args, query):
    pane = start(pane_factory, quendrel, history, *args)
    screen = pane.wait_for(lambda s: s.startswith("quendrel>"), what="the search")
    assert screen.splitlines()[0] == ("quendrel> " + query).rstrip()
    pane.keys("Escape")
    assert pane.exit_code() == 1

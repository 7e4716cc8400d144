"""The cmd module end to end: `quendrel cmd` hosts a shell in a pseudo terminal inside a real
terminal (tmux), relays keys and output, records the entered command lines, follows resizes,
returns the shell's exit status and leaves the terminal's modes as it found them."""
import os
import shlex
import time

import pytest

from conftest import TMUX
import subprocess


@pytest.fixture
def native_only(is_windows):
    if is_windows:
        pytest.skip("the POSIX host is driven here; the Windows host needs a real console")


def start_host(pane_factory, quendrel, tmp_path, width=100, height=30):
    """Starts `quendrel cmd` around a plain /bin/sh, saving `stty -g` before and after."""
    program = quendrel[-1]
    modules = [f for f in os.listdir(os.path.dirname(program)) if f.startswith("quendrel_cmd.")] \
        if os.path.isdir(os.path.dirname(program)) else []
    assert os.access(program, os.X_OK) and modules, "build the program and its cmd module first: " + program
    q = lambda p: shlex.quote(str(p))
    host = " ".join(shlex.quote(w) for w in quendrel + ["cmd", "-o", str(tmp_path / "hist.txt")])
    command = ("stty -g > {before}; env -u ENV SHELL=/bin/sh PS1='$ ' {host} 2> {err}; r=$?; "
               "stty -g > {after}; (exit $r)").format(
        before=q(tmp_path / "stty-before"), after=q(tmp_path / "stty-after"),
        err=q(tmp_path / "err.txt"), host=host)
    pane = pane_factory(command, width=width, height=height)
    pane.wait_for(lambda s: s.rstrip().endswith("$"), what="the prompt")  # trailing blank trimmed
    return pane


def recorded(tmp_path):
    path = tmp_path / "hist.txt"
    return path.read_bytes().decode("ascii").split("\n") if path.exists() else []


def enter(pane, text, expect=None):
    pane.type(text)
    pane.keys("Enter")
    if expect:
        pane.wait_text(expect)


def test_typed_commands_are_recorded_and_exit_status_returned(pane_factory, quendrel, tmp_path, native_only):
    pane = start_host(pane_factory, quendrel, tmp_path)
    enter(pane, "echo one", "\none\n")
    pane.type("echo twoo")
    pane.keys("BSpace")
    enter(pane, "", "\ntwo\n")
    pane.type("rm -rf nothing-here")
    pane.keys("C-u")
    enter(pane, "echo three", "\nthree\n")
    enter(pane, "  echo three  ", None)
    enter(pane, "exit 3")
    assert pane.exit_code() == 3
    assert recorded(tmp_path) == ["echo one", "echo two", "echo three", "exit 3", ""]
    assert (tmp_path / "stty-after").read_text() == (tmp_path / "stty-before").read_text()
    assert (tmp_path / "err.txt").read_text() == ""


def test_full_screen_program_keys_are_not_recorded(pane_factory, quendrel, tmp_path, native_only):
    (tmp_path / "fs.sh").write_text(
        "printf '\\033[?1049h'\n"   # alternate screen
        "echo FULLSCREEN\n"
        "read line\n"
        "printf '\\033[?1049l'\n"   # main screen
        "echo \"got:$line\"\n")
    pane = start_host(pane_factory, quendrel, tmp_path)
    enter(pane, "sh fs.sh", "FULLSCREEN")
    assert pane.flag("alternate_on") == "1"
    pane.type("half typed")
    enter(pane, " secret words", "got:half typed secret words")
    assert pane.flag("alternate_on") == "0"
    enter(pane, "echo after", "\nafter\n")
    enter(pane, "exit")
    assert pane.exit_code() == 0
    assert recorded(tmp_path) == ["sh fs.sh", "echo after", "exit", ""]


def test_resize_reaches_the_shell(pane_factory, quendrel, tmp_path, native_only):
    pane = start_host(pane_factory, quendrel, tmp_path, width=100, height=30)
    enter(pane, "stty size", "30 100")
    subprocess.run(TMUX + ["resize-window", "-t", pane.name, "-x", "90", "-y", "20"], check=True)
    time.sleep(0.5)  # the host polls the window size every 100 ms
    enter(pane, "stty size", "20 90")
    enter(pane, "exit 0")
    assert pane.exit_code() == 0


def test_ctrl_c_reaches_the_shell_not_the_host(pane_factory, quendrel, tmp_path, native_only):
    pane = start_host(pane_factory, quendrel, tmp_path)
    enter(pane, "sleep 30")
    time.sleep(0.3)
    pane.keys("C-c")
    enter(pane, "echo alive", "\nalive\n")
    enter(pane, "exit 4")
    assert pane.exit_code() == 4
    assert recorded(tmp_path) == ["sleep 30", "echo alive", "exit 4", ""]
    assert (tmp_path / "stty-after").read_text() == (tmp_path / "stty-before").read_text()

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


def start_host(pane_factory, quendrel, tmp_path, width=100, height=30, shell="/bin/sh", locale="C.UTF-8"):
    """Starts `quendrel cmd` around a plain /bin/sh (or `shell`, with its home in tmp_path),
    in `locale`, saving `stty -g` before and after."""
    program = quendrel[-1]
    modules = [f for f in os.listdir(os.path.dirname(program)) if f.startswith("quendrel_cmd.")] \
        if os.path.isdir(os.path.dirname(program)) else []
    assert os.access(program, os.X_OK) and modules, "build the program and its cmd module first: " + program
    q = lambda p: shlex.quote(str(p))
    host = " ".join(shlex.quote(w) for w in quendrel + ["cmd", "-o", str(tmp_path / "hist.txt")])
    command = ("stty -g > {before}; env -u ENV HOME={home} SHELL={shell} PS1='$ ' LC_ALL={locale} {host} 2> {err}; "
               "r=$?; stty -g > {after}; (exit $r)").format(
        before=q(tmp_path / "stty-before"), after=q(tmp_path / "stty-after"), locale=q(locale),
        err=q(tmp_path / "err.txt"), host=host, shell=q(shell), home=q(tmp_path))
    pane = pane_factory(command, width=width, height=height)
    pane.wait_for(lambda s: s.rstrip().endswith("$"), what="the prompt")  # trailing blank trimmed
    return pane


def recorded(tmp_path):
    path = tmp_path / "hist.txt"
    return path.read_bytes().decode("utf-8").split("\n") if path.exists() else []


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
    # The shell's new prompt first: keys typed before it are echoed ahead of it on a busy machine.
    pane.wait_for(lambda s: "^C" in s and s.rstrip().endswith("$"), what="the prompt after Ctrl+C")
    enter(pane, "echo alive", "\nalive\n")
    enter(pane, "exit 4")
    assert pane.exit_code() == 4
    assert recorded(tmp_path) == ["sleep 30", "echo alive", "exit 4", ""]
    assert (tmp_path / "stty-after").read_text() == (tmp_path / "stty-before").read_text()


def start_bash(pane_factory, quendrel, tmp_path):
    """bash with readline as a new user has it, with no history from earlier sessions."""
    (tmp_path / ".bashrc").write_text("PS1='$ '\nHISTFILE=/dev/null\n")
    return start_host(pane_factory, quendrel, tmp_path, shell="/bin/bash")


def test_bash_edits_recalls_and_completions_record_what_ran(pane_factory, quendrel, tmp_path, native_only):
    pane = start_bash(pane_factory, quendrel, tmp_path)
    pane.type("echo abc")
    pane.keys("Left", "Left")
    enter(pane, "X", "\naXbc\n")
    enter(pane, "echo two", "\ntwo\n")
    pane.keys("Up", "Up")
    pane.wait_for(lambda s: s.rstrip().endswith("$ echo aXbc"), what="the recalled line")
    pane.keys("Enter")
    pane.wait_for(lambda s: s.count("\naXbc\n") == 2, what="the second run")
    # Completion: only the shell knows the line; its screen tells.
    pane.type("ls -d /tm")
    pane.keys("Tab")
    pane.wait_for(lambda s: s.rstrip().endswith("$ ls -d /tmp/"), what="the completed line")
    enter(pane, "", "\n/tmp/\n")
    # A reverse search, then an edit of what it found.
    pane.keys("C-r")
    pane.type("two")
    pane.wait_for(lambda s: "`two': echo two" in s, what="the search")
    pane.keys("C-e")
    enter(pane, " three", "\ntwo three\n")
    pane.keys("C-r")
    pane.type("aX")
    pane.wait_for(lambda s: "`aX': echo aXbc" in s, what="the search")
    pane.keys("Enter")
    pane.wait_for(lambda s: s.count("\naXbc\n") == 3, what="the third run")
    # Words and the line's ends, as readline moves.
    pane.type("echo one two")
    pane.keys("C-Left", "C-Left")
    pane.type("zero ")
    pane.keys("Home", "End", "C-w")
    enter(pane, "four", "\nzero one four\n")
    enter(pane, "exit 5")
    assert pane.exit_code() == 5
    assert recorded(tmp_path) == ["echo aXbc", "echo two", "echo aXbc", "ls -d /tmp/", "echo two three", "echo aXbc",
                                  "echo zero one four", "exit 5", ""]
    assert (tmp_path / "err.txt").read_text() == ""


def test_bash_history_from_earlier_sessions_is_read_off_the_screen(pane_factory, quendrel, tmp_path, native_only):
    (tmp_path / "old_history").write_text("echo from-an-earlier-session\n")
    (tmp_path / ".bashrc").write_text("PS1='$ '\nHISTFILE=%s\n" % (tmp_path / "old_history"))
    pane = start_host(pane_factory, quendrel, tmp_path, shell="/bin/bash")
    enter(pane, "echo new", "\nnew\n")
    # Up twice: past this session's one command into the history file the capture never saw.
    pane.keys("Up", "Up")
    pane.wait_for(lambda s: s.rstrip().endswith("$ echo from-an-earlier-session"), what="the old command")
    enter(pane, "", "\nfrom-an-earlier-session\n")
    pane.keys("Up")
    pane.wait_for(lambda s: s.rstrip().endswith("$ echo from-an-earlier-session"), what="the recalled line")
    pane.keys(*["BSpace"] * 8)
    enter(pane, "", "\nfrom-an-earlier\n")
    enter(pane, "exit")
    assert pane.exit_code() == 0
    assert recorded(tmp_path) == ["echo new", "echo from-an-earlier-session", "echo from-an-earlier", "exit", ""]


def test_letters_beyond_ascii_are_recorded_as_typed(pane_factory, quendrel, tmp_path, native_only):
    pane = start_bash(pane_factory, quendrel, tmp_path)
    enter(pane, "echo caf\u00e9 \u00dcberweisungen", "\ncaf\u00e9 \u00dcberweisungen\n")
    # Cursor keys and Backspace move over whole characters, as readline does.
    pane.type("echo caf\u00e9")
    pane.keys("Left", "Left")
    enter(pane, "X", "\ncaXf\u00e9\n")
    pane.type("echo \u65e5\u672c\u8a9e")
    pane.keys("Left", "BSpace")
    enter(pane, "", "\n\u65e5\u8a9e\n")
    enter(pane, "exit")
    assert pane.exit_code() == 0
    assert recorded(tmp_path) == ["echo caf\u00e9 \u00dcberweisungen", "echo caXf\u00e9", "echo \u65e5\u8a9e", "exit", ""]

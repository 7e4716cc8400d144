"""The search hotkey inside `quendrel cmd`, end to end with bash hosted in tmux: Ctrl+R opens the
search screen over the session, the pick lands on the shell's command line without running,
Escape leaves the line alone, a full-screen program and a command reading lines keep the key,
and the hosted screen is as it was when the search closes."""
import os
import shlex

import pytest

from test_picker import write_config

BASH_HISTORY = "".join("#%d\n%s\n" % (1700000000 + i, c) for i, c in enumerate([
    "git status", "echo parallel-pick", "make -j8",
]))


@pytest.fixture
def native_bash(is_windows):
    if is_windows:
        pytest.skip("bash hosted in a POSIX pseudo terminal; cmd.exe under Wine is checked by hand")
    if not os.access("/bin/bash", os.X_OK):
        pytest.skip("no /bin/bash")


def start_bash(pane_factory, quendrel, tmp_path, config):
    """`quendrel cmd` around bash (no start-up files: its home is tmp_path/home) reading the
    configuration `config` through QUENDREL_CONF."""
    home = tmp_path / "home"
    home.mkdir(exist_ok=True)
    shell = tmp_path / "bash-norc"  # the system's bashrc would set its own prompt
    (tmp_path / "bashrc").write_text("PS1='$ '\n")
    shell.write_text("#!/bin/bash\nexec /bin/bash --rcfile %s \"$@\"\n" % shlex.quote(str(tmp_path / "bashrc")))
    shell.chmod(0o755)
    q = lambda p: shlex.quote(str(p))
    host = " ".join(q(w) for w in quendrel + ["cmd", "-o", str(tmp_path / "hist.txt")])
    command = ("env -u ENV HOME={home} SHELL={shell} PS1='$ ' QUENDREL_CONF={conf} {host} 2> {err}"
               .format(home=q(home), shell=q(shell), conf=q(config), host=host, err=q(tmp_path / "err.txt")))
    pane = pane_factory(command, width=100, height=30)
    pane.wait_for(lambda s: s.rstrip().endswith("$"), what="the prompt")
    return pane


def recorded(tmp_path):
    path = tmp_path / "hist.txt"
    return path.read_text().split("\n") if path.exists() else []


def prompt_line(screen):
    lines = [line for line in screen.splitlines() if line.startswith("$")]
    return lines[-1] if lines else None


@pytest.fixture
def configured(tmp_path):
    (tmp_path / "bash_history").write_text(BASH_HISTORY)
    return write_config(tmp_path)


def test_pick_replaces_the_line_and_runs_only_on_enter(pane_factory, quendrel, tmp_path, configured, native_bash):
    pane = start_bash(pane_factory, quendrel, tmp_path, configured)
    pane.type("echo above-the-search")
    pane.keys("Enter")
    pane.wait_text("\nabove-the-search\n")
    pane.type("echo par")
    before = pane.wait_for(lambda s: prompt_line(s) == "$ echo par", what="the typed line")
    pane.keys("C-r")
    screen = pane.wait_text("[bash] echo parallel-pick")
    assert screen.splitlines()[0] == "quendrel> echo par"  # the typed line is the query
    assert pane.flag("alternate_on") == "1"
    pane.keys("Enter")
    after = pane.wait_for(lambda s: prompt_line(s) == "$ echo parallel-pick", what="the pick on the line")
    assert pane.flag("alternate_on") == "0"
    # Not run, and everything above the prompt is where it was.
    assert after.splitlines()[:-1] == before.splitlines()[:-1] or \
        after.rstrip().splitlines()[:-1] == before.rstrip().splitlines()[:-1], (before, after)
    assert "\nparallel-pick" not in after
    assert recorded(tmp_path) == ["echo above-the-search", ""]
    pane.keys("Enter")
    pane.wait_text("\nparallel-pick\n")
    pane.type("exit")
    pane.keys("Enter")
    assert pane.exit_code() == 0
    assert recorded(tmp_path) == ["echo above-the-search", "echo parallel-pick", "exit", ""]
    assert (tmp_path / "err.txt").read_text() == ""


def test_escape_keeps_the_typed_line_and_the_screen(pane_factory, quendrel, tmp_path, configured, native_bash):
    pane = start_bash(pane_factory, quendrel, tmp_path, configured)
    pane.type("echo one")
    pane.keys("Enter")
    pane.wait_text("\none\n")
    pane.type("echo par")
    before = pane.wait_for(lambda s: prompt_line(s) == "$ echo par", what="the typed line")
    pane.keys("C-r")
    pane.wait_text("quendrel> echo par")
    pane.keys("Escape")
    after = pane.wait_for(lambda s: "quendrel>" not in s, what="the search to close")
    assert after == before
    pane.type("k")  # the cursor is still at the end of the typed line
    pane.keys("Enter")
    pane.wait_text("\npark\n")
    assert recorded(tmp_path) == ["echo one", "echo park", ""]


def test_output_while_the_search_is_up_is_held_then_shown(pane_factory, quendrel, tmp_path, configured, native_bash):
    pane = start_bash(pane_factory, quendrel, tmp_path, configured)
    pane.type("(sleep 1; echo late-$((6*7))) &")  # the output is not on the command line
    pane.keys("Enter")
    pane.keys("C-r")
    pane.wait_text("[bash] echo parallel-pick")
    flag = tmp_path / "slept"
    os.system("sleep 1.5; touch %s" % shlex.quote(str(flag)))
    raw = pane.raw()
    # The background job has written by now, but nothing of it reached the terminal.
    assert b"late-42" not in raw[raw.rfind(b"\x1b[?1049h"):]
    assert "late-42" not in pane.screen()
    pane.keys("Escape")
    pane.wait_text("late-42")
    assert pane.flag("alternate_on") == "0"
    raw = pane.raw()
    assert raw.rfind(b"late-42") > raw.rfind(b"\x1b[?1049l"), "shown after the search screen left"


def test_picked_over_an_edited_line_with_the_cursor_inside(pane_factory, quendrel, tmp_path, configured, native_bash):
    pane = start_bash(pane_factory, quendrel, tmp_path, configured)
    pane.type("xx echo par")
    pane.keys("Home", "Right", "Right")
    pane.keys("C-r")
    pane.wait_text("quendrel> xx echo par")
    pane.keys(*["BSpace"] * len("xx echo par"))
    pane.type("parallel")
    pane.wait_text("[bash] echo parallel-pick")
    pane.keys("Enter")
    pane.wait_for(lambda s: prompt_line(s) == "$ echo parallel-pick", what="the pick on the line")
    pane.keys("Enter")
    pane.wait_text("\nparallel-pick\n")
    assert recorded(tmp_path) == ["echo parallel-pick", ""]


def test_full_screen_program_gets_the_key(pane_factory, quendrel, tmp_path, configured, native_bash):
    (tmp_path / "fs.sh").write_text(
        "printf '\\033[?1049h'\n"
        "echo FULLSCREEN\n"
        "stty raw -echo\n"
        "dd bs=1 count=1 2>/dev/null | od -An -tx1 > key.txt\n"
        "stty sane\n"
        "printf '\\033[?1049l'\n"
        "echo done-full-screen\n")
    pane = start_bash(pane_factory, quendrel, tmp_path, configured)
    pane.type("cd %s && bash fs.sh" % shlex.quote(str(tmp_path)))
    pane.keys("Enter")
    pane.wait_text("FULLSCREEN")
    pane.keys("C-r")
    pane.wait_text("done-full-screen")
    assert (tmp_path / "key.txt").read_text().split() == ["12"]
    assert "quendrel>" not in pane.raw().decode("utf-8", "replace")


# Programs that read lines on the main screen, with the terminal's reprint key (Ctrl+R in
# canonical mode) turned off so that the byte itself reaches them: an external one, which has
# the terminal's foreground, and bash's own `read`, which runs in the shell's process.
LINE_READERS = {
    "cat": "(stty -iexten; cat -v > got.txt; stty iexten)",
    "read_builtin": "stty -iexten; read -r first; echo \"$first\" > got.txt; read -r line; stty iexten; "
                    "printf '%q\\n' \"$line\" >> got.txt",
}


def type_to_a_line_reader(pane, got, first_line):
    """Types `first_line`, then once the program has taken it (so it is running), a line with
    the hotkey in it."""
    pane.type(first_line)
    pane.keys("Enter")
    pane.wait_for(lambda s: got.exists() and got.read_bytes().startswith(first_line.encode()), timeout=60,
                  what="the first line read")
    pane.type("ab")
    pane.keys("C-r")
    pane.type("cd")
    pane.keys("Enter")


@pytest.mark.parametrize("reader", sorted(LINE_READERS))
def test_a_command_reading_lines_gets_the_key(pane_factory, quendrel, tmp_path, configured, native_bash, reader):
    pane = start_bash(pane_factory, quendrel, tmp_path, configured)
    pane.type("cd %s && %s" % (shlex.quote(str(tmp_path)), LINE_READERS[reader]))
    pane.keys("Enter")
    got = tmp_path / "got.txt"
    type_to_a_line_reader(pane, got, "first-line")
    if reader == "cat":
        pane.keys("C-d")
    expected = {"cat": "first-line\nab^Rcd\n", "read_builtin": "first-line\n$'ab\\022cd'\n"}[reader]
    pane.wait_for(lambda s: got.exists() and got.read_text() == expected, what="the lines the program read")
    assert "quendrel>" not in pane.raw().decode("utf-8", "replace")
    # Back at the prompt, the key opens the search again.
    pane.wait_for(lambda s: s.rstrip().endswith("$"), what="the prompt")
    pane.keys("C-r")
    pane.wait_text("[bash] echo parallel-pick")
    pane.keys("Escape")


def test_a_command_reading_lines_gets_the_key_under_wine(pane_factory, quendrel, tmp_path, configured, is_windows):
    """The same with the Windows recorder hosting cmd.exe in Wine's pseudo console; Wine's
    find reads its input line by line and writes the lines holding an "a"."""
    if not is_windows:
        pytest.skip("the Windows recorder; the POSIX one is checked above")
    q = lambda p: shlex.quote(str(p))
    host = " ".join(q(w) for w in quendrel + ["cmd", "-o", str(tmp_path / "hist.txt")])
    # Job control: Wine's console turns some keys into signals for the foreground process group.
    pane = pane_factory("set -m; QUENDREL_CONF=%s LC_ALL=C.UTF-8 %s 2> %s" % (q(configured), host, q(tmp_path / "err.txt")),
                        width=100, height=30)
    pane.wait_for(lambda s: s.rstrip().endswith(">"), timeout=60, what="cmd.exe's prompt")
    pane.keys("C-r")  # at the prompt: the search
    pane.wait_text("[bash] echo parallel-pick", timeout=60)
    pane.keys("Escape")
    pane.wait_for(lambda s: "quendrel>" not in s and s.rstrip().endswith(">"), timeout=60, what="the prompt again")
    searches = pane.raw().count(b"quendrel>")
    pane.type('find "a" > got.txt')
    pane.keys("Enter")
    got = tmp_path / "got.txt"
    type_to_a_line_reader(pane, got, "a-first-line")
    pane.wait_for(lambda s: got.read_bytes().count(b"\r\n") >= 2, timeout=60, what="the lines find wrote")
    assert got.read_bytes() == b"a-first-line\r\nab\x12cd\r\n"
    assert pane.raw().count(b"quendrel>") == searches


@pytest.mark.parametrize("case", ["no_configuration", "hotkey_off"])
def test_key_reaches_the_shell_when_there_is_no_search(pane_factory, quendrel, tmp_path, native_bash, case):
    if case == "no_configuration":
        config = tmp_path / "missing.toml"
    else:
        (tmp_path / "bash_history").write_text(BASH_HISTORY)
        config = write_config(tmp_path)
        with open(config, "a") as f:
            f.write("[cmd]\nhotkey = 'off'\n")
    pane = start_bash(pane_factory, quendrel, tmp_path, config)
    for _ in range(2):
        pane.keys("C-r")
        pane.wait_text("(reverse-i-search)")
        pane.keys("C-g")
        pane.wait_for(lambda s: "(reverse-i-search)" not in s, what="bash's search to end")
    said = pane.screen().count("quendrel-cmd: the search cannot open:")
    if case == "no_configuration":
        assert said == 1, pane.screen()
        assert str(config) in pane.screen().replace("\n", "")  # the reason, wrapped
    else:
        assert said == 0
    assert "quendrel>" not in pane.raw().decode("utf-8", "replace")

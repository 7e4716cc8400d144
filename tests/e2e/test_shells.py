"""Ctrl+R in real shells (bash, zsh, fish from the system) with the script of `quendrel init`:
the pick lands on the command line without running, Escape and failures leave the line alone,
a command just run is found by the next search, and loading the script twice binds once."""
import os
import shutil
import time

import pytest

PROMPT = "$ "


def last_line(screen):
    lines = [line for line in screen.splitlines() if line.strip()]
    return lines[-1] if lines else ""


class Shell:
    """One interactive shell in a tmux pane, with quendrel on its PATH and its own history."""

    def __init__(self, kind, tmp_path, pane_factory, quendrel):
        self.kind = kind
        self.tmp = tmp_path
        home = tmp_path / "home"
        config_home = tmp_path / "config"
        data_home = tmp_path / "data"
        # fish's generated_completions folder present: an interactive fish in a new home would
        # otherwise parse every man page in the background, loading the machine for a minute.
        for d in (home, config_home / "quendrel", data_home / "fish" / "generated_completions", tmp_path / "bin"):
            d.mkdir(parents=True, exist_ok=True)
        os.symlink(quendrel[0], tmp_path / "bin" / "quendrel")
        env = {"HOME": str(home), "XDG_CONFIG_HOME": str(config_home), "XDG_DATA_HOME": str(data_home)}
        if kind == "bash":
            self.history = home / ".bash_history"
            self.history.write_text("#1700000000\necho alpha-one\n#1700000001\necho beta-two\n")
            rc = tmp_path / "bashrc"
            rc.write_text("PS1='$ '\nHISTFILE=%s\nHISTSIZE=1000\nHISTFILESIZE=1000\n"
                          'eval "$(quendrel init bash)"\neval "$(quendrel init bash)"\n' % self.history)
            command = "bash --noprofile --rcfile %s -i" % rc
        elif kind == "zsh":
            self.history = home / ".zsh_history"
            self.history.write_text(": 1700000000:0;echo alpha-one\n: 1700000001:0;echo beta-two\n")
            (home / ".zshrc").write_text("PS1='$ '\nHISTFILE=%s\nHISTSIZE=1000\nSAVEHIST=1000\n"
                                         'eval "$(quendrel init zsh)"\neval "$(quendrel init zsh)"\n'
                                         % self.history)
            env["ZDOTDIR"] = str(home)
            command = "zsh -o no_global_rcs -i"
        else:
            self.history = data_home / "fish" / "fish_history"
            self.history.write_text("- cmd: echo alpha-one\n  when: 1700000000\n"
                                    "- cmd: echo beta-two\n  when: 1700000001\n")
            (config_home / "fish").mkdir()
            (config_home / "fish" / "config.fish").write_text(
                "set -g fish_greeting\nset -g fish_autosuggestion_enabled 0\n"
                "function fish_prompt; echo -n '$ '; end\n"
                "quendrel init fish | source\nquendrel init fish | source\n")
            command = "fish -i"
        # The configuration's own output mode is the clipboard: the script's --output wins.
        (config_home / "quendrel" / "quendrel.toml").write_text(
            "db = '%s'\noutput = 'clipboard'\n[[source]]\nname = '%s'\nformat = '%s'\npath = '%s'\n"
            % (tmp_path / "q.db", kind, kind, self.history))
        # tmux gives a new pane the server's PATH whatever -e says: set it in the command.
        self.pane = pane_factory("PATH=%s:\"$PATH\" %s" % (tmp_path / "bin", command), env=env)
        self.pane.wait_for(lambda s: last_line(s) == PROMPT.strip(), what="the first prompt")

    def picker_open(self):
        return self.pane.flag("alternate_on") == "1"

    def ctrl_r(self):
        self.pane.keys("C-r")
        self.pane.wait_for(lambda s: self.picker_open() and s.startswith("quendrel>"), what="the picker")
        return self.pane.screen()

    def wait_prompt(self, line):
        return self.pane.wait_for(lambda s: not self.picker_open() and last_line(s) == PROMPT + line,
                                  what="the prompt line %r" % (PROMPT + line))


SHELLS = ["bash", "zsh", "fish"]


@pytest.fixture(params=SHELLS)
def shell(request, tmp_path, pane_factory, quendrel, is_windows):
    if is_windows:
        pytest.skip("the POSIX shells run the POSIX build")
    if shutil.which(request.param) is None:
        pytest.skip("%s is not installed (scripts/setup installs it)" % request.param)
    return Shell(request.param, tmp_path, pane_factory, quendrel)


def count_lines(screen, text):
    return sum(1 for line in screen.splitlines() if line.strip() == text)


def test_pick_goes_to_the_command_line_without_running(shell):
    pane = shell.pane
    pane.type("echo al")
    screen = shell.ctrl_r()
    assert screen.splitlines()[0] == "quendrel> echo al"
    pane.type("pha")
    pane.wait_for(lambda s: "> [%s] echo alpha-one" % shell.kind in s, what="the row")
    pane.keys("Enter")
    screen = shell.wait_prompt("echo alpha-one")
    assert count_lines(screen, "alpha-one") == 0
    # Only now does it run, once.
    pane.keys("Enter")
    pane.wait_for(lambda s: count_lines(s, "alpha-one") == 1, what="the command's output")


def test_escape_leaves_the_typed_line_and_one_picker_opens(shell):
    pane = shell.pane
    pane.type("echo zz-typed")
    shell.ctrl_r()
    pane.keys("Escape")
    # Loaded twice, the script still opens one picker: once it is left, the prompt is back.
    shell.wait_prompt("echo zz-typed")
    time.sleep(0.3)
    assert not shell.picker_open()
    assert last_line(pane.screen()) == PROMPT + "echo zz-typed"


def test_a_command_just_run_is_found_by_the_next_search(shell):
    pane = shell.pane
    pane.type("echo fresh-42")
    pane.keys("Enter")
    pane.wait_for(lambda s: count_lines(s, "fresh-42") == 1 and last_line(s) == PROMPT.strip(),
                  what="the command's output")
    shell.ctrl_r()
    pane.type("fresh")
    pane.wait_for(lambda s: "> [%s] echo fresh-42" % shell.kind in s, what="the new command")
    pane.keys("Enter")
    shell.wait_prompt("echo fresh-42")


def test_a_failure_shows_its_message_and_leaves_the_line(shell):
    pane = shell.pane
    missing = shell.tmp / "no-such.toml"
    if shell.kind == "fish":
        pane.type("set -gx QUENDREL_CONF %s" % missing)
    else:
        pane.type("export QUENDREL_CONF=%s" % missing)
    pane.keys("Enter")
    pane.wait_for(lambda s: last_line(s) == PROMPT.strip(), what="a prompt")
    pane.type("echo keep-me")
    pane.keys("C-r")
    # The messages wrap at the pane's width.
    message = "quendrel: failed to load config from %s" % missing
    pane.wait_for(lambda s: message in s.replace("\n", ""), what="the message")
    screen = shell.wait_prompt("echo keep-me")
    assert 'no configuration yet: "quendrel init" writes one' in screen.replace("\n", "")
    # On lines of their own, not after the typed text, and the prompt drawn again below them.
    lines = screen.rstrip("\n").splitlines()
    first = [i for i, line in enumerate(lines) if line.startswith("TOML parse error (")]
    assert first, screen
    assert "".join(lines[first[0]:]).count(PROMPT + "echo keep-me") == 1, screen


def test_bash_history_is_written_at_once_with_timestamps(request, tmp_path, pane_factory, quendrel,
                                                         is_windows):
    if is_windows or shutil.which("bash") is None:
        pytest.skip("needs bash and the POSIX build")
    shell = Shell("bash", tmp_path, pane_factory, quendrel)
    pane = shell.pane
    pane.type('echo "pc=[${PROMPT_COMMAND[*]}] tf=[$HISTTIMEFORMAT]"')
    pane.keys("Enter")
    pane.wait_for(lambda s: "pc=[__quendrel_prompt] tf=[%F %T ]" in s and last_line(s) == "$",
                  what="the output and the next prompt")
    lines = shell.history.read_text().splitlines()
    assert lines[-1].startswith("echo \"pc=")
    assert lines[-2].startswith("#") and lines[-2][1:].isdigit()


@pytest.mark.parametrize("kind", ["bash", "zsh"])
def test_a_multi_line_command_comes_back_whole_and_runs_as_typed(kind, tmp_path, pane_factory, quendrel,
                                                                 is_windows):
    # The shell itself writes the command to its history file (a line end in a here-document
    # is kept by bash without lithist too); the pick must run it with its blank line.
    if is_windows or shutil.which(kind) is None:
        pytest.skip("needs %s and the POSIX build" % kind)
    shell = Shell(kind, tmp_path, pane_factory, quendrel)
    pane = shell.pane
    numbered = lambda s: [line.split() for line in s.splitlines()]
    for line in ("cat -n <<EOF", "one", "", "two", "EOF"):
        pane.type(line)
        pane.keys("Enter")
    pane.wait_for(lambda s: numbered(s).count(["3", "two"]) == 1 and last_line(s) == PROMPT.strip(),
                  what="the numbered lines")
    screen = shell.ctrl_r()
    pane.type("cat -n")
    screen = pane.wait_for(lambda s: "--- 1/1 " in s, what="one row")
    assert "> [%s] cat -n <<EOF^Jone^J^Jtwo^JEOF" % kind in screen
    pane.keys("Enter")
    pane.wait_for(lambda s: not shell.picker_open() and last_line(s) == "EOF", what="the command on its line")
    pane.keys("Enter")
    screen = pane.wait_for(lambda s: numbered(s).count(["3", "two"]) == 2 and last_line(s) == PROMPT.strip(),
                           what="the second run")
    assert numbered(screen).count(["2"]) == 2


def test_directory_mode_lists_the_commands_run_in_this_directory(shell):
    # The journal records where each command ran; Ctrl+R pressed again in the picker switches
    # to this directory's commands, newest first, and those of the other one are gone.
    pane = shell.pane
    one, two = shell.tmp / "one", shell.tmp / "two"
    one.mkdir()
    two.mkdir()
    for line in ("cd %s" % one, "echo in-one-a", "echo in-one-b", "cd %s" % two, "echo in-two", "cd %s" % one):
        pane.type(line)
        pane.keys("Enter")
        pane.wait_for(lambda s: last_line(s) == PROMPT.strip(), what="the prompt after %r" % line)
    shell.ctrl_r()
    pane.wait_for(lambda s: "echo in-two" in s and "echo in-one-a" in s, what="every command")
    pane.keys("C-r")
    screen = pane.wait_for(lambda s: s.splitlines()[1].startswith("--- 1/") and " directory (Ctrl+R)" in s
                           and "echo in-one-a" in s and "echo in-two" not in s, what="this directory's commands")
    rows = [line[2:] for line in screen.splitlines()[2:] if line.startswith(("> ", "  ["))]
    assert rows[:3] == ["[%s] cd %s" % (shell.kind, two), "[%s] echo in-one-b" % shell.kind,
                        "[%s] echo in-one-a" % shell.kind], screen
    assert not any("alpha-one" in row or "beta-two" in row for row in rows), screen
    # Back in the other directory, its own commands.
    pane.keys("Escape")
    pane.wait_for(lambda s: not shell.picker_open() and last_line(s) == PROMPT.strip(), what="the prompt")
    pane.type("cd %s" % two)
    pane.keys("Enter")
    pane.wait_for(lambda s: last_line(s) == PROMPT.strip(), what="the prompt in two")
    shell.ctrl_r()
    pane.keys("C-r")
    pane.wait_for(lambda s: " directory (Ctrl+R)" in s and "echo in-two" in s and "echo in-one-a" not in s,
                  what="the other directory's commands")
    pane.keys("Escape")

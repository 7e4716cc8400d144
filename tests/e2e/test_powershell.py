"""Ctrl+R in a real PowerShell 7 with PSReadLine (installed by scripts/setup as a .NET tool
where the machine has the .NET SDK), loading the script that `quendrel init powershell`
prints: the pick lands on the line without running, Escape and failures leave the line
alone, quotes and letters beyond ASCII reach the search whole, loading twice binds once, and
PSReadLine's own history file is read back exactly. Where no pwsh can run, these skip and
test_shell_scripts.py parses the script instead."""
import os
import shutil
import sqlite3
import time

import pytest

PROMPT = "PS> "


def find_pwsh():
    """The pwsh to run and the environment it needs, or (None, reason)."""
    candidates = [shutil.which("pwsh"), os.path.expanduser("~/.dotnet/tools/pwsh")]
    pwsh = next((c for c in candidates if c and os.access(c, os.X_OK)), None)
    if pwsh is None:
        if shutil.which("dotnet") is None:
            return None, "no .NET SDK here: the PowerShell script is parsed, not run"
        return None, "pwsh is not installed (scripts/setup installs it as a .NET tool)"
    env = {}
    # A .NET tool's launcher finds the runtime through DOTNET_ROOT when it is not in the
    # default place.
    dotnet = shutil.which("dotnet")
    if "DOTNET_ROOT" not in os.environ and dotnet:
        env["DOTNET_ROOT"] = os.path.dirname(os.path.realpath(dotnet))
    return pwsh, env


def last_line(screen):
    lines = [line for line in screen.splitlines() if line.strip()]
    return lines[-1] if lines else ""


def count_lines(screen, text):
    return sum(1 for line in screen.splitlines() if line.strip() == text)


class PowerShell:
    """One pwsh in a tmux pane with quendrel on its PATH, the script loaded twice and a
    PSReadLine history of its own that the configuration lists."""

    def __init__(self, tmp_path, pane_factory, quendrel, history=("echo alpha-one", "echo beta-two")):
        pwsh, pwsh_env = find_pwsh()
        if pwsh is None:
            pytest.skip(pwsh_env)
        self.tmp = tmp_path
        home = tmp_path / "home"
        data = tmp_path / "data"
        config = tmp_path / "config"
        for d in (home, data / "powershell" / "PSReadLine", config / "quendrel", tmp_path / "bin"):
            d.mkdir(parents=True, exist_ok=True)
        os.symlink(quendrel[0], tmp_path / "bin" / "quendrel")
        # Where pwsh on Linux keeps PSReadLine's history, below XDG_DATA_HOME.
        self.history = data / "powershell" / "PSReadLine" / "ConsoleHost_history.txt"
        self.history.write_text("".join(line + "\n" for line in history), encoding="utf-8")
        self.db = tmp_path / "q.db"
        (config / "quendrel" / "quendrel.toml").write_text(
            "db = '%s'\noutput = 'clipboard'\n[[source]]\nname = 'ps'\nformat = 'powershell'\npath = '%s'\n"
            % (self.db, self.history), encoding="utf-8")
        profile = tmp_path / "profile.ps1"
        profile.write_text(
            "function prompt { '%s' }\n"
            "Set-PSReadLineOption -PredictionSource None -BellStyle None\n"
            "quendrel init powershell | Out-String | Invoke-Expression\n"
            "quendrel init powershell | Out-String | Invoke-Expression\n" % PROMPT, encoding="utf-8")
        env = dict(pwsh_env, HOME=str(home), XDG_DATA_HOME=str(data), XDG_CONFIG_HOME=str(config),
                   LANG="C.UTF-8", POWERSHELL_TELEMETRY_OPTOUT="1", POWERSHELL_UPDATECHECK="Off",
                   DOTNET_CLI_TELEMETRY_OPTOUT="1", DOTNET_NOLOGO="1")
        command = "PATH=%s:\"$PATH\" %s -NoLogo -NoProfile -NoExit -Command \". '%s'\"" % (
            tmp_path / "bin", pwsh, profile)
        self.pane = pane_factory(command, env=env)
        # The first start of pwsh in a fresh home is slow on a busy machine.
        self.pane.wait_for(lambda s: last_line(s) == PROMPT.strip(), timeout=120, what="the first prompt")

    def picker_open(self):
        return self.pane.flag("alternate_on") == "1"

    def ctrl_r(self):
        self.pane.keys("C-r")
        return self.pane.wait_for(lambda s: self.picker_open() and s.startswith("quendrel>"), what="the picker")

    def wait_prompt(self, line):
        return self.pane.wait_for(lambda s: not self.picker_open() and last_line(s) == PROMPT + line,
                                  what="the prompt line %r" % (PROMPT + line))

    def run(self, line, output):
        self.pane.type(line)
        self.pane.keys("Enter")
        self.pane.wait_for(lambda s: output in s and last_line(s) == PROMPT.strip(), what="the output of " + line)


@pytest.fixture
def pwsh(tmp_path, pane_factory, quendrel, is_windows):
    if is_windows:
        pytest.skip("pwsh runs the POSIX build")
    return PowerShell(tmp_path, pane_factory, quendrel)


def test_pick_goes_to_the_command_line_without_running(pwsh):
    pane = pwsh.pane
    pane.type("echo al")
    screen = pwsh.ctrl_r()
    assert screen.splitlines()[0] == "quendrel> echo al"
    pane.type("pha")
    pane.wait_for(lambda s: "> [ps] echo alpha-one" in s, what="the row")
    pane.keys("Enter")
    screen = pwsh.wait_prompt("echo alpha-one")
    assert count_lines(screen, "alpha-one") == 0
    # Only now does it run, once.
    pane.keys("Enter")
    pane.wait_for(lambda s: count_lines(s, "alpha-one") == 1, what="the command's output")


def test_escape_leaves_the_typed_line_and_one_picker_opens(pwsh):
    pane = pwsh.pane
    pane.type("echo zz-typed")
    pwsh.ctrl_r()
    pane.keys("Escape")
    # Loaded twice, the script still opens one picker: once it is left, the prompt is back.
    pwsh.wait_prompt("echo zz-typed")
    time.sleep(0.5)
    assert not pwsh.picker_open()
    assert last_line(pane.screen()) == PROMPT + "echo zz-typed"


def test_quotes_and_letters_beyond_ascii_reach_the_search_whole(tmp_path, pane_factory, quendrel, is_windows):
    if is_windows:
        pytest.skip("pwsh runs the POSIX build")
    wanted = "echo \"Jos\u00e9 'M\u00fcller'\" \u65e5\u672c %PATH%"
    shell = PowerShell(tmp_path, pane_factory, quendrel, history=("echo other", wanted))
    pane = shell.pane
    typed = "echo \"Jos\u00e9 'M"
    pane.type(typed)
    screen = shell.ctrl_r()
    assert screen.splitlines()[0] == "quendrel> " + typed
    pane.wait_for(lambda s: "> [ps] " + wanted in s, what="the row, selected")
    pane.keys("Enter")
    shell.wait_prompt(wanted)


def test_escape_is_no_error_under_strict_preferences(pwsh):
    # Escape ends quendrel with status 1; a profile that turns native failures into errors
    # must not make that a message.
    pane = pwsh.pane
    pwsh.run("$PSNativeCommandUseErrorActionPreference = $true; $ErrorActionPreference = 'Stop'; 'set'", "set")
    pane.type("echo strict")
    pwsh.ctrl_r()
    pane.keys("Escape")
    screen = pwsh.wait_prompt("echo strict")
    time.sleep(0.5)
    screen = pane.screen()
    assert "exit code" not in screen.replace("\n", "")
    assert last_line(screen) == PROMPT + "echo strict"


@pytest.mark.parametrize("failure", ["missing configuration", "no quendrel"])
def test_a_failure_shows_its_message_and_leaves_the_line(pwsh, failure):
    pane = pwsh.pane
    if failure == "missing configuration":
        missing = pwsh.tmp / "no-such.toml"
        pwsh.run("$env:QUENDREL_CONF = '%s'; 'set'" % missing, "set")
        message = "quendrel: failed to load config from %s" % missing
    else:
        pwsh.run("$env:PATH = '/nowhere'; 'set'", "set")
        message = "The term 'quendrel' is not recognized"
    pane.type("echo keep-me")
    pane.keys("C-r")
    # The message wraps at the pane's width.
    pane.wait_for(lambda s: message in s.replace("\n", ""), what="the message")
    pwsh.wait_prompt("echo keep-me")
    assert not pwsh.picker_open()


def test_psreadline_history_is_read_back_exactly(pwsh):
    # What this session runs, PSReadLine writes to its file at once (a multi-line command with
    # its line ends marked by backticks); the search must store each as it was typed.
    pane = pwsh.pane
    typed = ["echo \"q-one 'Jos\u00e9'\" `\"x`\"", "if ($true) {", "  echo q-two", "}"]
    pwsh.run(typed[0], "q-one")
    for line in typed[1:]:
        pane.type(line)
        pane.keys("Enter")
    pane.wait_for(lambda s: count_lines(s, "q-two") == 1 and last_line(s) == PROMPT.strip(),
                  what="the multi-line command's output")
    pwsh.ctrl_r()
    pane.type("q-")
    pane.wait_for(lambda s: "--- 1/2 " in s, what="both commands")
    pane.keys("Escape")
    pane.wait_for(lambda s: not pwsh.picker_open() and last_line(s) == PROMPT.strip(), what="the prompt")
    with sqlite3.connect(str(pwsh.db)) as connection:
        stored = {row[0] for row in connection.execute("SELECT cmd FROM history WHERE source = 'ps'")}
    assert typed[0] in stored
    assert "\n".join(typed[1:]) in stored


def test_the_users_exit_code_survives_a_search(pwsh):
    # The search is a native command: it must not leave its own status (1 after Escape, 0
    # after a pick) in $LASTEXITCODE, which holds the status of the user's last native command.
    pane = pwsh.pane
    step = 0
    for setup, ran, expected in (("sh -c 'exit 3'; 'three'", "three", "3"), ("sh -c 'exit 7'; 'seven'", "seven", "7")):
        pwsh.run(setup, ran)
        for leave in ("Escape", "Enter"):
            pane.type("echo al")
            pwsh.ctrl_r()
            pane.keys(leave)
            pane.wait_for(lambda s: not pwsh.picker_open() and last_line(s).startswith(PROMPT + "echo al"),
                          what="the prompt after " + leave)
            pane.keys("C-a", "C-k")
            pane.wait_for(lambda s: last_line(s) == PROMPT.strip(), what="the line emptied")
            step += 1
            # Short enough not to wrap: PSReadLine redraws a wrapped line in a way the screen
            # scrape can miss. An unset $LASTEXITCODE shows as nothing after the '='.
            pwsh.run('"step%d=$global:LASTEXITCODE"' % step, "step%d=%s" % (step, expected))

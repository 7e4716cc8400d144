"""The journal hooks in real shells: bash, zsh and fish in tmux with the script that `quendrel
init SHELL` prints, PowerShell 7 with PSReadLine where it is installed, the clink script under
Lua with a stand-in for clink, and the cmd recorder. The journal files are parsed here: each
command's line must hold the directory it started in, its exit status and a plausible
duration; what the shell keeps out of its history stays out; the prompt and $? are the user's."""
import json
import os
import shlex
import shutil
import subprocess
import time

import pytest

from test_cmd_module import start_host

PROMPT = "$ "
HOST = "test-host"
FIELDS = ("mark", "start", "duration", "exit", "host", "session", "shell", "cwd", "command")
PWSH = os.path.expanduser("~/.dotnet/tools/pwsh")


def unescape(text):
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            out.append({"\\": "\\", "t": "\t", "n": "\n", "r": "\r"}.get(text[i + 1], "\\" + text[i + 1]))
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def journal_lines(folder):
    """{file name: [line as a dict]} for every journal file in `folder`; every line must be whole
    and well formed."""
    files = {}
    for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
        data = open(os.path.join(folder, name), "rb").read().decode("utf-8")
        assert data == "" or data.endswith("\n"), "a cut line in %s: %r" % (name, data)
        lines = []
        for raw in data.split("\n")[:-1]:
            parts = raw.split("\t")
            assert len(parts) == 9 and parts[0] == "qj1", "not a journal line: %r" % raw
            line = dict(zip(FIELDS, parts))
            for key in ("host", "session", "shell", "cwd", "command"):
                line[key] = unescape(line[key])
            for key in ("start", "duration", "exit"):
                line[key] = int(line[key]) if line[key] != "" else None
            lines.append(line)
        files[name] = lines
    return files


def wait_until(predicate, what, timeout=30.0):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.05)


def write_config(path, db, journal=None):
    # JSON strings are TOML basic strings too.
    lines = ["db = %s" % json.dumps(str(db)), "host = %s" % json.dumps(HOST)]
    if journal is not None:
        lines.append("journal = %s" % json.dumps(str(journal)))
    path.write_text("\n".join(lines) + "\n")


class JournaledShell:
    """An interactive bash, zsh or fish in a tmux pane that loads the printed script twice.
    Each prompt appends the status the user's own prompt hook saw to `prompts`."""

    def __init__(self, kind, tmp_path, pane_factory, quendrel, name="s", user_hook="string", journal=None):
        self.kind = kind
        self.root = tmp_path
        home = tmp_path / ("home-" + name)
        self.start_dir = tmp_path / ("a-" + name)
        self.other_dir = tmp_path / ("b-" + name)
        # fish's generated_completions folder present: an interactive fish in a new home would
        # otherwise parse every man page in the background, loading the machine for a minute.
        for d in (home, self.start_dir, self.other_dir, tmp_path / "bin", home / "data" / "fish" / "generated_completions",
                  home / "config" / "fish"):
            d.mkdir(parents=True, exist_ok=True)
        if not (tmp_path / "bin" / "quendrel").exists():
            os.symlink(quendrel[0], tmp_path / "bin" / "quendrel")
        self.config = tmp_path / "quendrel.toml"
        if not self.config.exists():
            write_config(self.config, tmp_path / "q.db", journal)
        self.journal = journal or str(tmp_path / "journal")
        self.prompts = tmp_path / ("prompts-" + name)
        prompts = shlex.quote(str(self.prompts))
        env = {"HOME": str(home), "QUENDREL_CONF": str(self.config),
               "XDG_CONFIG_HOME": str(home / "config"), "XDG_DATA_HOME": str(home / "data")}
        if kind == "bash":
            hook = {"string": "PROMPT_COMMAND='echo \"$?\" >> %s'" % prompts,
                    "array": "PROMPT_COMMAND=('echo \"$?\" >> %s')" % prompts}[user_hook]
            rc = home / "bashrc"
            rc.write_text("PS1='$ '\nHISTFILE=%s\nHISTCONTROL=ignorespace\n%s\n"
                          'eval "$(quendrel init bash)"\neval "$(quendrel init bash)"\n' % (home / "history", hook))
            command = "bash --noprofile --rcfile %s -i" % rc
        elif kind == "zsh":
            (home / ".zshrc").write_text(
                "PS1='$ '\nHISTFILE=%s\nSAVEHIST=100\nHISTSIZE=100\nsetopt HIST_IGNORE_SPACE\n"
                "precmd() { print -r -- $? >> %s }\n"
                'eval "$(quendrel init zsh)"\neval "$(quendrel init zsh)"\n' % (home / "history", prompts))
            env["ZDOTDIR"] = str(home)
            command = "zsh -o no_global_rcs -i"
        else:
            (home / "config" / "fish" / "config.fish").write_text(
                "set -g fish_greeting\nset -g fish_autosuggestion_enabled 0\n"
                "function fish_prompt; echo -n '$ '; end\n"
                "function user_prompt --on-event fish_prompt; echo $status >> %s; end\n"
                "quendrel init fish | source\nquendrel init fish | source\n" % prompts)
            command = "fish -i"
        self.pane = pane_factory("cd %s && PATH=%s:\"$PATH\" %s" % (
            shlex.quote(str(self.start_dir)), tmp_path / "bin", command), env=env, width=120)
        self.wait_prompts(1)

    def seen(self):
        return self.prompts.read_text().split() if self.prompts.exists() else []

    def wait_prompts(self, count):
        wait_until(lambda: len(self.seen()) >= count, "prompt %d of %s; screen:\n%s" % (count, self.kind, self.pane.screen()))

    def run(self, line):
        count = len(self.seen())
        self.pane.type(line)
        self.pane.keys("Enter")
        self.wait_prompts(count + 1)

    def lines(self, total):
        """The journal once it holds `total` lines: the user's own prompt hook, which tells
        that a prompt came, may run before the journal's."""
        count = lambda: sum(len(lines) for lines in journal_lines(self.journal).values())
        wait_until(lambda: count() >= total, "%d journal lines" % total)
        return journal_lines(self.journal)


def available(kind, is_windows):
    if is_windows:
        pytest.skip("the POSIX shells run the POSIX build")
    if shutil.which(kind) is None:
        pytest.skip("%s is not installed (scripts/setup installs it)" % kind)


@pytest.mark.parametrize("kind", ["bash", "zsh", "fish"])
def test_each_command_is_journaled_with_its_directory_status_and_duration(kind, tmp_path, pane_factory, quendrel,
                                                                        is_windows):
    available(kind, is_windows)
    before_ms = int(time.time() * 1000)
    shell = JournaledShell(kind, tmp_path, pane_factory, quendrel)
    shell.run("echo one")
    shell.run("false")
    shell.run("")                          # an empty line: nothing ran
    shell.run("cd ../b-s")
    shell.run("sleep 0.4")
    shell.run(" echo hidden-secret")       # kept out of the history, so out of the journal
    shell.run("echo 'back\\slash'")
    shell.pane.type("echo never-run")
    shell.pane.keys("C-c")
    time.sleep(0.3)
    shell.pane.keys("C-u")
    shell.run("echo last")
    after_ms = int(time.time() * 1000)

    # The user's own prompt hook saw each command's status, the hook's work in between.
    assert shell.seen()[:7] == ["0", "0", "1", "1", "0", "0", "0"]
    files = shell.lines(6)
    assert len(files) == 1, files
    (name, lines), = files.items()
    assert [l["command"] for l in lines] == ["echo one", "false", "cd ../b-s", "sleep 0.4", "echo 'back\\slash'",
                                            "echo last"]
    assert [l["exit"] for l in lines] == [0, 1, 0, 0, 0, 0]
    a, b = str(shell.start_dir), str(shell.other_dir)
    # Where each command started: "cd" ran in the first directory.
    assert [l["cwd"] for l in lines] == [a, a, a, b, b, b]
    assert {(l["host"], l["session"], l["shell"]) for l in lines} == {(HOST, name[:-len(".journal")], kind)}
    assert 350 <= lines[3]["duration"] < 5000
    assert all(l["duration"] is not None and 0 <= l["duration"] < 2000 for i, l in enumerate(lines) if i != 3)
    # fish knows a command's start from its history, to the second.
    slack = 1000 if kind == "fish" else 0
    starts = [l["start"] for l in lines]
    assert all(before_ms - slack <= s <= after_ms for s in starts), (before_ms, starts, after_ms)
    assert starts == sorted(starts)
    assert "hidden-secret" not in open(os.path.join(shell.journal, name)).read()


@pytest.mark.parametrize("kind", ["bash", "zsh", "fish"])
def test_two_shells_writing_at_once_lose_and_mix_no_line(kind, tmp_path, pane_factory, quendrel, is_windows):
    available(kind, is_windows)
    shells = [JournaledShell(kind, tmp_path, pane_factory, quendrel, name=n) for n in ("x", "y")]
    count = 40
    # Typed into both at once, without waiting for a prompt in between.
    for i in range(count):
        for s in shells:
            s.pane.type("echo %s-%d" % (s.pane.name, i))
            s.pane.keys("Enter")
    for s in shells:
        wait_until(lambda: len(s.seen()) >= count + 1, "the prompts of %s" % s.pane.name, timeout=120)
    files = shells[0].lines(2 * count)
    assert len(files) == 2
    by_pane = {}
    for name, lines in files.items():
        assert len({l["session"] for l in lines}) == 1 and lines[0]["session"] + ".journal" == name
        by_pane[lines[0]["command"].split()[1].rsplit("-", 1)[0]] = [l["command"] for l in lines]
    for s in shells:
        assert by_pane[s.pane.name] == ["echo %s-%d" % (s.pane.name, i) for i in range(count)]


@pytest.fixture
def read_only_folder(tmp_path):
    """A journal folder that takes no writes: a read-only tmpfs as root (root writes through
    file modes), a folder without write permission otherwise."""
    folder = tmp_path / "ro-journal"
    folder.mkdir()
    mounted = False
    if os.geteuid() == 0:
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "ro,size=1m,mode=0700", "tmpfs", str(folder)],
                          capture_output=True).returncode != 0:
            pytest.skip("cannot mount a tmpfs here")
        mounted = True
    else:
        folder.chmod(0o500)
    yield str(folder)
    if mounted:
        if subprocess.run(["umount", str(folder)], capture_output=True).returncode != 0:
            subprocess.run(["umount", "-l", str(folder)], capture_output=True)
    else:
        folder.chmod(0o700)


@pytest.mark.parametrize("kind", ["bash", "zsh", "fish"])
def test_a_read_only_journal_folder_leaves_the_prompt_working_and_says_so_once(kind, tmp_path, pane_factory,
                                                                            quendrel, is_windows, read_only_folder):
    available(kind, is_windows)
    shell = JournaledShell(kind, tmp_path, pane_factory, quendrel, journal=read_only_folder)
    for line in ("echo first-out", "false", "echo second-out"):
        shell.run(line)
    screen = shell.pane.screen()
    assert screen.count("quendrel: cannot write") == 1, screen
    assert "\nfirst-out\n" in screen and "\nsecond-out\n" in screen
    assert shell.seen()[:4] == ["0", "0", "1", "0"]
    assert os.listdir(read_only_folder) == []


def test_bash_keeps_an_array_prompt_command_and_a_child_shell_has_its_own_session(tmp_path, pane_factory, quendrel,
                                                                                 is_windows):
    available("bash", is_windows)
    shell = JournaledShell("bash", tmp_path, pane_factory, quendrel, user_hook="array")
    shell.run("false")
    # The same rc file in a child: its prompts go to the same prompt file, its lines to a file
    # of its own.
    shell.run("bash --noprofile --rcfile %s -i" % (tmp_path / "home-s" / "bashrc"))
    shell.run("echo in-child")
    shell.run("exit")
    shell.run("echo in-parent")
    assert shell.seen()[:3] == ["0", "1", "0"]
    files = shell.lines(4)
    assert len(files) == 2
    commands = sorted([l["command"] for l in lines] for lines in files.values())
    # A shell's last command, the one that ends it, is followed by no prompt.
    assert commands == [["echo in-child"],
                        ["false", "bash --noprofile --rcfile %s -i" % (tmp_path / "home-s" / "bashrc"), "echo in-parent"]]
    sessions = {lines[0]["session"] for lines in files.values()}
    assert len(sessions) == 2


def test_journal_off_in_the_configuration_turns_the_hooks_off(tmp_path, pane_factory, quendrel, is_windows):
    available("bash", is_windows)
    (tmp_path / "quendrel.toml").write_text("db = '%s'\njournal = false\n" % (tmp_path / "q.db"))
    shell = JournaledShell("bash", tmp_path, pane_factory, quendrel)
    shell.run("echo not-journaled")
    assert shell.seen()[:2] == ["0", "0"]
    assert not os.path.exists(tmp_path / "journal")
    out = subprocess.run(quendrel + ["init", "bash", "-c", str(tmp_path / "quendrel.toml")], capture_output=True,
                         text=True).stdout
    assert out.startswith("__quendrel_journal_dir=''\n")


# --- PowerShell ----------------------------------------------------------------------------

@pytest.mark.parametrize("prompt_first", [True, False], ids=["prompt-then-quendrel", "quendrel-then-prompt"])
def test_powershell_journals_native_and_cmdlet_failures_and_keeps_the_users_prompt(prompt_first, tmp_path,
                                                                                   pane_factory, quendrel, is_windows):
    if is_windows or not os.access(PWSH, os.X_OK):
        pytest.skip("needs PowerShell 7 (scripts/setup installs it where dotnet exists) and the POSIX build")
    for d in ("a", "b", "bin"):
        (tmp_path / d).mkdir()
    os.symlink(quendrel[0], tmp_path / "bin" / "quendrel")
    write_config(tmp_path / "quendrel.toml", tmp_path / "q.db")
    prompts = tmp_path / "prompts"
    # The user's prompt, as oh-my-posh's or starship's would be, defined before quendrel is
    # loaded or after it (replacing the prompt quendrel wrapped); it records the $? and
    # $LASTEXITCODE it sees.
    user_prompt = (
        "function prompt {\n"
        "    $seen = \"$?|$(if (Test-Path variable:global:LASTEXITCODE) { $global:LASTEXITCODE } else { 'none' })\"\n"
        "    Add-Content -Path '%s' -Value $seen\n"
        "    'PS> '\n"
        "}\n" % prompts)
    load = "quendrel init powershell | Out-String | Invoke-Expression\n" * 2
    profile = tmp_path / "profile.ps1"
    profile.write_text(user_prompt + load if prompt_first else load + user_prompt)
    env = {"QUENDREL_CONF": str(tmp_path / "quendrel.toml"), "HOME": str(tmp_path)}
    pane = pane_factory("cd %s && PATH=%s:\"$PATH\" %s -NoLogo -NoProfile -NoExit -File %s" % (
        tmp_path / "a", tmp_path / "bin", PWSH, profile), env=env, width=150, height=50)
    seen = lambda: prompts.read_text().split() if prompts.exists() else []
    wait_until(lambda: len(seen()) >= 1, "the first prompt", timeout=60)

    def run(line):
        count = len(seen())
        pane.type(line)
        pane.keys("Enter")
        wait_until(lambda: len(seen()) > count, "the prompt after %r; screen:\n%s" % (line, pane.screen()))

    before_ms = int(time.time() * 1000)
    for line in ("Write-Output one", "Get-Item /no/such/file", "sh -c 'exit 3'", "Get-Item /no/such/file",
                 "sh -c 'exit 3'", "", "Set-Location ../b", "Start-Sleep -Milliseconds 400",
                 "Write-Output 'my password is swordfish'", "Write-Output last"):
        run(line)
    after_ms = int(time.time() * 1000)
    # $? as each command left it; $LASTEXITCODE only ever set by the native commands.
    # ("quendrel init" itself, in the profile, left 0.)
    assert seen() == ["True|0", "True|0", "False|0", "False|3", "False|3", "False|3", "False|3",
                      "True|3", "True|3", "True|3", "True|3"]
    files = journal_lines(str(tmp_path / "journal"))
    assert len(files) == 1
    (name, lines), = files.items()
    assert [l["command"] for l in lines] == ["Write-Output one", "Get-Item /no/such/file", "sh -c 'exit 3'",
                                            "Get-Item /no/such/file", "sh -c 'exit 3'", "Set-Location ../b",
                                            "Start-Sleep -Milliseconds 400", "Write-Output last"]
    assert [l["exit"] for l in lines] == [0, 1, 3, 1, 3, 0, 0, 0]
    a, b = str(tmp_path / "a"), str(tmp_path / "b")
    assert [l["cwd"] for l in lines] == [a, a, a, a, a, a, b, b]
    assert {(l["host"], l["shell"], l["session"] + ".journal") for l in lines} == {(HOST, "powershell", name)}
    assert 350 <= lines[6]["duration"] < 5000
    assert all(before_ms - 1000 <= l["start"] <= after_ms for l in lines)


# --- clink ---------------------------------------------------------------------------------

# clink's event registration, settings and the few os functions the journal uses, with a clock
# and an exit status the harness sets; the printed script is loaded twice. Prints each line
# the journal got, after each step.
CLINK_HARNESS = r"""
local began, ended = {}, {}
clink = { onbeginedit = function(f) began[#began + 1] = f end, onendedit = function(f) ended[#ended + 1] = f end }
local values = { ['cmd.get_errorlevel'] = true, ['history.ignore_space'] = true,
                 ['history.dont_add_to_history_cmds'] = 'exit history' }
settings = { get = function(name) return values[name] end }
local now, level, cwd = 100.0, 0, 'C:\\Work\\app'
os.clock = function() return now end
os.geterrorlevel = function() return level end
os.getcwd = function() return cwd end
os.getpid = function() return 4242 end
rl = { setbinding = function() end }
dofile(SCRIPT)
dofile(SCRIPT)
print('hooks=' .. #began .. ',' .. #ended)
local function command(line, seconds, code)
  for _, f in ipairs(ended) do f(line) end
  now = now + seconds
  level = code
  for _, f in ipairs(began) do f() end
end
for _, f in ipairs(began) do f() end
command('dir /s', 0.25, 0)
command(' set secret=1', 0, 0)
command('cd ..', 0, 0)
cwd = 'C:\\Work'
command('exit /b 3', 0, 3)
command('cmd /c exit 7', 1.5, 7)
command('', 0, 0)
values['cmd.get_errorlevel'] = false
command('echo "tab\there"', 0, 5)
"""


def test_clink_journals_each_line_with_its_directory_duration_and_errorlevel(tmp_path, quendrel, is_windows):
    lua = shutil.which("lua5.4") or shutil.which("lua")
    if lua is None or is_windows:
        pytest.skip("lua is not installed (scripts/setup installs lua5.4), or the Windows build")
    write_config(tmp_path / "quendrel.toml", tmp_path / "q.db", journal=str(tmp_path / "j\\ournal's"))
    script = tmp_path / "quendrel.lua"
    printed = subprocess.run(quendrel + ["init", "clink", "-c", str(tmp_path / "quendrel.toml")], capture_output=True,
                             check=True, env=dict(os.environ, HOME=str(tmp_path), XDG_DATA_HOME=str(tmp_path)))
    assert printed.stderr == b""
    script.write_bytes(printed.stdout)
    harness = tmp_path / "harness.lua"
    harness.write_text("SCRIPT = %r\n" % str(script) + CLINK_HARNESS)
    before = int(time.time())
    result = subprocess.run([lua, str(harness)], capture_output=True, text=True)
    after = int(time.time())
    assert result.returncode == 0, result.stderr
    assert "hooks=1,1" in result.stdout
    files = journal_lines(str(tmp_path / "j\\ournal's"))
    assert len(files) == 1
    (name, lines), = files.items()
    assert name.startswith("clink-") and "-4242-" in name
    got = [(l["command"], l["exit"], l["duration"], l["cwd"]) for l in lines]
    assert got == [("dir /s", 0, 250, "C:\\Work\\app"), ("cd ..", 0, 0, "C:\\Work\\app"),
                   ("cmd /c exit 7", 7, 1500, "C:\\Work"), ('echo "tab\there"', None, 0, "C:\\Work")]
    assert all(l["host"] == HOST and l["shell"] == "clink" and before * 1000 <= l["start"] <= after * 1000
               for l in lines)


# --- the cmd recorder ----------------------------------------------------------------------

def test_the_recorder_journals_what_it_records_with_the_shells_directory(pane_factory, quendrel, tmp_path, is_windows):
    if is_windows:
        pytest.skip("the POSIX host is driven here; the Windows host needs a real console")
    (tmp_path / "sub").mkdir()
    (tmp_path / ".bashrc").write_text("PS1='$ '\nHISTFILE=/dev/null\n")
    (tmp_path / ".config" / "quendrel").mkdir(parents=True)
    write_config(tmp_path / ".config" / "quendrel" / "quendrel.toml", tmp_path / "q.db")
    before_ms = int(time.time() * 1000)
    pane = start_host(pane_factory, quendrel, tmp_path, shell="/bin/bash")
    for line, shown in (("cd sub", None), ("echo rec-one", "\nrec-one\n"), ("  ", None), ("exit 2", None)):
        pane.type(line)
        pane.keys("Enter")
        if shown:
            pane.wait_text(shown)
        else:
            time.sleep(0.3)
    assert pane.exit_code() == 2
    files = journal_lines(str(tmp_path / "journal"))
    assert len(files) == 1
    (name, lines), = files.items()
    assert [(l["command"], l["cwd"]) for l in lines] == [
        ("cd sub", str(tmp_path)), ("echo rec-one", str(tmp_path / "sub")), ("exit 2", str(tmp_path / "sub"))]
    # Keys alone tell neither how a command ended nor how long it ran.
    assert all(l["exit"] is None and l["duration"] is None and l["shell"] == "bash" and l["host"] == HOST
               and before_ms <= l["start"] <= int(time.time() * 1000) for l in lines)

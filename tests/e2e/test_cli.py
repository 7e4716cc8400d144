"""The command line without a terminal: version banner, start-up failures and the database
created on the way."""
import getpass
import os
import shlex
import sqlite3
import subprocess
from pathlib import Path

import pytest


def run(quendrel, args, cwd, env_extra=None, timeout=60):
    env = dict(os.environ)
    for key in ("QUENDREL_CONF", "XDG_CONFIG_HOME", "XDG_DATA_HOME"):
        env.pop(key, None)
    env.update(env_extra or {})
    try:
        return subprocess.run(quendrel + args, cwd=cwd, env=env, capture_output=True, timeout=timeout,
                              stdin=subprocess.DEVNULL, start_new_session=True)
    except subprocess.TimeoutExpired:
        return None


def text(data):
    return data.decode().replace("\r\n", "\n")


def test_version_banner_touches_nothing(quendrel, tmp_path, is_windows):
    for flag in ("--version", "-v"):
        result = run(quendrel, [flag], str(tmp_path), {"HOME": str(tmp_path)})
        assert result.returncode == 0
        lines = text(result.stdout).split("\n")
        assert lines[0] == "quendrel version 0.1.0"
        assert len(lines) == 3 and lines[1] and lines[2] == ""
        assert result.stderr == b""
    # Wine itself makes these in a home it has not seen before; the Windows build never uses them.
    wine_own = {".config", ".local"} if is_windows else set()
    assert set(os.listdir(tmp_path)) - wine_own == set()


def test_no_configuration_anywhere(quendrel, tmp_path, is_windows):
    home = tmp_path / "home"
    home.mkdir()
    result = run(quendrel, [], str(tmp_path), {"HOME": str(home)})
    assert result.returncode == 1
    assert result.stdout == b""
    lines = text(result.stderr).split("\n")
    assert lines[0].startswith("TOML parse error (")
    assert lines[1].startswith("quendrel: failed to load config from ")
    tried = lines[1][len("quendrel: failed to load config from "):]
    assert lines[0].startswith("TOML parse error (%s): " % tried)
    if not is_windows:
        assert tried == str(home / ".config" / "quendrel" / "quendrel.toml")
    # One more line names the command that writes a first configuration.
    assert lines[2:] == ['quendrel: no configuration yet: "quendrel init" writes one listing this '
                         "machine's history files", ""]


def test_database_that_cannot_be_created(quendrel, tmp_path):
    (tmp_path / "a_file").write_text("not a directory")
    db = tmp_path / "a_file" / "sub" / "q.db"
    (tmp_path / "q.toml").write_text("db = '%s'\n" % db)
    result = run(quendrel, ["-c", str(tmp_path / "q.toml")], str(tmp_path))
    assert result.returncode == 1
    message = text(result.stderr).strip().split("\n")[-1]
    assert message.startswith("quendrel: failed to initialize DB at ")
    assert message.endswith("q.db")


def test_database_and_its_folders_are_created_before_the_search(quendrel, tmp_path, is_windows):
    db = tmp_path / "one" / "two" / "q.db"
    (tmp_path / "q.toml").write_text("db = '%s'\noutput = 'stdout'\n" % db)
    # No terminal: the search cannot open, but the database is made first.
    result = run(quendrel, ["-c", str(tmp_path / "q.toml")], str(tmp_path), timeout=30)
    if result is not None and not is_windows:
        assert result.returncode == 1
        assert result.stdout == b""
    assert db.is_file()
    with sqlite3.connect(str(db)) as connection:
        tables = {row[0] for row in connection.execute("SELECT name FROM sqlite_master WHERE type='table'")}
        mode = connection.execute("PRAGMA journal_mode").fetchone()[0]
    assert {"history", "anchor", "cmd_tokens"} <= tables
    assert mode == "wal"


ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
SCRIPTS = {"bash": "quendrel.bash", "zsh": "quendrel.zsh", "fish": "quendrel.fish",
           "powershell": "quendrel.ps1", "clink": "quendrel.lua"}


def readme_usage():
    """The block of the README's command-line section."""
    with open(os.path.join(ROOT, "README.md")) as f:
        section = f.read().split("## Command line\n", 1)[1]
    return section.split("```\n", 2)[1]


def test_help_prints_the_readme_usage_and_touches_nothing(quendrel, tmp_path):
    work = tmp_path / "work"
    work.mkdir()
    for args in (["--help"], ["-h"], ["--help", "anything"]):
        result = run(quendrel, args, str(work), {"HOME": str(tmp_path), "QUENDREL_CONF": str(work / "no.toml")})
        assert result.returncode == 0, args
        assert text(result.stdout) == readme_usage()
        assert result.stderr == b""
    assert os.listdir(work) == []


def test_init_prints_each_script_byte_for_byte(quendrel, tmp_path):
    work = tmp_path / "work"
    work.mkdir()
    # Journals off: the preamble's folder is empty and nothing is made.
    (tmp_path / "q.toml").write_text("journal = false\n")
    empty_folder = {"bash": b"__quendrel_journal_dir=''", "zsh": b"__quendrel_journal_dir=''",
                    "fish": b"set -g __quendrel_journal_dir ''", "powershell": b"$global:__quendrel_journal_dir = ''",
                    "clink": b'local quendrel_journal_dir = ""'}
    for shell, name in SCRIPTS.items():
        result = run(quendrel, ["init", shell], str(work),
                     {"HOME": str(tmp_path), "QUENDREL_CONF": str(tmp_path / "q.toml")})
        assert result.returncode == 0, shell
        with open(os.path.join(ROOT, "src", "shell", name), "rb") as f:
            script = f.read()
        assert result.stdout.endswith(script), shell
        preamble = result.stdout[:-len(script)].split(b"\n")
        assert len(preamble) == 3 and preamble[0] == empty_folder[shell] and preamble[2] == b"", shell
        assert b"quendrel_host" in preamble[1], shell
        assert result.stderr == b""
    for args in (["init", "tcsh"], ["init", "bash", "zsh"], ["init", ""]):
        result = run(quendrel, args, str(work), {"HOME": str(tmp_path)})
        assert result.returncode == 1, args
        assert result.stdout == b""
        assert text(result.stderr) == "quendrel: init needs one shell: bash, zsh, fish, powershell or clink\n"
    assert os.listdir(work) == []


def test_unknown_output_mode(quendrel, tmp_path):
    result = run(quendrel, ["--output", "printer", "git"], str(tmp_path), {"HOME": str(tmp_path)})
    assert result.returncode == 1
    assert result.stdout == b""
    assert text(result.stderr) == "quendrel: unknown output mode printer (clipboard, osc52, stdout or both)\n"


class Machine:
    """A home folder with some shells' history files, and the environment that points there.
    Under Wine the profile folders are the prefix's own (Wine sets APPDATA and the others
    itself), so the files go there and are removed afterwards."""

    def __init__(self, tmp_path, wine):
        self.created = []
        if wine:
            prefix = wine.split()[-1]
            self.drive = os.path.join(prefix, "drive_c")
            home = Path(self.drive) / "users" / getpass.getuser()
            appdata = home / "AppData" / "Roaming"
            local = home / "AppData" / "Local"
            self.env = {"HISTFILE": "", "QUENDREL_CMD_HIST": ""}
            self.config = appdata / "quendrel" / "quendrel.toml"
            self.db = local / "quendrel" / "quendrel.db"
            self.files = {"bash": home / ".bash_history", "zsh": home / ".zsh_history",
                          "fish": home / ".local" / "share" / "fish" / "fish_history",
                          "powershell": appdata / "Microsoft" / "Windows" / "PowerShell" / "PSReadLine"
                          / "ConsoleHost_history.txt",
                          "cmd": local / "quendrel" / "cmd_history.txt"}
        else:
            self.drive = None
            root = tmp_path / "machine"
            home = root / "home"
            data = root / "data"
            home.mkdir(parents=True)
            self.env = {"HOME": str(home), "XDG_CONFIG_HOME": str(root / "config"),
                        "XDG_DATA_HOME": str(data), "HISTFILE": str(home / "zhist"), "QUENDREL_CMD_HIST": ""}
            self.config = root / "config" / "quendrel" / "quendrel.toml"
            self.db = data / "quendrel" / "quendrel.db"
            self.files = {"bash": home / ".bash_history", "zsh": home / "zhist",
                          "fish": data / "fish" / "fish_history",
                          "powershell": data / "powershell" / "PSReadLine" / "ConsoleHost_history.txt",
                          "cmd": data / "quendrel" / "cmd_history.txt"}
        self.clean()

    def shown(self, path):
        if self.drive is None:
            return str(path)
        return "C:\\" + os.path.relpath(str(path), self.drive).replace("/", "\\")

    def write(self, name):
        path = self.files[name]
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("ls\n")

    def clean(self):
        database = [Path(str(self.db) + suffix) for suffix in ("", "-wal", "-shm")]
        for path in list(self.files.values()) + [self.config] + database:
            if path.exists():
                path.unlink()


@pytest.fixture
def machine(request, tmp_path):
    m = Machine(tmp_path, request.config.getoption("--wine"))
    yield m
    m.clean()


@pytest.mark.parametrize("present", [(), ("bash",), ("zsh", "fish"), ("powershell", "cmd"),
                                     ("bash", "zsh", "fish", "powershell", "cmd")])
def test_first_run_lists_the_history_files_that_exist(quendrel, tmp_path, machine, present):
    for name in present:
        machine.write(name)
    result = run(quendrel, ["init"], str(tmp_path), machine.env)
    assert result.returncode == 0, result.stderr
    out = text(result.stdout).split("\n")
    assert out[0] == "quendrel: wrote a configuration to %s" % machine.shown(machine.config)
    found = [name for name in machine.files if name in present]
    missing = [name for name in machine.files if name not in present]
    said = []
    if found:
        said.append("quendrel: sources: " + ", ".join(found))
    if missing:
        said.append("quendrel: not found yet, read once they exist: " + ", ".join(missing))
    assert out[1:1 + len(said)] == said
    # Every shell's file is a source; the comments tell which were not there yet.
    written = machine.config.read_text().replace("\r\n", "\n")
    active = [line for line in written.splitlines() if line.startswith("path = ")]
    assert active == ["path = '%s'" % machine.shown(path) for path in machine.files.values()]
    for name in machine.files:
        marked = "# Not found yet when this file was written; read once it exists.\n[[source]]\nname = '%s'\n" % name
        assert (marked in written) == (name in missing), name

    # Never overwritten, whatever appeared since.
    before = machine.config.read_bytes()
    for name in machine.files:
        machine.write(name)
    again = run(quendrel, ["init"], str(tmp_path), machine.env)
    assert again.returncode == 1
    assert again.stdout == b""
    assert text(again.stderr) == "quendrel: %s already exists; it was left as it is\n" % machine.shown(machine.config)
    assert machine.config.read_bytes() == before


def test_first_run_then_a_history_file_written_later_is_searched(quendrel, tmp_path, machine, pane_factory,
                                                                 is_windows):
    """A fresh account: no shell has written its history yet when the configuration is made.
    The bash file that appears afterwards is read by the next search, without an edit."""
    result = run(quendrel, ["init"], str(tmp_path), machine.env)
    assert result.returncode == 0, result.stderr
    machine.files["bash"].parent.mkdir(parents=True, exist_ok=True)
    machine.files["bash"].write_text("echo written-after-init\n")

    env = " ".join("%s=%s" % (k, shlex.quote(v)) for k, v in machine.env.items())
    command = "env -u QUENDREL_CONF -u XDG_CONFIG_HOME -u XDG_DATA_HOME %s %s > %s" % (
        env, " ".join(shlex.quote(w) for w in quendrel + ["--output", "stdout"]),
        shlex.quote(str(tmp_path / "out.txt")))
    pane = pane_factory(command)
    pane.wait_text("[bash] echo written-after-init")
    # Typed, so that the pick is this row whatever else the account holds: under Wine the
    # account is the prefix's, where the recorder's tests journal their commands meanwhile.
    pane.type("written-after-init")
    pane.wait_for(lambda screen: "quendrel> written-after-init" in screen and "[bash] echo written-after-init" in screen,
                  what="the typed query and its row")
    pane.keys("Enter")
    assert pane.exit_code() == 0
    assert (tmp_path / "out.txt").read_bytes() == b"echo written-after-init" + (b"\r\n" if is_windows else b"\n")

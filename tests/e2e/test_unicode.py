"""A user whose folders, files and queries hold letters beyond ASCII: the program beside its
executable in such a folder, a profile folder for the first run, a database, a source and a
query, and the messages and the pick that name them, on a console and through a pipe.

The Windows build runs under Wine at code pages that cannot hold these letters together
(Japanese 932, Russian 1251; Wine takes its code page from the locale): nothing may depend
on the code page. The POSIX build runs the same cases with its paths as bytes."""
import os
import re
import shlex
import shutil
import subprocess

import pytest

FOLDER = "Jos\u00e9 M\u00fcller \u0418\u0432\u0430\u043d \u65e5\u672c"
HISTORY = ["echo Jos\u00e9 M\u00fcller", "echo \u65e5\u672c\u8a9e \u043f\u0440\u0438\u0432\u0435\u0442", "ls -la"]
WINDOWS_LOCALES = ["ja_JP.UTF-8", "ru_RU.UTF-8"]


def installed_locales():
    result = subprocess.run(["locale", "-a"], capture_output=True, text=True)
    return {name.lower().replace("utf8", "utf-8") for name in result.stdout.split()}


@pytest.fixture(params=WINDOWS_LOCALES)
def user(request, tmp_path, quendrel, is_windows):
    """The program copied into a folder of the user's, the locale to run it in, and how
    paths look to it."""
    if not is_windows:
        if request.param != WINDOWS_LOCALES[0]:
            pytest.skip("POSIX paths are bytes: one run is enough")
        locale = "C.UTF-8"
    else:
        locale = request.param
        if locale.lower() not in installed_locales():
            pytest.skip("the locale %s is missing (scripts/setup generates it)" % locale)
    return User(tmp_path, quendrel, is_windows, locale)


class User:
    def __init__(self, tmp_path, quendrel, is_windows, locale):
        self.tmp = tmp_path
        self.windows = is_windows
        self.home = tmp_path / FOLDER
        self.bin = self.home / "bin"
        self.bin.mkdir(parents=True)
        exe = quendrel[-1]
        for name in os.listdir(os.path.dirname(exe)):
            if name.startswith("quendrel") and (name.endswith((".exe", ".dll", ".so")) or name == "quendrel"):
                shutil.copy2(os.path.join(os.path.dirname(exe), name), self.bin / name)
        self.exe = self.bin / os.path.basename(exe)
        self.launcher = quendrel[:-1]
        self.env = {"LC_ALL": locale, "LANG": locale}
        if not is_windows:
            self.env.update(HOME=str(self.home), XDG_CONFIG_HOME=str(self.home / "config"),
                            XDG_DATA_HOME=str(self.home / "data"))
        self.history = self.home / "\u0438\u0441\u0442\u043e\u0440\u0438\u044f" / "bash_history"
        self.history.parent.mkdir()
        self.history.write_text("".join("#%d\n%s\n" % (1700000000 + i, c) for i, c in enumerate(HISTORY)),
                                encoding="utf-8")

    def command(self, *args):
        return self.launcher + [str(self.exe)] + list(args)

    def run(self, *args):
        env = dict(os.environ, **self.env)
        env.pop("QUENDREL_CONF", None)
        return subprocess.run(self.command(*args), cwd=str(self.tmp), env=env, capture_output=True, timeout=120,
                              stdin=subprocess.DEVNULL, start_new_session=True)

    def pane(self, pane_factory, *args, redirect=True):
        command = " ".join(shlex.quote(w) for w in self.command(*args))
        if redirect:
            command += " > %s" % shlex.quote(str(self.tmp / "out.txt"))
        return pane_factory(command, env=self.env, width=160)

    def write_config(self, path, db=None):
        lines = ["db = '%s'" % db] if db else []
        lines += ["[[source]]", "name = 'bash'", "format = 'bash'", "path = '%s'" % self.history]
        path.write_text("\n".join(lines) + "\n", encoding="utf-8")


def text(data):
    return data.decode("utf-8").replace("\r\n", "\n")


def test_search_beside_an_executable_in_a_folder_beyond_ascii(user, pane_factory):
    # quendrel.toml beside the program, the database beside it (Windows) or under the
    # XDG folder in the same home (POSIX), a source and a query, all beyond ASCII.
    user.write_config(user.bin / "quendrel.toml")
    query = "\u65e5\u672c"
    pane = user.pane(pane_factory, "--output", "stdout", query)
    screen = pane.wait_text("> [bash] " + HISTORY[1])
    assert screen.splitlines()[0] == "quendrel> " + query
    assert "--- 1/1 " in screen
    pane.keys("Enter")
    assert pane.exit_code() == 0
    assert text((user.tmp / "out.txt").read_bytes()) == HISTORY[1] + "\n"
    db = user.bin / "quendrel.db" if user.windows else user.home / "data" / "quendrel" / "quendrel.db"
    assert db.is_file()


def test_messages_name_paths_beyond_ascii_on_a_pipe_and_on_a_console(user, pane_factory):
    missing = user.home / "\u043d\u0435\u0442.toml"
    expected = "quendrel: failed to load config from %s" % missing
    result = user.run("-c", str(missing))
    assert result.returncode == 1
    # A pipe gets UTF-8, which is what the shells' scripts decode.
    assert expected in text(result.stderr).split("\n")
    # A console shows the characters, whatever its code page.
    pane = user.pane(pane_factory, "-c", str(missing), redirect=False)
    assert pane.exit_code() == 1
    assert expected in pane.screen()


def test_the_pick_on_a_console_shows_as_typed(user, pane_factory):
    config = user.home / "\u8a2d\u5b9a.toml"
    user.write_config(config, db=user.home / "\u0431\u0430\u0437\u0430.db")
    pane = user.pane(pane_factory, "-c", str(config), "--output", "stdout", "M\u00fcller", redirect=False)
    pane.wait_text("> [bash] " + HISTORY[0])
    pane.keys("Enter")
    assert pane.exit_code() == 0
    # What reached the terminal once the search screen was gone, control sequences aside.
    raw = pane.raw()
    after = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", raw[raw.rfind(b"\x1b[?1049l"):])
    assert after.decode("utf-8").split() == HISTORY[0].split()
    assert (user.home / "\u0431\u0430\u0437\u0430.db").is_file()


def windows_path(path):
    """How Wine names a path of this machine: drive Z: is the root."""
    return "Z:" + str(path).replace("/", "\\")


def test_first_run_in_a_profile_folder_beyond_ascii(user, pane_factory):
    # The configuration that "init" writes must name the files it found so that the search
    # reads it back and finds them.
    profile = user.home
    powershell = profile / "AppData" / "Roaming" / "Microsoft" / "Windows" / "PowerShell" / "PSReadLine"
    if not user.windows:
        powershell = profile / "data" / "powershell" / "PSReadLine"
    powershell.mkdir(parents=True)
    (powershell / "ConsoleHost_history.txt").write_text("Get-ChildItem \u65e5\u672c\n", encoding="utf-8")
    shutil.copy2(user.history, profile / ".bash_history")
    if user.windows:
        # Wine sets the profile variables of a program it starts from its prefix: a shell in
        # between sets them for the program. The program sits in a folder without blanks,
        # which cmd.exe's command line would need quoted.
        program = user.tmp / "prog"
        program.mkdir()
        for name in os.listdir(str(user.bin)):
            shutil.copy2(user.bin / name, program / name)
        variables = {"USERPROFILE": profile, "APPDATA": profile / "AppData" / "Roaming",
                     "LOCALAPPDATA": profile / "AppData" / "Local"}
        settings = "".join("set %s=%s&& " % (k, windows_path(v)) for k, v in variables.items())
        settings += "set HISTFILE=&& set QUENDREL_CMD_HIST=&& "
        command = lambda *args: user.launcher + ["cmd", "/c", settings + windows_path(program / user.exe.name) +
                                                 "".join(" " + a for a in args)]
        config = profile / "AppData" / "Roaming" / "quendrel" / "quendrel.toml"
        shown = windows_path
    else:
        command = user.command
        config = profile / "config" / "quendrel" / "quendrel.toml"
        shown = str
    env = dict(os.environ, **user.env, HISTFILE="", QUENDREL_CMD_HIST="")
    env.pop("QUENDREL_CONF", None)
    result = subprocess.run(command("init"), cwd=str(user.tmp), env=env, capture_output=True, timeout=120,
                            stdin=subprocess.DEVNULL, start_new_session=True)
    assert result.returncode == 0, result.stderr
    out = text(result.stdout).split("\n")
    assert out[0] == "quendrel: wrote a configuration to %s" % shown(config)
    assert out[1] == "quendrel: sources: bash, powershell"
    written = config.read_text(encoding="utf-8")
    assert "path = '%s'" % shown(profile / ".bash_history") in written
    assert "path = '%s'" % shown(powershell / "ConsoleHost_history.txt") in written

    words = " ".join(shlex.quote(w) for w in command("--output", "stdout", "\u65e5\u672c"))
    pane = pane_factory(words + " > %s" % shlex.quote(str(user.tmp / "out.txt")), env=user.env, width=160)
    screen = pane.wait_text("--- 1/2 ")
    assert "[powershell] Get-ChildItem \u65e5\u672c" in screen
    assert "[bash] " + HISTORY[1] in screen
    pane.keys("Enter")
    assert pane.exit_code() == 0
    assert text((user.tmp / "out.txt").read_bytes()) in ("Get-ChildItem \u65e5\u672c\n", HISTORY[1] + "\n")


def test_query_from_the_environment_arrives_as_set(user, pane_factory):
    # The shells' scripts pass the typed line this way: no command-line rule may touch it.
    query = "echo \"Jos\u00e9\" \"\"M\u00fcller\"\" %PATH% \\\"\u65e5"
    with open(str(user.history), "a", encoding="utf-8") as history:
        history.write("#1700000100\n%s\n" % query)
    user.write_config(user.bin / "quendrel.toml")
    user.env["QUENDREL_QUERY"] = query
    pane = user.pane(pane_factory, "ignored", "--query-from-env", "--output", "stdout")
    screen = pane.wait_text("> [bash] " + query)
    assert screen.splitlines()[0] == "quendrel> " + query
    pane.keys("Enter")
    assert pane.exit_code() == 0
    assert text((user.tmp / "out.txt").read_bytes()) == query + "\n"


def test_recorder_with_its_files_beyond_ascii(user, pane_factory):
    # The recorder's history file and the configuration its search key reads, in the user's
    # folders; the search runs as a child with that configuration's path on its command line.
    if not user.windows:
        pytest.skip("POSIX paths are bytes; test_cmd_module.py and test_cmd_hotkey.py cover the recorder")
    config = user.home / "\u8a2d\u5b9a.toml"
    user.write_config(config, db=user.home / "\u0431\u0430\u0437\u0430.db")
    recorded = user.home / "\u8a18\u9332" / "cmd_history.txt"
    user.env["QUENDREL_CONF"] = str(config)
    pane = user.pane(pane_factory, "cmd", "-o", str(recorded), redirect=False)
    prompt = lambda s: [line for line in s.splitlines() if line.strip()][-1:] == [windows_path(user.tmp) + ">"]
    pane.wait_for(prompt, timeout=60, what="cmd.exe's prompt")
    pane.type("ls")
    pane.keys("C-r")
    screen = pane.wait_text("> [bash] " + HISTORY[2])
    assert screen.splitlines()[0] == "quendrel> ls"
    pane.keys("Enter")
    pane.wait_for(lambda s: pane.flag("alternate_on") == "0" and s.rstrip().endswith(">" + HISTORY[2]),
                  what="the pick on cmd.exe's line")
    pane.keys("Enter")
    pane.wait_for(lambda s: prompt(s) and HISTORY[2] in s, what="the next prompt")
    pane.type("exit")
    pane.keys("Enter")
    assert pane.exit_code(timeout=60) == 0
    assert recorded.read_text(encoding="utf-8").splitlines() == [HISTORY[2], "exit"]

"""The search screen end to end: typing, moving, picking, leaving, refreshing, delivering."""
import os
import shlex
import sqlite3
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


def start(pane_factory, quendrel, tmp_path, *args, redirect=True, **pane_options):
    command = " ".join(shlex.quote(w) for w in quendrel + ["-c", str(tmp_path / "quendrel.toml")] + list(args))
    if redirect:
        command += " > %s" % shlex.quote(str(tmp_path / "out.txt"))
        # Wine gives a program whose standard error is not the terminal no console at all.
        if "wine" not in " ".join(quendrel):
            command += " 2> %s" % shlex.quote(str(tmp_path / "err.txt"))
    return pane_factory(command, **pane_options)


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


def write_history(tmp_path, commands, search=None):
    (tmp_path / "bash_history").write_bytes(b"".join(b"#%d\n%s\n" % (1700000000 + i, c) for i, c in enumerate(commands)))
    write_config(tmp_path, search=search)


def home_end_keys(is_windows):
    """Home and End as the pane sends them. Wine's console does not know tmux's ESC [ 1 ~ and
    ESC [ 4 ~, so the Windows build gets the xterm forms, which Wine turns into VK_HOME/VK_END."""
    if is_windows:
        return ("-H", "1b", "5b", "48"), ("-H", "1b", "5b", "46")
    return ("Home",), ("End",)


def test_small_pane_keeps_the_prompt_and_the_selection_in_view(pane_factory, quendrel, tmp_path, eol, is_windows):
    home, end = home_end_keys(is_windows)
    long_command = b"git commit -m '" + b"x" * 5000 + b"'"
    write_history(tmp_path, [long_command] + [b"echo %d" % i for i in range(1, 31)])
    pane = start(pane_factory, quendrel, tmp_path, width=80, height=10)
    screen = pane.wait_text("--- 1/31 ")
    lines = screen.splitlines()
    assert lines[0] == "quendrel>"
    assert len([line for line in lines if line.startswith(("  [", "> ["))]) == 8
    for _ in range(20):
        pane.keys("Down")
    screen = pane.wait_text("--- 21/31 ")
    assert screen.splitlines()[0] == "quendrel>"
    assert selected_row(screen) == "> [bash] echo 10"
    # The long command is cut to the pane's width, not wrapped; picked, it is delivered whole.
    pane.keys(*end)
    pane.wait_text("--- 31/31 ")
    pane.keys("Up")
    screen = pane.wait_text("--- 30/31 ")
    row = screen.splitlines()[-1]
    assert row.startswith("  [bash] git commit -m 'xxx") and row.endswith("\u2026") and len(row) == 80
    assert screen.splitlines()[0] == "quendrel>"
    if not is_windows:
        # Wine's console counts the characters of escape sequences as columns, so a full-width
        # row in reverse video wraps there; real consoles and terminals do not.
        pane.keys("Down")
        screen = pane.wait_text("--- 31/31 ")
        assert selected_row(screen) == "> " + row[2:]
        assert screen.splitlines()[0] == "quendrel>"
    pane.keys(*home)
    pane.wait_text("--- 1/31 ")
    pane.keys("PageDown")
    pane.wait_text("--- 9/31 ")
    pane.keys("PageUp")
    pane.wait_text("--- 1/31 ")
    pane.keys(*end)
    pane.wait_text("--- 31/31 ")
    pane.keys("Enter")
    assert pane.exit_code() == 0
    assert (tmp_path / "out.txt").read_bytes() == long_command + eol


def test_resizing_the_pane_redraws_at_the_new_size(pane_factory, quendrel, tmp_path, is_windows):
    import subprocess
    if is_windows:
        pytest.skip("Wine's console keeps the size the terminal had when it started: it reports no "
                    "change, neither as a size record nor through GetConsoleScreenBufferInfo")
    write_history(tmp_path, [b"echo %d" % i for i in range(1, 31)])
    pane = start(pane_factory, quendrel, tmp_path, width=100, height=30)
    screen = pane.wait_text("[bash] echo 16")  # 15 rows: echo 30 down to echo 16
    subprocess.run(TMUX + ["resize-window", "-t", pane.name, "-x", "50", "-y", "8"], check=True)
    screen = pane.wait_for(lambda s: "echo 16" not in s and "--- 1/30 " in s, what="a frame of 6 rows")
    lines = screen.splitlines()
    assert lines[0] == "quendrel>"
    assert lines[1] == "--- 1/30 token (Ctrl+S) all (Ctrl+R) " + "-" * 13
    assert [line for line in lines[2:] if line] == ["> [bash] echo 30", "  [bash] echo 29", "  [bash] echo 28",
                                                    "  [bash] echo 27", "  [bash] echo 26", "  [bash] echo 25"]
    subprocess.run(TMUX + ["resize-window", "-t", pane.name, "-x", "100", "-y", "30"], check=True)
    pane.wait_text("[bash] echo 16")
    pane.keys("Escape")
    assert pane.exit_code() == 1


@pytest.mark.parametrize("mode", ["simple", "token"])
def test_utf8_commands_read_back_and_non_ascii_queries_find_them(pane_factory, quendrel, tmp_path, eol, mode,
                                                                is_windows):
    wanted = "echo héllo wörld 你好 🎉"
    write_history(tmp_path, [wanted.encode(), b"ls -la", b"echo world"], search=mode)
    pane = start(pane_factory, quendrel, tmp_path)
    screen = pane.wait_text("[bash] ls -la")
    # Wine's console keeps one UTF-16 unit per cell and draws each half of a character beyond
    # U+FFFF as U+FFFD; everything else reaches the pane as stored.
    shown = wanted.replace("🎉", "\ufffd\ufffd") if is_windows else wanted
    assert "  [bash] " + shown + "\n" in screen
    pane.type("wö")
    screen = pane.wait_text("--- 1/1 ")
    assert "quendrel> wö\n" in screen
    assert selected_row(screen) == "> [bash] " + shown
    pane.keys("BSpace")
    screen = pane.wait_text("--- 1/2 ")
    assert "quendrel> w\n" in screen
    pane.type("ö")
    pane.wait_text("--- 1/1 ")
    pane.keys("Enter")
    assert pane.exit_code() == 0
    assert (tmp_path / "out.txt").read_bytes() == wanted.encode() + eol


def underlined_text(line):
    """The characters of a captured line (capture-pane -e) drawn with the underline attribute."""
    import re
    underlined, text, on = [], "", False
    for part in re.split(r"(\x1b\[[0-9;]*m)", line):
        if not part.startswith("\x1b["):
            if on:
                text += part
            elif text:
                underlined.append(text)
                text = ""
            continue
        codes = part[2:-1].split(";") if part[2:-1] else ["0"]
        for code in codes:
            if code in ("0", "24"):
                on = False
            elif code == "4":
                on = True
    if text:
        underlined.append(text)
    return underlined


@pytest.mark.parametrize("mode", ["simple", "token"])
def test_matches_are_underlined_in_the_pane(pane_factory, quendrel, tmp_path, mode):
    import subprocess
    (tmp_path / "bash_history").write_bytes(b"#1\ngit status --stat\n#2\ngit stash\n")
    write_config(tmp_path, search=mode)
    pane = start(pane_factory, quendrel, tmp_path, "git st")
    pane.wait_text("--- 1/2 ")
    captured = subprocess.run(TMUX + ["capture-pane", "-e", "-p", "-t", pane.name], check=True,
                              capture_output=True, text=True).stdout.splitlines()
    import re
    def row(text):
        return next(line for line in captured if text in re.sub(r"\x1b\[[0-9;]*m", "", line))
    stash, status = row("git stash"), row("git status")
    if mode == "simple":
        assert underlined_text(stash) == ["git st"]
        assert underlined_text(status) == ["git st"]
    else:
        assert underlined_text(stash) == ["git", "st"]
        assert underlined_text(status) == ["git", "st", "st"]


def captured_row(pane, text):
    """The pane's line holding `text`, with its attributes (capture-pane -e)."""
    import re
    import subprocess
    captured = subprocess.run(TMUX + ["capture-pane", "-e", "-p", "-t", pane.name], check=True,
                              capture_output=True, text=True).stdout.splitlines()
    return next(line for line in captured if text in re.sub(r"\x1b\[[0-9;]*m", "", line))


FUZZY_HISTORY = [b"git commit -am 'fix parser'", b"git checkout main", b"docker rm -f web",
                 b"docker run --rm -it alpine", b"kubectl get pods -n dev"]


def test_fuzzy_search_finds_initials_and_underlines_what_matched(pane_factory, quendrel, tmp_path, eol):
    write_history(tmp_path, FUZZY_HISTORY, search="fuzzy")
    pane = start(pane_factory, quendrel, tmp_path)
    screen = pane.wait_text("[bash] kubectl get pods -n dev")
    assert "--- 1/5 fuzzy (Ctrl+S) " in screen
    pane.type("gcam")
    screen = pane.wait_text("--- 1/1 fuzzy ")
    assert "quendrel> gcam\n" in screen
    assert selected_row(screen) == "> [bash] git commit -am 'fix parser'"
    assert underlined_text(captured_row(pane, "git commit -am")) == ["g", "c", "am"]
    # A second term, and a term that must not match.
    pane.keys("BSpace", "BSpace", "BSpace", "BSpace")
    pane.type("dk !run")
    screen = pane.wait_text("--- 1/1 fuzzy ")
    assert selected_row(screen) == "> [bash] docker rm -f web"
    assert underlined_text(captured_row(pane, "docker rm")) == ["d", "k"]
    pane.keys("Enter")
    assert pane.exit_code() == 0
    assert (tmp_path / "out.txt").read_bytes() == b"docker rm -f web" + eol


def test_ctrl_s_changes_the_kind_of_search_and_the_status_line_names_it(pane_factory, quendrel, tmp_path, eol):
    write_history(tmp_path, FUZZY_HISTORY)  # token, the default
    pane = start(pane_factory, quendrel, tmp_path, "dkr")
    pane.wait_text("--- 0 results token (Ctrl+S) ")
    # A key read first: under Wine the terminal's own flow control (a Ctrl+S stops the
    # output) stays on until the console host first reads keys.
    pane.type("m")
    pane.wait_text("quendrel> dkrm\n")
    pane.keys("C-s")
    pane.wait_text("--- 0 results simple (Ctrl+S) ")
    pane.keys("C-s")
    screen = pane.wait_text("--- 1/2 fuzzy (Ctrl+S) ")
    assert selected_row(screen) == "> [bash] docker rm -f web"
    # Round again; the query stays as it is.
    pane.keys("C-s")
    screen = pane.wait_text("--- 0 results token (Ctrl+S) ")
    assert "quendrel> dkrm\n" in screen
    pane.keys("C-s")
    pane.wait_text("--- 0 results simple ")
    pane.keys("C-s")
    pane.wait_text("--- 1/2 fuzzy ")
    pane.keys("Enter")
    assert pane.exit_code() == 0
    assert (tmp_path / "out.txt").read_bytes() == b"docker rm -f web" + eol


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


# As bash 5.2 (HISTTIMEFORMAT set, lithist on) and zsh 5.9 (extended history) write a loop
# typed over three lines and a here-document holding a blank line.
MULTI_LINE_HISTORIES = {
    "bash": b"#1700000000\nfor i in 1 2; do\necho $i\ndone\n#1700000001\ncat <<EOF\na\n\nb\nEOF\n\n"
            b"#1700000002\nls\n",
    "zsh": b": 1700000000:0;for i in 1 2; do\\\necho $i\\\ndone\n"
           b": 1700000001:0;cat <<EOF\\\na\\\n\\\nb\\\nEOF\n: 1700000002:0;ls\n",
}


@pytest.mark.parametrize("shell", sorted(MULTI_LINE_HISTORIES))
@pytest.mark.parametrize("query, command", [
    ("for", b"for i in 1 2; do\necho $i\ndone"),
    ("EOF", b"cat <<EOF\na\n\nb\nEOF"),
])
def test_a_multi_line_command_is_one_row_and_its_pick_holds_every_line(pane_factory, quendrel, tmp_path, eol,
                                                                     shell, query, command):
    (tmp_path / "history").write_bytes(MULTI_LINE_HISTORIES[shell])
    write_config(tmp_path, sources=((shell, shell, "history"),))
    pane = start(pane_factory, quendrel, tmp_path)
    screen = pane.wait_text("[%s] ls" % shell)
    # Three rows: one per command, its line ends drawn as ^J.
    assert "--- 1/3 " in screen
    pane.type(query)
    screen = pane.wait_text("--- 1/1 ")
    assert selected_row(screen) == "> [%s] %s" % (shell, command.decode().replace("\n", "^J"))
    pane.keys("Enter")
    assert pane.exit_code() == 0
    # Every line, the blank one too; standard output in text mode writes each line end as
    # the platform's.
    assert (tmp_path / "out.txt").read_bytes() == command.replace(b"\n", eol) + eol


def stored(tmp_path, sql, *args):
    """Rows of a query on the database, opened read-only after the program has ended."""
    db = sqlite3.connect("file:%s?mode=ro" % (tmp_path / "data" / "q.db"), uri=True)
    try:
        return db.execute(sql, args).fetchall()
    finally:
        db.close()


def test_delete_confirmed_is_gone_and_a_rewritten_history_does_not_bring_it_back(
        pane_factory, quendrel, history):
    pane = start(pane_factory, quendrel, history)
    pane.wait_text("[bash] ssh build01")
    pane.type("make")
    screen = pane.wait_text("--- 1/1 ")
    assert "Del/Ctrl+D delete" in screen
    assert selected_row(screen) == "> [bash] make -j8"
    pane.keys("DC")  # the Delete key
    pane.wait_text('delete "make -j8"? y/N')
    pane.keys("y")
    screen = pane.wait_text("--- 0 results ")
    assert "make -j8" not in screen.split("\n", 1)[1]
    pane.keys("Escape")  # at once: the deletion must still reach the database
    assert pane.exit_code() == 1
    assert stored(history, "SELECT COUNT(*) FROM history WHERE cmd = ?", "make -j8") == [(0,)]
    assert stored(history, "SELECT COUNT(*) FROM history WHERE cmd = 'ls -la'") == [(1,)]
    assert stored(history, "SELECT cmd FROM forgotten") == [("make -j8",)]

    # The history file truncated and written again with the same command, and a new one.
    (history / "bash_history").write_text("#1800000000\nmake -j8\n#1800000001\nuname -a\n")
    pane = start(pane_factory, quendrel, history)
    pane.wait_text("[bash] uname -a")  # the pass has run
    pane.type("make")
    pane.wait_text("--- 0 results ")
    pane.keys("Escape")
    assert pane.exit_code() == 1
    assert stored(history, "SELECT COUNT(*) FROM history WHERE cmd = 'make -j8'") == [(0,)]
    assert stored(history, "SELECT COUNT(*) FROM history WHERE cmd = 'uname -a'") == [(1,)]
    # The shell's file is the user's: quendrel never writes to it.
    assert (history / "bash_history").read_text() == "#1800000000\nmake -j8\n#1800000001\nuname -a\n"


@pytest.mark.parametrize("answer", ["n", "Escape", "Enter"])
def test_delete_declined_keeps_the_command(pane_factory, quendrel, history, eol, answer):
    pane = start(pane_factory, quendrel, history)
    pane.wait_text("[bash] ssh build01")
    pane.type("ssh")
    pane.wait_text("--- 1/1 ")
    pane.keys("C-d")
    pane.wait_text('delete "ssh build01"? y/N')
    pane.keys(answer)
    # The answer only closed the question: the picker is still up, the row still there.
    screen = pane.wait_text("--- 1/1 token (Ctrl+S) all (Ctrl+R) Del/Ctrl+D delete ")
    assert selected_row(screen) == "> [bash] ssh build01"
    assert "quendrel> ssh\n" in screen
    pane.keys("Enter")
    assert pane.exit_code() == 0
    assert (history / "out.txt").read_bytes() == b"ssh build01" + eol
    assert stored(history, "SELECT COUNT(*) FROM history WHERE cmd = 'ssh build01'") == [(1,)]
    assert stored(history, "SELECT COUNT(*) FROM forgotten") == [(0,)]

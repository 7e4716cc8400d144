"""The search screen's filters end to end, on both builds: journal files of three sessions on
two hosts, in a repository, its linked worktree and another directory (real folders, so the
repository walk finds them), beside a history file without context. Ctrl+R goes round the
modes, Ctrl+X hides failed commands, --filter and the configuration key choose the first mode,
the rows and the details line tell where and how a command ran, and a narrow or short pane
still fits."""
import os
import shlex

import pytest

from test_picker import assert_screen_restored

HOST = "desk"
KIND = "token (Ctrl+S)"  # the status line's kind of search, before the filter

class Places:
    """The folders of the fixture, spelled as the build under test spells paths."""

    def __init__(self, root, windows):
        self.root = root
        self.windows = windows
        self.app = root / "w" / "app"
        self.worktree = root / "w" / "app-wt"
        self.tool = root / "w" / "tool"
        (self.app / ".git" / "worktrees" / "app-wt").mkdir(parents=True)
        (self.app / ".git" / "worktrees" / "app-wt" / "commondir").write_text("../..\n")
        self.worktree.mkdir(parents=True)
        (self.worktree / ".git").write_text("gitdir: %s\n" % self.spell(self.app / ".git" / "worktrees" / "app-wt"))
        self.tool.mkdir(parents=True)

    def spell(self, path):
        # Wine shows the Linux file system as drive Z:.
        return "Z:" + str(path).replace("/", "\\") if self.windows else str(path)


def journal_line(start, exit_status, host, session, cwd, command):
    status = "" if exit_status is None else str(exit_status)
    # The journal escapes a backslash, as in every Windows directory.
    cwd = cwd.replace("\\", "\\\\")
    return "qj1\t%d\t15\t%s\t%s\t%s\tbash\t%s\t%s\n" % (start, status, host, session, cwd, command)


@pytest.fixture
def places(tmp_path, is_windows):
    places = Places(tmp_path, is_windows)
    journal = tmp_path / "data" / "journal"
    journal.mkdir(parents=True)
    t = 1700000000000
    sessions = {
        "s1": [(0, "desk", places.app, "make build"), (2, "desk", places.worktree, "make test"),
               (0, "desk", places.tool, "git status")],
        "s2": [(0, "desk", places.tool, "ls -la"), (101, "desk", places.app, "cargo run")],
        "s3": [(0, "laptop", places.app, "ssh build01")],
    }
    for session, lines in sessions.items():
        text = ""
        for exit_status, host, cwd, command in lines:
            t += 60000
            text += journal_line(t, exit_status, host, session, places.spell(cwd), command)
        (journal / (session + ".journal")).write_text(text)
    (tmp_path / "bash_history").write_text("#1600000000\nhistory only\n")
    return places


def write_config(tmp_path, extra=()):
    lines = ["db = '%s'" % (tmp_path / "data" / "q.db"), "output = 'stdout'", "host = '%s'" % HOST]
    lines += list(extra)
    lines += ["[[source]]", "name = 'bash'", "format = 'bash'", "path = '%s'" % (tmp_path / "bash_history")]
    (tmp_path / "quendrel.toml").write_text("\n".join(lines) + "\n")


def start(pane_factory, quendrel, tmp_path, *args, **pane_options):
    command = " ".join(shlex.quote(w) for w in quendrel + ["-c", str(tmp_path / "quendrel.toml")] + list(args))
    command += " > %s" % shlex.quote(str(tmp_path / "out.txt"))
    return pane_factory(command, **pane_options)


ALL = {"make build", "make test", "git status", "ls -la", "cargo run", "ssh build01", "history only"}
LISTED = {
    "all": ALL,
    "directory": {"make build", "cargo run", "ssh build01"},
    "repository": {"make build", "make test", "cargo run", "ssh build01"},
    "session": {"make build", "make test", "git status"},
    "host": {"make build", "make test", "git status", "ls -la", "cargo run"},
}
FAILED = {"make test", "cargo run"}


def status_line(screen):
    return screen.splitlines()[1]


def shown(screen):
    return {c for c in ALL if "] " + c in screen}


def wait_mode(pane, mode, expected, hidden=False):
    count = len(expected)
    return pane.wait_for(lambda s: status_line(s).startswith("--- 1/%d %s %s (Ctrl+R)" % (count, KIND, mode))
                         and shown(s) == expected and (" failed hidden " in status_line(s)) == hidden,
                         what="%s, %d rows" % (mode, count))


def test_ctrl_r_cycles_the_modes_and_ctrl_x_hides_failed_commands(pane_factory, quendrel, tmp_path, places):
    write_config(tmp_path)
    pane = start(pane_factory, quendrel, tmp_path, "--cwd", places.spell(places.app), "--session", "s1")
    screen = wait_mode(pane, "all", ALL)
    # Failures are marked, without colour; another host's command names its host.
    assert "[bash !2] make test" in screen
    assert "[bash !101] cargo run" in screen
    assert "[bash@laptop] ssh build01" in screen
    for mode in ("directory", "repository", "session", "host", "all"):
        pane.keys("C-r")
        wait_mode(pane, mode, LISTED[mode])
    pane.keys("C-x")
    wait_mode(pane, "all", ALL - FAILED, hidden=True)
    pane.keys("C-r")
    wait_mode(pane, "directory", LISTED["directory"] - FAILED, hidden=True)
    pane.keys("C-x")
    wait_mode(pane, "directory", LISTED["directory"])
    # The query stays as typed across the modes.
    pane.type("make")
    pane.wait_for(lambda s: shown(s) == {"make build"} and s.startswith("quendrel> make"), what="make here")
    pane.keys("C-r")
    pane.wait_for(lambda s: shown(s) == {"make build", "make test"} and "repository" in status_line(s),
                  what="make in the repository")
    pane.keys("Escape")
    assert pane.exit_code() == 1
    assert_screen_restored(pane)


def test_every_kind_searches_within_the_mode(pane_factory, quendrel, tmp_path, places):
    # The fuzzy kind's "mk" finds both make commands anywhere; in the directory only the one
    # run there, in the repository the worktree's too, and without failures that one goes.
    write_config(tmp_path, ["search = 'fuzzy'"])
    pane = start(pane_factory, quendrel, tmp_path, "--filter", "directory", "--cwd", places.spell(places.app))
    pane.type("mk")
    fuzzy = KIND.replace("token", "fuzzy")
    pane.wait_for(lambda s: status_line(s).startswith("--- 1/1 %s directory (Ctrl+R)" % fuzzy)
                  and shown(s) == {"make build"}, what="make here")
    pane.keys("C-r")
    pane.wait_for(lambda s: status_line(s).startswith("--- 1/2 %s repository (Ctrl+R)" % fuzzy)
                  and shown(s) == {"make build", "make test"}, what="make in the repository")
    pane.keys("C-x")
    pane.wait_for(lambda s: status_line(s).startswith("--- 1/1 %s repository (Ctrl+R) failed hidden" % fuzzy)
                  and shown(s) == {"make build"}, what="make that did not fail")
    pane.keys("Escape")
    assert pane.exit_code() == 1


def test_the_details_line_tells_when_where_how_long_and_how_it_ended(pane_factory, quendrel, tmp_path, places):
    write_config(tmp_path)
    pane = start(pane_factory, quendrel, tmp_path, "--cwd", places.spell(places.app))
    pane.type("cargo")
    screen = pane.wait_for(lambda s: "exit 101" in s, what="the details of cargo run")
    # Under the list, after a blank line: one line, or two for a long directory.
    details = " ".join(screen.splitlines()[4:])
    for part in ("days ago, 2023-11-", places.spell(places.app), "15 ms", "exit 101", HOST, "bash"):
        assert part in details, screen
    pane.keys("Enter")
    assert pane.exit_code() == 0
    assert (tmp_path / "out.txt").read_text().strip() == "cargo run"


@pytest.mark.parametrize("how", ["option", "config"])
def test_the_first_mode_comes_from_the_option_or_the_configuration(pane_factory, quendrel, tmp_path, places, how):
    if how == "option":
        write_config(tmp_path, ["filter = 'session'"])
        pane = start(pane_factory, quendrel, tmp_path, "--filter", "repository", "--cwd", places.spell(places.worktree))
        wait_mode(pane, "repository", LISTED["repository"])
    else:
        write_config(tmp_path, ["filter = 'host'", "hide_failed = true"])
        pane = start(pane_factory, quendrel, tmp_path)
        wait_mode(pane, "host", LISTED["host"] - FAILED, hidden=True)
    pane.keys("Escape")
    assert pane.exit_code() == 1


def test_a_mode_with_nothing_to_filter_by_says_so(pane_factory, quendrel, tmp_path, places):
    write_config(tmp_path)
    pane = start(pane_factory, quendrel, tmp_path, "--filter", "session")
    pane.wait_for(lambda s: status_line(s).startswith("--- 0 results %s session: none known here (Ctrl+R)"
                                                      % KIND),
                  what="no session given")
    pane.keys("Escape")
    assert pane.exit_code() == 1


def test_without_journals_a_mode_says_nothing_is_journaled(pane_factory, quendrel, tmp_path):
    (tmp_path / "bash_history").write_text("#1600000000\nhistory only\n")
    write_config(tmp_path, ["journal = false"])
    pane = start(pane_factory, quendrel, tmp_path, "--filter", "directory")
    pane.wait_for(lambda s: status_line(s).startswith("--- 0 results %s directory: nothing journaled yet (Ctrl+R)"
                                                      % KIND),
                  what="nothing journaled")
    # One key at a time, each mode on the screen before the next key: under Wine a burst of
    # keys right after a frame can be lost.
    for mode in ("repository", "session", "host"):
        pane.keys("C-r")
        pane.wait_for(lambda s, mode=mode: (" %s " % mode) in status_line(s) or (" %s:" % mode) in status_line(s),
                      what=mode)
    pane.keys("C-r")
    pane.wait_for(lambda s: status_line(s).startswith("--- 1/1 %s all (Ctrl+R)" % KIND) and "history only" in s, what="all")
    pane.keys("Escape")
    assert pane.exit_code() == 1


@pytest.mark.parametrize("width, height", [(34, 8), (20, 5)])
def test_a_narrow_or_short_pane_still_fits(pane_factory, quendrel, tmp_path, places, width, height, is_windows):
    if is_windows:
        # As in test_picker: Wine's console counts the characters of escape sequences as
        # columns, so the selected row in reverse video wraps in a pane this narrow and the
        # frame scrolls; real consoles and terminals do not.
        pytest.skip("Wine's console wraps a reverse-video row that fills a narrow pane")
    write_config(tmp_path, ["hide_failed = true"])
    pane = start(pane_factory, quendrel, tmp_path, "--cwd", places.spell(places.app), width=width, height=height)
    screen = pane.wait_for(lambda s: s.startswith("quendrel>") and s.splitlines()[1].startswith("--- 1/"),
                           what="the first frame")
    pane.keys("C-r")
    screen = pane.wait_for(lambda s: "directory"[: width - 9] in status_line(s), what="directory")
    lines = screen.splitlines()
    assert len(lines) <= height
    assert all(len(line) <= width for line in lines), screen
    pane.keys("Escape")
    assert pane.exit_code() == 1

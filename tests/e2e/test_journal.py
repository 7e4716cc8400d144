"""The journal folder end to end: read without a [[source]], made private when missing, left
alone when journals are off, and a command both in a history file and a journal listed once."""
import os
import stat

from test_picker import start


def journal_line(start_ms, cmd, shell="zsh", cwd="/home/u/src"):
    return "qj1\t%d\t12\t0\tbox\tsess-1\t%s\t%s\t%s\n" % (start_ms, shell, cwd, cmd)


def write_config(tmp_path, journal=None):
    lines = ["db = '%s'" % (tmp_path / "data" / "q.db"), "output = 'stdout'"]
    if journal is not None:
        lines.append("journal = %s" % journal)
    lines += ["[[source]]", "name = 'bash'", "format = 'bash'", "path = '%s'" % (tmp_path / "bash_history")]
    (tmp_path / "quendrel.toml").write_text("\n".join(lines) + "\n")


def test_default_folder_is_read_made_private_and_shares_commands(pane_factory, quendrel, tmp_path, is_windows):
    (tmp_path / "bash_history").write_text("#1700000000\nmake deploy\n")
    write_config(tmp_path)
    folder = tmp_path / "data" / "journal"
    pane = start(pane_factory, quendrel, tmp_path)
    pane.wait_text("[bash] make deploy")
    pane.keys("Escape")
    assert pane.exit_code() == 1
    assert folder.is_dir()
    if not is_windows:
        assert stat.S_IMODE(os.stat(folder).st_mode) == 0o700

    (folder / "sess-1.journal").write_bytes(
        (journal_line(1700000100000, "make deploy") + journal_line(1700000200000, "cargo build --release")).encode())
    pane = start(pane_factory, quendrel, tmp_path)
    screen = pane.wait_text("[zsh] cargo build --release")
    # The command of the history file and of the journal is one row.
    assert screen.count("make deploy") == 1, screen
    pane.keys("Escape")
    assert pane.exit_code() == 1


def test_journals_off_or_moved(pane_factory, quendrel, tmp_path):
    (tmp_path / "bash_history").write_text("#1700000000\nls\n")
    elsewhere = tmp_path / "shared"
    elsewhere.mkdir()
    (elsewhere / "laptop-1.journal").write_text(journal_line(1700000100000, "from the laptop", "fish"))
    default = tmp_path / "data" / "journal"
    default.mkdir(parents=True)
    (default / "here-1.journal").write_text(journal_line(1700000100000, "from the default folder"))

    write_config(tmp_path, journal="false")
    pane = start(pane_factory, quendrel, tmp_path)
    screen = pane.wait_text("[bash] ls")
    pane.keys("Escape")
    assert pane.exit_code() == 1
    assert "from the" not in pane.screen() and "from the" not in screen

    write_config(tmp_path, journal="'%s'" % elsewhere)
    pane = start(pane_factory, quendrel, tmp_path)
    screen = pane.wait_text("[fish] from the laptop")
    assert "from the default folder" not in screen
    pane.keys("Escape")
    assert pane.exit_code() == 1

"""The command line without a terminal: version banner, start-up failures and the database
created on the way."""
import os
import sqlite3
import subprocess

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


def test_version_banner_touches_nothing(quendrel, tmp_path):
    for flag in ("--version", "-v"):
        result = run(quendrel, [flag], str(tmp_path), {"HOME": str(tmp_path)})
        assert result.returncode == 0
        lines = text(result.stdout).split("\n")
        assert lines[0] == "quendrel version 0.1.0"
        assert len(lines) == 3 and lines[1] and lines[2] == ""
        assert result.stderr == b""
    assert os.listdir(tmp_path) == []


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
    assert lines[2:] == [""]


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

"""The Windows recorder under Wine, in a real terminal (tmux): `quendrel cmd` hosts cmd.exe in
Wine's pseudo console. What Wine shows of Windows: keys and output beyond the console's code
page, and cmd.exe's own standard streams while the recorder's error stream is redirected.
(Ctrl+C it cannot show: Wine's console makes it a signal for every process of the group,
cmd.exe included, which then ends.)"""
import shlex
import subprocess

import pytest


@pytest.fixture
def wine_only(is_windows):
    if not is_windows:
        pytest.skip("the Windows recorder; the POSIX one is driven by test_cmd_module.py")


def start_recorder(pane_factory, quendrel, tmp_path, locale="C.UTF-8"):
    """`quendrel cmd -o hist.txt 2> err.txt` under Wine in `locale` (Wine takes its code pages
    from it), waiting for cmd.exe's prompt."""
    q = lambda p: shlex.quote(str(p))
    host = " ".join(q(w) for w in quendrel + ["cmd", "-o", str(tmp_path / "hist.txt")])
    pane = pane_factory("LC_ALL={locale} LANG={locale} {host} 2> {err}".format(
        locale=q(locale), host=host, err=q(tmp_path / "err.txt")), width=100, height=30)
    pane.wait_for(lambda s: s.rstrip().endswith(">"), timeout=60, what="cmd.exe's prompt")
    return pane


def enter(pane, text, expect=None):
    pane.type(text)
    pane.keys("Enter")
    if expect:
        # The output line, apart from the typed one (which begins with the prompt).
        pane.wait_for(lambda s: any(line.rstrip() == expect for line in s.splitlines()), what=repr(expect))


def recorded(tmp_path):
    path = tmp_path / "hist.txt"
    return path.read_bytes().decode("utf-8").split("\n") if path.exists() else []


@pytest.mark.parametrize("locale", ["ru_RU.UTF-8", "ja_JP.UTF-8"])
def test_keys_and_output_beyond_the_code_page(pane_factory, quendrel, tmp_path, wine_only, locale):
    installed = subprocess.run(["locale", "-a"], capture_output=True, text=True).stdout.lower().split()
    if locale.lower().replace("utf-8", "utf8") not in installed:
        pytest.skip("the locale %s is missing (scripts/setup generates it)" % locale)
    pane = start_recorder(pane_factory, quendrel, tmp_path, locale)
    # Typed, echoed by cmd.exe, shown: each of these reaches the screen twice.
    enter(pane, "echo \u0436\u0443\u043a caf\u00e9", "\u0436\u0443\u043a caf\u00e9")
    enter(pane, "exit 7")
    assert pane.exit_code(timeout=60) == 7
    assert recorded(tmp_path) == ["echo \u0436\u0443\u043a caf\u00e9", "exit 7", ""]


def test_shell_errors_stay_on_the_console_when_ours_are_redirected(pane_factory, quendrel, tmp_path, wine_only):
    pane = start_recorder(pane_factory, quendrel, tmp_path)
    enter(pane, "echo oops-on-stderr 1>&2", "oops-on-stderr")
    enter(pane, "exit")
    assert pane.exit_code(timeout=60) == 0
    assert "oops-on-stderr" not in (tmp_path / "err.txt").read_text(errors="replace")

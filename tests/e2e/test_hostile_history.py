"""History text that tries to drive the terminal: shown with its control bytes made visible,
never obeyed, and still delivered exactly as stored when it is picked."""
import shlex

from test_picker import assert_screen_restored, eol, write_config  # noqa: F401 (eol: fixture)

HOSTILE = [
    b"echo \x1b]2;PWNED-TITLE\x07 title",           # OSC 2: window title
    b"echo \x1b]52;c;cm0gLXJmIH4K\x07 clipboard",   # OSC 52: set the clipboard
    b"echo \x1b[2J\x1b[31m\x1b[?1049l screen",       # clear, red, leave the alternate screen
    b"echo \xc2\x9b31m c1",                          # U+009B, the one-character CSI
]


def test_escape_sequences_in_history_are_shown_not_obeyed(pane_factory, quendrel, tmp_path, eol):
    (tmp_path / "hostile.txt").write_bytes(b"".join(h + b"\n" for h in HOSTILE))
    config = write_config(tmp_path, sources=(("hostile", "plain", "hostile.txt"),))
    command = " ".join(shlex.quote(w) for w in quendrel + ["-c", config, "title"])
    command += " > %s" % shlex.quote(str(tmp_path / "out.txt"))
    pane = pane_factory(command)

    screen = pane.wait_text("^[]2;PWNED-TITLE^G title")
    assert "PWNED" not in pane.flag("pane_title")
    assert pane.flag("alternate_on") == "1"
    pane.keys("BSpace", "BSpace", "BSpace", "BSpace", "BSpace")
    screen = pane.wait_text("^[]52;c;cm0gLXJmIH4K^G clipboard")
    assert "^[[2J^[[31m^[[?1049l screen" in screen
    assert "M-^[31m c1" in screen
    assert pane.flag("alternate_on") == "1"

    pane.type("title")
    pane.wait_for(lambda s: "--- 1/1 " in s, what="one result")
    pane.keys("Enter")
    assert pane.exit_code() == 0
    # The pick itself goes out as stored: it is the user's own command.
    assert (tmp_path / "out.txt").read_bytes() == HOSTILE[0] + eol
    raw = pane.raw()
    for sequence in (b"\x1b]2;PWNED", b"\x1b]52;", b"\x1b[2J", b"\x1b[31m", b"\xc2\x9b"):
        assert sequence not in raw, sequence
    assert_screen_restored(pane)

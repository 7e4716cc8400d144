"""End-to-end harness: runs the real program inside a tmux pane and reads the screen back.

The program under test is given by --quendrel (the executable) and, for the Windows build,
--wine (the scripts/wine-run launcher and its prefix)."""
import os
import shlex
import subprocess
import time
import uuid

import pytest

# A server of our own, apart from any tmux session of the user, and one per test process:
# test files run in parallel, and a server exiting as one file's last session closes would
# refuse the next file's new session.
TMUX = ["tmux", "-L", "quendrel-e2e-%d" % os.getpid()]


def pytest_addoption(parser):
    parser.addoption("--quendrel", required=True, help="path to the quendrel executable")
    parser.addoption("--wine", default="", help="launcher and prefix for Windows programs")
    parser.addoption("--driver", default="", help="path to the sync_driver program (tests/robustness)")


@pytest.fixture
def quendrel(request):
    """The command line prefix that starts quendrel (a list of words)."""
    exe = os.path.abspath(request.config.getoption("--quendrel"))
    wine = request.config.getoption("--wine")
    return shlex.split(wine) + [exe] if wine else [exe]


@pytest.fixture
def is_windows(request):
    return bool(request.config.getoption("--wine"))


class Pane:
    """One tmux session running one command; the pane stays after the command ends."""

    def __init__(self, workdir, command, width=100, height=30, env=None):
        self.name = "q" + uuid.uuid4().hex[:10]
        self.workdir = workdir
        self.rc_file = os.path.join(workdir, "rc-" + self.name)
        self.raw_file = os.path.join(workdir, "raw-" + self.name)  # every byte the pane received
        script = "%s; echo $? > %s" % (command, shlex.quote(self.rc_file))
        environment = []
        for key, value in (env or {}).items():
            environment += ["-e", "%s=%s" % (key, value)]
        command = TMUX + ["new-session", "-d", "-s", self.name, "-x", str(width), "-y", str(height),
                          "-c", workdir] + environment + ["sh", "-c", script,
                          ";", "set-option", "-t", self.name, "remain-on-exit", "on",
                          ";", "pipe-pane", "-t", self.name, "cat > %s" % shlex.quote(self.raw_file)]
        # The server may be on its way out after the previous session closed: a new one then
        # starts on the next try.
        for attempt in range(5):
            if subprocess.run(command, capture_output=True).returncode == 0:
                break
            time.sleep(0.2)
        else:
            subprocess.run(command, check=True)

    def keys(self, *keys):
        subprocess.run(TMUX + ["send-keys", "-t", self.name] + list(keys), check=True)

    def type(self, text):
        subprocess.run(TMUX + ["send-keys", "-t", self.name, "-l", text], check=True)

    def screen(self):
        return subprocess.run(TMUX + ["capture-pane", "-p", "-t", self.name], check=True,
                              capture_output=True, text=True).stdout

    def flag(self, name):
        return subprocess.run(TMUX + ["display-message", "-p", "-t", self.name, "#{%s}" % name],
                              check=True, capture_output=True, text=True).stdout.strip()

    def wait_for(self, predicate, timeout=30.0, what="screen"):
        deadline = time.monotonic() + timeout
        while True:
            screen = self.screen()
            if predicate(screen):
                return screen
            if time.monotonic() > deadline:
                raise AssertionError("timed out waiting for %s; screen:\n%s" % (what, screen))
            time.sleep(0.05)

    def wait_text(self, text, timeout=30.0):
        return self.wait_for(lambda s: text in s, timeout, repr(text))

    def exit_code(self, timeout=30.0):
        deadline = time.monotonic() + timeout
        while not os.path.exists(self.rc_file) or not open(self.rc_file).read().strip():
            if time.monotonic() > deadline:
                raise AssertionError("program did not end; screen:\n" + self.screen())
            time.sleep(0.05)
        # The pane is dead once tmux has read the last output of the program to the end.
        while self.flag("pane_dead") != "1":
            if time.monotonic() > deadline:
                raise AssertionError("pane did not end; screen:\n" + self.screen())
            time.sleep(0.02)
        return int(open(self.rc_file).read().strip())

    def raw(self):
        with open(self.raw_file, "rb") as f:
            return f.read()

    def close(self):
        subprocess.run(TMUX + ["kill-session", "-t", self.name], capture_output=True)


@pytest.fixture
def pane_factory(tmp_path):
    panes = []

    def start(command, **kwargs):
        pane = Pane(str(tmp_path), command, **kwargs)
        panes.append(pane)
        return pane

    yield start
    for pane in panes:
        pane.close()

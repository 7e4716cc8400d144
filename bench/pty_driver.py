"""Whole-process measurements on a pseudo terminal: time to the first frame of the picker,
peak memory of an interactive run, and the output throughput of a shell with and without the
cmd module in between."""

import os
import pty
import select
import signal
import time

STATUS_MARK = b"--- "
ESCAPE = b"\x1b"


def _spawn(argv, env, cwd=None):
    """Starts argv on a new pseudo terminal; returns (pid, master fd, start time)."""
    start = time.perf_counter()
    pid, master = pty.fork()
    if pid == 0:
        try:
            if cwd:
                os.chdir(cwd)
            os.execve(argv[0], argv, env)
        finally:
            os._exit(127)
    return pid, master, start


def _reap(pid, deadline_s):
    """Waits for pid (killing it after deadline_s); returns (exit status, peak RSS in KiB)."""
    end = time.monotonic() + deadline_s
    while True:
        done, status, usage = os.wait4(pid, os.WNOHANG)
        if done == pid:
            return os.waitstatus_to_exitcode(status), usage.ru_maxrss
        if time.monotonic() > end:
            os.kill(pid, signal.SIGKILL)
            _, status, usage = os.wait4(pid, 0)
            return None, usage.ru_maxrss
        time.sleep(0.002)


def _drain(master, timeout_s):
    """Reads what the child writes until it closes the terminal or timeout_s passes."""
    end = time.monotonic() + timeout_s
    while time.monotonic() < end:
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            try:
                if not os.read(master, 65536):
                    return
            except OSError:  # EIO: the child side is closed
                return


def first_frame(binary, config_path, env):
    """One interactive run: seconds from fork to the first status line, the exit status after
    Escape, and the peak RSS (KiB). The frame time is None when no frame came in 10 s."""
    pid, master, start = _spawn([binary, "-c", config_path], env)
    seen = b""
    frame_s = None
    end = time.monotonic() + 10
    try:
        while frame_s is None and time.monotonic() < end:
            ready, _, _ = select.select([master], [], [], 0.05)
            if not ready:
                continue
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            seen = seen[-8:] + chunk
            if STATUS_MARK in seen:
                frame_s = time.perf_counter() - start
        os.write(master, ESCAPE)
        _drain(master, 5)
    finally:
        os.close(master)
    status, peak_kib = _reap(pid, 5)
    return frame_s, status, peak_kib


def shell_throughput(argv, env, payload_path, cwd=None):
    """Runs argv (a shell, or quendrel hosting one) on a pseudo terminal, has it cat
    payload_path and exit, and returns the seconds until the terminal closes and the bytes
    read from it."""
    pid, master, start = _spawn(argv, env, cwd)
    total = 0
    try:
        os.write(master, f"cat '{payload_path}'; exit\n".encode())
        end = time.monotonic() + 300
        while time.monotonic() < end:
            ready, _, _ = select.select([master], [], [], 0.5)
            if not ready:
                continue
            try:
                chunk = os.read(master, 1 << 16)
            except OSError:
                break
            if not chunk:
                break
            total += len(chunk)
        elapsed = time.perf_counter() - start
    finally:
        os.close(master)
    _reap(pid, 5)
    return elapsed, total

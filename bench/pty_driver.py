"""Whole-process measurements on a pseudo terminal: time to the first frame of the picker,
peak memory of an interactive run, and the output throughput of a shell with and without the
cmd module in between."""

import fcntl
import os
import pty
import select
import signal
import struct
import termios
import time

STATUS_MARK = b"--- "
ESCAPE = b"\x1b"


def _spawn(argv, env, cwd=None, size=None):
    """Starts argv on a new pseudo terminal (of `size`, (columns, rows), when given); returns
    (pid, master fd, start time)."""
    start = time.perf_counter()
    pid, master = pty.fork()
    if pid == 0:
        try:
            if cwd:
                os.chdir(cwd)
            os.execve(argv[0], argv, env)
        finally:
            os._exit(127)
    if size:
        fcntl.ioctl(master, termios.TIOCSWINSZ, struct.pack("HHHH", size[1], size[0], 0, 0))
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


def _wait_first_frame(master, start, timeout_s, mark=STATUS_MARK):
    """Seconds from `start` until `mark` (the status line of the first frame) has been read
    from `master`; None when none came within timeout_s or the terminal closed."""
    seen = b""
    end = time.monotonic() + timeout_s
    while time.monotonic() < end:
        ready, _, _ = select.select([master], [], [], 0.05)
        if not ready:
            continue
        try:
            chunk = os.read(master, 65536)
        except OSError:
            return None
        if not chunk:
            return None
        seen = seen[-len(mark):] + chunk
        if mark in seen:
            return time.perf_counter() - start
    return None


def first_frame(binary, config_path, env, prefix=(), stay_s=0.0):
    """One interactive run: seconds from fork to the first status line, the exit status after
    Escape, and the peak RSS (KiB). The frame time is None when no frame came in 10 s.
    `prefix` goes between the binary and its arguments (the program that Wine runs); Escape
    comes `stay_s` after the first frame (at once by default), as a user who leaves then."""
    pid, master, start = _spawn([binary, *prefix, "-c", config_path], env)
    try:
        frame_s = _wait_first_frame(master, start, 10)
        if stay_s > 0:
            _drain(master, stay_s)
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


def _read_until_quiet(master, quiet_s, limit_s, first_s=0.0):
    """Reads until nothing came for quiet_s (or limit_s passed), waiting up to first_s for the
    first bytes; returns the perf_counter time of the last byte read (None when nothing came)
    and whether the terminal closed."""
    last = None
    end = time.monotonic() + limit_s
    while time.monotonic() < end:
        wait_s = quiet_s if last is not None else max(quiet_s, first_s)
        ready, _, _ = select.select([master], [], [], wait_s)
        if not ready:
            return last, False
        try:
            chunk = os.read(master, 65536)
        except OSError:
            return last, True
        if not chunk:
            return last, True
        last = time.perf_counter()
    return last, False


def keystrokes(argv, env, keys, settle_s=1.0, quiet_s=0.1, ready=STATUS_MARK, size=(80, 24)):
    """One interactive run on a terminal of `size` typing `keys` one by one: seconds from fork
    to `ready` (the first status line), then for each key the seconds from writing it to the
    last byte of the frame it brought (the output going quiet for quiet_s ends a frame), and
    the peak RSS (KiB). Each key waits until the screen has settled. Frame time None when no
    frame came in 60 s."""
    pid, master, start = _spawn(argv, env, size=size)
    latencies = []
    try:
        frame_s = _wait_first_frame(master, start, 60, mark=ready)
        if frame_s is not None:
            # Whatever the start still draws (the sync pass's refresh) is not a keystroke's.
            _read_until_quiet(master, settle_s, 30)
            for key in keys:
                written = time.perf_counter()
                os.write(master, key)
                last, closed = _read_until_quiet(master, quiet_s, 30, first_s=30)
                latencies.append(None if last is None else last - written)
                if closed:
                    break
        os.write(master, ESCAPE)
        _drain(master, 5)
    finally:
        os.close(master)
    status, peak_kib = _reap(pid, 10)
    return frame_s, latencies, status, peak_kib


def first_output(argv, env):
    """Seconds from fork to the first byte argv writes on a pseudo terminal (None when none
    came in 20 s): for a program that prints at once, the cost of starting it."""
    pid, master, start = _spawn(argv, env)
    first_s = None
    try:
        ready, _, _ = select.select([master], [], [], 20)
        if ready:
            try:
                if os.read(master, 65536):
                    first_s = time.perf_counter() - start
            except OSError:
                pass
        _drain(master, 5)
    finally:
        os.close(master)
    _reap(pid, 5)
    return first_s

"""Processes of a journey: each in its own process group, stopped with the journey."""
import os
import select
import signal
import subprocess
import time


class Procs:
    def __init__(self):
        self._procs = []  # (name, Popen)

    def start(self, name, argv, env=None, log=None, pass_fds=(), cwd=None):
        out = open(log, "ab") if log else subprocess.DEVNULL
        p = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                             pass_fds=pass_fds, start_new_session=True, cwd=cwd)
        if log:
            out.close()
        self._procs.append((name, p))
        return p

    def stop(self, p, timeout=10.0):
        """SIGTERM to the process group, SIGKILL after the time-out."""
        if p.poll() is None:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                p.wait(timeout)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                p.wait()
        # Whatever the group left behind (a child that outlived its parent).
        try:
            os.killpg(p.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass

    def stop_all(self):
        for _, p in reversed(self._procs):
            self.stop(p)
        self._procs.clear()


def read_line(fd, timeout):
    """One line from a pipe, or None after the time-out."""
    data = b""
    end = time.monotonic() + timeout
    while not data.endswith(b"\n"):
        left = end - time.monotonic()
        if left <= 0:
            return None
        ready, _, _ = select.select([fd], [], [], left)
        if not ready:
            return None
        chunk = os.read(fd, 64)
        if not chunk:
            return data.decode() if data else None
        data += chunk
    return data.decode().strip()


def wait_until(predicate, timeout, interval=0.05):
    """Polls predicate until it returns a true value; returns it, or None after the time-out."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= end:
            return None
        time.sleep(interval)

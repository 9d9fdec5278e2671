"""A journey: a desktop of its own, the demo servers, real clients, and steps with a screenshot each."""
import contextlib
import glob
import os
import re
import shutil
import signal
import sys
import tempfile
import time
import traceback

from . import a11y
from .client import Client
from .desktop import Desktop
from .procs import Procs, wait_until
from .services import DemoServer, DiskServer, SessionBus


class StepFailed(Exception):
    pass


class Journey:
    def __init__(self, name, build, source, width=1280, height=800):
        self.name = name
        self.build = os.path.abspath(build)
        self.source = os.path.abspath(source)
        self.out = os.path.join(self.build, "journeys", name)
        shutil.rmtree(self.out, ignore_errors=True)
        os.makedirs(self.out)
        # The run folder is short-lived and private: sockets under it must stay short.
        self.run = tempfile.mkdtemp(prefix="qzj-")
        os.chmod(self.run, 0o700)
        self.procs = Procs()
        self.clients = []
        # A journey stopped from outside still stops what it started.
        signal.signal(signal.SIGTERM, self._stopped)
        signal.signal(signal.SIGHUP, self._stopped)
        if os.environ.get("QZ_JOURNEY_WHO_SIGNALS"):
            import threading
            signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGTERM])
            def who():
                info = signal.sigwaitinfo([signal.SIGTERM])
                try:
                    cmd = open("/proc/%d/cmdline" % info.si_pid).read().replace("\0", " ")
                except OSError:
                    cmd = "?"
                print("SIGTERM from pid %d: %s" % (info.si_pid, cmd), file=sys.stderr, flush=True)
                os._exit(1)
            threading.Thread(target=who, daemon=True).start()
        self._step_no = 0
        self._t0 = time.monotonic()
        self._step_name = None
        self.last_shot = None
        try:
            self.desktop = Desktop(self.procs, os.path.join(self.run, "desktop"), width, height)
            self.bus = SessionBus(self.procs, self.run)
            a11y.init(self.bus.address)
            self.disk = DiskServer(self.procs, self.run, self.build, self.source)
            self.server = DemoServer(self.procs, self.run, self.build, self.source, self.disk)
        except BaseException:
            self.procs.stop_all()
            shutil.rmtree(self.run, ignore_errors=True)
            raise
        # tools/run keeps the shared services while any client entry lives: the journey holds one.
        os.makedirs(os.path.join(self.run, "clients"), exist_ok=True)
        with open(os.path.join(self.run, "clients", str(os.getpid())), "w") as f:
            f.write("journey\n")

    @staticmethod
    def _stopped(signum, _frame):
        print("journey stopped by signal %d" % signum, file=sys.stderr, flush=True)
        sys.exit(128 + signum)

    def close(self, keep=False):
        # Stopping is not interrupted by a second signal.
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        signal.signal(signal.SIGHUP, signal.SIG_IGN)
        for c in self.clients:
            try:
                c.kill()
            except Exception:
                pass
        self.procs.stop_all()
        if keep:
            dest = os.path.join(self.out, "run")
            shutil.copytree(self.run, dest, ignore=shutil.ignore_patterns("*.db", "*.so", "runtime", "keyring",
                                                                          "bus.*"),
                            symlinks=True, ignore_dangling_symlinks=True, dirs_exist_ok=True)
        shutil.rmtree(self.run, ignore_errors=True)

    # ---- clients ----

    def client(self, **kw):
        return Client(self, **kw)

    # ---- steps ----

    def shot(self, label):
        self._step_no += 1
        slug = re.sub(r"[^A-Za-z0-9]+", "-", label).strip("-").lower()[:60]
        path = os.path.join(self.out, "%02d-%s.png" % (self._step_no, slug))
        self.desktop.screenshot(path)
        self.last_shot = path
        return path

    @contextlib.contextmanager
    def step(self, name):
        self._step_name = name
        print("step: %s (%.1fs)" % (name, time.monotonic() - self._t0), flush=True)
        try:
            yield
        except StepFailed:
            raise
        except Exception as e:
            shot = self.shot(name + " failed")
            raise StepFailed("step %r failed: %s\n  last screenshot: %s" % (name, e, shot)) from e
        self.shot(name)

    def wait(self, predicate, what, timeout=30):
        value = wait_until(self._guard(predicate), timeout, 0.1)
        if not value:
            shot = self.shot((self._step_name or "wait") + " timed out")
            raise StepFailed("step %r: waited %gs for %s\n  last screenshot: %s" % (self._step_name, timeout, what, shot))
        return value

    def poll(self, predicate, timeout):
        """Like wait, but a state not reached within the time is an answer, not a failure."""
        return wait_until(self._guard(predicate), timeout, 0.1)

    def wait_in_front(self, window, what, timeout=30):
        """Waits for a window (a function giving its node) to be the active one. A window
        manager busy elsewhere may map a new window without focusing it; a person then brings
        it forward, and so does this, once."""
        active = lambda: window() if "active" in window().states() else None
        if self.poll(active, 5):
            return window()
        w = self.poll(window, 5)
        wid = self.desktop.find_window(w.pid, w.name) if w is not None and w.name else None
        if wid:
            self.desktop.activate(wid)
        return self.wait(active, what, timeout)

    @staticmethod
    def _guard(predicate):
        def run():
            try:
                return predicate()
            except Exception:
                return None
        return run

    # ---- acting on controls with real input ----

    def bring_forward(self, node):
        """The window a control is in comes to the front when another covers it, as a person
        brings forward the window they want to act in. Popups are left as they are."""
        try:
            top = node.window()
            if not top.name or top.role not in ("dialog", "frame", "window"):
                return
            wid = self.desktop.find_window(node.pid, top.name)
        except Exception:
            return
        if wid and wid != self.desktop.active_window():
            self.desktop.activate(wid)

    def _window_offset(self, node):
        """How far the X window of a control's top-level window is from where the program
        reports it: a dialog the window manager has placed is at times still reported at the
        place the program first gave it, so its controls' reported places are off by as much."""
        try:
            top = node.window()
            if not top.name or top.role not in ("dialog", "frame", "window"):
                return 0, 0
            # The list of an open combo box or a menu is a window of its own, reported where it is.
            n = node.parent()
            while n is not None and n.path != top.path:
                if n.role in ("combo box", "menu", "popup menu"):
                    return 0, 0
                n = n.parent()
            wid = self.desktop.find_window(node.pid, top.name)
            at = self.desktop.window_position(wid) if wid else None
            if not at:
                return 0, 0
            tx, ty, _, _ = top.extents()
            return at[0] - tx, at[1] - ty
        except Exception:
            return 0, 0

    def _point(self, target):
        if callable(target):
            # A look-up, made again when the control it found is gone before the act (a list
            # filled again meanwhile), as a person's eye finds the row again.
            for attempt in range(3):
                node = self.wait(target, "the control to act on")
                try:
                    return self._point(node)
                except Exception as e:
                    if "No such object" not in str(e) or attempt == 2:
                        raise
        if isinstance(target, a11y.Node):
            self.bring_forward(target)
            # A window the window manager is still placing moves under the pointer: act where it
            # has come to rest (the same place twice in a row), as a person's eye does.
            last = target.extents()
            for _ in range(20):
                time.sleep(0.05)
                now = target.extents()
                if now == last:
                    break
                last = now
            x, y, w, h = last
            dx, dy = self._window_offset(target)
            x, y = x + dx, y + dy
            if w <= 0 or h <= 0:
                raise StepFailed("%s has no area on the screen" % target.describe())
            return x + w // 2, y + h // 2
        return target

    def click(self, target, button=1):
        x, y = self._point(target)
        self.desktop.click(x, y, button)

    def open_combo(self, combo):
        """Opens a combo box's list with a click on its arrow, as a person does."""
        x, y, w, h = combo.extents()
        self.bring_forward(combo)
        dx, dy = self._window_offset(combo)
        x, y = x + dx, y + dy
        self.desktop.click(x + w - max(6, h // 2), y + h // 2)

    def double_click(self, target):
        x, y = self._point(target)
        self.desktop.click(x, y, 1, count=2)

    def right_click(self, target):
        self.click(target, 3)

    def hover(self, target):
        x, y = self._point(target)
        self.desktop.move(x, y)

    def key(self, *chords):
        self.desktop.key(*chords)

    def type(self, text):
        self.desktop.type(text)

    def drag(self, a, b):
        x0, y0 = self._point(a)
        x1, y1 = self._point(b)
        self.desktop.drag(x0, y0, x1, y1)

    # ---- looking ----

    def wait_node(self, root_fn, what, timeout=30, **find):
        """Waits for a control under the node root_fn() gives (a window, looked up afresh each time)."""
        def look():
            root = root_fn()
            return root.find(**find) if root else None
        return self.wait(look, what, timeout)


def _tail(path, lines):
    try:
        with open(path, errors="replace") as f:
            return f.read().splitlines()[-lines:]
    except OSError:
        return []


def report_client(c):
    """What a failed journey's client was doing: alive or not, its windows, the end of its logs
    (the run folder is not kept where the tests run on a fresh machine)."""
    out = sys.stderr
    try:
        names = [(w.name, w.role) for w in c.windows(showing=False)] if c.alive else []
    except Exception as e:  # the accessibility bus may be what failed
        names = ["(windows not read: %s)" % e]
    print("  %s %s, windows: %s" % (c, "alive" if c.alive else "ended", names), file=out)
    logs = sorted(glob.glob(os.path.join(c.data, "**", "*.log"), recursive=True), key=os.path.getmtime)
    for path in [c.log] + logs[-3:]:
        lines = _tail(path, 20)
        if lines:
            print("  --- the end of %s" % path, file=out)
            for line in lines:
                print("    " + line[:300], file=out)


def main(argv, run):
    """Entry of one journey script: python3 <journey>.py --build B --source S"""
    import argparse
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--name", required=True)
    ap.add_argument("--keep", action="store_true", help="copy the run folder into the journey's output")
    args = ap.parse_args(argv)
    j = Journey(args.name, args.build, args.source)
    ok = False
    try:
        run(j)
        ok = True
    except StepFailed as e:
        print("FAILED: %s" % e, file=sys.stderr)
    except Exception:
        traceback.print_exc()
        if j.last_shot:
            print("  last screenshot: %s" % j.last_shot, file=sys.stderr)
    finally:
        if not ok:
            for c in j.clients:
                print("  %s log: %s" % (c, c.log), file=sys.stderr)
                report_client(c)
        j.close(keep=args.keep or not ok)
    print("screenshots in %s" % j.out)
    # The accessible objects held are not freed one by one at exit (see a11y._kept).
    sys.stdout.flush()
    sys.stderr.flush()
    os._exit(0 if ok else 1)

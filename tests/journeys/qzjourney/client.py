"""One client, started by tools/run against the journey's run folder, and what it shows."""
import glob
import os
import signal
import time

from . import a11y
from .procs import wait_until
from .qz import ini_set

FAKETIME = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"


class Client:
    def __init__(self, journey, account=None, second=False, sign_in=False, extra_env=None, clock_offset=None,
                 on_top=False):
        self.j = journey
        run = journey.run
        clients = os.path.join(run, "clients")
        os.makedirs(clients, exist_ok=True)
        before = set(os.listdir(clients))
        argv = [os.path.join(journey.source, "tools", "run")]
        if second:
            argv.append("--second")
        if account:
            argv += ["--account", account]
        if sign_in:
            argv.append("--sign-in")
        env = dict(journey.desktop.env, QZ_RUN_DIR=run, QZ_RUN_NO_BUILD="1", QZ_BUILD_DIR=journey.build,
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1", NO_AT_BRIDGE="0",
                   LANG="C.UTF-8", LC_ALL="C.UTF-8")
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        env.pop("QT_QPA_PLATFORM", None)
        if os.geteuid() == 0:
            env["QTWEBENGINE_CHROMIUM_FLAGS"] = "--no-sandbox --disable-gpu"
        # The account tools/run will choose: the one asked for, else demo01, else (a second
        # client) the first of demo02-demo04 without a client.
        running = {c.account for c in journey.clients if c.alive}
        planned = account or ("demo01" if not second else
                              next((a for a in ("demo02", "demo03", "demo04") if a not in running), None))
        if planned and not on_top and not sign_in:
            # The main window stands above every other window unless its user unticks that (the
            # setting is on by default); a journey's clients start with it off, so that a main
            # window does not cover the other windows (its own chats, another client's dialogs)
            # where they overlap.
            # The account's settings file is written only before its first start: the client
            # keeps the key in it after that. (Not for a client that shows its sign-in dialog:
            # there the file made before the first sign-in lost the remembered password.)
            config = os.path.join(run, planned, "data", "Account", planned + "@corp", "Config.ini")
            if not os.path.exists(config):
                os.makedirs(os.path.dirname(config), exist_ok=True)
                ini_set(config, "Setting", "AutoTop", "0")
        self.clock_file = None
        if clock_offset is not None:
            # The wall clock of the client (and of what it starts) runs ahead by the seconds in
            # this file, which it reads again every second or so; its monotonic clock, and so
            # its timers, are left alone.
            self.clock_file = os.path.join(run, "clock-%d" % (len(journey.clients) + 1))
            self._clock_offset = int(clock_offset)
            self._write_clock()
            env.update(LD_PRELOAD=FAKETIME, FAKETIME_TIMESTAMP_FILE=self.clock_file, FAKETIME_CACHE_DURATION="1",
                       FAKETIME_DONT_FAKE_MONOTONIC="1")
        env.update(extra_env or {})
        self.log = os.path.join(journey.out, "client-%d.log" % (len(journey.clients) + 1))
        self.runner = journey.procs.start("tools/run", argv, env=env, log=self.log)
        entry = wait_until(lambda: sorted(set(os.listdir(clients)) - before), 60, 0.1)
        if not entry:
            raise RuntimeError("tools/run started no client (see %s)" % self.log)
        self.pid = int(entry[0])
        with open(os.path.join(clients, entry[0])) as f:
            self.account = f.read().strip()
        self.folder = os.path.join(run, self.account)
        self.data = os.path.join(self.folder, "data")
        journey.clients.append(self)

    # ---- its clock ----

    def _write_clock(self):
        with open(self.clock_file + ".new", "w") as f:
            f.write("%+d\n" % self._clock_offset)
        os.replace(self.clock_file + ".new", self.clock_file)

    def now(self):
        """The client's wall clock, in epoch seconds."""
        return time.time() + (self._clock_offset if self.clock_file else 0)

    def step_clock(self, seconds):
        """Moves the client's wall clock ahead (a client started with a clock offset); the
        client takes it up within a few seconds."""
        assert self.clock_file, "%s was started without a clock offset" % self
        self._clock_offset += seconds
        self._write_clock()

    def __repr__(self):
        return "client %s (pid %d)" % (self.account, self.pid)

    @property
    def alive(self):
        try:
            os.kill(self.pid, 0)
        except ProcessLookupError:
            return False
        # A zombie is gone for a person.
        try:
            with open("/proc/%d/stat" % self.pid) as f:
                return f.read().split(")")[-1].split()[0] != "Z"
        except OSError:
            return False

    def exited(self, timeout=30):
        """Waits until the client's process is gone."""
        return wait_until(lambda: not self.alive, timeout, 0.1) is not None

    def kill(self):
        if self.alive:
            os.kill(self.pid, signal.SIGTERM)
            if not self.exited(15):
                os.kill(self.pid, signal.SIGKILL)
                self.exited(10)
        self.j.procs.stop(self.runner)

    # ---- the log ----

    def log_text(self):
        parts = []
        for path in sorted(glob.glob(os.path.join(self.data, "**", "*.log"), recursive=True)):
            try:
                with open(path, errors="replace") as f:
                    parts.append(f.read())
            except OSError:
                pass
        return "\n".join(parts)

    # ---- what it shows ----

    def app(self):
        apps = a11y.applications(self.pid)
        return apps[0] if apps else None

    def windows(self, role=None, name=None, showing=True):
        app = self.app()
        if not app:
            return []
        out = []
        for w in app.children():
            if showing and not w.showing:
                continue
            if role is not None and not a11y._match(w.role, role):
                continue
            if not a11y._match(w.name, name):
                continue
            out.append(w)
        return out

    def window(self, name=None, role=None):
        ws = self.windows(role, name)
        return ws[0] if ws else None

    def wait_window(self, name=None, role=None, timeout=30):
        return self.j.wait(lambda: self.window(name, role), "%s: a window %s%r" % (self, role + " " if role else "", name),
                           timeout)

    def wait_no_window(self, name=None, role=None, timeout=30):
        return self.j.wait(lambda: not self.windows(role, name), "%s: no window %r" % (self, name), timeout)

    def wait_log(self, text, timeout=30):
        return self.j.wait(lambda: text in self.log_text(), "%s: %r in its log" % (self, text), timeout)

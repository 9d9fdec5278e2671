"""The shared services of a journey's run folder, laid out as tools/run lays them out: the private
session bus (with the accessibility bus it activates), its key store, and the demo servers (the
messaging server and the network disk's server behind it). tools/run finds them by their pid and
address files and starts clients against them."""
import os
import subprocess

from .procs import read_line, wait_until


def _clean_env(home):
    return {"PATH": "/usr/bin:/bin", "HOME": home, "XDG_RUNTIME_DIR": os.path.join(home, "run"),
            "XDG_DATA_HOME": os.path.join(home, ".local/share"), "XDG_CONFIG_HOME": os.path.join(home, ".config")}


class SessionBus:
    def __init__(self, procs, run):
        home = os.path.join(run, "keyring")
        os.makedirs(os.path.join(home, "run"), mode=0o700, exist_ok=True)
        os.chmod(home, 0o700)
        env = _clean_env(home)
        r, w = os.pipe()
        self._bus = procs.start("dbus-daemon", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                                "--address=unix:dir=" + os.path.join(home, "run"),
                                                "--print-address=%d" % w],
                                env=env, log=os.path.join(run, "bus.log"), pass_fds=(w,))
        os.close(w)
        self.address = read_line(r, 20)
        os.close(r)
        if not self.address:
            raise RuntimeError("the session bus did not start")
        with open(os.path.join(run, "bus.address"), "w") as f:
            f.write(self.address + "\n")
        with open(os.path.join(run, "bus.pid"), "w") as f:
            f.write("%d\n" % self._bus.pid)
        keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--components=secrets", "--unlock"],
                                   env=dict(env, DBUS_SESSION_BUS_ADDRESS=self.address), stdin=subprocess.PIPE,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        keyring.stdin.write(b"qz-demo-keyring")
        keyring.stdin.close()
        procs._procs.append(("gnome-keyring-daemon", keyring))
        with open(os.path.join(run, "keyring.pid"), "w") as f:
            f.write("%d\n" % keyring.pid)
        if not wait_until(lambda: self.has_owner("org.freedesktop.secrets"), 20, 0.1):
            raise RuntimeError("the key store did not start on the session bus")

    def has_owner(self, name):
        r = subprocess.run(["dbus-send", "--bus=" + self.address, "--print-reply", "--dest=org.freedesktop.DBus", "/",
                            "org.freedesktop.DBus.NameHasOwner", "string:" + name], capture_output=True, text=True)
        return "boolean true" in r.stdout


def _read_ports(path):
    ports = {}
    with open(path) as f:
        for line in f:
            k, v = line.split()
            ports[k] = int(v)
    return ports


class DiskServer:
    """qz_diskserverd with the demo disk over the demo organisation; its stdout names every request."""

    def __init__(self, procs, run, build, source):
        self.log = os.path.join(run, "disk.log")
        self.store = os.path.join(run, "disk-store")
        os.makedirs(self.store, mode=0o700, exist_ok=True)
        ports = os.path.join(run, "disk-ports")
        if os.path.exists(ports):
            os.unlink(ports)
        self._p = procs.start("qz_diskserverd", [
            os.path.join(build, "tests", "qz_diskserverd"),
            "--org", os.path.join(source, "tests/support/msgserver/demo/demo-org.txt"),
            "--tree", os.path.join(source, "tests/support/diskserver/demo/demo-disk.txt"),
            "--store", self.store, "--port-file", ports, "--until-signal"], log=self.log)
        with open(os.path.join(run, "disk.pid"), "w") as f:
            f.write("%d\n" % self._p.pid)
        if not wait_until(lambda: os.path.exists(ports) and os.path.getsize(ports) > 0, 20):
            raise RuntimeError("the disk server did not start (see %s)" % self.log)
        self.ports = _read_ports(ports)

    def lines(self):
        with open(self.log, errors="replace") as f:
            return f.read().splitlines()

    def requests(self, cmd):
        """How many requests of that command it has had."""
        return sum(1 for line in self.lines() if line.startswith("request %s " % cmd))


class DemoServer:
    """qz_msgserverd with the demo organisation, carrying the disk's packets to the disk server; its
    stdout names sign-ins and lost links."""

    def __init__(self, procs, run, build, source, disk=None):
        self.log = os.path.join(run, "server.log")
        ports = os.path.join(run, "ports")
        if os.path.exists(ports):
            os.unlink(ports)
        relay = ["--relay", "XNS_DISK=127.0.0.1:%d" % disk.ports["messaging"]] if disk else []
        self._p = procs.start("qz_msgserverd", [os.path.join(build, "tests", "qz_msgserverd"), "--org",
                                                os.path.join(source, "tests/support/msgserver/demo/demo-org.txt")]
                              + relay + ["--port-file", ports, "--until-signal"], log=self.log)
        with open(os.path.join(run, "server.pid"), "w") as f:
            f.write("%d\n" % self._p.pid)
        if not wait_until(lambda: os.path.exists(ports) and os.path.getsize(ports) > 0, 20):
            raise RuntimeError("the demo server did not start (see %s)" % self.log)
        self.ports = _read_ports(ports)

    def lines(self):
        with open(self.log, errors="replace") as f:
            return f.read().splitlines()

    def wait_line(self, text, timeout=20):
        return wait_until(lambda: any(text in line for line in self.lines()), timeout, 0.1)

"""A system tray on the journey's desktop: trayer (an XEmbed tray, docked at the bottom right and
keeping its strip out of the work area), the icons docked in it and whose they are, and what they
show."""
import os
import re
import subprocess

from .procs import wait_until

# A window line of `xwininfo -tree`: id, name, class, geometry and absolute position.
_LINE = re.compile(r'^(\s*)(0x[0-9a-f]+) (?:"([^"]*)"|\(has no name\)):?\s*(?:\(([^)]*)\))?\s+'
                   r'(\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+)')


class Tray:
    HEIGHT = 24

    def __init__(self, journey):
        self.desktop = journey.desktop
        self._env = self.desktop.env
        self._p = journey.procs.start(
            "trayer", ["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                       "--height", str(self.HEIGHT), "--SetDockType", "true", "--SetPartialStrut", "true",
                       "--transparent", "false", "--tint", "0xd8d8d8"],
            env=self._env, log=os.path.join(self.desktop.folder, "trayer.log"))
        if not wait_until(self._panel, 20, 0.1):
            raise RuntimeError("trayer did not start on %s" % self.desktop.display)

    def _tree(self):
        r = subprocess.run(["xwininfo", "-root", "-tree"], env=self._env, capture_output=True, text=True, timeout=30)
        return r.stdout.splitlines() if r.returncode == 0 else []

    def _panel(self):
        """The tray's panel window and the windows under it: [(id, x, y, w, h)], panel first."""
        lines = self._tree()
        for i, line in enumerate(lines):
            m = _LINE.match(line)
            if not m or m.group(3) != "panel" or "trayer" not in (m.group(4) or ""):
                continue
            depth = len(m.group(1))
            out = [(m.group(2), int(m.group(7)), int(m.group(8)), int(m.group(5)), int(m.group(6)))]
            for below in lines[i + 1:]:
                if below.strip().endswith(("child:", "children:")):
                    continue
                n = _LINE.match(below)
                if not n:
                    continue
                if len(n.group(1)) <= depth:
                    break
                out.append((n.group(2), int(n.group(7)), int(n.group(8)), int(n.group(5)), int(n.group(6))))
            return out
        return None

    def _pid(self, wid):
        r = subprocess.run(["xprop", "-id", wid, "_NET_WM_PID"], env=self._env, capture_output=True, text=True,
                           timeout=30)
        m = re.search(r"= (\d+)", r.stdout)
        return int(m.group(1)) if m else None

    def icons(self):
        """The docked icons: {pid of their program: (x, y, w, h) on the screen}."""
        out = {}
        for wid, x, y, w, h in (self._panel() or [])[1:]:
            if w < 8 or h < 8:
                continue
            pid = self._pid(wid)
            if pid:
                out[pid] = (x, y, w, h)
        return out

    def icon(self, client):
        return self.icons().get(client.pid)

    def picture(self, client):
        """The pixels the client's icon shows now (None without an icon)."""
        at = self.icon(client)
        if not at:
            return None
        x, y, w, h = at
        r = subprocess.run(["import", "-display", self.desktop.display, "-window", "root", "-crop",
                            "%dx%d+%d+%d" % (w, h, x, y), "rgb:-"], env=self._env, capture_output=True, timeout=30)
        return r.stdout if r.returncode == 0 else None

    def blinks(self, client, within=4.0):
        """True when the client's icon changes its picture (a flashing icon) within the time."""
        first = self.picture(client)
        if first is None:
            return False
        return bool(wait_until(lambda: self.picture(client) not in (None, first), within, 0.1))

"""A journey's desktop: its own Xvfb display, openbox on it, and real X input and screenshots."""
import os
import re
import subprocess
import time

from .procs import read_line, wait_until


class Desktop:
    def __init__(self, procs, folder, width=1280, height=800):
        self.width, self.height = width, height
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        r, w = os.pipe()
        self._xvfb = procs.start("Xvfb", ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{width}x{height}x24",
                                          "-nolisten", "tcp", "-noreset", "+extension", "XTEST"],
                                 log=os.path.join(folder, "xvfb.log"), pass_fds=(w,))
        os.close(w)
        number = read_line(r, 20)
        os.close(r)
        if not number:
            raise RuntimeError("Xvfb did not start (see %s)" % os.path.join(folder, "xvfb.log"))
        self.display = ":" + number
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("WAYLAND_DISPLAY", None)
        # A real window manager: decorations, placement, focus and stacking as a person has them.
        # Its own home, so the system's default configuration holds and no person's.
        wm_env = dict(self.env, HOME=folder, XDG_CONFIG_HOME=os.path.join(folder, "config"))
        self._wm = procs.start("openbox", ["openbox", "--sm-disable"], env=wm_env,
                               log=os.path.join(folder, "openbox.log"))
        if not wait_until(self._wm_running, 20, 0.1):
            raise RuntimeError("openbox did not start on %s" % self.display)

    def _wm_running(self):
        r = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                           capture_output=True, text=True)
        return r.returncode == 0 and "window id" in r.stdout

    # ---- screenshots ----

    def screenshot(self, path):
        subprocess.run(["import", "-display", self.display, "-window", "root", path], env=self.env,
                       check=False, capture_output=True, timeout=30)
        return path

    def colour_box(self, rect, rgb, fuzz=8):
        """Where a colour shows inside a rectangle of the screen: the (x, y, width, height) bounding
        its pixels, or None. A picture of known colours is measured on the screen so."""
        x, y, w, h = rect
        shot = os.path.join(self.folder, "measure.png")
        self.screenshot(shot)
        r = subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-fuzz", "%d%%" % fuzz,
                            "-fill", "black", "+opaque", "rgb(%d,%d,%d)" % tuple(rgb), "-trim", "-format", "%w %h %X %Y",
                            "info:"], capture_output=True, text=True, timeout=30)
        found = re.match(r"(\d+) (\d+) \+?(-?\d+) \+?(-?\d+)", r.stdout.strip())
        if r.returncode != 0 or not found:
            return None
        bw, bh, bx, by = (int(v) for v in found.groups())
        # Nothing of the colour trims to one black pixel.
        if (bw, bh) == (1, 1) and "geometry does not contain image" in r.stderr:
            return None
        return (x + bx, y + by, bw, bh)

    # ---- input ----

    def _xdotool(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, capture_output=True, timeout=30)

    def pointer(self):
        r = subprocess.run(["xdotool", "getmouselocation", "--shell"], env=self.env, capture_output=True, text=True,
                           timeout=30)
        at = dict(line.split("=", 1) for line in r.stdout.split() if "=" in line)
        return int(at.get("X", -1)), int(at.get("Y", -1))

    def move(self, x, y):
        # A synchronous move to where the pointer already is waits for a motion that never
        # comes (15 s): the second click on a control would wait so.
        if self.pointer() == (int(x), int(y)):
            return
        self._xdotool("mousemove", "--sync", str(int(x)), str(int(y)))

    def click(self, x, y, button=1, count=1):
        self.move(x, y)
        self._xdotool("click", "--repeat", str(count), "--delay", "80", str(button))

    def drag_path(self, points, hold=0.0, pace=0.0):
        """Presses the left button at the first point, moves through the others and lets go at the last.
        hold is how long the button is held before the first move and over the last point, pace the
        time between moves, as a person's hand takes them."""
        x0, y0 = points[0]
        self._xdotool("mousemove", "--sync", str(int(x0)), str(int(y0)))
        self._xdotool("mousedown", "1")
        time.sleep(hold)
        for x, y in points[1:]:
            self._xdotool("mousemove", "--sync", str(int(x)), str(int(y)))
            time.sleep(pace)
        time.sleep(hold)
        self._xdotool("mouseup", "1")

    def drag(self, x0, y0, x1, y1, steps=12):
        self.move(x0, y0)
        self._xdotool("mousedown", "1")
        for i in range(1, steps + 1):
            x = x0 + (x1 - x0) * i / steps
            y = y0 + (y1 - y0) * i / steps
            self.move(x, y)
        self._xdotool("mouseup", "1")

    def key(self, *chords):
        """Key chords in xdotool's names: "ctrl+Return", "alt+F4", "Escape"."""
        for chord in chords:
            self._xdotool("key", "--clearmodifiers", chord)

    def type(self, text):
        """Types text on the focused control: ASCII through the keyboard, the rest through the clipboard."""
        if all(32 <= ord(c) < 127 for c in text):
            self._xdotool("type", "--delay", "30", "--", text)
            return
        self.set_clipboard(text)
        self.key("ctrl+v")

    def set_clipboard(self, text):
        # xclip stays to serve the selection until another owner takes it.
        p = subprocess.Popen(["xclip", "-selection", "clipboard", "-quiet"], env=self.env, stdin=subprocess.PIPE,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        p.stdin.write(text.encode())
        p.stdin.close()
        wait_until(lambda: self.clipboard() == text, 5)

    def set_clipboard_image(self, path, mime="image/png"):
        """Puts a picture file on the clipboard as the given type, as copying it in a picture program does."""
        with open(path, "rb") as f:
            data = f.read()
        p = subprocess.Popen(["xclip", "-selection", "clipboard", "-quiet", "-t", mime], env=self.env,
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                             start_new_session=True)
        p.stdin.write(data)
        p.stdin.close()
        wait_until(lambda: mime in self.clipboard_targets(), 5)

    def clipboard_targets(self):
        r = subprocess.run(["xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"], env=self.env,
                           capture_output=True, timeout=10)
        return r.stdout.decode(errors="replace").split() if r.returncode == 0 else []

    def clipboard(self):
        r = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=self.env, capture_output=True, timeout=10)
        return r.stdout.decode(errors="replace") if r.returncode == 0 else None

    def find_window(self, pid, title, visible=True):
        """The X window of a program's top-level window with this title, or None (with
        visible=False a minimised one too)."""
        r = subprocess.run(["xdotool", "search", "--all"] + (["--onlyvisible"] if visible else []) +
                           ["--pid", str(pid), "--name", "^%s$" % re.escape(title)],
                           env=self.env, capture_output=True, text=True, timeout=30)
        ids = [int(x) for x in r.stdout.split()]
        return ids[0] if ids else None

    def window_position(self, wid):
        """The top-left corner of an X window on the screen, or None."""
        # xwininfo's absolute corner is the window's own, inside any frame the window manager
        # drew around it.
        r = subprocess.run(["xwininfo", "-id", str(wid)], env=self.env, capture_output=True, text=True, timeout=30)
        x = re.search(r"Absolute upper-left X:\s+(-?\d+)", r.stdout)
        y = re.search(r"Absolute upper-left Y:\s+(-?\d+)", r.stdout)
        return (int(x.group(1)), int(y.group(1))) if x and y else None

    def active_window(self):
        r = subprocess.run(["xdotool", "getactivewindow"], env=self.env, capture_output=True, text=True, timeout=30)
        return int(r.stdout.strip()) if r.returncode == 0 and r.stdout.strip() else None

    def activate(self, wid):
        """Brings a window forward through the window manager, as a click on its task entry does,
        and gives a busy window manager a moment to raise it over the others too."""
        subprocess.run(["xdotool", "windowactivate", "--sync", str(wid)], env=self.env, capture_output=True,
                       timeout=30)
        wait_until(lambda: self.top_window() == wid, 3, 0.05)

    def top_window(self):
        """The managed window at the top of the window manager's stacking order."""
        r = subprocess.run(["xprop", "-root", "_NET_CLIENT_LIST_STACKING"], env=self.env, capture_output=True,
                           text=True, timeout=30)
        ids = re.findall(r"0x[0-9a-fA-F]+", r.stdout)
        return int(ids[-1], 16) if ids else None

    def window_states(self, wid):
        r = subprocess.run(["xprop", "-id", str(wid), "_NET_WM_STATE"], env=self.env, capture_output=True, text=True)
        return r.stdout

"""Remote help from the one-to-one window: demo01 asks demo02 for help with the chat window's remote-help
button, demo02 accepts in its chat window and demo01 agrees to share its screen; demo02's viewer shows
demo01's screen (both clients share the journey's display), takes clicks only once demo01 hands over
control, and a hang-up ends the help on both sides; a refusal ends it with its notice for the asker."""
import os
import subprocess
import sys

from qzjourney import a11y, qz
from qzjourney.journey import main

LIN, CHEN = qz.NAMES["demo01"], qz.NAMES["demo02"]
REMOTE_HELP = ("远程协助", "Remote help")
ACCEPT, REFUSE = ("接受", "Accept"), ("拒绝", "Refuse")
OK = ("确定", "OK")
HAND_OVER, TAKE_BACK = ("交出控制权", "Hand over control"), ("收回控制权", "Take back control")
DISCONNECT = ("断开", "Disconnect")
ENDED = ("远程协助已结束。", "Remote help has ended.")
CONNECTED = ("远程协助已连接。", "Remote help is connected.")


def remote_help_button(j, client, peer):
    return j.wait(lambda: qz.chat_window(client, peer).find(role="push button",
                                                            where=lambda n: qz.named(n, REMOTE_HELP)),
                  "%s: the remote-help button of the chat with %s" % (client, peer))


def pane_button(client, peer, names):
    """A button of the remote-help pane (the chat window's buttons with those captions)."""
    w = qz.chat_window(client, peer)
    return w.find(role="push button", name=lambda t: t in names) if w else None


def pane_says(client, peer, text):
    """The pane's text (a label of the chat window) holds the words."""
    w = qz.chat_window(client, peer)
    return bool(w and w.find(role="label", where=lambda n: text in (n.name or "") or text in (n.text or "")))


def notice_in(client, peer, words):
    """The chat window's notice bar (a label over the view, shown for five seconds) says one of the words."""
    w = qz.chat_window(client, peer)
    if not w:
        return False
    return any(any(x in (n.name or "") or x in (n.text or "") for x in words)
               for n in w.find_all(role=lambda r: r in ("label", "text")))


def viewer(client):
    """The supporter's viewer: the client's window titled with the partner's desktop."""
    for w in client.windows():
        if (w.name or "") in ("%s的桌面" % LIN, "Desktop of %s" % LIN):
            return w
    return None


def magick(j, *args):
    r = subprocess.run(list(args), capture_output=True, text=True, timeout=60)
    assert r.returncode in (0, 1), "%s failed: %s" % (args[0], r.stderr)
    return r.stdout.strip() or r.stderr.strip()


def picture_rect(j, w):
    """Where the viewer draws the screen: the screen's shape fitted into the window, centred."""
    x, y, width, height = w.extents()
    sw, sh = j.desktop.width, j.desktop.height
    scale = min(width / sw, height / sh)
    pw, ph = int(sw * scale), int(sh * scale)
    return x + (width - pw) // 2, y + (height - ph) // 2, pw, ph


def viewer_resembles_screen(j, w, out):
    """The viewer's picture is not blank, and is the screen itself: the screen shrunk to the
    picture's size differs from it by little."""
    x, y, pw, ph = picture_rect(j, w)
    shot = j.desktop.screenshot(os.path.join(j.run, "viewer-check.png"))
    seen, whole = os.path.join(j.run, "viewer-seen.png"), os.path.join(j.run, "viewer-whole.png")
    magick(j, "convert", shot, "-crop", "%dx%d+%d+%d" % (pw, ph, x, y), "+repage", seen)
    magick(j, "convert", shot, "-resize", "%dx%d!" % (pw, ph), whole)
    spread = float(magick(j, "convert", seen, "-colorspace", "Gray", "-format", "%[fx:standard_deviation]", "info:"))
    diff = magick(j, "compare", "-metric", "RMSE", seen, whole, "null:")
    # "1234.5 (0.0188)": the share of the full range.
    error = float(diff.split("(")[1].rstrip(")"))
    out.update(spread=spread, error=error)
    return spread > 0.05 and error < 0.12


def screen_point(j, w, sx, sy):
    """The point of the viewer's picture that stands for the screen's point (sx, sy)."""
    x, y, pw, ph = picture_rect(j, w)
    return x + sx * pw // j.desktop.width, y + sy * ph // j.desktop.height


def place_viewer(j, client):
    """The viewer to the screen's lower right half, so that it covers neither chat window."""
    wid = j.wait(lambda: qz.x_windows(j, client, "%s的桌面" % LIN) or qz.x_windows(j, client, "Desktop of %s" % LIN),
                 "the viewer on the screen", 10)[0]
    subprocess.run(["xdotool", "windowsize", "--sync", wid, "640", "420"], env=j.desktop.env, capture_output=True,
                   timeout=30)
    subprocess.run(["xdotool", "windowmove", "--sync", wid, "630", "350"], env=j.desktop.env, capture_output=True,
                   timeout=30)
    j.wait(lambda: (lambda e: e[0] >= 600 and e[1] >= 320 and e[2] <= 660)(viewer(client).extents()),
           "the viewer at the lower right", 10)


def input_focused(client, peer):
    return "focused" in qz.chat_input(client, peer).states()


def run(j):
    with j.step("demo01 and demo02 sign in and open their chat"):
        a11y.hear_names()
        for account in ("demo01", "demo02"):
            qz.log_levels(j, account, {"chatmsg": "DEBUG"})
        a = j.client(account="demo01")
        b = j.client(account="demo02")
        qz.open_chats(j, a, b, (0, 0), (640, 0))

    with j.step("demo01 asks for remote help: its pane waits for demo02"):
        j.click(remote_help_button(j, a, CHEN))
        j.wait(lambda: pane_says(a, CHEN, "正在等待%s回应远程协助请求" % CHEN), "demo01's pane waiting for the answer")

    with j.step("demo02 is asked and accepts; demo01 is asked to share its screen"):
        j.click(j.wait(lambda: pane_button(b, LIN, ACCEPT), "demo02's accept button", 30))
        j.wait(lambda: pane_says(b, LIN, "正在连接%s的桌面" % LIN), "demo02's pane connecting")
        j.wait(lambda: pane_says(a, CHEN, "%s已接受" % CHEN), "demo01 asked to share its screen")

    with j.step("demo01 agrees: demo02's viewer shows demo01's screen"):
        j.click(j.wait(lambda: pane_button(a, CHEN, OK), "demo01's OK button"))
        j.wait(lambda: viewer(b), "demo02's viewer of demo01's desktop", 60)
        j.wait(lambda: pane_says(a, CHEN, "对方只能观看"), "demo01's pane: connected, demo02 only watches")
        j.wait(lambda: pane_button(b, LIN, DISCONNECT), "demo02's viewer buttons")
        place_viewer(j, b)
        seen = {}
        if not j.poll(lambda: viewer_resembles_screen(j, viewer(b), seen), 30):
            raise AssertionError("demo02's viewer does not show the screen (%s)" % seen)
        print("the viewer's picture: spread %(spread).3f, off the screen by %(error).3f" % seen, flush=True)

    # demo01's chat input, as its picture in the viewer.
    target = qz.chat_input(a, CHEN).center()
    with j.step("demo02 clicks in the viewer while only watching: nothing reaches demo01's screen"):
        j.click(qz.chat_input(b, LIN))
        j.wait(lambda: input_focused(b, LIN), "demo02's own input focused")
        j.desktop.click(*screen_point(j, viewer(b), *target))
        # The click went to the viewer (it took the focus), which kept it to itself.
        j.wait(lambda: not input_focused(b, LIN) and "active" in viewer(b).states(), "the viewer clicked", 10)
        assert not j.poll(lambda: input_focused(a, CHEN), 3), "a click of the watching viewer reached the screen"

    with j.step("demo01 hands over control: demo02's click in the viewer reaches demo01's input"):
        j.click(j.wait(lambda: pane_button(a, CHEN, HAND_OVER), "demo01's hand-over button"))
        j.wait(lambda: pane_says(a, CHEN, "对方正在控制您的桌面"), "demo01's pane: demo02 in control")
        j.wait(lambda: pane_button(a, CHEN, TAKE_BACK), "demo01's take-back button")
        j.click(qz.chat_input(b, LIN))
        j.wait(lambda: input_focused(b, LIN), "demo02's own input focused again")
        j.desktop.click(*screen_point(j, viewer(b), *target))
        j.wait(lambda: input_focused(a, CHEN), "demo01's chat input focused by demo02's click in the viewer", 15)

    with j.step("demo02 disconnects: both windows say the help has ended"):
        j.click(j.wait(lambda: pane_button(b, LIN, DISCONNECT), "demo02's disconnect button"))
        qz.wait_all(j, {"demo02's notice": lambda: notice_in(b, LIN, ENDED),
                        "demo01's notice": lambda: notice_in(a, CHEN, ENDED),
                        "demo02's viewer closed": lambda: not viewer(b),
                        "demo01's pane gone": lambda: not pane_button(a, CHEN, TAKE_BACK + HAND_OVER)})

    with j.step("demo01 asks again and demo02 refuses: demo01 is told"):
        # The notices of the hang-up have gone first.
        j.wait(lambda: not notice_in(a, CHEN, ENDED) and not notice_in(b, LIN, ENDED), "the notices gone", 15)
        j.click(remote_help_button(j, a, CHEN))
        j.wait(lambda: pane_says(a, CHEN, "正在等待%s回应远程协助请求" % CHEN), "demo01's pane waiting again")
        j.click(j.wait(lambda: pane_button(b, LIN, REFUSE), "demo02's refuse button", 30))
        qz.wait_all(j, {"demo01's notice of the refusal": lambda: notice_in(a, CHEN, ENDED),
                        "demo01's pane gone": lambda: not pane_says(a, CHEN, "正在等待"),
                        "demo02's pane gone": lambda: not pane_button(b, LIN, ACCEPT)})
        assert not viewer(b), "a refused help opened the viewer"


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

"""Screen capture from the one-to-one window: the capture button and the Alt+A hot key cover the
screen, demo01 drags an area over it and the area lands in the chat's input as a picture; sent,
demo02 sees it."""
import sys

from qzjourney import qz
from qzjourney.journey import main

LIN, CHEN = qz.NAMES["demo01"], qz.NAMES["demo02"]
FACE = "\ufffc"  # a picture in a text: the object replacement character


def overlay(j, client):
    """The capture's covering window: a window of the client over the whole screen."""
    for w in client.windows():
        x, y, width, height = w.extents()
        if (x, y) == (0, 0) and (width, height) == (j.desktop.width, j.desktop.height):
            return w
    return None


def pictures(client):
    return qz.chat_input(client, CHEN).text.count(FACE)


def capture_area(j, client, start, what):
    """Starts a capture with `start`, drags an area over the covering window, waits for its end."""
    before = pictures(client)
    start()
    j.wait(lambda: overlay(j, client), "%s: the capture covering the screen (%s)" % (client, what), 15)
    # The part of the screen where the chat window's tool row and input are.
    x, y, w, h = qz.chat_window(client, CHEN).extents()
    j.desktop.drag_path([(x + 20, y + h // 2), (x + w // 3, y + h // 2 + 40), (x + w // 2, y + h - 30)],
                        hold=0.2, pace=0.05)
    j.wait(lambda: not overlay(j, client), "%s: the capture's covering window gone" % client, 15)
    j.wait(lambda: pictures(client) == before + 1, "%s: the captured area in the input (%s)" % (client, what))


def run(j):
    with j.step("demo01 and demo02 sign in; demo01 opens the chat"):
        # The first client on a desktop holds its hot keys (the X server gives a key to one
        # program): demo01 is signed in before demo02 starts.
        a = j.client(account="demo01")
        j.wait(lambda: qz.main_window(a), "demo01's main window", 60)
        a.wait_log("InitRegHotKey", 30)
        assert "not registered" not in a.log_text(), "demo01 holds no hot keys"
        b = j.client(account="demo02")
        j.wait(lambda: qz.main_window(b), "demo02's main window", 60)
        qz.open_chat(j, a, "demo02")
        qz.move_window(j, a, "与 %s 聊天" % CHEN, 0, 100)

    with j.step("the capture button: an area dragged lands in the input as a picture"):
        capture_area(j, a, lambda: j.click(qz.chat_button(j, a, CHEN, "capture")), "the capture button")

    with j.step("a right click gives the capture up: nothing more in the input"):
        j.click(qz.chat_button(j, a, CHEN, "capture"))
        j.wait(lambda: overlay(j, a), "the capture covering the screen", 15)
        j.desktop.click(400, 300, 3)
        j.wait(lambda: not overlay(j, a), "the capture given up", 15)
        assert pictures(a) == 1, "a given-up capture put something into the input"

    with j.step("Alt+A in the chat window: the area lands in the input too"):
        def hot_key():
            j.click(qz.chat_input(a, CHEN))
            j.key("alt+a")
        capture_area(j, a, hot_key, "Alt+A")

    with j.step("sent, demo02 sees the line with both captured areas"):
        j.click(qz.chat_input(a, CHEN))
        j.key("ctrl+End")
        j.type(" two areas")
        j.key("ctrl+Return")
        j.wait(lambda: "two areas" in qz.chat_view(a, CHEN).text, "the line in demo01's view")
        qz.open_chat(j, b, "demo01")
        j.wait(lambda: (lambda t: "two areas" in t and t.count(FACE) >= 2)(qz.chat_view(b, LIN).text),
               "the line with its two pictures in demo02's view", 60)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

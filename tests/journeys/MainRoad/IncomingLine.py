"""An incoming line while the conversation is closed: the pop-up notice, the unread count and, once
the desktop has a tray, the flashing tray icon; each opens the conversation. Then the about box and
the feedback window from the main menu."""
import os
import sys

from qzjourney import qz
from qzjourney.journey import main
from qzjourney.tray import Tray

SENDER = qz.NAMES["demo01"]
TITLE = "%s - %s" % (qz.department("demo01"), SENDER)


def send(j, a, text):
    """demo01 opens the chat with Chen Yu and sends a line."""
    qz.open_chat(j, a, "demo02")
    qz.send_line(j, a, "demo02", text)


def notice(j, b, text):
    """demo02 shows the pop-up notice (it stays 10 s) with the whole caption and the line, and
    the unread count."""
    pop = j.wait(lambda: qz.notice_with(b, text), "the pop-up notice of %r" % text, 10)
    assert pop.name == TITLE, "the notice is titled %r" % pop.name
    j.wait(lambda: qz.unread_count(qz.main_window(b)) == 1, "the unread count 1", 10)
    return pop


def in_place(j, pop, bottom, what):
    """The notice slides up into place (half a second): waits until it stands above `bottom`."""
    def above():
        x, y, w, h = pop.extents()
        return y + h <= bottom
    j.wait(above, what, 5)


def opened(j, b, text):
    """The conversation opened with the line; the count went back to 0."""
    win = j.wait(lambda: qz.chat_window(b, SENDER), "the conversation with %s" % SENDER, 15)
    j.wait(lambda: text in qz.chat_view(b, SENDER).text, "the line %r in the conversation" % text, 10)
    j.wait(lambda: qz.unread_count(qz.main_window(b)) == 0, "the unread count back to 0", 10)
    return win


def run(j):
    with j.step("demo01 and demo02 are signed in, demo02 with nothing waiting"):
        a = j.client(account="demo01")
        b = j.client(account="demo02")
        j.wait(lambda: qz.main_window(a), "demo01's main window", 60)
        j.wait(lambda: qz.main_window(b), "demo02's main window", 60)
        # Side by side: demo01 at the right, demo02 at the left.
        qz.move_window(j, b, "QZ", 60, 40)
        counts = j.wait(lambda: qz.count_buttons(qz.main_window(b)), "demo02's two counts")
        assert [c.description for c in counts] == ["0", "0"], [c.description for c in counts]
        # The digits stand beside their pictures, inside their buttons.
        for c in counts:
            x, y, w, h = c.extents()
            assert w >= 30, "a count button %d wide cannot show its picture and its number" % w

    with j.step("demo01 sends a line; demo02 shows the pop-up notice and the unread count"):
        send(j, a, "first line")
        pop = notice(j, b, "first line")
        in_place(j, pop, j.desktop.height, "the notice wholly on the screen")

    with j.step("a click on the notice opens the conversation"):
        j.click(j.wait(lambda: qz.notice_with(b, "first line"), "the notice", 5).find(role="text"))
        opened(j, b, "first line")
        j.wait(lambda: not [w for w in b.windows() if w.name == TITLE], "the notice gone", 5)

    with j.step("both close their windows"):
        qz.close_chat(j, b, SENDER)
        qz.close_chat(j, a, qz.NAMES["demo02"])

    with j.step("with a tray on the desktop each client docks its icon"):
        tray = Tray(j)
        j.wait(lambda: tray.icon(a) and tray.icon(b), "both clients' icons in the tray", 30)
        assert not tray.blinks(b, 1.5), "demo02's icon flashes with nothing waiting"

    with j.step("a second line: the notice again, and the tray icon flashes"):
        send(j, a, "second line")
        pop = notice(j, b, "second line")
        in_place(j, pop, j.desktop.height - Tray.HEIGHT, "the notice above the tray")
        assert tray.blinks(b), "demo02's tray icon does not flash"
        # The program sees the tray that started after it.
        b.wait_log("CMsgTrayPos: the system tray is there", 10)

    with j.step("a click on the unread count opens the conversation"):
        j.click(qz.count_buttons(qz.main_window(b))[0])
        opened(j, b, "second line")
        j.wait(lambda: not tray.blinks(b, 1.5), "the tray icon steady again", 10)
        j.shot("the conversation opened from the count")
        qz.close_chat(j, b, SENDER)
        qz.close_chat(j, a, qz.NAMES["demo02"])

    with j.step("a third line: the notice again, and a click on the flashing tray icon opens it"):
        send(j, a, "third line")
        notice(j, b, "third line")
        assert tray.blinks(b), "demo02's tray icon does not flash"
        j.shot("the third line's notice and the flashing icon")
        x, y, w, h = tray.icon(b)
        j.click((x + w // 2, y + h // 2))
        opened(j, b, "third line")
        j.shot("the conversation opened from the tray")
        qz.close_chat(j, b, SENDER)
        qz.close_chat(j, a, qz.NAMES["demo02"])

    with j.step("the about box shows the version and the product's address"):
        qz.main_menu_entry(j, b, ("关于", "About"))
        about = b.wait_window(name=lambda t: "关于" in t or "About" in t)
        j.wait(lambda: "V1." in (about.description or ""), "the version in the about box", 5)
        assert "https://www.qz.example" in about.description, about.description

    with j.step("the about box closes with its button"):
        j.click(about.find(role="push button", name=lambda t: t in ("确认", "OK")))
        b.wait_no_window(name=lambda t: "关于" in t or "About" in t, timeout=10)

    with j.step("the feedback window says in words that its page cannot be reached"):
        # This client's product address: a port on this machine where nothing listens.
        qz.ini_set(os.path.join(b.data, "conf", "config.ini"), "Config", "ProductUrl", "http://127.0.0.1:9")
        qz.main_menu_entry(j, b, ("意见反馈", "Feedback"))
        fb = b.wait_window(name=lambda t: t in ("用户反馈", "Feedback"))
        j.wait(lambda: fb.find(where=lambda n: "127.0.0.1:9/Help/FeedBack.aspx" in (n.description or "")),
               "the feedback window's message", 60)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

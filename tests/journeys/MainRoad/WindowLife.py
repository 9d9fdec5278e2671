"""The main window's life: minimise and restore without a tray, the close box's question and its
choices, Alt+F4, and with a tray: minimise to it and back, the close box's tray choice, and the
exit choice kept for the next close."""
import sys

from qzjourney import qz
from qzjourney.journey import main
from qzjourney.tray import Tray

CLOSE_TITLE = ("关闭 QZ", "Close QZ")
TO_TRAY = ("最小化到托盘", "Minimise to the tray")
EXIT = ("退出程序", "Exit the program")
NEVER_ASK = ("不再询问", "Do not ask again")
OK = ("确定", "OK")
CANCEL = ("取消", "Cancel")


def close_question(client):
    for w in client.windows():
        if w.name in CLOSE_TITLE:
            return w
    return None


def main_hidden(client):
    w = client.window("QZ")
    return w is None or "iconified" in w.states() or not w.showing


def answer(j, client, choice, never_ask=False):
    q = j.wait(lambda: close_question(client), "the close question")
    j.click(q.find(role="radio button", where=lambda n: qz.named(n, choice)))
    if never_ask:
        j.click(q.find(role="check box", where=lambda n: qz.named(n, NEVER_ASK)))
    j.click(q.find(role="push button", where=lambda n: qz.named(n, OK)))


def tray_icon_point(tray, client):
    """The middle of the client's icon in the tray."""
    x, y, w, h = tray.icon(client)
    return x + w // 2, y + h // 2


def run(j):
    with j.step("without a tray, minimise leaves the window for the window manager to restore"):
        c = j.client(account="demo01")
        win = j.wait(lambda: qz.main_window(c), "the main window")
        j.click(qz.main_window_button(j, c, ("最小化", "Minimise")))
        j.wait(lambda: main_hidden(c), "the main window minimised")
        assert c.alive, "minimising ended the program"
        wid = j.wait(lambda: j.desktop.find_window(c.pid, "QZ", visible=False), "the main window's X window")
        j.desktop.activate(wid)
        j.wait(lambda: qz.main_window(c) and qz.main_window(c).showing, "the main window restored")

    with j.step("the close box asks, and Cancel keeps the window"):
        j.click(qz.main_window_button(j, c, ("关闭", "Close")))
        q = j.wait(lambda: close_question(c), "the close question")
        j.click(q.find(role="push button", where=lambda n: qz.named(n, CANCEL)))
        c.wait_no_window(q.name)
        assert qz.main_window(c), "Cancel closed the main window"

    with j.step("Alt+F4 asks the same question"):
        j.click(qz.main_window(c).find(role="label", name=qz.NAMES["demo01"]))
        # Alt+F4 goes to the window with the focus: the main window's, once the question is gone.
        j.wait_in_front(lambda: qz.main_window(c), "the main window in front")
        j.key("alt+F4")
        q = j.wait(lambda: close_question(c), "the close question after Alt+F4")
        j.click(q.find(role="push button", where=lambda n: qz.named(n, CANCEL)))
        c.wait_no_window(q.name)
        assert c.alive and qz.main_window(c)

    with j.step("with a tray the client shows its icon there"):
        c.kill()
        tray = Tray(j)
        c = j.client(account="demo01")
        j.wait(lambda: qz.main_window(c), "the main window")
        j.wait(lambda: tray.icon(c), "the icon in the tray")

    with j.step("minimise hides the window to the tray, and a double click on the icon brings it back"):
        j.click(qz.main_window_button(j, c, ("最小化", "Minimise")))
        j.wait(lambda: main_hidden(c), "the main window hidden")
        x, y = tray_icon_point(tray, c)
        j.desktop.click(x, y, count=2)
        j.wait(lambda: qz.main_window(c) and qz.main_window(c).showing, "the main window back from the tray")

    with j.step("the close box's tray choice hides the window, and the tray brings it back"):
        j.click(qz.main_window_button(j, c, ("关闭", "Close")))
        answer(j, c, TO_TRAY)
        j.wait(lambda: main_hidden(c), "the main window in the tray")
        assert c.alive, "the tray choice ended the program"
        x, y = tray_icon_point(tray, c)
        j.desktop.click(x, y, count=2)
        j.wait(lambda: qz.main_window(c) and qz.main_window(c).showing, "the main window back from the tray")

    with j.step("the exit choice, not to be asked again, ends the program"):
        j.click(qz.main_window_button(j, c, ("关闭", "Close")))
        answer(j, c, EXIT, never_ask=True)
        assert c.exited(30), "the exit choice left the program running"

    with j.step("the next close exits without asking"):
        c = j.client(account="demo01")
        j.wait(lambda: qz.main_window(c), "the main window")
        j.click(qz.main_window_button(j, c, ("关闭", "Close")))
        assert c.exited(30), "the kept choice was not used"


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

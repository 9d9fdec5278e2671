"""The main window's squares: the bottom bar, the tab strip and the application bar show pictures
of their own, each with a name, and each opens what it names (the presence menu, the company
contacts, the unread line, the main menu, the settings, the message history, the short-message
composer, the address book, the notes and the network disk)."""
import subprocess
import sys

from qzjourney import a11y, qz
from qzjourney.journey import main

BOTTOM = ["在线状态", "离线消息", "企业通讯录", "查看未读消息", "查看离线消息", "主菜单", "设置", "消息记录", "手机短信"]
TABS = ["消息", "通讯录", "便签"]
APPS = ["网络硬盘"]


def shell_window(client):
    """The main window, whatever page or panel it shows."""
    found = client.windows(name="QZ")
    return found[0] if found else None


def square(client, name):
    window = shell_window(client)
    return window.find(role="push button", name=name) if window else None


def pixels(shot, extents):
    """The RGBA bytes of a control's area in a screenshot."""
    x, y, w, h = extents
    return subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "-depth", "8",
                           "rgba:-"], capture_output=True, check=True, timeout=30).stdout


def colours(data):
    return {data[i:i + 4] for i in range(0, len(data), 4)}


def new_window(client, before, name):
    for w in client.windows():
        if w.path not in before and w.name == name:
            return w
    return None


def close(j, client, window):
    """Closes a window as a person does with the window manager: brought forward, then Alt+F4."""
    j.bring_forward(window)
    j.key("alt+F4")
    j.wait(lambda: all(w.path != window.path for w in client.windows()), "the window %r closed" % window.name, 10)


def opens_window(j, client, square_name, title, label):
    before = {w.path for w in client.windows()}
    j.click(square(client, square_name))
    window = j.wait(lambda: new_window(client, before, title), "%r opened by the square %r" % (title, square_name))
    j.shot(label)
    return window


def opens_menu(j, client, square_name, entries, label):
    menu = qz.open_menu(j, client, square(client, square_name), button=1)
    names = qz.menu_entries(menu)
    assert any(e in names for e in entries), "the menu of %r has %s" % (square_name, names)
    j.shot(label)
    j.key("Escape")
    j.wait(lambda: not any(p.path == menu.path for p in a11y.popups(client.pid)), "the menu closed", 10)


def run(j):
    with j.step("every square of the main window has a name and a picture of its own"):
        a = j.client(account="demo01")
        win = j.wait(lambda: qz.main_window(a), "the main window")
        j.wait(lambda: win.find(role="tree").find(name="Demo Company"), "the organisation")
        j.wait(lambda: all(square(a, n) for n in TABS + APPS), "the tab strip and the application bar")
        assert [b.name for b in qz.bottom_bar(win)] == BOTTOM, [b.name for b in qz.bottom_bar(win)]
        shot = j.shot("the squares")
        seen = {}
        for name in BOTTOM + TABS + APPS:
            node = square(a, name)
            x, y, w, h = node.extents()
            # The count buttons draw their number right of the picture: the picture is the left square.
            data = pixels(shot, (x, y, min(w, h), h))
            assert len(colours(data)) > 4, "the square %r shows no picture" % name
            assert data not in seen, "the squares %r and %r show the same picture" % (seen.get(data), name)
            seen[data] = name
        # The application bar stands clear of the bottom bar.
        disk = square(a, "网络硬盘").extents()
        for b in qz.bottom_bar(win):
            bx, by, bw, bh = b.extents()
            assert disk[1] + disk[3] <= by or by + bh <= disk[1] or disk[0] + disk[2] <= bx or bx + bw <= disk[0], \
                "the disk's square overlaps %r" % b.name

    with j.step("the presence square opens the presence menu"):
        opens_menu(j, a, "在线状态", ("在线", "离开", "忙碌", "Online"), "the presence menu")

    with j.step("the company contacts square opens the company contact window"):
        close(j, a, opens_window(j, a, "企业通讯录", "企业通讯录", "the company contacts"))

    with j.step("the unread square opens the chat with the line that came in"):
        b = j.client(account="demo02")
        j.wait(lambda: qz.main_window(b), "demo02's main window")
        qz.open_chat(j, b, "demo01")
        qz.send_line(j, b, "demo01", "a line for the unread square")
        qz.close_chat(j, b, qz.NAMES["demo01"])
        j.wait(lambda: qz.unread_count(qz.main_window(a)) == 1, "one unread line at demo01")
        j.click(square(a, "查看未读消息"))
        j.wait(lambda: qz.chat_window(a, qz.NAMES["demo02"]), "the chat window with demo02")
        j.shot("the chat opened")
        qz.close_chat(j, a, qz.NAMES["demo02"])

    with j.step("the main menu square opens the main menu"):
        opens_menu(j, a, "主菜单", ("退出", "Exit"), "the main menu")

    with j.step("the settings square opens the settings"):
        close(j, a, opens_window(j, a, "设置", "系统设置", "the settings"))

    with j.step("the history square opens the message history"):
        close(j, a, opens_window(j, a, "消息记录", "消息记录", "the message history"))

    with j.step("the short-message square opens the composer"):
        close(j, a, opens_window(j, a, "手机短信", "发送短信", "the short-message composer"))

    with j.step("the address book's tab shows the personal address book"):
        j.click(square(a, "通讯录"))
        j.wait(lambda: shell_window(a).find(name="我的联系人"), "the address book's default group")

    with j.step("the notes' tab shows the notes"):
        j.click(square(a, "便签"))
        j.wait(lambda: shell_window(a).find(role="push button", name="新建便签"),
               "the notes' add button")

    with j.step("the messages' tab shows the organisation again"):
        j.click(square(a, "消息"))
        j.wait(lambda: qz.main_window(a), "the organisation tree")

    with j.step("the network disk's square opens the disk window"):
        close(j, a, opens_window(j, a, "网络硬盘", "QZ云网盘", "the disk window"))


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

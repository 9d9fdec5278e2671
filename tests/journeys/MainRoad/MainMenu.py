"""The main menu and the main window's keys: every entry opens its window (and the program keeps
running), a modal dialog of the main window leaves a chat window usable, the own face's card,
Alt+A capturing an area into the open chat (and Esc giving it up), Alt+X opening a waiting line,
and the exit entry."""
import os
import re
import sys

from qzjourney import a11y, qz
from qzjourney.journey import main

FACE = "\ufffc"


def window_named(client, names):
    for w in client.windows():
        if w.name in names:
            return w
    return None


def close(j, client, window):
    """Closes a window with its own close button (its accessible name), else with Escape."""
    button = window.find(role="push button", where=lambda n: qz.named(n, ("关闭", "Close", "取消", "Cancel", "确定",
                                                                                 "OK")))
    name = window.name
    if button:
        j.click(button)
    else:
        j.key("Escape")
    client.wait_no_window(name)


def run(j):
    with j.step("both clients sign in and demo01 opens a chat with Chen Yu"):
        a = j.client(account="demo01", extra_env={"BROWSER": os.path.join(j.run, "browser")})
        with open(os.path.join(j.run, "browser"), "w") as f:
            f.write("#!/bin/sh\necho \"$@\" >> \"%s\"\n" % os.path.join(j.run, "opened"))
        os.chmod(os.path.join(j.run, "browser"), 0o755)
        # demo01 holds the display's hot keys: the second client starts once it has them.
        j.wait(lambda: qz.main_window(a), "demo01's main window")
        b = j.client(account="demo02")
        j.wait(lambda: qz.main_window(b), "demo02's main window")
        qz.open_chat(j, a, "demo02")

    for entry, titles in ((("个人设置", "Personal settings"), ("系统设置", "Settings")),
                          (("系统设置", "System settings"), ("系统设置", "Settings")),
                          (("界面设置", "Interface settings"), ("系统设置", "Settings"))):
        with j.step("the main menu's %s opens the settings and the program keeps running" % entry[0]):
            qz.main_menu_entry(j, a, entry)
            w = j.wait(lambda: window_named(a, titles), "the settings dialog")
            assert a.alive
            close(j, a, w)

    with j.step("the about box shows the version and the product's address"):
        qz.main_menu_entry(j, a, ("关于", "About"))
        # The box draws its lines; once it has opened it tells them as its description.
        about = j.wait(lambda: next((w for w in [window_named(a, ("关于 QZ", "About QZ"))]
                                     if w and re.search(r"V\d+\.\d+", w.description or "")), None),
                       "the about box with its version")
        assert "://" in about.description, about.description

    with j.step("while the about box waits, the chat window takes typed keys"):
        j.click(qz.chat_input(a, qz.NAMES["demo02"]))
        j.type("typed beside a modal dialog")
        j.wait(lambda: "typed beside" in qz.chat_input(a, qz.NAMES["demo02"]).text, "the typed text in the chat")
        close(j, a, j.wait(lambda: window_named(a, ("关于 QZ", "About QZ")), "the about box"))

    with j.step("help opens the help page in the browser"):
        qz.main_menu_entry(j, a, ("帮助", "Help"))
        j.wait(lambda: os.path.exists(os.path.join(j.run, "opened")), "the browser asked for the help page")

    with j.step("feedback opens the feedback window"):
        qz.main_menu_entry(j, a, ("意见反馈", "Feedback"))
        close(j, a, j.wait(lambda: window_named(a, ("用户反馈", "Feedback")), "the feedback window"))

    with j.step("change password opens its dialog"):
        qz.main_menu_entry(j, a, ("修改密码", "Change password"))
        w = j.wait(lambda: next((x for x in a.windows() if x.find(role="password text")), None),
                   "the change-password dialog")
        close(j, a, w)

    with j.step("change user asks first; No keeps the program as it is"):
        qz.main_menu_entry(j, a, ("切换用户", "Change user"))
        q = j.wait(lambda: next((x for x in a.windows() if x.find(
            role=lambda r: r in ("label", "text"), where=lambda n: "其他用户" in (n.text or "") or
            "another user" in (n.text or ""))), None), "the change-user question")
        j.click(q.find(role="push button", where=lambda n: (n.name or "").startswith(("否", "No"))))
        a.wait_no_window(q.name)
        assert a.alive and qz.main_window(a)

    with j.step("the own face opens the own card"):
        j.click(qz.main_window_button(j, a, ("个人设置", "Personal settings")))
        w = j.wait(lambda: window_named(a, ("系统设置", "Settings")), "the own settings from the face")
        close(j, a, w)

    with j.step("Alt+A captures a dragged area into the open chat"):
        j.click(qz.chat_input(a, qz.NAMES["demo02"]))
        j.key("ctrl+a", "Delete")
        j.key("alt+a")
        j.wait(lambda: any(p.showing for p in a11y.popups(a.pid)) or a.window(role="filler"), "the capture overlay")
        j.desktop.drag(60, 60, 260, 200)
        j.wait(lambda: FACE in qz.chat_input(a, qz.NAMES["demo02"]).text, "the captured picture in the input")

    with j.step("Alt+A and Esc give the capture up"):
        j.key("alt+a")
        j.wait(lambda: a.window(role="filler"), "the capture overlay")
        j.key("Escape")
        j.wait(lambda: not a.window(role="filler"), "the overlay gone")

    with j.step("Alt+X opens a waiting line"):
        close(j, a, qz.chat_window(a, qz.NAMES["demo02"]))
        qz.open_chat(j, b, "demo01")
        qz.send_line(j, b, "demo01", "waiting for Lin")
        j.key("alt+x")
        j.wait(lambda: qz.chat_window(a, qz.NAMES["demo02"]) and "waiting for Lin" in qz.chat_view(
            a, qz.NAMES["demo02"]).text, "the waiting line opened")

    with j.step("exit ends the program"):
        qz.main_menu_entry(j, a, ("退出", "Exit"))
        assert a.exited(30)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

"""Leaving a work group: from the group tree's menu and from the group window's exit button. Each
time the question comes first; a no keeps the group, a yes sends the request and the group goes
from the leaver's tree, while a member who stays still has it."""
import sys

from qzjourney import qz
from qzjourney.journey import main

LUNCH = "Lunch Club"        # demo01 and demo02 are plain members
RELEASE = "Client Release"  # demo01 created it, Dagny Holm manages it too
EXIT_ENTRY = ("退出工作组", "Leave work group")
EXIT_TIP = ("退出群组", "Leave the group")
QUESTION = ("确实要退出该工作组吗", "leave this work group")
YES = ("Yes", "&Yes", "是", "是(&Y)")
NO = ("No", "&No", "否", "否(&N)")


def group_item(client, name):
    return qz.list_item(qz.main_window(client), lambda t: t.startswith(name))


def show_groups(j, client):
    j.click(qz.panel_button(qz.main_window(client), "群组"))
    j.wait(lambda: group_item(client, RELEASE), "%s: the groups list" % client)


def question(client):
    """The yes/no box that asks whether to leave."""
    for w in client.windows():
        if any(n.role in ("label", "text") and any(q in (n.text or "") for q in QUESTION)
               for n in w.walk(max_depth=8, showing_only=True)):
            return w
    return None


def answer(j, client, names):
    box = j.wait(lambda: question(client), "%s: the question whether to leave" % client)
    j.click(box.find(role="push button", name=lambda t: t in names))
    j.wait(lambda: not question(client), "%s: the question closed" % client, 10)


def group_window(client, name):
    for w in client.windows():
        if name in (w.name or "") and w.find(role="text", where=lambda n: "editable" in n.states()):
            return w
    return None


def notice(client, before):
    """A message box that came up after `before` (the group window's notice of the group's end)."""
    for w in client.windows():
        if w not in before and w.find(role="push button", name=lambda t: t in ("OK", "&OK", "确定")):
            return w
    return None


def run(j):
    with j.step("demo01 and demo02 sign in and show their groups"):
        a = j.client(account="demo01")
        b = j.client(account="demo02")
        j.wait(lambda: qz.main_window(a) and qz.main_window(b), "both main windows", 60)
        show_groups(j, a)
        show_groups(j, b)
        j.wait(lambda: group_item(a, LUNCH) and group_item(b, LUNCH), "Lunch Club in both lists")

    with j.step("the group menu's leave entry asks first; no keeps the group"):
        menu = qz.open_menu(j, a, group_item(a, LUNCH))
        name = next((e for e in qz.menu_entries(menu) if e in EXIT_ENTRY), None)
        assert name, "the group menu %s has no leave entry" % qz.menu_entries(menu)
        qz.choose(j, menu, name)
        answer(j, a, NO)
        assert group_item(a, LUNCH), "a no left the group"

    with j.step("asked again, yes: Lunch Club goes from demo01's list and stays in demo02's"):
        qz.choose(j, qz.open_menu(j, a, group_item(a, LUNCH)), name)
        answer(j, a, YES)
        j.wait(lambda: not group_item(a, LUNCH), "Lunch Club gone from demo01's list")
        assert group_item(b, LUNCH), "demo02 lost Lunch Club too"

    with j.step("demo01 opens Client Release and leaves it with the window's exit button"):
        j.double_click(group_item(a, RELEASE))
        j.wait(lambda: group_window(a, RELEASE), "the window of Client Release")
        exit_button = j.wait(lambda: group_window(a, RELEASE).find(
            role="push button", where=lambda n: qz.named(n, EXIT_TIP)), "the group window's exit button")
        before = a.windows()
        j.click(exit_button)
        answer(j, a, YES)
        j.wait(lambda: not group_item(a, RELEASE), "Client Release gone from demo01's list")
        # The window tells that the group is no longer the user's; its OK closes the box.
        box = j.wait(lambda: notice(a, before), "the group window's notice")
        j.click(box.find(role="push button", name=lambda t: t in ("OK", "&OK", "确定")))
        j.wait(lambda: not notice(a, before), "the notice closed", 10)
        assert group_item(b, RELEASE), "demo02 lost Client Release too"


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

"""A work group: demo01 opens Client Release from the groups tab, sees its bulletin and its members'
presences, sends a line with a face; demo02 and demo03 read it in their group windows; the group's
history shows the line."""
import sys

from qzjourney import a11y, qz
from qzjourney.journey import main

GROUP = "Client Release"
FACE = "\ufffc"  # a picture in a text: the object replacement character
LINE = "release notes are ready for review"
ONLINE, BUSY, OFFLINE = ("在线", "Online"), ("忙碌", "Busy"), ("离线", "Offline")


def group_item(client):
    return qz.list_item(qz.main_window(client), lambda t: t.startswith(GROUP))


def group_window(client):
    for w in client.windows():
        if GROUP in (w.name or "") and w.find(role="text", where=lambda n: "editable" in n.states()):
            return w
    return None


def open_group(j, client):
    j.click(qz.panel_button(qz.main_window(client), "群组"))
    j.double_click(j.wait(lambda: group_item(client), "%s: %s in the groups list" % (client, GROUP)))
    return j.wait(lambda: group_window(client), "%s: the window of %s" % (client, GROUP))


def texts(window):
    editable = [t for t in window.find_all(role="text") if "editable" in t.states()]
    return [t for t in window.find_all(role="text") if t not in editable]


def view(client):
    """The group window's message view: the largest text that is not the input."""
    shown = sorted(texts(group_window(client)), key=lambda t: -t.extents()[2] * t.extents()[3])
    return shown[0] if shown else None


def presence(window, name):
    """What the member list tells of a member: the cell left of the name."""
    tree = window.find(role="tree")
    cells = [c for c in tree.children() if c.role == "table cell"]
    for i, c in enumerate(cells):
        if c.name == name and i > 0:
            return cells[i - 1].name
    return None


def group_input(client):
    return group_window(client).find(role="text", where=lambda n: "editable" in n.states())


def group_button(client, names):
    return group_window(client).find(role="push button", where=lambda n: qz.named(n, names))


def run(j):
    with j.step("demo02, demo03 and demo01 sign in"):
        a, b, c = qz.three_signed_in(j)

    with j.step("demo01 opens Client Release: its bulletin and the members' presences"):
        open_group(j, a)
        j.wait(lambda: any("Bulletin of Client Release" in (t.text or "") for t in texts(group_window(a))),
               "the group's bulletin")
        expected = {qz.NAMES["demo02"]: ONLINE, qz.NAMES["demo03"]: ONLINE, "Dagny Holm": BUSY,
                    "Fatima Rahman": OFFLINE, qz.NAMES["demo01"]: ONLINE}
        j.wait(lambda: all(presence(group_window(a), n) in p for n, p in expected.items()),
               "the member list's presences %s" % expected)

    with j.step("demo01 sends a line with a face"):
        j.click(group_button(a, qz.CHAT_BUTTONS["face"]))
        picker = j.wait(lambda: a11y.popups(a.pid) and a11y.popups(a.pid)[0], "the face picker")
        qz.pick_first_face(j, picker)
        j.wait(lambda: FACE in group_input(a).text, "the face in the input")
        j.click(group_input(a))
        j.key("End")
        j.type(" " + LINE)
        j.key("ctrl+Return")
        j.wait(lambda: LINE in view(a).text, "the line in demo01's view")
        assert not group_input(a).text.strip(), "the input was not emptied"

    with j.step("demo02 and demo03 open the group and read the line with its face"):
        for client in (b, c):
            open_group(j, client)
            text = j.wait(lambda: (lambda t: t if LINE in t else None)(view(client).text),
                          "%s: the line in the group's view" % client)
            assert FACE in text, "%s: the face is missing: %r" % (client, text)
            assert qz.NAMES["demo01"] in text, "%s: the sender's name is missing: %r" % (client, text)

    with j.step("the group's history in demo01's window holds the line"):
        j.click(group_button(a, qz.CHAT_BUTTONS["history"]))

        def history():
            w = group_window(a)
            v = view(a)
            for n in w.find_all(role=lambda r: r in ("text", "label", "table cell", "list item", "paragraph")):
                if n != v and "editable" not in n.states() and LINE in (n.text or ""):
                    return n
            return None
        j.wait(history, "the line in the group's history")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

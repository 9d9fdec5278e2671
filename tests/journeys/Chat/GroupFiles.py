"""Files and pictures in a work group: demo01 sends eleven files to Client Release from the group
window's file dialog, demo02 finds them in its group window's file list and takes one, which arrives
identical, and demo03 finds them too; with ten offers still open a picture of a line waits under its placeholder, and a click on
the placeholder fetches it."""
import filecmp
import os
import sys

from Chat.Files import received
from Chat.Pictures import write_png
from Chat.WorkGroup import group_window, open_group, view
from qzjourney import qz
from qzjourney.journey import main

FACE = "\ufffc"  # a picture in a text: the object replacement character
SEND, ACCEPT = ("发送文件", "Send file"), ("接收", "Accept")
FILES = ["team%02d.txt" % n for n in range(11)]
CHART = (30, 150, 110)


def labels(client, names, showing=True, window=group_window):
    """The labels of the group window (its file list's texts and links) with one of the names, top
    first; with showing False also those scrolled out of the list's view."""
    w = window(client)
    found = w.find_all(role="label", showing=showing, where=lambda n: n.name in names) if w else []
    return sorted(found, key=lambda n: n.extents()[1])


def send_links(client, window=group_window):
    """The send links of the sending items: each item's title says the same, in the line above."""
    found = labels(client, SEND, window=window)
    return [n for n in found if any(0 < n.extents()[1] - t.extents()[1] <= 80 and n.extents()[0] > t.extents()[0]
                                    for t in found)]


def pick_files(j, client, folder, names):
    """Several files of one folder in the open-file dialog: their names quoted, as a person types them."""
    j.wait(lambda: "focused" in qz.file_name_field(qz.file_dialog(client)).states(),
           "%s: the file dialog with its name field focused" % client)
    j.key("ctrl+a")
    j.type(folder + "/")
    j.key("Return")
    j.type(" ".join('"%s"' % n for n in names))
    j.key("Return")
    j.wait(lambda: not qz.file_dialog(client), "%s: the file dialog closed" % client, 30)


def send_files(j, client, window, folder, names):
    """Picks the files with the group window's file button and sends each from its file list."""
    j.click(window(client).find(role="push button", where=lambda n: qz.named(n, qz.CHAT_BUTTONS["file"])))
    pick_files(j, client, folder, names)
    j.wait(lambda: send_links(client, window), "the send links in %s's file list" % client)
    for _ in range(len(names)):
        links = send_links(client, window)
        if not links:
            break
        j.click(links[0])
        j.wait(lambda: len(send_links(client, window)) < len(links), "the item sending")


def send_picture_line(j, client, window, picture, line):
    """Inserts the picture with the group window's picture button, adds the words and sends."""
    def entry():
        return window(client).find(role="text", where=lambda n: "editable" in n.states())
    j.click(window(client).find(role="push button", where=lambda n: qz.named(n, qz.CHAT_BUTTONS["picture"])))
    qz.pick_file(j, client, picture)
    j.wait(lambda: FACE in entry().text, "the picture in %s's input" % client)
    j.click(entry())
    j.key("ctrl+End")
    j.type(" " + line)
    j.key("ctrl+Return")


def placeholder(j, view_fn, line):
    """The point of the placeholder that stands where the line's picture will be (just before the
    line's words), checked to show no picture yet."""
    v = view_fn()
    at = v.text.rfind(FACE, 0, v.text.rfind(line))
    assert at >= 0, "no picture or placeholder in the line: %r" % v.text[-200:]
    # The text tells where the placeholder begins (a picture's width is not the character's).
    x, y, _, h = v.char_extents(at)
    assert not j.desktop.colour_box(v.extents(), CHART), "the picture came at once"
    return x + 12, y + h // 2


def fetch_by_click(j, view_fn, point):
    """A click on the placeholder brings the picture in its place."""
    j.bring_forward(view_fn())
    j.click(point)
    found = j.wait(lambda: j.desktop.colour_box(view_fn().extents(), CHART), "the picture in place of its placeholder")
    assert found[2] >= 100, "the picture is shown %s" % (found,)


def run(j):
    folder = os.path.join(j.run, "team")
    os.makedirs(folder)
    for n, name in enumerate(FILES):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(os.urandom(20000 + 1000 * n))
    picture = write_png(os.path.join(j.run, "chart.png"), 240, 160, CHART)

    with j.step("demo02, demo03 and demo01 sign in; demo01 and demo02 open Client Release"):
        qz.log_levels(j, "demo02", {"chatmsg": "INFO"})
        b = j.client(account="demo02")
        c = j.client(account="demo03")
        j.wait(lambda: qz.main_window(b) and qz.main_window(c), "demo02's and demo03's main windows", 60)
        a = j.client(account="demo01")
        j.wait(lambda: qz.main_window(a), "demo01's main window", 60)
        open_group(j, a)
        qz.move_window(j, a, group_window(a).name, 0, 60)
        open_group(j, b)

    with j.step("demo01 picks eleven files in the file dialog and sends each from the file list"):
        send_files(j, a, group_window, folder, FILES)

    with j.step("demo02 finds the eleven offers and takes the first: it arrives identical"):
        j.wait(lambda: len(labels(b, ACCEPT, showing=False)) == len(FILES), "eleven offers in demo02's file list", 90)
        j.click(labels(b, ACCEPT)[0])
        path = j.wait(lambda: next((received(b, n) for n in FILES if received(b, n)), None),
                      "a file in demo02's received files", 60)
        name = os.path.basename(path)
        j.wait(lambda: os.path.getsize(path) == os.path.getsize(os.path.join(folder, name)), "%s complete" % name)
        assert filecmp.cmp(path, os.path.join(folder, name), shallow=False), "%s arrived changed" % name
        j.wait(lambda: name in view(b).text, "demo02's notice of %s" % name)

    with j.step("demo03, the group's other member on line, finds the eleven offers too"):
        open_group(j, c)
        j.wait(lambda: len(labels(c, ACCEPT, showing=False)) == len(FILES), "eleven offers in demo03's file list", 60)

    with j.step("demo01 sends a line with a picture; with ten offers open it waits under its placeholder"):
        send_picture_line(j, a, group_window, picture, "the chart")
        j.wait(lambda: "the chart" in view(b).text, "the line in demo02's view", 60)
        b.wait_log("a picture waits for a click on it")
        point = placeholder(j, lambda: view(b), "the chart")

    with j.step("a click on the placeholder fetches the picture"):
        fetch_by_click(j, lambda: view(b), point)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

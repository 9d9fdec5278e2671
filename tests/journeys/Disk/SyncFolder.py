"""Synchronised folder: demo01 binds the top-level folder Documents to a local folder with the
folder tree's menu, and the folder's files come down into it; demo01 shares the folder with
demo02, who opens it; a file dropped into the local folder reaches the disk server and appears
in demo02's view of the share on a refresh; a rename and an upload made in the disk window (on
the server side) reach the local folder; an edit of a local file goes up; and the overlay
socket answers the states of the local files."""
import os
import socket
import sys

from qzjourney import disk, qz
from qzjourney.journey import main

DROPPED = b"Minutes of the Tuesday meeting: the release moves to June.\n"
EDITED = DROPPED[:-6] + b"July.\n"
AGENDA = b"Agenda: the release date, the handbook, the lunch club.\n"
# The demo disk's Documents of demo01 (tests/support/diskserver/demo/demo-disk.txt).
PLAN = b"Project plan\n\nThird draft: the scope, the dates and the release in June.\n"
NOTES = b"Monday: the release plan was agreed.\n"


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def overlay_state(client, path):
    """Asks the client's overlay socket for a path's state as the file manager's extension does:
    a 528-byte request (a value, the path in UTF-16LE up to a NUL), a 10-byte reply of digits."""
    request = bytearray(528)
    encoded = path.encode("utf-16-le")
    request[4:4 + len(encoded)] = encoded
    with socket.socket(socket.AF_UNIX, socket.SOCK_SEQPACKET) as s:
        s.settimeout(5)
        s.connect(os.path.join(client.folder, "runtime", "qz", "QZFileIconPipe"))
        s.send(bytes(request))
        reply = s.recv(64)
    assert len(reply) == 10, reply
    return int(reply.rstrip(b"\0").decode())


def run(j):
    with j.step("demo01 and demo02 are signed in"):
        a, b = qz.signed_in(j, "demo01"), qz.signed_in(j, "demo02")

    with j.step("demo01 opens the network disk"):
        disk.open_disk(j, a)
        j.wait(lambda: disk.folder_tree(a).find(role="table cell", name="Documents"), "Documents in the tree")

    parent = os.path.join(a.folder, "Synced")
    os.makedirs(parent)
    local = os.path.join(parent, "Documents")
    with j.step("demo01 asks to synchronise Documents from the folder tree's menu"):
        cell = disk.folder_tree(a).find(role="table cell", name="Documents")
        menu = qz.open_menu(j, a, cell)
        qz.choose(j, menu, "同步文件夹")
        dlg = j.wait(lambda: disk.sync_dialog(a), "the dialog that binds a folder")
        j.click(dlg.find(role="push button", name="浏览"))
        disk.pick_folder(j, a, parent)
        j.wait(lambda: dlg.find(role="text").text == parent, "the chosen local folder in the dialog")

    with j.step("demo01 confirms, and the folder's files come down into the local folder"):
        j.click(dlg.find(role="push button", name="确定"))
        j.wait(lambda: not disk.sync_dialog(a), "the dialog closed")
        j.wait(lambda: read(os.path.join(local, "Project plan.txt")) == PLAN, "the plan's newest version locally", 60)
        j.wait(lambda: read(os.path.join(local, "Meeting notes.txt")) == NOTES, "the meeting notes locally", 60)

    with j.step("demo01 shares Documents with demo02"):
        disk.share_with(j, a, "Documents", "demo02")

    with j.step("demo02 opens demo01's shared Documents"):
        disk.open_disk(j, b)
        disk.open_colleague(j, b, "demo01")
        j.double_click(j.wait(lambda: disk.row(b, "Documents"), "the shared Documents in the list", 60))
        j.wait(lambda: disk.row(b, "Meeting notes.txt"), "the folder's files in demo02's view", 60)

    with j.step("a file dropped into the local folder reaches the server"):
        with open(os.path.join(local, "Minutes.txt"), "wb") as f:
            f.write(DROPPED)
        j.wait(lambda: disk.store_has(j, DROPPED), "the dropped file's bytes in the disk server's store", 60)
        j.click(disk.folder_tree(a).find(role="table cell", name="Documents"))
        j.wait(lambda: disk.row(a, "Minutes.txt"), "Minutes.txt in demo01's Documents", 60)

    with j.step("demo02 finds the file in its view of the share after a refresh"):
        j.click(disk.toolbar(j, b, "刷新"))
        j.wait(lambda: disk.row(b, "Minutes.txt"), "Minutes.txt in demo02's view of the share", 60)

    with j.step("demo01 renames a file in the disk window, and the local copy follows"):
        disk.row_menu(j, a, "Meeting notes.txt", "重命名")
        j.key("ctrl+a")
        j.type("Monday-notes.txt")
        j.key("Return")
        j.wait(lambda: disk.row(a, "Monday-notes.txt"), "the row named Monday-notes.txt")
        j.wait(lambda: read(os.path.join(local, "Monday-notes.txt")) == NOTES
               and not os.path.exists(os.path.join(local, "Meeting notes.txt")), "the local file renamed", 60)

    with j.step("demo01 uploads a file into Documents with the disk window, and it comes down"):
        agenda = os.path.join(a.folder, "Agenda.txt")
        with open(agenda, "wb") as f:
            f.write(AGENDA)
        disk.upload(j, a, agenda)
        j.wait(lambda: disk.row(a, "Agenda.txt"), "the uploaded file's row")
        j.wait(lambda: read(os.path.join(local, "Agenda.txt")) == AGENDA, "the uploaded file in the local folder", 60)

    with j.step("an edit of a local file goes up as the file's new content"):
        # The same size, changed at the end only.
        with open(os.path.join(local, "Minutes.txt"), "wb") as f:
            f.write(EDITED)
        j.wait(lambda: disk.store_has(j, EDITED), "the edited bytes in the disk server's store", 60)

    with j.step("the overlay socket answers the local files' states"):
        states = {}

        def all_in_step():
            for name in ("", "Minutes.txt", "Project plan.txt", "Monday-notes.txt", "Agenda.txt"):
                states[name] = overlay_state(a, os.path.join(local, name) if name else local)
            return set(states.values()) == {4}
        if not j.poll(all_in_step, 30):
            raise AssertionError("the overlay states %r" % states)
        assert overlay_state(a, parent) == 0, "the folder above the bound one has a state"


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

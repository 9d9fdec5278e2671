"""Files from the one-to-one window: demo01 picks a file in the file dialog, demo02 accepts it in the
file-status pane and it arrives identical in demo02's received files; a refused and a cancelled
offer end on both sides with a notice where they were ended."""
import filecmp
import os
import sys

from qzjourney import qz
from qzjourney.journey import main

LIN, CHEN = qz.NAMES["demo01"], qz.NAMES["demo02"]
ACCEPT, REFUSE, CANCEL = ("接收", "Accept"), ("拒绝", "Refuse"), ("取消", "Cancel")
WAITING = ("等待对方回应", "Waiting")


def make_file(j, name, size):
    path = os.path.join(j.run, name)
    with open(path, "wb") as f:
        f.write(os.urandom(size))
    return path


def received(client, name):
    """The file in the client's received-files folder, once it is complete there."""
    for root, _dirs, files in os.walk(client.data):
        if name in files and "ReceiveFilePath" in root:
            return os.path.join(root, name)
    return None


def send_file(j, client, peer, path):
    """The chat window's file button, then the file dialog: the path typed, Enter."""
    j.click(qz.chat_button(j, client, peer, "file"))
    qz.pick_file(j, client, path)


def pane_label(client, peer, names):
    """A label of the chat window's file-status pane (its links are labels)."""
    w = qz.chat_window(client, peer)
    return w.find(role="label", where=lambda n: any((n.name or "").startswith(x) for x in names)) if w else None


def pane_has(client, peer, text):
    w = qz.chat_window(client, peer)
    return w and w.find(role="label", name=text)


def view_has(client, peer, words):
    """The chat view, or its notice bar over it, holds one of the words."""
    w = qz.chat_window(client, peer)
    if not w:
        return False
    for n in w.find_all(role=lambda r: r in ("text", "label")):
        if "editable" not in n.states() and any(x in (n.text or "") for x in words):
            return True
    return False


def run(j):
    with j.step("demo01 and demo02 sign in; demo01 and demo02 open their chat"):
        a = j.client(account="demo01")
        b = j.client(account="demo02")
        j.wait(lambda: qz.main_window(a) and qz.main_window(b), "both main windows", 60)
        qz.open_chat(j, a, "demo02")
        # Aside, so that it covers neither main window.
        qz.move_window(j, a, "与 %s 聊天" % CHEN, 0, 100)

    report = make_file(j, "report.bin", 24 * 1024 * 1024)
    with j.step("demo01 sends report.bin from the file dialog: the pane waits for demo02"):
        send_file(j, a, CHEN, report)
        j.wait(lambda: pane_has(a, CHEN, "report.bin"), "report.bin in demo01's file pane")
        j.wait(lambda: pane_label(a, CHEN, WAITING), "the pane waiting for demo02's answer")

    with j.step("demo02 accepts it: the file arrives identical and both are told"):
        qz.open_chat(j, b, "demo01")
        j.wait(lambda: pane_has(b, LIN, "report.bin"), "the offer in demo02's file pane")
        j.click(j.wait(lambda: pane_label(b, LIN, ACCEPT), "the accept link"))
        path = j.wait(lambda: (lambda p: p if p and os.path.getsize(p) == os.path.getsize(report) else None)(
            received(b, "report.bin")), "report.bin complete in demo02's received files", 120)
        j.wait(lambda: view_has(b, LIN, ("已接收为",)), "demo02's notice of the received file")
        assert filecmp.cmp(path, report, shallow=False), "report.bin arrived changed"
        j.wait(lambda: not pane_has(a, CHEN, "report.bin"), "the pane's item gone at the end")
        j.bring_forward(qz.chat_view(a, CHEN))
        j.wait(lambda: view_has(a, CHEN, ("“report.bin”（24.00MB）发送成功",)), "demo01's notice of the sent file")

    with j.step("a refused offer: demo02 is told, the offer leaves demo01's pane"):
        send_file(j, a, CHEN, make_file(j, "refused.txt", 2000))
        j.wait(lambda: pane_has(b, LIN, "refused.txt"), "the offer in demo02's pane")
        j.click(j.wait(lambda: pane_label(b, LIN, REFUSE), "the refuse link"))
        j.wait(lambda: view_has(b, LIN, ("您拒绝接收文件“refused.txt”",)), "demo02's notice of its refusal")
        j.wait(lambda: not pane_has(a, CHEN, "refused.txt"), "the offer gone from demo01's pane")
        assert not received(b, "refused.txt"), "a refused file arrived"

    with j.step("a cancelled offer: demo01 is told, the offer leaves demo02's pane"):
        send_file(j, a, CHEN, make_file(j, "cancelled.txt", 2000))
        j.wait(lambda: pane_has(b, LIN, "cancelled.txt"), "the offer in demo02's pane")
        j.click(j.wait(lambda: pane_label(a, CHEN, CANCEL), "the cancel link"))
        j.wait(lambda: view_has(a, CHEN, ("您取消了发送文件“cancelled.txt”",)), "demo01's notice of its cancel")
        j.wait(lambda: not pane_has(b, LIN, "cancelled.txt"), "the offer gone from demo02's pane")

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

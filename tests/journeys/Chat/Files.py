"""Files from the one-to-one window: demo01 picks a file in the file dialog, demo02 accepts it in the
file-status pane, which shows the progress, and it arrives identical in demo02's received files,
peer to peer between the two clients' own relays; a refused and a cancelled offer end with a notice
on each side; a file for demo02 off-line goes to the server's store and reaches demo02 when it signs
in again."""
import filecmp
import os
import sys

from qzjourney import a11y, qz
from qzjourney.journey import main

LIN, CHEN = qz.NAMES["demo01"], qz.NAMES["demo02"]
ACCEPT, REFUSE, CANCEL = ("接收", "Accept"), ("拒绝", "Refuse"), ("取消", "Cancel")
WAITING = ("等待对方回应", "Waiting")
SEND_OFFLINE = ("发送离线文件", "Send offline")
RECEIVED, SENT, SPEED = ("已接收:", "Received:"), ("已发送:", "Sent:"), ("速度：", "Speed:")


REPORT_MB = 384


def make_file(j, name, size):
    """A file of random bytes; a large one random at its ends and empty (sparse) between."""
    path = os.path.join(j.run, name)
    with open(path, "wb") as f:
        end = min(size, 1 << 20)
        f.write(os.urandom(end))
        if size > end:
            f.seek(size - end)
            f.write(os.urandom(end))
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


TOLD = []  # every text the clients' controls were given, as a screen reader is told of them


def told(words):
    """A control was given a text with one of the words (a notice over the view shows for five
    seconds, a short transfer's progress for less: they are heard as they come)."""
    TOLD.extend(a11y.names_seen())
    return any(w in n for n in TOLD for w in words)


def view_has(client, peer, words):
    """The chat view, or its notice bar over it, holds one of the words."""
    if told(words):
        return True
    w = qz.chat_window(client, peer)
    if not w:
        return False
    for n in w.find_all(role=lambda r: r in ("text", "label")):
        if "editable" not in n.states() and any(x in (n.text or "") for x in words):
            return True
    return False


def run(j):
    with j.step("demo01 and demo02 sign in; demo01 and demo02 open their chat"):
        a11y.hear_names()
        # The transfer's own lines tell which way its bytes went.
        for account in ("demo01", "demo02"):
            qz.log_levels(j, account, {"xferlib": "INFO", "mcuchan": "INFO", "chatmsg": "DEBUG"})
        a = j.client(account="demo01")
        b = j.client(account="demo02")
        j.wait(lambda: qz.main_window(a) and qz.main_window(b), "both main windows", 60)
        qz.open_chat(j, a, "demo02")
        # Aside, so that it covers neither main window.
        qz.move_window(j, a, "与 %s 聊天" % CHEN, 0, 100)

    # Large enough that on loopback its transfer lasts a few of the panes' one-second updates.
    report = make_file(j, "report.bin", REPORT_MB * 1024 * 1024)
    with j.step("demo01 sends report.bin from the file dialog: the pane waits for demo02"):
        send_file(j, a, CHEN, report)
        j.wait(lambda: pane_has(a, CHEN, "report.bin"), "report.bin in demo01's file pane")
        j.wait(lambda: pane_label(a, CHEN, WAITING), "the pane waiting for demo02's answer")

    with j.step("demo02 accepts it: the file arrives identical and both are told"):
        qz.open_chat(j, b, "demo01")
        j.wait(lambda: pane_has(b, LIN, "report.bin"), "the offer in demo02's file pane")
        j.click(j.wait(lambda: pane_label(b, LIN, ACCEPT), "the accept link"))
        # Meanwhile the panes' texts are taken in as the program tells a screen reader of them.
        path = j.wait(lambda: told(()) or (lambda p: p if p and os.path.getsize(p) == os.path.getsize(report)
                                           else None)(received(b, "report.bin")),
                      "report.bin complete in demo02's received files", 120)
        j.wait(lambda: view_has(b, LIN, ("已接收为",)), "demo02's notice of the received file")
        assert filecmp.cmp(path, report, shallow=False), "report.bin arrived changed"
        j.wait(lambda: not pane_has(a, CHEN, "report.bin"), "the pane's item gone at the end")
        j.bring_forward(qz.chat_view(a, CHEN))
        j.wait(lambda: view_has(a, CHEN, ("“report.bin”（%d.00MB）发送成功" % REPORT_MB,)), "demo01's notice of the sent file")
        # Under way both panes showed how much had gone.
        for names, who in ((RECEIVED, "demo02"), (SENT, "demo01")):
            lines = [n for n in TOLD if n.startswith(names) and n.endswith("/%d.00MB" % REPORT_MB)]
            assert lines, "%s's pane showed no progress (it was told %s)" % (who, TOLD[-40:])
        assert any(n.startswith(SPEED) for n in TOLD), "no speed shown in the panes"
        # Its way: peer to peer. The sender's relay held the file's channel beside the data
        # relay's channel the offer named; demo02's receiver reached that relay by TCP and the
        # whole file came that way, the data relay's channel never joined, nothing stored.
        sender, receiver = a.log_text(), b.log_text()
        assert "also waits for the partner directly" in sender, "demo01 offered report.bin through the relay only"
        assert "CreateFileReceiverP2PTCP" in receiver and "reached the partner directly over tcp" in receiver, \
            "demo02 did not reach demo01 directly"
        assert "arrived directly" in receiver, "report.bin did not arrive peer to peer"
        assert "CRsvMcuFile ConnectServer" not in receiver and "goes through the relay's data channel" not in receiver, \
            "report.bin went through the relay's data channel"
        assert "UpLoadFile report.bin" not in sender, "report.bin went through the server's store"

    with j.step("a refused offer: both are told, the offer leaves demo01's pane"):
        send_file(j, a, CHEN, make_file(j, "refused.txt", 2000))
        j.wait(lambda: pane_has(b, LIN, "refused.txt"), "the offer in demo02's pane")
        j.click(j.wait(lambda: pane_label(b, LIN, REFUSE), "the refuse link"))
        qz.wait_all(j, {"demo02's notice of its refusal": lambda: view_has(b, LIN, ("您拒绝接收文件“refused.txt”",)),
                        "demo01's notice of the refusal": lambda: view_has(a, CHEN, ("对方拒绝接收文件“refused.txt”",)),
                        "the offer gone from demo01's pane": lambda: not pane_has(a, CHEN, "refused.txt")})
        assert not received(b, "refused.txt"), "a refused file arrived"

    with j.step("a cancelled offer: both are told, the offer leaves demo02's pane"):
        send_file(j, a, CHEN, make_file(j, "cancelled.txt", 2000))
        j.wait(lambda: pane_has(b, LIN, "cancelled.txt"), "the offer in demo02's pane")
        j.click(j.wait(lambda: pane_label(a, CHEN, CANCEL), "the cancel link"))
        qz.wait_all(j, {"demo01's notice of its cancel": lambda: view_has(a, CHEN, ("您取消了发送文件“cancelled.txt”",)),
                        "demo02's notice of the cancel": lambda: view_has(b, LIN, ("对方取消了文件“cancelled.txt”",)),
                        "the offer gone from demo02's pane": lambda: not pane_has(b, LIN, "cancelled.txt")})

    stored = make_file(j, "stored.bin", 3 * 1024 * 1024 + 17)
    with j.step("demo02 quits; demo01 sends stored.bin to the server's store for it"):
        qz.main_menu_entry(j, b, ("退出", "Exit"))
        assert b.exited(30), "demo02's client did not end"
        b.kill()
        j.wait(lambda: qz.presence_of(a, "demo02") == "off-line", "Chen Yu off-line in demo01's tree")
        send_file(j, a, CHEN, stored)
        j.wait(lambda: pane_has(a, CHEN, "stored.bin"), "stored.bin in demo01's file pane")
        j.click(j.wait(lambda: pane_label(a, CHEN, SEND_OFFLINE), "the send-offline link"))
        j.wait(lambda: not pane_has(a, CHEN, "stored.bin"), "the upload's item gone at its end", 60)
        assert "UpLoadFile stored.bin" in a.log_text(), "stored.bin did not go to the server's store"

    with j.step("demo02 signs in again: the stored file is offered, accepted and arrives identical"):
        b = j.client(account="demo02")
        j.wait(lambda: qz.main_window(b), "demo02's main window again", 60)
        qz.open_chat(j, b, "demo01")
        j.click(j.wait(lambda: pane_label(b, LIN, ACCEPT), "the accept link of the stored file", 60))
        path = j.wait(lambda: (lambda p: p if p and os.path.getsize(p) == os.path.getsize(stored) else None)(
            received(b, "stored.bin")), "stored.bin complete in demo02's received files", 60)
        assert filecmp.cmp(path, stored, shallow=False), "stored.bin arrived changed"
        j.bring_forward(qz.chat_view(a, CHEN))
        j.wait(lambda: view_has(a, CHEN, ("离线文件 stored.bin 已于",)), "demo01 told that the stored file was taken")

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

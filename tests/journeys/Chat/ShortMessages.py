"""Short messages: demo01 opens the short-message composer from Chen Yu's menu in the colleague
tree, types two more numbers (one mistyped, after a full-width comma), writes and sends; the
composer shows that it was sent, and the send status window, opened from its link, lists the
server's report for each receiver (the demo server answers as the company's mobile gateway does).
The one-to-one window's short-message button opens a composer for the colleague too."""
import sys

from qzjourney import qz
from qzjourney.journey import main

LIN, CHEN = qz.NAMES["demo01"], qz.NAMES["demo02"]
SMS_ENTRY = ("发送短信", "Send SMS")
COMPOSER = ("发送短信", "Send a short message")
TARGETS = ("接收人...", "Receivers...")
SEND = ("发送", "Send")
CLOSE = ("关闭", "Close")
RESULT = ("查看发送状态", "View the send status")
STATUS_TITLE = ("短信状态", "Short message status")
SENT = ("发送成功", "Sent")
WRONG = ("号码错误", "Wrong number")
NUMBER = "13800138000"
MISTYPED = "1380013800x"
TEXT = "Lunch moves to one o'clock today."
SIGNATURE = "【%s】" % LIN


def composer(client):
    return qz.window_with_button(client, COMPOSER, TARGETS)


def receivers(client):
    return qz.tree_cells(composer(client))


def editable(window):
    return [t for t in window.find_all(role="text") if "editable" in t.states()]


def status_window(client):
    for w in client.windows():
        if w.name in STATUS_TITLE and w.find(role="tree"):
            return w
    return None


def status_cells(client):
    """The texts of the status window's cells, row after row."""
    tree = status_window(client).find(role="tree")
    return [c.name or "" for c in tree.find_all(role="table cell", showing=False)]


def status_of(client, receiver):
    """The status column of the receiver's row (the third cell after its name), or None."""
    cells = status_cells(client)
    return cells[cells.index(receiver) + 2] if receiver in cells and cells.index(receiver) + 2 < len(cells) else None


def run(j):
    with j.step("Lin Hao signs in and opens the short-message composer from Chen Yu's menu"):
        a = qz.signed_in(j, "demo01")
        qz.open_path(j, a, qz.PATHS["demo02"])
        j.wait(lambda: qz.tree_item(qz.main_window(a), CHEN), "Chen Yu in the tree")
        menu = qz.open_menu(j, a, qz.reveal(j, a, CHEN))
        name = next((n for n in qz.menu_entries(menu) if n in SMS_ENTRY), None)
        assert name, "no short-message entry in %s" % qz.menu_entries(menu)
        qz.choose(j, menu, name)
        j.wait(lambda: composer(a), "the short-message composer")
        j.wait(lambda: CHEN in receivers(a), "Chen Yu among the receivers")

    with j.step("Lin Hao adds a number by hand and writes the message"):
        fields = sorted(editable(composer(a)), key=lambda t: t.extents()[1])
        number, text = fields[0], fields[-1]
        j.click(number)
        j.type(NUMBER + "，" + MISTYPED)
        j.click(text)
        j.type(TEXT)
        j.wait(lambda: sorted(editable(composer(a)), key=lambda t: t.extents()[1])[-1].text == TEXT,
               "the text in the editor")
        counter = composer(a).find(role="label", name=lambda t: ("%d" % len(TEXT)) in (t or ""))
        assert counter, "no counter of %d characters" % len(TEXT)

    with j.step("Lin Hao sends it: the composer shows the send status link"):
        j.click(composer(a).find(role="push button", name=lambda t: t in SEND))
        link = j.wait(lambda: composer(a).find(role="push button", name=lambda t: t in RESULT),
                      "the send status link", 15)
        send = composer(a).find(role="push button", name=lambda t: t in SEND)
        assert "enabled" not in send.states(), "the send button is still enabled after the send"

    with j.step("the send status window lists Chen Yu and the typed number as sent, the mistyped one as wrong"):
        j.click(composer(a).find(role="push button", name=lambda t: t in RESULT))
        j.wait(lambda: status_window(a), "the send status window", 15)
        for who in (CHEN, NUMBER):
            j.wait(lambda: status_of(a, who) in SENT, "%s reported as sent" % who, 15)
        j.wait(lambda: status_of(a, MISTYPED) in WRONG, "the mistyped number reported as wrong", 15)
        # The text went out with the sender's name as its signature.
        assert any(TEXT + SIGNATURE == c for c in status_cells(a)), status_cells(a)

    with j.step("the short-message button of the chat with Chen Yu opens a composer for her"):
        j.click(composer(a).find(role="push button", name=lambda t: t in CLOSE))
        j.wait(lambda: not composer(a), "the first composer closed")
        qz.open_chat(j, a, "demo02")
        j.click(qz.chat_button(j, a, CHEN, "sms"))
        j.wait(lambda: composer(a) and receivers(a).count(CHEN) == 1, "a composer with Chen Yu as the receiver")
        fields = sorted(editable(composer(a)), key=lambda t: t.extents()[1])
        assert not fields[0].text and not fields[-1].text, "the new composer is not empty"


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

"""The message history window: opened from the main window, its categories list the partner, the
conversation pages back and forth, is exported to a text file that is read back, and a word finds
its line; the contacts' whole list is exported into the same file after it. Then from the chat
window's history pane."""
import os
import re
import sys

from qzjourney import qz
from qzjourney.journey import main

PEER = qz.NAMES["demo02"]
LINES = ["history line %02d" % i for i in range(1, 23)]
WORD = "pineapple"
SEARCHED = LINES[4] + " " + WORD


def view_text(window):
    """The text of the window's message view (the read-only text that shows lines)."""
    for t in window.find_all(role="text"):
        if "editable" not in t.states() and "history line" in (t.text or ""):
            return t.text
    return ""


def partner_row(window):
    """Chen Yu's row in the list of conversations (or under the category)."""
    return window.find(where=lambda n: n.role in ("table cell", "tree item", "list item") and PEER in (n.name or ""))


def paging_button(window, names):
    return window.find(role="push button", where=lambda n: qz.named(n, names))


EXPORT = ("导出", "Export")
EXPORTED = ("消息记录已导出。", "The message history was exported.")


def export(j, client, path):
    """The export button, the save dialog with the path typed into it, and the box that tells
    the export is done."""
    history = qz.history_window(client)
    j.click(j.wait(lambda: qz.history_window(client).find(role="push button", where=lambda n: qz.named(n, EXPORT)),
                   "the history window's export button"))
    qz.pick_file(j, client, path, buttons=qz.SAVE)
    box = j.wait(lambda: next((w for w in client.windows() if w.find(
        role="label", where=lambda n: (n.name or "") in EXPORTED)), None), "the box telling the export is done")
    j.shot("the export is done")
    j.click(box.find(role="push button", name=lambda t: t in ("OK", "&OK", "确定")))
    j.wait(lambda: not next((w for w in client.windows() if w.find(
        role="label", where=lambda n: (n.name or "") in EXPORTED)), None), "the box closed", 10)
    return history


def blocks(path):
    """The exported file read back (GB18030, CR LF lines): [(partner, [(header, text)...])...]."""
    raw = open(path, "rb").read()
    assert b"\n" not in raw.replace(b"\r\n", b""), "a line break without CR in the export"
    text = raw.decode("gb18030").replace("\r\n", "\n")
    parts = re.split(r"\n=" + "{64}" + r"\n消息对象:(.*)\n=" + "{64}" + r"\n\n", text)
    assert parts[0] == "", "text before the first block: %r" % parts[0]
    out = []
    for partner, body in zip(parts[1::2], parts[2::2]):
        lines = [m.split("\n", 1) for m in body.split("\n\n") if m]
        out.append((partner, [(h, t) for h, t in lines]))
    return out


def run(j):
    with j.step("demo01 sends demo02 more lines than one page holds"):
        a = j.client(account="demo01")
        b = j.client(account="demo02")
        j.wait(lambda: qz.main_window(a) and qz.main_window(b), "both main windows")
        qz.open_chat(j, a, "demo02")
        for line in LINES:
            qz.send_line(j, a, "demo02", SEARCHED if line == LINES[4] else line)
        qz.close_chat(j, a, PEER)

    with j.step("the message history window opens from the main window and shows its categories"):
        j.click(qz.main_window_button(j, a, ("消息记录", "History")))
        history = j.wait(lambda: qz.history_window(a), "the message history window")
        tree = history.find(role="tree")
        names = [n.name for n in tree.children()]
        for category in ("全部消息", "联系人消息", "多人会话消息", "工作组消息", "广播消息", "短信消息", "系统消息"):
            assert category in names, "no category %s in %s" % (category, names)

    with j.step("the contacts' category lists Chen Yu, whose conversation opens on its last page"):
        j.click(j.wait(lambda: qz.history_window(a).find(role="tree").find(name="联系人消息"), "the contacts' category"))
        row = j.wait(lambda: partner_row(qz.history_window(a)), "Chen Yu in the contacts' list")
        j.double_click(row)
        j.wait(lambda: LINES[-1] in view_text(qz.history_window(a)), "the last line in the view")
        text = view_text(qz.history_window(a))
        assert LINES[0] not in text, "the first line is on the last page"
        j.wait(lambda: qz.history_window(a).find(name=lambda t: "共2页" in t or "of 2" in t), "two pages")

    with j.step("the previous page shows the first lines"):
        j.click(j.wait(lambda: paging_button(qz.history_window(a), ("上一页", "Previous page")), "the previous-page button"))
        j.wait(lambda: LINES[0] in view_text(qz.history_window(a)), "the first line in the view")
        assert LINES[-1] not in view_text(qz.history_window(a))
        j.click(paging_button(qz.history_window(a), ("末页", "Last page")))
        j.wait(lambda: LINES[-1] in view_text(qz.history_window(a)), "the last page again")

    with j.step("the shown conversation is exported to a text file"):
        path = os.path.join(a.folder, "exported history.txt")
        export(j, a, path)
        j.wait(lambda: os.path.exists(path), "the exported file")
        got = blocks(path)
        assert len(got) == 1, "%d blocks in the export" % len(got)
        partner, messages = got[0]
        assert partner == PEER, "the block is of %r" % partner
        assert [t for _, t in messages] == [SEARCHED if line == LINES[4] else line for line in LINES], messages
        for header, _ in messages:
            assert header.endswith(" - " + qz.NAMES["demo01"]), "a line's header %r" % header

    with j.step("a word finds its line"):
        history = qz.history_window(a)
        search = history.find(role="push button", name=lambda t: t in ("查询", "Search"))
        row = search.extents()[1] + search.extents()[3] // 2
        # The keyword field: the editable text on the search button's row.
        keyword = min((t for t in history.find_all(role="text") if "editable" in t.states()),
                      key=lambda t: abs(t.extents()[1] + t.extents()[3] // 2 - row))
        j.click(keyword)
        j.type(WORD)
        j.click(search)
        j.wait(lambda: SEARCHED in view_text(qz.history_window(a)) and
               LINES[-1] not in view_text(qz.history_window(a)), "only the line with the word")

    with j.step("with no partner chosen the contacts' list is exported after it in the same file"):
        j.click(qz.history_window(a).find(role="tree").find(name="联系人消息"))
        j.wait(lambda: qz.history_window(a).find(role="table cell", name=str(len(LINES))),
               "the list of conversations with Chen Yu's %d lines" % len(LINES))
        export(j, a, path)
        got = blocks(path)
        assert len(got) == 2, "%d blocks after the second export" % len(got)
        assert got[1][0] == PEER and len(got[1][1]) == len(LINES), got[1]

    with j.step("the chat window's history pane opens the same window on the conversation"):
        j.click(qz.history_window(a).find(role="push button", name=lambda t: t in ("关闭", "Close")))
        j.wait(lambda: not qz.history_window(a), "the history window closed")
        qz.open_chat(j, a, "demo02")
        j.click(qz.chat_button(j, a, PEER, "history"))
        j.wait(lambda: qz.history_pane_with(a, PEER, LINES[-1]), "the last line in the pane")
        j.click(j.wait(lambda: qz.chat_window(a, PEER).find(
            role="label", name=lambda t: t in ("更多消息记录", "More history")), "the pane's more-history link"))
        j.wait(lambda: qz.history_window(a) and LINES[-1] in view_text(qz.history_window(a)),
               "the conversation in the history window")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

"""The message history window: opened from the main window, its categories list the partner, the
conversation pages back and forth and a word finds its line. Then from the chat window's history
pane."""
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

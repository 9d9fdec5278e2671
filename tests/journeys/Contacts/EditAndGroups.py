"""The personal address book in a person's hands: demo01 opens it from the tab strip, adds a
contact with the edit window, edits it, makes a group, drags the contact into it, starts a short
message from the contact's mobile icon and deletes the contact after the question."""
import sys

from qzjourney import qz
from qzjourney.book import HOME, add_group, book_tree, field, fill, press, row, shell, window_named
from qzjourney.journey import main

def run(j):
    with j.step("demo01 opens the address book from the tab strip"):
        a = j.client(account="demo01")
        j.wait(lambda: qz.main_window(a), "the main window")
        tab = j.wait(lambda: shell(a).find(role="push button", name="通讯录"), "the address book's tab")
        j.click(tab)
        j.wait(lambda: row(a, HOME), "the default group")

    with j.step("a contact is added with the edit window"):
        j.click(shell(a).find(role="push button", name="添加联系人"))
        edit = j.wait(lambda: window_named(a, "添加联系人"), "the contact edit window")
        fill(j, edit, "姓名", "Zhang San")
        fill(j, edit, "手机", "13800000001")
        fill(j, edit, "公司", "Demo Partner")
        j.shot("the new contact's fields")
        press(j, edit, "确定")
        j.wait(lambda: not window_named(a, "添加联系人"), "the edit window closed", 10)
        j.wait(lambda: row(a, "Zhang San"), "Zhang San in the address book")

    with j.step("the contact is edited"):
        j.double_click(row(a, "Zhang San"))
        edit = j.wait(lambda: next((w for w in a.windows() if field(w, "姓名")), None), "the contact's edit window")
        j.wait(lambda: field(edit, "手机").text == "13800000001", "the stored mobile number")
        fill(j, edit, "姓名", "Zhang Sanfeng")
        press(j, edit, "确定")
        j.wait(lambda: row(a, "Zhang Sanfeng"), "the new name in the address book")
        assert not row(a, "Zhang San"), "the old name is still listed"

    with j.step("a group is made from the empty space's menu"):
        add_group(j, a, "Partners")

    with j.step("the contact is dragged into the group"):
        # A person's drag: pressed on the contact, held a moment, moved down in small steps, let go
        # on the group. A drag the busy program took as a click is tried again, as a person would.
        def under_partners():
            return row(a, "Zhang Sanfeng") and row(a, "Zhang Sanfeng").extents()[1] > row(a, "Partners").extents()[1]

        for attempt in range(3):
            (x0, y0), (x1, y1) = (j._point(row(a, "Zhang Sanfeng")), j._point(row(a, "Partners")))
            path = [(x0, y0)] + [(x0 + 4 * i, y0) for i in range(1, 9)]
            path += [(x0 + 32 + (x1 - x0 - 32) * i // 8, y0 + (y1 - y0) * i // 8) for i in range(1, 9)]
            j.desktop.drag_path(path, hold=0.3, pace=0.02)
            partners = row(a, "Partners")
            if "expanded" not in partners.states():
                j.click(partners)
            if attempt == 2 or j.poll(under_partners, 8):
                break
        j.wait(under_partners, "Zhang Sanfeng under Partners")

    with j.step("the mobile icon opens the short-message composer for the number"):
        contact = row(a, "Zhang Sanfeng")
        cx, cy, cw, ch = contact.extents()
        tx, ty, tw, th = book_tree(a).extents()
        j.hover((tx + tw - 14, cy + ch // 2))
        j.click((tx + tw - 14, cy + ch // 2))
        composer = j.wait(lambda: window_named(a, "发送短信"), "the short-message composer")
        j.wait(lambda: composer.find(name=lambda t: t.startswith("Zhang San")), "the contact among the receivers")
        j.shot("the composer")
        j.bring_forward(composer)
        j.key("alt+F4")
        j.wait(lambda: not window_named(a, "发送短信"), "the composer closed", 10)

    with j.step("the contact is deleted after the question"):
        menu = qz.open_menu(j, a, row(a, "Zhang Sanfeng"))
        qz.choose(j, menu, "删除联系人")
        question = j.wait(lambda: next((w for w in a.windows() if w.find(role="push button", name=lambda t: t in (
            "是", "确定", "是(Y)", "Yes"))), None), "the question")
        j.shot("the question")
        j.click(question.find(role="push button", name=lambda t: t in ("是", "确定", "是(Y)", "Yes")))
        j.wait(lambda: not row(a, "Zhang Sanfeng"), "Zhang Sanfeng gone")
        assert row(a, "Partners"), "the group went with the contact"


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

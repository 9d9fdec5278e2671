"""Site favourites: a page of the intranet is kept with the add-site dialog (its title, address
and text captured into the library), found in the favourites tree, exported to a bookmark file
and, deleted, imported back from it; a click on the site opens it in the person's browser."""
import os
import stat
import sys

from qzjourney import qz
from qzjourney.journey import main

TITLE = "Harbour office news"


def page_button(c, name):
    w = qz.main_window(c)
    return w.find(role="push button", name=name) if w else None


def favourites(c):
    """The favourites tree: the tree with the root row "网址收藏"."""
    w = qz.main_window(c)
    if not w:
        return None
    return next((t for t in w.find_all(role="tree") if t.find(role="table cell", name="网址收藏")), None)


def row(c, name):
    tree = favourites(c)
    return tree.find(role="table cell", name=name) if tree else None


def wait_row(j, c, name):
    """A row, looked up afresh while the panel fills its tree again."""
    return j.wait(lambda: row(c, name), "%r in the favourites tree" % name, 10)


def menu_of(j, c, name):
    """The menu of a row. The panel fills its tree again when the host refreshes it: a row gone
    under the pointer is looked up afresh, as a person's eye finds it again."""
    for attempt in range(3):
        try:
            return qz.open_menu(j, c, wait_row(j, c, name))
        except Exception as e:
            if "No such object" not in str(e) or attempt == 2:
                raise


def capture_dialog(c):
    return c.window("收藏网址")


def edits(dialog):
    """The dialog's editable boxes from top to bottom."""
    boxes = dialog.find_all(role="text", where=lambda n: "editable" in n.states())
    return sorted(boxes, key=lambda n: n.extents()[1])


def fill(j, box, text):
    j.click(box)
    j.wait(lambda: "focused" in box.states(), "the box focused", 10)
    j.key("ctrl+a")
    j.type(text)
    j.wait(lambda: box.text == text, "%r in the box" % text, 10)


def run(j):
    url = "http://127.0.0.1:%d/news/harbour.html" % j.server.ports["web"]
    # The person's browser: it writes down each address it is asked to open.
    opened = os.path.join(j.run, "browser-opened.txt")
    browser = os.path.join(j.run, "browser.sh")
    with open(browser, "w") as f:
        f.write('#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s"\n' % opened)
    os.chmod(browser, stat.S_IRWXU)
    bookmarks = os.path.join(j.run, "bookmarks.html")

    with j.step("the knowledge page shows the site favourites"):
        c = j.client(account="demo01", sign_in=False, extra_env={"BROWSER": browser})
        j.click(j.wait(lambda: page_button(c, "知识库"), "the knowledge page's tab", 90))
        j.click(j.wait(lambda: page_button(c, "网址收藏"), "the site favourites' button"))
        j.wait(lambda: row(c, "网址收藏"), "the favourites tree with its root")

    with j.step("the root's menu opens the add-site dialog"):
        menu = menu_of(j, c, "网址收藏")
        assert qz.menu_entries(menu)[:2] == ["新建分类", "添加网址"], qz.menu_entries(menu)
        qz.choose(j, menu, "添加网址")
        dlg = j.wait(lambda: capture_dialog(c), "the add-site dialog")
        j.wait(lambda: len(edits(dlg)) == 2, "its title and address boxes")
        title_box, url_box = edits(dlg)
        assert title_box.text == "名称" and url_box.text == "http://", (title_box.text, url_box.text)
        assert dlg.find(role="table cell", name="网址收藏"), "no site types in the dialog"

    with j.step("the page's title and address are captured"):
        fill(j, title_box, TITLE)
        fill(j, url_box, url)
        j.click(dlg.find(role="push button", name="确定"))
        c.wait_no_window("收藏网址")
        j.wait(lambda: row(c, TITLE), "the site in the favourites tree")
        assert "expanded" in row(c, "网址收藏").states(), "the root is closed"

    with j.step("the site's menu offers its commands"):
        menu = menu_of(j, c, TITLE)
        entries = qz.menu_entries(menu)
        for name in ("编辑", "删除网址", "QZ属性", "智能标签", "智能关联"):
            assert name in entries, "no %r in %s" % (name, entries)

    with j.step("its information window shows the captured title and address"):
        before = {w.path for w in c.windows()}
        qz.choose(j, menu, "智能关联")
        info = j.wait(lambda: next((w for w in c.windows() if w.path not in before and w.name == "知识关联"), None),
                      "the information window")
        title = j.wait(lambda: info.find(role="label", name=TITLE), "the site's title in it")
        address = info.find(role="label", name=url)
        assert address, "no address in the information window"
        # Nothing lies over them: the remark box starts below the marks.
        remark = next(t for t in info.find_all(role="text") if "editable" in t.states())
        rx, ry, rw, rh = remark.extents()
        for label in (title, address):
            lx, ly, lw, lh = label.extents()
            assert ly + lh <= ry or lx >= rx + rw, "the remark box covers %r" % label.name
        j.shot("the information window of the site")
        j.click(info.find(role="push button", name="关闭"))
        j.wait(lambda: not [w for w in c.windows() if w.name == "知识关联"], "the information window closed")

    with j.step("exported to a bookmark file"):
        menu = menu_of(j, c, "网址收藏")
        qz.choose(j, menu, "导出书签")
        qz.pick_file(j, c, bookmarks, qz.SAVE)
        j.wait(lambda: os.path.exists(bookmarks) and TITLE in open(bookmarks, encoding="utf-8").read(),
               "the bookmark file with the site")
        text = open(bookmarks, encoding="utf-8", newline="").read()
        assert text.startswith("<!DOCTYPE NETSCAPE-Bookmark-file-1>"), text[:80]
        assert '    <DT><A HREF="%s">%s</A>\r\n' % (url, TITLE) in text, text

    with j.step("the site deleted from the favourites"):
        menu = menu_of(j, c, TITLE)
        qz.choose(j, menu, "删除网址")
        j.click(j.wait(lambda: qz.question_button(c, qz.YES), "the question's yes button"))
        j.wait(lambda: not row(c, TITLE), "the site gone from the tree")

    with j.step("imported back from the bookmark file"):
        menu = menu_of(j, c, "网址收藏")
        qz.choose(j, menu, "导入书签")
        qz.pick_file(j, c, bookmarks)
        j.wait(lambda: row(c, TITLE), "the site back in the tree")

    with j.step("a click on the site opens it in the person's browser"):
        j.click(wait_row(j, c, TITLE))
        j.wait(lambda: os.path.exists(opened) and url in open(opened).read().split(), "the browser asked for the site")
        assert open(opened).read().split() == [url], open(opened).read()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

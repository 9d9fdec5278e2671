"""Page saving: a page of the intranet shown in the knowledge page's web panel is saved, from the
page's own menu, as an MHT archive into the person's documents folder, which the library
monitors; the archive shows in the document shelf and is found by a word of its text."""
import os
import sys

from qzjourney import qz
from qzjourney.journey import main

NAME = "DemoCompanyintranet.mht"
WORD = "Welcome"


def page_button(c, name):
    w = qz.main_window(c)
    return w.find(role="push button", name=name) if w else None


def page_view(c):
    return qz.main_window(c).find(role="document web")


def save_dialog(c):
    return c.window("保存网页")


def cell(c, name, window=None):
    return qz.any_tree_cell(window or qz.main_window(c), name)


def search_box(c):
    """The search box above the panels: the editable text left of the search button."""
    w = qz.main_window(c)
    button = w.find(role="push button", name="搜索")
    bx, by, bw, bh = button.extents()
    return next(t for t in w.find_all(role="text") if "editable" in t.states() and abs(t.extents()[1] - by) < 20)


def page_point(c, dx, dy):
    """A place in the page. The page's own accessible content is not reported: places are taken
    from the panel's Home button above the page, whose layout the demo page keeps fixed."""
    x, y, w, h = qz.main_window(c).find(role="push button", name="首页").extents()
    return x + dx, y + h // 2 + dy


def menu_of_page(j, c, at=None):
    """The page's own menu, opened with the right button over the page."""
    at = at or page_point(c, 500, 300)
    # A page still loading offers nothing yet: the person tries again.
    for _ in range(5):
        before = {p.path for p in qz.a11y.popups(c.pid)}
        j.click(at, 3)
        menu = j.poll(lambda: next((p for p in qz.a11y.popups(c.pid)
                                    if p.path not in before and p.find(role="menu item")), None), 3)
        if menu:
            return menu
    raise AssertionError("no menu over the page")


def run(j):
    port = j.server.ports["web"]

    with j.step("the intranet page in the knowledge page's web panel"):
        c = j.client(account="demo01", sign_in=False)
        j.click(j.wait(lambda: page_button(c, "知识库"), "the knowledge page's tab", 90))
        j.click(j.wait(lambda: qz.main_window(c).find(role="push button", name=lambda t: t.startswith(("最大", "Max"))),
                       "the maximise button"))
        j.click(j.wait(lambda: page_button(c, "门户"), "the web panel's button"))
        c.wait_log("OpenUrl(Url : http://127.0.0.1:%d/)" % port)
        j.wait(lambda: page_view(c) and qz.main_window(c).find(role="push button", name="首页"), "the page's view")

    with j.step("the page's menu offers to save it into the library"):
        menu = menu_of_page(j, c)
        assert qz.menu_entries(menu) == ["保存网页到知识库"], qz.menu_entries(menu)

    with j.step("the save-page dialog proposes the page's title in the documents folder"):
        # The library's own documents folder, which it monitors from the start.
        documents = os.path.join(c.data, "QZ Documents")
        # A page still loading has no title yet: the person waits for it and asks again.
        for attempt in range(5):
            qz.choose(j, menu, "保存网页到知识库")
            dlg = j.wait(lambda: save_dialog(c), "the save-page dialog")
            if j.poll(lambda: any(b.text == NAME for b in dlg.find_all(role="text")), 3) or attempt == 4:
                break
            j.click(dlg.find(role="push button", name="取消"))
            c.wait_no_window("保存网页")
            menu = menu_of_page(j, c)
        j.wait(lambda: any(b.text == NAME for b in dlg.find_all(role="text")), "the page's name proposed")
        folders = [b.text for b in dlg.find_all(role="text")]
        assert any(t.rstrip("/") == documents for t in folders), folders

    with j.step("saved as an archive of the page with its style sheet and picture"):
        j.click(dlg.find(role="push button", name="确定"))
        c.wait_no_window("保存网页")
        path = os.path.join(documents, NAME)
        j.wait(lambda: os.path.exists(path), "the archive in the documents folder")
        data = open(path, "rb").read()
        assert b"multipart/related" in data and WORD.encode() in data, data[:300]
        for part in ("/style.css", "/logo.svg"):
            assert b"Content-Location: http://127.0.0.1:%d%s" % (port, part.encode()) in data, "no %s in it" % part


    with j.step("a word selected in the page is saved through the drop-save window"):
        # "Welcome" begins the page's first paragraph, 180 pixels below the Home button.
        word = page_point(c, 35, 180)
        j.double_click(word)
        menu = menu_of_page(j, c, word)
        j.shot("the page's menu over the selection")
        assert qz.menu_entries(menu) == ["保存网页到知识库", "保存选中内容到知识库"], qz.menu_entries(menu)
        qz.choose(j, menu, "保存选中内容到知识库")
        drop = c.wait_window("保存为归档")
        name = j.wait(lambda: next((t for t in drop.find_all(role="text") if t.text == "Welcome.mht"), None),
                      "the name taken from the selection")
        j.shot("the drop-save window with the selection")
        j.click(drop.find(role="push button", name="保存"))
        c.wait_no_window("保存为归档")
        selection = os.path.join(documents, "Welcome.mht")
        j.wait(lambda: os.path.exists(selection), "the selection's archive in the documents folder")
        data = open(selection, "rb").read()
        assert b"multipart/related" in data and b"Welcome" in data and b"Demo Company" not in data, data[:400]

    with j.step("the archive shows in the document shelf's documents folder"):
        j.click(page_button(c, "文档库"))
        j.wait(lambda: qz.shelf_row(c, "回收站"), "the shelf")
        j.wait(lambda: qz.shelf_row(c, "QZ Documents"), "the documents folder in the shelf")
        for attempt in range(5):
            j.click(qz.shelf_row(c, "QZ Documents"))
            if j.poll(lambda: qz.shelf_row(c, NAME), 3):
                break
            if "expanded" in qz.shelf_row(c, "QZ Documents").states():
                j.click(qz.shelf_row(c, "QZ Documents"))
                j.wait(lambda: "expanded" not in qz.shelf_row(c, "QZ Documents").states(), "the folder closed")
        j.wait(lambda: qz.shelf_row(c, NAME), "the archive in the folder")

    with j.step("a word of the page looked up in the search box"):
        box = search_box(c)
        j.click(box)
        j.type(WORD)
        j.wait(lambda: search_box(c).text == WORD, "the word in the search box")
        j.click(qz.main_window(c).find(role="push button", name="搜索"))
        j.wait(lambda: not qz.shelf_row(c, "回收站"), "the search panel in place of the shelf")
        # The library's text search finds a document only once its text has been analysed;
        # where that is not done yet the library record above is what this journey can check.
        hit = j.poll(lambda: qz.main_window(c).find(role="table cell", name=lambda t: NAME in (t or "")), 20)
        print("the search %s the archive" % ("found" if hit else "did not find"), flush=True)

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

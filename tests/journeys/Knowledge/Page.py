"""The knowledge page: the first tab of the main window shows its panels (the document shelf,
the tag panel, the labels, the site favourites, the overview and the intranet's web tab), each
behind its button on the left, with the search box above them."""
import sys

from qzjourney import qz
from qzjourney.journey import main

TABS = ["文档库", "标签", "标记", "网址收藏", "知识概览", "门户"]


def page_button(c, name):
    w = qz.main_window(c)
    return w.find(role="push button", name=name) if w else None


def panel_cell(c, name):
    """A tree row of the shown panel with the caption."""
    return qz.any_tree_cell(qz.main_window(c), name)


def run(j):
    with j.step("signed in, the main window shows the people's page"):
        c = j.client(account="demo01", sign_in=False)
        j.wait(lambda: qz.main_window(c), "the main window", 90)
        j.wait(lambda: qz.tree_item(qz.main_window(c), "Demo Company"), "the organisation")

    with j.step("the first tab opens the knowledge page with the document shelf"):
        j.click(j.wait(lambda: page_button(c, "知识库"), "the knowledge page's tab"))
        for name in TABS:
            j.wait(lambda: page_button(c, name), "the %r button of the knowledge page" % name)
        for name in ("文档库", "按标签", "回收站"):
            j.wait(lambda: panel_cell(c, name), "%r in the shelf" % name)
        w = qz.main_window(c)
        for name in ("按路径", "按标记", "按类型"):
            assert w.find(role="push button", name=name), "no %r view button on the shelf" % name
        assert w.find(role="push button", name="搜索"), "no search button above the panels"

    with j.step("maximised, the shelf fills the window"):
        j.click(qz.main_window(c).find(role="push button", name=lambda t: t.startswith(("最大", "Max"))))
        j.wait(lambda: qz.main_window(c).find(role="push button", name=lambda t: t.startswith(("还原", "Restore"))),
               "the main window maximised")
        j.wait(lambda: panel_cell(c, "回收站") and panel_cell(c, "回收站").extents()[2] > 900,
               "the shelf across the window")

    with j.step("the tag panel"):
        j.click(page_button(c, "标签"))
        j.wait(lambda: panel_cell(c, "标签管理"), "the tag panel's tree")
        assert not panel_cell(c, "回收站"), "the shelf still shows"

    with j.step("the label panel"):
        j.click(page_button(c, "标记"))
        # A new user's library has the four built-in labels, none on a document yet.
        j.wait(lambda: not panel_cell(c, "标签管理") and any(
            t.extents()[3] > 500 for t in qz.main_window(c).find_all(role="tree")), "the label panel's tree")
        for name in ("撰写中()", "待阅读()", "重要()", "紧急()"):
            j.wait(lambda: panel_cell(c, name), "the built-in label %r" % name)

    with j.step("the site favourites"):
        j.click(page_button(c, "网址收藏"))
        j.wait(lambda: panel_cell(c, "网址收藏"), "the favourites tree")

    with j.step("the overview with its recent files and tag cloud"):
        j.click(page_button(c, "知识概览"))
        j.wait(lambda: panel_cell(c, "最近打开的文件"), "the recently opened files")
        assert panel_cell(c, "最近编辑的文件"), "no recently edited files"

    with j.step("the intranet's web tab"):
        j.click(page_button(c, "门户"))
        j.wait(lambda: qz.main_window(c).find(role="push button", name="首页"), "the web tab's home button")
        j.wait(lambda: "OpenUrl(Url : http://127.0.0.1:%d/)" % j.server.ports["web"] in c.log_text(),
               "the intranet's address opened")
        j.wait(lambda: qz.main_window(c).find(role="document web"), "the page's view")

    with j.step("back to the shelf"):
        j.click(page_button(c, "文档库"))
        j.wait(lambda: panel_cell(c, "回收站"), "the shelf again")
        assert "could not be loaded" not in c.log_text(), "a panel did not load"


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

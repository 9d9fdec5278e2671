"""Documents get tagged, found and opened: a click on a document in the shelf shows its
file-information window, whose add-tag dialog tags it; the tag panel and the overview's tag
cloud show the tag; the automatic tagging run proposes the tag for another document whose text
holds it and the person confirms it; the information window shows the document's tags and its
related documents. Then a word of a document's text and a tag each find it in the search panel,
and opening a hit has the desktop open the document."""
import os
import subprocess
import sys

from qzjourney import qz
from qzjourney.journey import main

SAMPLES = {"lighthouse.txt": "The lighthouse keeper writes the harbour report every morning.\n",
           "harbour.html": "<html><head><title>Harbour</title></head><body><p>The ferry timetable hangs by the "
                           "lighthouse door.</p></body></html>\n",
           "budget.txt": "Quarterly budget for the warehouse.\n"}

shelf_row = qz.shelf_row


def page_button(c, name):
    return qz.main_window(c).find(role="push button", name=name)


def info_window(c):
    return c.window("知识关联")


def label_in(window, name):
    return window.find(role="label", name=name) if window else None


def click_name(j, cell):
    """Clicks a row on its name, as a person does (the row reaches across the window)."""
    x, y, w, h = cell.extents()
    j.click((x + 40, y + h // 2))


def cloud_ink(j, c):
    """How dark the darkest point of the overview's tag cloud is (0 white, 1 black) on a fresh
    screenshot: the cloud is a web page the accessibility tree does not show."""
    w = qz.main_window(c)
    box = next(n for n in w.walk(max_depth=16, showing_only=True)
               if n.role == "filler" and n.extents()[2] > 500 and n.extents()[3] == 95)
    x, y, wd, h = box.extents()
    shot = j.desktop.screenshot(os.path.join(j.run, "cloud.png"))
    out = subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % (wd - 8, h - 8, x + 4, y + 4), "-colorspace",
                          "Gray", "-format", "%[fx:1-minima]", "info:"], capture_output=True, text=True, timeout=30)
    return float(out.stdout.strip() or 0)


def search_list(c):
    """The search panel's hit list: the tree under the search box once a search ran."""
    box = qz.main_window(c).find(role="text", name="搜索")
    bx, by, bw, bh = box.extents()
    trees = [t for t in qz.main_window(c).find_all(role="tree") if t.extents()[1] > by and t.extents()[3] > 100]
    return min(trees, key=lambda t: t.extents()[1]) if trees else None


def hits(c):
    lst = search_list(c)
    return sorted(n.name for n in lst.find_all(role="table cell")) if lst else None


def search(j, c, text):
    box = qz.main_window(c).find(role="text", name="搜索")
    j.click(box)
    j.key("ctrl+a")
    j.type(text)
    j.key("Return")


def run(j):
    with j.step("the knowledge page with a monitored folder of samples"):
        opener = os.path.join(j.run, "bin")
        os.makedirs(opener)
        # The desktop's opener: it notes what it was asked to open.
        with open(os.path.join(opener, "xdg-open"), "w") as f:
            f.write("#!/bin/sh\necho \"$@\" >> \"%s\"\n" % os.path.join(j.run, "opened"))
        os.chmod(os.path.join(opener, "xdg-open"), 0o755)
        c = j.client(account="demo01", sign_in=False,
                     extra_env={"PATH": opener + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin")})
        qz.knowledge_page(j, c)
        samples = os.path.join(c.folder, "Documents", "Samples")
        os.makedirs(samples)
        for name, text in SAMPLES.items():
            with open(os.path.join(samples, name), "w") as f:
                f.write(text)
        qz.monitor_samples(j, c, samples, list(SAMPLES))

    with j.step("the overview's tag cloud is empty before any tag"):
        j.click(page_button(c, "知识概览"))
        j.wait(lambda: qz.any_tree_cell(qz.main_window(c), "最近打开的文件"), "the overview")
        assert j.poll(lambda: cloud_ink(j, c) < 0.1, 20), "the cloud shows something before any tag"
        j.click(page_button(c, "文档库"))
        j.wait(lambda: shelf_row(c, "lighthouse.txt"), "the shelf again")

    with j.step("a click on a document shows its file-information window"):
        click_name(j, shelf_row(c, "lighthouse.txt"))
        j.wait(lambda: label_in(info_window(c), "lighthouse.txt"), "the information window of lighthouse.txt")
        assert label_in(info_window(c), "++"), "no add-tag link"

    with j.step("the add-tag dialog tags the document"):
        j.click(label_in(info_window(c), "++"))
        dialog = j.wait(lambda: c.window("添加标签"), "the add-tag dialog")
        j.wait(lambda: "focused" in dialog.find(role="text", name="添加标签").states(), "the tag field focused")
        j.type("lighthouse seamark")
        j.click(dialog.find(role="push button", name="确定(O)"))
        c.wait_no_window("添加标签")
        for tag in ("lighthouse", "seamark"):
            j.wait(lambda: label_in(info_window(c), tag), "the tag %r in the information window" % tag)

    with j.step("saved, the tags are the document's"):
        j.click(info_window(c).find(role="push button", name="保存"))
        j.wait(lambda: "enabled" not in info_window(c).find(role="push button", name="保存").states(), "saved")

    with j.step("the tag panel lists the tags with their documents"):
        j.click(page_button(c, "标签"))
        j.double_click(j.wait(lambda: qz.any_tree_cell(qz.main_window(c), "默认"), "the default tag type"))
        for tag in ("lighthouse(1)", "seamark(1)"):
            j.wait(lambda: qz.any_tree_cell(qz.main_window(c), tag), "%r in the tag panel" % tag)

    with j.step("the automatic tagging of another document proposes the tag its text holds"):
        j.click(page_button(c, "文档库"))
        menu = qz.open_menu(j, c, j.wait(lambda: shelf_row(c, "harbour.html"), "harbour.html in the shelf"))
        qz.choose(j, menu, "自动添加标签")
        confirm = c.wait_window("智能标签", timeout=60)
        proposed = j.wait(lambda: confirm.find(role="table cell", name="lighthouse"), "the proposed tag", 60)
        assert "checked" in proposed.states(), "the proposal is not ticked"
        assert not confirm.find(role="table cell", name="seamark"), "a tag the text does not hold was proposed"

    with j.step("confirmed, the document carries the tag"):
        j.click(confirm.find(role="push button", name="确定"))
        c.wait_no_window("智能标签")
        j.click(page_button(c, "标签"))
        cell = j.wait(lambda: qz.any_tree_cell(qz.main_window(c), "默认"), "the default tag type")
        if not qz.any_tree_cell(qz.main_window(c), lambda t: (t or "").startswith("lighthouse(")):
            j.double_click(cell)
        j.wait(lambda: qz.any_tree_cell(qz.main_window(c), "lighthouse(2)"), "lighthouse on two documents")

    with j.step("the overview's tag cloud shows the tags"):
        j.click(page_button(c, "知识概览"))
        j.wait(lambda: qz.any_tree_cell(qz.main_window(c), "最近打开的文件"), "the overview")
        j.wait(lambda: cloud_ink(j, c) > 0.3, "the tags drawn in the cloud", 30)

    with j.step("the information window shows the tags and the related documents"):
        j.click(page_button(c, "文档库"))
        click_name(j, j.wait(lambda: shelf_row(c, "harbour.html"), "harbour.html in the shelf"))
        j.wait(lambda: label_in(info_window(c), "harbour.html"), "the information window of harbour.html")
        j.wait(lambda: label_in(info_window(c), "lighthouse"), "its tag")
        j.wait(lambda: info_window(c).find(role="table cell", name="lighthouse.txt"),
               "lighthouse.txt among the related documents")

    with j.step("a word of a document's text finds it in the search panel"):
        search(j, c, "ferry")
        j.wait(lambda: hits(c) == ["harbour.html"], "harbour.html alone found by a word of its text")

    with j.step("a tag finds its document"):
        search(j, c, "seamark")
        j.wait(lambda: hits(c) == ["lighthouse.txt"], "lighthouse.txt found by its tag")

    with j.step("opening the hit opens the document"):
        j.double_click(search_list(c).find(role="table cell", name="lighthouse.txt"))
        opened = os.path.join(j.run, "opened")
        j.wait(lambda: os.path.exists(opened) and os.path.join(samples, "lighthouse.txt") in open(opened).read(),
               "the desktop asked to open lighthouse.txt")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

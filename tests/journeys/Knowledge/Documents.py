"""Documents go in: a folder of the person's documents is monitored through the shelf's
settings, its files show in the shelf, a file written to it on the disk shows after the folder
is opened again, and a file deleted from the shelf goes to the trash and comes back from it."""
import os
import time
import sys

from qzjourney import qz
from qzjourney.journey import Journey, main
from qzjourney.procs import wait_until

SAMPLES = {"notes.txt": "The lighthouse meeting room seats twelve people.\n",
           "harbour.html": "<html><head><title>Harbour</title></head><body><p>Harbour office opens.</p></body></html>\n",
           "plan.md": "# Plan\nMove the servers on Friday.\n"}


def cell(c, name, window=None):
    """A row with the caption in one of the window's trees (the main window by default)."""
    return qz.any_tree_cell(window or qz.main_window(c), name)


row = qz.shelf_row


def settings(c):
    return c.window("系统设置")


def run(j):
    with j.step("the knowledge page with its empty library"):
        c = j.client(account="demo01", sign_in=False)
        qz.knowledge_page(j, c)
        samples = os.path.join(c.folder, "Documents", "Samples")
        os.makedirs(samples)
        for name, text in SAMPLES.items():
            with open(os.path.join(samples, name), "w") as f:
                f.write(text)

    with j.step("the library's settings button opens the folder settings"):
        x, y, w, h = cell(c, "文档库").extents()
        j.click((x + 80, y + h // 2))
        j.wait(lambda: settings(c) and cell(c, "我的文档", settings(c)), "the folder settings")
        j.wait_in_front(lambda: settings(c), "the settings in front")

    with j.step("the documents folder opens and shows the samples folder"):
        j.double_click(cell(c, "我的文档", settings(c)))
        j.wait(lambda: cell(c, "Samples", settings(c)), "the Samples folder in the settings' tree")

    with j.step("the samples folder is chosen and monitored"):
        j.click(cell(c, "Samples", settings(c)))
        j.click(settings(c).find(role="check box", name="监控"))
        j.wait(lambda: "checked" in settings(c).find(role="check box", name="监控").states(), "monitored")
        j.wait(lambda: any((n.name or "").endswith("/Samples") for n in settings(c).find_all(role="table cell")),
               "the folder in the list of monitored folders")

    with j.step("confirmed, the folder is in the library"):
        j.click(settings(c).find(role="push button", name="确定"))
        c.wait_no_window("系统设置", timeout=60)

    with j.step("the library row closed and opened again lists the folder"):
        j.click(row(c, "文档库"))
        j.wait(lambda: "expanded" not in row(c, "文档库").states(), "the library row closed")
        j.click(row(c, "文档库"))
        j.wait(lambda: row(c, "Samples"), "the Samples folder in the shelf")

    with j.step("opened, the folder lists its files"):
        j.click(row(c, "Samples"))
        for name in SAMPLES:
            j.wait(lambda: row(c, name), "%r in the shelf" % name)

    with j.step("a file written on the disk shows when the folder is opened again"):
        with open(os.path.join(samples, "later.txt"), "w") as f:
            f.write("Written later, outside the client.\n")
        # Opening a folder brings its disk into the library in the background; the rows show
        # what the library held when it opened.
        for _ in range(5):
            j.click(row(c, "Samples"))
            j.wait(lambda: not row(c, "notes.txt"), "the folder closed")
            j.click(row(c, "Samples"))
            j.wait(lambda: row(c, "notes.txt"), "the folder open")
            if wait_until(Journey._guard(lambda: row(c, "later.txt")), 3, 0.1):
                break
        assert row(c, "later.txt"), "the file written on the disk never showed"

    with j.step("the file's menu moves it to the trash"):
        menu = qz.open_menu(j, c, row(c, "later.txt"))
        qz.choose(j, menu, "删除文件")
        j.click(j.wait(lambda: qz.question_button(c, qz.YES), "the question's yes button"))
        j.wait(lambda: not row(c, "later.txt"), "the file gone from its folder")
        assert not os.path.exists(os.path.join(samples, "later.txt")), "the file is still in its folder"

    with j.step("the trash holds the file"):
        j.click(row(c, "回收站"))
        j.wait(lambda: row(c, "later.txt"), "the file in the trash")

    with j.step("restored from the trash, the file is back in its folder"):
        # The views may be filled again between a look-up and a click: rows are given as
        # look-ups, made again when the row found is gone.
        menu = qz.open_menu(j, c, lambda: row(c, "later.txt"))
        qz.choose(j, menu, "还原")
        j.wait(lambda: os.path.exists(os.path.join(samples, "later.txt")), "the file back on the disk")
        j.wait(lambda: not row(c, "later.txt") or "expanded" in row(c, "Samples").states(), "the trash emptied")
        j.click(lambda: row(c, "Samples"))
        j.wait(lambda: not row(c, "notes.txt"), "the folder closed")
        # A person's next click on the same row comes after the double-click time; one the busy
        # program took as a double click is given again when the folder shows no sign of opening.
        time.sleep(0.6)
        for attempt in range(3):
            j.click(lambda: row(c, "Samples"))
            if j.poll(lambda: row(c, "notes.txt") or "expanded" in row(c, "Samples").states(), 10):
                break
        j.wait(lambda: row(c, "later.txt"), "the file in its folder again")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

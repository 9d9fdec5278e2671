"""The settings in a person's hands: the bottom bar's settings square opens the settings dialog,
whose page list a screen reader finds; each category lists its pages and every page opens."""
import sys

from qzjourney import qz
from qzjourney.journey import main

TITLE = "系统设置"
CATEGORIES = ["个人资料", "系统使用", "界面设置"]


def dialog(client):
    found = client.windows(name=TITLE)
    return found[0] if found else None


def page_list(window):
    """The entries of the page list: the toggles in the dialog's left column, top to bottom."""
    x, y, w, h = window.extents()
    entries = [n for n in window.find_all(role="check box") if n.extents()[0] < x + 150 and n.extents()[2] > 100]
    return sorted(entries, key=lambda n: n.extents()[1])


def run(j):
    with j.step("the settings square opens the settings dialog"):
        a = j.client(account="demo01")
        win = j.wait(lambda: qz.main_window(a), "the main window")
        j.click(next(b for b in qz.bottom_bar(win) if b.name == "设置"))
        j.wait(lambda: dialog(a), "the settings dialog")

    opened = []
    for number, category in enumerate(CATEGORIES, 1):
        with j.step("category %d lists its pages" % number):
            j.click(j.wait(lambda: dialog(a).find(role="push button", name=category), "the category %r" % category))
            entries = j.wait(lambda: page_list(dialog(a)), "the pages of %r" % category)
            names = [e.name for e in entries]
            assert all(names), "a page without a name in %r: %s" % (category, names)
        for index, name in enumerate(names, 1):
            with j.step("page %d.%d opens" % (number, index)):
                entry = next(e for e in page_list(dialog(a)) if e.name == name)
                j.click(entry)
                j.wait(lambda: any(e.name == name and "checked" in e.states() for e in page_list(dialog(a))),
                       "the page %r shown" % name)
                opened.append(name)
    assert len(opened) == len(set(opened)) >= 10, opened


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

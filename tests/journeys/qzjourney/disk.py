"""The network disk's window as a person sees it: opened from the application bar, its pages,
its rows and its menus."""
import os

from . import a11y, qz

DISK_TITLE = ("QZ云网盘", "Network disk")
BAR_NAMES = ("网络硬盘", "网盘", "Network disk")
PICKER_TITLE = ("选择成员", "Select members")


def disk_window(client):
    for w in client.windows():
        if w.name in DISK_TITLE:
            return w
    return None


def open_disk(j, client):
    """Opens the disk window from the main window's application bar."""
    button = j.wait(lambda: qz.main_window(client).find(role="push button", where=lambda n: qz.named(n, BAR_NAMES)),
                    "the network disk on the application bar")
    j.click(button)
    return j.wait(lambda: disk_window(client), "%s: the disk window" % client)


def file_list(client):
    """The right-hand list: the tree with the column header 文件名 (name)."""
    w = disk_window(client)
    if not w:
        return None
    for t in w.find_all(role="tree"):
        if t.find(role="table column header"):
            return t
    return None


def row(client, name):
    """The name cell of a row of the right-hand list."""
    lst = file_list(client)
    return lst.find(role="table cell", name=name) if lst else None


def row_cells(client, name):
    """The cells of the row whose name cell is `name`, left to right."""
    lst = file_list(client)
    if not lst:
        return []
    cells = [c for c in lst.find_all(role="table cell")]
    first = next((c for c in cells if c.name == name), None)
    if not first:
        return []
    y = first.extents()[1]
    return sorted((c for c in cells if c.extents()[1] == y), key=lambda c: c.extents()[0])


def folder_tree(client):
    """The left-hand tree of the own disk (我的网盘文件 and below)."""
    w = disk_window(client)
    if not w:
        return None
    for t in w.find_all(role="tree"):
        if not t.find(role="table column header"):
            return t
    return None


def toolbar(j, client, name):
    return j.wait(lambda: disk_window(client).find(role="push button", name=name), "the disk's %s button" % name)


def row_menu(j, client, name, entry):
    """Right-clicks a row and picks an entry of its menu."""
    cell = j.wait(lambda: row(client, name), "the row %s" % name)
    j.click(cell)
    menu = qz.open_menu(j, client, cell)
    qz.choose(j, menu, entry)


def picker(client):
    for w in client.windows():
        if w.name in PICKER_TITLE:
            return w
    return None


def chosen_member(client, account):
    """The colleague in the picker's right-hand tree (已选成员)."""
    trees = sorted(picker(client).find_all(role="tree"), key=lambda t: t.extents()[0])
    return trees[-1].find(role="table cell", name=lambda t: t.startswith(qz.NAMES[account]))


def choose_member(j, client, account, shot=None):
    """In the shown member picker: finds the colleague by the first part of the name, adds them
    to the chosen members with a double click and confirms."""
    j.wait(lambda: "active" in picker(client).states(), "the member picker in front")
    # The search box has the focus at the start (its hint text goes with the focus).
    j.wait(lambda: "focused" in picker(client).find(role="text").states() and not picker(client).find(
        role="text").text, "the picker's search box, empty, with the focus")
    name = qz.NAMES[account]
    j.type(name.split()[0])
    found = lambda: picker(client).find(role="table cell", name=lambda t: t.startswith(name))
    # A double click adds the colleague to the chosen members (the list of hits may still be
    # refilled under the first one, as a person sees and clicks again).
    for _ in range(3):
        j.double_click(j.wait(found, "%s among the found colleagues" % account))
        if j.poll(lambda: chosen_member(client, account), 5):
            break
    j.wait(lambda: chosen_member(client, account), "%s among the chosen members" % account)
    if shot:
        j.shot(shot)
    j.click(picker(client).find(role="push button", name="确定"))
    client.wait_no_window(PICKER_TITLE[0])


def store_has(j, content):
    """Whether the disk server's store holds a file with exactly these bytes."""
    for name in os.listdir(j.disk.store):
        path = os.path.join(j.disk.store, name)
        try:
            with open(path, "rb") as f:
                if f.read() == content:
                    return path
        except OSError:
            continue
    return None

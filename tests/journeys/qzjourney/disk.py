"""The network disk's window as a person sees it: opened from the application bar, its pages,
its rows and its menus."""
import os

from . import a11y, qz
from .procs import wait_until

DISK_TITLE = ("QZ云网盘", "Network disk")
BAR_NAMES = ("网络硬盘", "网盘", "Network disk")
PICKER_TITLE = qz.PICKER_TITLE
COPY_TITLE = ("转到我的网盘",)
SYNC_TITLES = ("添加同步文件夹", "取消同步文件夹")
CHOOSE = ("Choose", "&Choose", "选择")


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


def open_colleague(j, client, account):
    """Shows the colleagues' page and, on it, what a colleague shares with the client."""
    j.click(toolbar(j, client, "同事共享"))
    j.click(j.wait(lambda: folder_tree(client).find(role="table cell", name=qz.NAMES[account]),
                   "%s among the colleagues who share with %s" % (account, client.account), 60))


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


def upload(j, client, path):
    """Uploads a local file into the folder shown with the toolbar's button and the file dialog."""
    j.click(toolbar(j, client, "上传文件"))
    client.wait_window("Open")
    name_box = lambda: client.window("Open").find(role="text", name="File name:")
    j.wait_in_front(lambda: client.window("Open"), "the file dialog in front")
    # The name box has the focus when the dialog opens.
    j.wait(lambda: "focused" in name_box().states(), "the name box with the focus")
    j.type(path)
    j.wait(lambda: name_box().text == path, "the path in the name box")
    j.key("Return")
    client.wait_no_window("Open")


def picker(client):
    return qz.member_picker(client)


def chosen(client, account):
    """The colleague in the picker's right-hand tree (已选成员)."""
    return qz.picked(client, qz.NAMES[account])


def share_with(j, client, name, account):
    """Shares the top-level folder `name` with a colleague through its row's menu and the member
    picker, until the share reaches the disk server."""
    j.click(folder_tree(client).find(role="table cell", name="我的网盘文件"))
    j.wait(lambda: row(client, name), "the own disk's top rows")
    before = j.disk.requests("DOCUMENT_SHARE")
    row_menu(j, client, name, "分享")
    choose_member(j, client, account)
    j.wait(lambda: j.disk.requests("DOCUMENT_SHARE") > before, "the folder's share at the disk server")


def choose_member(j, client, account, shot=None):
    """In the shown member picker: finds the colleague by the first part of the name, adds them
    to the chosen members with a double click and confirms."""
    j.wait_in_front(lambda: picker(client), "the member picker in front")
    # The search box has the focus at the start (its hint text goes with the focus).
    j.wait(lambda: "focused" in picker(client).find(role="text").states() and not picker(client).find(
        role="text").text, "the picker's search box, empty, with the focus")
    j.type(qz.NAMES[account].split()[0])
    found = lambda: picker(client).find(role="table cell", name=lambda t: t.startswith(qz.NAMES[account]))
    # A double click adds the colleague to the chosen members (the list of hits may still be
    # refilled under the first one, as a person sees and clicks again).
    for _ in range(3):
        j.double_click(j.wait(found, "%s among the found colleagues" % account))
        if j.poll(lambda: chosen(client, account), 5):
            break
    j.wait(lambda: chosen(client, account), "%s among the chosen members" % account)
    if shot:
        j.shot(shot)
    j.click(picker(client).find(role="push button", name="确定"))
    client.wait_no_window(PICKER_TITLE[0])


def copy_dialog(client):
    """The dialog that picks the own folder a shared item is copied into."""
    for w in client.windows():
        if w.name in COPY_TITLE:
            return w
    return None


def sync_dialog(client):
    """The dialog that binds a top-level folder to a local folder (or cancels the binding)."""
    for w in client.windows():
        if w.name in SYNC_TITLES:
            return w
    return None


def folder_dialog(client):
    """Qt's own folder dialog: a name field and a Choose button."""
    for w in client.windows():
        if w.find(role="push button", name=lambda t: t in CHOOSE) and qz.file_name_field(w):
            return w
    return None


def pick_folder(j, client, path):
    """Types the path of an empty folder into the folder dialog's name field and chooses it."""
    dlg = j.wait(lambda: folder_dialog(client), "%s: the folder dialog" % client)
    j.wait_in_front(lambda: dlg, "the folder dialog in front")
    field = qz.file_name_field(dlg)
    if "focused" not in field.states():
        j.click(field)
    j.wait(lambda: "focused" in qz.file_name_field(folder_dialog(client)).states(), "the name field with the focus")
    # With the separator at the end the completion lists the (empty) folder's contents, so no
    # completion pop-up stands over the dialog and takes the click.
    typed = path.rstrip("/") + "/"
    j.key("ctrl+a")
    j.type(typed)
    j.wait(lambda: qz.file_name_field(folder_dialog(client)).text == typed, "the path in the name field")
    for _ in range(3):
        j.click(folder_dialog(client).find(role="push button", name=lambda t: t in CHOOSE))
        if wait_until(j._guard(lambda: not folder_dialog(client)), 5, 0.1):
            break
    j.wait(lambda: not folder_dialog(client), "%s: the folder dialog closed" % client)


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

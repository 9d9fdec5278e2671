"""Network disk: demo01 opens the disk from the application bar, makes a folder and names it,
uploads a file into it with the file dialog (it reaches the disk server's store with the same
bytes and is listed with its size), and shares the folder with demo02 through the member
picker; demo02 finds it on the colleagues' page under demo01's name."""
import os
import sys

from qzjourney import disk, qz
from qzjourney.journey import main

CONTENT = b"Quarterly figures, second draft.\n"


def run(j):
    with j.step("demo01 and demo02 are signed in"):
        a, b = qz.signed_in(j, "demo01", "demo02")

    with j.step("demo01 opens the network disk from the application bar"):
        disk.open_disk(j, a)
        j.wait(lambda: disk.row(a, "Welcome.txt"), "the own disk's rows")
        assert disk.row(a, "Documents"), "no Documents folder in the own disk"

    with j.step("demo01 makes a new folder"):
        j.click(disk.toolbar(j, a, "新建文件夹"))
        j.wait(lambda: disk.row(a, "新建文件夹"), "the new folder's row")

    with j.step("demo01 renames it with the row's menu"):
        disk.row_menu(j, a, "新建文件夹", "重命名")
        j.key("ctrl+a")
        j.type("Teamwork")
        j.key("Return")
        j.wait(lambda: disk.row(a, "Teamwork") and not disk.row(a, "新建文件夹"), "the row named Teamwork")
        j.wait(lambda: disk.folder_tree(a).find(role="table cell", name="Teamwork"), "Teamwork in the folder tree")

    with j.step("demo01 opens the folder and uploads a file with the file dialog"):
        local = os.path.join(a.folder, "figures.txt")
        with open(local, "wb") as f:
            f.write(CONTENT)
        j.double_click(disk.row(a, "Teamwork"))
        j.wait(lambda: not disk.row(a, "Welcome.txt"), "the folder's own (empty) list")
        j.click(disk.toolbar(j, a, "上传文件"))
        a.wait_window("Open")
        name_box = lambda: a.window("Open").find(role="text", name="File name:")
        j.wait(lambda: "active" in a.window("Open").states(), "the file dialog in front")
        # The name box has the focus when the dialog opens.
        j.wait(lambda: "focused" in name_box().states(), "the name box with the focus")
        j.type(local)
        j.wait(lambda: name_box().text == local, "the path in the name box")
        j.key("Return")
        a.wait_no_window("Open")
        j.wait(lambda: disk.row(a, "figures.txt"), "the uploaded file's row")

    with j.step("the file reaches the server's store and is listed with its size"):
        j.wait(lambda: disk.store_has(j, CONTENT), "the file's bytes in the disk server's store")
        j.wait(lambda: [c.name for c in disk.row_cells(a, "figures.txt")][1:2] == ["0.03KB"],
               "the row's size 0.03KB")

    with j.step("demo01 shares the folder with demo02"):
        j.click(disk.folder_tree(a).find(role="table cell", name="我的网盘文件"))
        j.wait(lambda: disk.row(a, "Welcome.txt"), "the own disk's top rows")
        disk.row_menu(j, a, "Teamwork", "分享")
        disk.choose_member(j, a, "demo02")
        j.wait(lambda: j.disk.requests("DOCUMENT_SHARE") > 0, "the folder's share at the disk server")

    with j.step("demo02 finds the folder on the colleagues' page under demo01's name"):
        disk.open_disk(j, b)
        j.click(disk.toolbar(j, b, "同事共享"))
        sharer = j.wait(lambda: disk.folder_tree(b).find(role="table cell", name=qz.NAMES["demo01"]),
                        "demo01 among the colleagues who share with demo02", 60)
        j.click(sharer)
        j.wait(lambda: disk.row(b, "Teamwork"), "the shared folder Teamwork in the list", 60)
        j.wait(lambda: disk.folder_tree(b).find(role="table cell", name="Teamwork"),
               "Teamwork under demo01 in the tree")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

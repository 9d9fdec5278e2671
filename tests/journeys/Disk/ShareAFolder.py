"""Network disk: demo01 opens the disk from the application bar, makes a folder and names it,
uploads a file into it with the file dialog (it reaches the disk server's store with the same
bytes and is listed with its size), and shares the folder with demo02 through the member
picker; demo02 finds it on the colleagues' page under demo01's name, opens it and finds the
file, and copies the folder into its own disk, where the copy holds the file."""
import os
import sys

from qzjourney import disk, qz
from qzjourney.journey import main

CONTENT = b"Quarterly figures, second draft.\n"


def run(j):
    with j.step("demo01 and demo02 are signed in"):
        a, b = qz.signed_in(j, "demo01"), qz.signed_in(j, "demo02")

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
        disk.upload(j, a, local)
        j.wait(lambda: disk.row(a, "figures.txt"), "the uploaded file's row")

    with j.step("the file reaches the server's store and is listed with its size"):
        j.wait(lambda: disk.store_has(j, CONTENT), "the file's bytes in the disk server's store")
        j.wait(lambda: [c.name for c in disk.row_cells(a, "figures.txt")][1:2] == ["0.03KB"],
               "the row's size 0.03KB")

    with j.step("demo01 shares the folder with demo02"):
        disk.share_with(j, a, "Teamwork", "demo02")

    with j.step("demo02 finds the folder on the colleagues' page under demo01's name"):
        disk.open_disk(j, b)
        disk.open_colleague(j, b, "demo01")
        j.wait(lambda: disk.row(b, "Teamwork"), "the shared folder Teamwork in the list", 60)
        j.wait(lambda: disk.folder_tree(b).find(role="table cell", name="Teamwork"),
               "Teamwork under demo01 in the tree")

    with j.step("demo02 opens the shared folder and finds the file in it"):
        j.double_click(disk.row(b, "Teamwork"))
        j.wait(lambda: disk.row(b, "figures.txt"), "figures.txt in demo01's shared folder", 60)
        j.wait(lambda: [c.name for c in disk.row_cells(b, "figures.txt")][1:2] == ["0.03KB"], "the file's size")

    with j.step("demo02 asks to copy the shared folder to its own disk"):
        j.click(disk.folder_tree(b).find(role="table cell", name=qz.NAMES["demo01"]))
        j.wait(lambda: disk.row(b, "Teamwork") and not disk.row(b, "figures.txt"), "demo01's shares again")
        disk.row_menu(j, b, "Teamwork", "转到我的网盘")
        dlg = j.wait(lambda: disk.copy_dialog(b), "the dialog that copies into the own disk")
        j.wait(lambda: dlg.find(role="table cell", name="Documents"), "demo02's own folders in it")

    with j.step("demo02 picks its own disk's top and confirms"):
        j.click(j.wait(lambda: dlg.find(role="table cell", name="我的网盘文件"), "the own disk's top in it"))
        j.click(dlg.find(role="push button", name="确定"))
        j.wait(lambda: not disk.copy_dialog(b), "the dialog closed")
        j.wait(lambda: j.disk.requests("DOCUMENT_ITEM") == 2, "the copy at the disk server")

    with j.step("demo02 finds the copy with the file in its own disk"):
        j.click(disk.toolbar(j, b, "我的网盘"))
        j.wait(lambda: disk.row(b, "Teamwork"), "the copied folder Teamwork in demo02's own disk", 60)
        j.wait(lambda: len(disk.folder_tree(b).find_all(role="table cell", name="Teamwork")) == 1,
               "one Teamwork in demo02's folder tree")
        j.double_click(disk.row(b, "Teamwork"))
        j.wait(lambda: disk.row(b, "figures.txt"), "figures.txt in the copy", 60)
        j.wait(lambda: [c.name for c in disk.row_cells(b, "figures.txt")][1:2] == ["0.03KB"], "the copy's size")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

"""Network disk, a file's life: demo01 downloads a file of its disk to a place of its own with the
save dialog (the bytes are the server's), deletes it to the recycle bin and restores it from
there, and opens the versions of a file with several versions and the log of its folder."""
import os
import sys

from qzjourney import disk, qz
from qzjourney.journey import main


def dialog(client, title):
    return client.window(title)


def close_dialog(j, client, title):
    j.click(dialog(client, title).find(role="push button", name="确定"))
    j.wait(lambda: not dialog(client, title), "the %s dialog closed" % title, 10)


def cells(client, title):
    window = dialog(client, title)
    return [c.name for c in window.find_all(role="table cell")] if window else []


def run(j):
    with j.step("demo01 opens the network disk"):
        a = qz.signed_in(j, "demo01")
        disk.open_disk(j, a)
        j.wait(lambda: disk.row(a, "Welcome.txt"), "the own disk's rows")

    with j.step("demo01 downloads Welcome.txt to a file of its own"):
        disk.row_menu(j, a, "Welcome.txt", "下载")
        copy = os.path.join(a.folder, "Welcome-copy.txt")
        qz.pick_file(j, a, copy, qz.SAVE)
        j.wait(lambda: os.path.exists(copy) and os.path.getsize(copy) > 0, "the downloaded file", 30)
        with open(copy, "rb") as f:
            data = f.read()
        assert disk.store_has(j, data), "the downloaded bytes are not a file of the disk server's store"

    with j.step("deleted, the file goes to the recycle bin"):
        disk.row_menu(j, a, "Welcome.txt", "删除")
        j.wait(lambda: not disk.row(a, "Welcome.txt"), "Welcome.txt gone from the own disk")
        j.click(disk.folder_tree(a).find(role="table cell", name="回收站"))
        j.wait(lambda: disk.row(a, "Welcome.txt"), "Welcome.txt in the recycle bin")

    with j.step("restored from the recycle bin, the file is back in the own disk"):
        disk.row_menu(j, a, "Welcome.txt", "恢复删除")
        j.wait(lambda: not disk.row(a, "Welcome.txt"), "Welcome.txt gone from the recycle bin")
        j.click(disk.folder_tree(a).find(role="table cell", name="我的网盘文件"))
        j.wait(lambda: disk.row(a, "Welcome.txt"), "Welcome.txt back in the own disk")

    with j.step("the versions of a file with several versions"):
        j.double_click(disk.row(a, "Documents"))
        j.wait(lambda: disk.row(a, "Project plan.txt"), "the Documents folder's files")
        disk.row_menu(j, a, "Project plan.txt", "历史版本")
        j.wait(lambda: cells(a, "文件历史版本").count("Project plan.txt") >= 2, "the file's versions listed")
        assert "当前版本" in cells(a, "文件历史版本"), cells(a, "文件历史版本")
        j.shot("the versions")
        close_dialog(j, a, "文件历史版本")

    with j.step("the log of the folder"):
        j.click(disk.folder_tree(a).find(role="table cell", name="我的网盘文件"))
        j.wait(lambda: disk.row(a, "Documents"), "the own disk's rows")
        disk.row_menu(j, a, "Documents", "文件夹日志")
        j.wait(lambda: "Project plan.txt" in cells(a, "文件夹日志") and "创建" in cells(a, "文件夹日志"),
               "the folder's log with its entries")
        j.shot("the log")
        close_dialog(j, a, "文件夹日志")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

"""Sign-in: the dialog, a wrong password, a right one with "remember password", the next start."""
import sys

from qzjourney import qz
from qzjourney.journey import main


def run(j):
    with j.step("the client starts at its sign-in dialog"):
        c = j.client(account="demo01", sign_in=True)
        dlg = j.wait(lambda: qz.sign_in_dialog(c), "the sign-in dialog")
        assert dlg.find(role="password text"), "no password field"

    with j.step("a wrong password shows the server's reason and stays"):
        qz.sign_in(j, c, "demo01", "not-the-password")
        j.wait(lambda: qz.sign_in_dialog(c) and qz.sign_in_dialog(c).find(
            role="label", name=lambda t: "密码" in t and "错误" in t), "the wrong-password text")

    with j.step("the right password with remember opens the main window"):
        qz.sign_in(j, c, "demo01", "pw-demo01", remember=True)
        win = j.wait(lambda: qz.main_window(c), "the main window")
        j.wait(lambda: qz.main_window(c).find(role="label", name=qz.NAMES["demo01"]), "the own name")
        j.wait(lambda: qz.tree_item(qz.main_window(c), "Demo Company"), "the organisation")

    with j.step("the next start fills the remembered password"):
        c.kill()
        c = j.client(account="demo01", sign_in=True)
        dlg = j.wait(lambda: qz.sign_in_dialog(c), "the sign-in dialog")
        j.wait(lambda: qz.sign_in_dialog(c).find(role="password text").text, "a filled password field")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

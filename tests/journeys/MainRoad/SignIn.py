"""Sign-in: the dialog, its language and network buttons, a wrong password, a right one with
"remember password", and the next start."""
import sys

from qzjourney import qz
from qzjourney.journey import main


def run(j):
    with j.step("the client starts at its sign-in dialog"):
        c = j.client(account="demo01", sign_in=True)
        dlg = j.wait(lambda: qz.sign_in_dialog(c), "the sign-in dialog")
        assert dlg.find(role="password text"), "no password field"

    with j.step("the language button opens the language dialog"):
        j.click(j.wait(lambda: qz.sign_in_dialog(c).find(role="push button", name="语言"), "the language button"))
        lang = c.wait_window("语言设置")
        j.open_combo(lang.find(role="combo box"))
        j.click(j.wait(lambda: c.window("语言设置").find(role="list item", name="English"), "English in the list"))

    with j.step("English is chosen and the sign-in dialog speaks it"):
        j.click(c.window("语言设置").find(role="push button", name="确定"))
        c.wait_no_window("语言设置")
        j.wait(lambda: qz.sign_in_dialog(c).find(role="push button", name="Sign in"), "the English sign-in button")

    with j.step("the network button opens the network settings"):
        j.click(qz.sign_in_dialog(c).find(role="push button", name="Network settings"))
        net = c.wait_window("Network settings")
        port = str(j.server.ports["connection"])
        j.wait(lambda: any(t.text == port for t in c.window("Network settings").find_all(role="text")),
               "the demo server's port in the network settings")
        j.click(net.find(role="push button", name="Cancel"))
        c.wait_no_window("Network settings")

    with j.step("a wrong password shows the server's reason and the dialog stays"):
        qz.sign_in(j, c, "demo01", "not-the-password")
        j.wait(lambda: qz.notice_with(c, "the password is wrong"), "the notice with the server's reason")
        assert qz.sign_in_dialog(c), "the sign-in dialog went away"

    with j.step("the right password with remember opens the main window"):
        qz.sign_in(j, c, "demo01", "pw-demo01", remember=True)
        j.wait(lambda: qz.main_window(c), "the main window")
        j.wait(lambda: qz.main_window(c).find(role="label", name=qz.NAMES["demo01"]), "the own name")
        j.wait(lambda: qz.tree_item(qz.main_window(c), "Demo Company"), "the organisation")

    with j.step("the next start fills the remembered password"):
        c.kill()
        c = j.client(account="demo01", sign_in=True)
        dlg = j.wait(lambda: qz.sign_in_dialog(c), "the sign-in dialog")
        j.wait(lambda: qz.sign_in_dialog(c).find(role="password text").char_count == len("pw-demo01"),
               "the remembered password in its field")
        assert "checked" in dlg.find(role="check box", name="Remember password").states()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

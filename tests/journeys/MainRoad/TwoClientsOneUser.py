"""Two clients of one account holder on one machine (tools/run and tools/run --second as the same
Unix user): a command the file manager writes for one reaches only that one, and one quitting
leaves the other running, still usable and told of the other's absence."""
import os
import subprocess
import sys
import tempfile

from qzjourney import qz
from qzjourney.journey import main


def file_manager_command(j, client, word, path):
    """What the file manager's menu writes, in the session of the client's data."""
    env = dict(j.desktop.env, QZ_COMMON_DOCS=os.path.join(client.folder, "docs"))
    return subprocess.run([os.path.join(j.build, "bin", "shellmenu-cmd"), word, path], env=env,
                          capture_output=True, text=True, timeout=60)


def run(j):
    with j.step("tools/run and tools/run --second start two clients"):
        a = j.client()
        b = j.client(second=True)
        assert (a.account, b.account) == ("demo01", "demo02"), (a.account, b.account)
        j.wait(lambda: qz.main_window(a) and qz.main_window(b), "both main windows")
        both = qz.demo_online_others(("demo01", "demo02"))
        for c in (a, b):
            j.wait(lambda: qz.online_count(qz.main_window(c)) == both,
                   "%s: the organisation page counts %d colleagues on line" % (c, both))

    with j.step("a folder command written for the first client reaches it alone"):
        folder = tempfile.mkdtemp(prefix="qzj-folder-", dir=j.run)
        r = file_manager_command(j, a, "ADDMONITOR", folder)
        assert r.returncode == 0, r.stderr
        dlg = j.wait(lambda: qz.monitor_dialog(a), "the add-monitored-folder dialog of the first client")
        assert not qz.monitor_dialog(b), "the second client took the first one's command"
        j.click(dlg.find(role="push button", name=lambda t: t.startswith(("取消", "Cancel"))))
        a.wait_no_window(dlg.name)

    with j.step("the first client quits from its main menu"):
        qz.main_menu_entry(j, a, ("退出", "Exit"))
        assert a.exited(30), "the first client did not end"

    with j.step("the second client keeps running and sees the first off-line"):
        assert b.alive, "the second client ended with the first"
        qz.open_path(j, b, qz.PATHS["demo01"])
        j.wait(lambda: qz.presence_of(b, "demo01") == "off-line", "Lin Hao off-line in the second client's tree")
        # The count under the tree follows: everybody on line but Lin Hao.
        left = qz.demo_online_others(("demo02",))
        j.wait(lambda: qz.online_count(qz.main_window(b)) == left, "the second client counts %d colleagues on line" % left)

    with j.step("the second client's department card counts a team it had not opened"):
        want = qz.demo_depart_counts("Server Team", ("demo02",))
        j.click(qz.reveal(j, b, "Server Team"))
        j.wait(lambda: qz.department_card(b) == want, "the card of Server Team with %d members, %d on line" % want)

    with j.step("the second client still chats"):
        qz.open_chat(j, b, "demo03")
        qz.send_line(j, b, "demo03", "still here")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

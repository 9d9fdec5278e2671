"""Broadcasts: demo01 opens the broadcast composer from the client team's menu in the colleague
tree, adds Wang Lei (off-line) with the recipient picker, writes and sends; Chen Yu, on line, is
told and opens the broadcast's pop-up with its text and sender; Wang Lei signs in later and finds
it in the leave-message list, from where it opens in its pop-up. A second broadcast, to Engineering
and for on-line users only, joins Chen Yu's open pop-up and never reaches Wang Lei."""
import sys

from qzjourney import qz
from qzjourney.journey import main
from qzjourney.procs import wait_until

LIN, CHEN, WANG = qz.NAMES["demo01"], qz.NAMES["demo02"], qz.NAMES["demo03"]
TEAM = qz.department("demo01")  # Client Team: Lin Hao and Chen Yu
BROADCAST_ENTRY = ("发送广播", "Send broadcast")
COMPOSER = ("广播", "Broadcast")
RECIPIENTS = ("接收人...", "Recipients...")
SEND = ("发送", "Send")
OK = ("OK", "&OK", "确定")
TEXT = "The build server restarts at five.\nSave your work before then."
POPUP = ("来自 %s - %s 的广播", "Broadcast from %s - %s")
LEAVE_TITLE = ("离线消息", "Offline messages")
BROADCAST_KIND = ("广播消息", "Broadcast")
OPEN = ("打开(O)", "&Open", "Open", "打开")
REPLY = ("回复", "Reply")
ENGINEERING = qz.PATHS["demo01"][1]
ALL_USERS = ("所有用户", "All users")
ONLINE_USERS = ("在线用户", "Online users")
SECOND = "Engineering only: the release is on."


def composer(client):
    return qz.window_with_button(client, COMPOSER, RECIPIENTS)


def composer_rows(client):
    return qz.tree_cells(composer(client))


def composer_edit(client):
    return composer(client).find(role="text", where=lambda n: "editable" in n.states())


def send(j, client):
    """Presses the composer's send button; the composer closes."""
    j.click(composer(client).find(role="push button", name=lambda t: t in SEND))
    j.wait(lambda: not composer(client), "the composer closed")


def popup(client, sender, depart):
    """The broadcast pop-up of a sender: titled with the sender, with a reply button (the
    notifier that tells of it bears the same title)."""
    return qz.window_with_button(client, [t % (depart, sender) for t in POPUP], REPLY, prefix=True)


def popup_text(window):
    texts = [t for t in window.find_all(role="text")] if window else []
    return "\n".join(t.text or "" for t in texts)


def leave_list(client):
    return qz.window_with_button(client, LEAVE_TITLE, OPEN)


def run(j):
    with j.step("Chen Yu signs in, then Lin Hao; Wang Lei stays off-line"):
        b = qz.signed_in(j, "demo02")
        a = qz.signed_in(j, "demo01")

    with j.step("Lin Hao opens the broadcast composer from the client team's menu"):
        qz.open_path(j, a, qz.PATHS["demo01"][:-1])
        team = j.wait(lambda: qz.tree_item(qz.main_window(a), TEAM), "the client team in the tree")
        menu = qz.open_menu(j, a, qz.reveal(j, a, TEAM))
        name = next((n for n in qz.menu_entries(menu) if n in BROADCAST_ENTRY), None)
        assert name, "no broadcast entry in %s" % qz.menu_entries(menu)
        qz.choose(j, menu, name)
        j.wait(lambda: composer(a), "the broadcast composer")
        j.wait(lambda: composer_rows(a) == [TEAM], "the client team alone among the recipients")

    with j.step("Lin Hao adds Wang Lei with the recipient picker"):
        j.click(composer(a).find(role="push button", name=lambda t: t in RECIPIENTS))
        j.wait_in_front(lambda: qz.member_picker(a), "the member picker in front")
        j.wait(lambda: "focused" in qz.member_picker(a).find(role="text").states(), "the picker's search box with the focus")
        j.type("Wang")
        found = lambda: [t for t in qz.member_picker(a).find_all(role="tree")
                         if t.find(role="table cell", name=lambda n: n.startswith(WANG))]
        for _ in range(3):
            tree = j.wait(found, "Wang Lei among the found colleagues")[0]
            j.double_click(tree.find(role="table cell", name=lambda n: n.startswith(WANG)))
            if wait_until(j._guard(lambda: qz.picked(a, WANG)), 5, 0.1):
                break
        j.wait(lambda: qz.picked(a, WANG) and qz.picked(a, TEAM), "Wang Lei and the client team chosen")
        j.click(qz.member_picker(a).find(role="push button", name=lambda t: t in OK))
        j.wait(lambda: not qz.member_picker(a), "the picker closed")
        j.wait(lambda: sorted(composer_rows(a)) == sorted([TEAM, WANG]), "the team and Wang Lei as recipients")

    with j.step("Lin Hao writes the broadcast"):
        j.click(composer_edit(a))
        first, second = TEXT.split("\n")
        j.type(first)
        j.key("Return")
        j.type(second)
        j.wait(lambda: composer_edit(a).text == TEXT, "the two lines in the composer")

    with j.step("Lin Hao sends it; the composer closes"):
        send(j, a)

    with j.step("Chen Yu is told of the broadcast"):
        j.wait(lambda: qz.unread_count(qz.main_window(b)) == 1, "Chen Yu: the unread count 1", 20)

    with j.step("Chen Yu opens it: the pop-up shows the sender and the text"):
        j.click(qz.count_buttons(qz.main_window(b))[0])
        win = j.wait(lambda: popup(b, LIN, TEAM), "Chen Yu: the broadcast pop-up", 15)
        j.wait(lambda: all(line in popup_text(popup(b, LIN, TEAM)) for line in TEXT.split("\n")),
               "the broadcast's two lines in the pop-up")
        assert LIN in popup_text(win), popup_text(win)
        j.wait(lambda: qz.unread_count(qz.main_window(b)) in (None, 0), "Chen Yu: the unread count gone")

    with j.step("Chen Yu answers with the pop-up's reply button: the chat with Lin Hao opens"):
        j.click(popup(b, LIN, TEAM).find(role="push button", name=lambda t: t.startswith(REPLY)))
        j.wait(lambda: qz.chat_window(b, LIN), "Chen Yu: the chat window with Lin Hao", 15)

    with j.step("Lin Hao opens the composer from Engineering's menu and chooses on-line users only"):
        menu = qz.open_menu(j, a, qz.reveal(j, a, ENGINEERING))
        qz.choose(j, menu, next(n for n in qz.menu_entries(menu) if n in BROADCAST_ENTRY))
        j.wait(lambda: composer(a) and composer_rows(a) == [ENGINEERING], "Engineering alone among the recipients")
        scope = composer(a).find(role="push button", name=lambda t: t in ALL_USERS)
        menu = qz.open_menu(j, a, scope, button=1)
        qz.choose(j, menu, next(n for n in qz.menu_entries(menu) if n in ONLINE_USERS))
        j.wait(lambda: composer(a).find(role="push button", name=lambda t: t in ONLINE_USERS),
               "the scope button reads on-line users")
        j.click(composer_edit(a))
        j.type(SECOND)
        j.wait(lambda: composer_edit(a).text == SECOND, "the second broadcast in the composer")

    with j.step("Lin Hao sends it; Chen Yu, below Engineering, reads it under the first in her open pop-up"):
        send(j, a)
        j.wait(lambda: SECOND in popup_text(popup(b, LIN, TEAM)), "the second broadcast in Chen Yu's pop-up", 20)
        text = popup_text(popup(b, LIN, TEAM))
        assert text.index(TEXT.split("\n")[0]) < text.index(SECOND), text
        j.bring_forward(popup(b, LIN, TEAM).find(role="push button", name=lambda t: t.startswith(REPLY)))

    with j.step("Wang Lei signs in; the broadcast waits among the off-line messages"):
        c = qz.signed_in(j, "demo03")
        j.wait(lambda: qz.count_buttons(qz.main_window(c)) and
               qz.count_buttons(qz.main_window(c))[1].description == "1", "Wang Lei: one off-line message", 30)

    with j.step("Wang Lei opens the leave-message list: one broadcast from Lin Hao"):
        j.click(qz.count_buttons(qz.main_window(c))[1])
        lst = j.wait(lambda: leave_list(c), "the leave-message list")
        row = j.wait(lambda: qz.tree_cells(leave_list(c)), "the list's row")
        assert row[:3] in ([k, LIN, "1"] for k in BROADCAST_KIND), row

    with j.step("Wang Lei opens it from the list: the pop-up shows the text"):
        lst = leave_list(c)
        j.click(lst.find(role="tree").find(role="table cell", name=LIN))
        j.click(lst.find(role="push button", name=lambda t: t in OPEN))
        win = j.wait(lambda: popup(c, LIN, TEAM), "Wang Lei: the broadcast pop-up", 15)
        j.wait(lambda: all(line in popup_text(popup(c, LIN, TEAM)) for line in TEXT.split("\n")),
               "the broadcast's two lines in the pop-up")
        j.wait(lambda: not leave_list(c), "the list closed with its last row")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

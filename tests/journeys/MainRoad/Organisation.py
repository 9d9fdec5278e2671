"""Organisation: the tree down to a team with its members' presences, the hover card, the search
box, the right-click menus of the four lists, the status menu and the signature kept over a
restart."""
import sys

from qzjourney import qz
from qzjourney.journey import main

CHEN = qz.NAMES["demo02"]
LIN = qz.NAMES["demo01"]


def new_window(client, before, where):
    """A shown window of the client that was not there before and passes the test."""
    for w in client.windows():
        if w not in before and where(w):
            return w
    return None


def calm(j, *clients):
    """Cancels the "add a watched folder" prompt that a file-manager command meant for another
    program on this machine may raise (the shell's command area is shared; see the report)."""
    for c in clients:
        for w in c.windows(name="添加监控目录"):
            print("note: %s showed a stray %r prompt; cancelled" % (c, w.name), flush=True)
            j.click(w.find(role="push button", name=lambda t: t.startswith("取消")))
            c.wait_no_window(name="添加监控目录", timeout=10)


def close_window(j, client, window):
    """Closes a window with its own close button."""
    j.click(window.find(role="push button", name=lambda t: t.startswith("关闭")))
    j.wait(lambda: window not in client.windows(), "%r closed" % window.name)


def close_chat(j, client, name):
    """Closes a chat window with its close button."""
    chat = qz.chat_window(client, name)
    j.click(chat.find(role="push button", name=lambda t: t.startswith("关闭")))
    j.wait(lambda: not qz.chat_window(client, name), "the chat window with %s closed" % name)


def run(j):
    with j.step("two colleagues are signed in"):
        # demo02 first: demo01's window then opens over it.
        c2 = j.client(account="demo02")
        j.wait(lambda: qz.main_window(c2), "demo02's main window", 60)
        c1 = j.client(account="demo01")
        j.wait(lambda: qz.main_window(c1), "demo01's main window", 60)
        j.wait(lambda: qz.tree_item(qz.main_window(c1), "Demo Company"), "the organisation")

    with j.step("demo01 opens Demo Company, Engineering and Client Team"):
        calm(j, *j.clients)
        qz.open_path(j, c1, qz.PATHS["demo02"])
        win = qz.main_window(c1)
        for name in (LIN, CHEN, "Dagny Holm", "Fatima Rahman"):
            j.wait(lambda: qz.tree_item(qz.main_window(c1), name), "%r among the members" % name)
        # The presences the icons show: the demo organisation's Dagny is busy, Fatima off-line.
        presence = {n: qz.tree_item(qz.main_window(c1), n).description for n in (CHEN, "Dagny Holm", "Fatima Rahman")}
        assert presence == {CHEN: "在线", "Dagny Holm": "忙碌", "Fatima Rahman": "离线"}, presence

    with j.step("resting the cursor on Chen Yu shows the card"):
        calm(j, *j.clients)
        j.hover(qz.tree_item(qz.main_window(c1), CHEN))
        card = j.wait(lambda: qz.card_window(c1, "13900000002"), "Chen Yu's card with the mobile number", 10)
        # The e-mail address is there whole: in its line or, where the line is too narrow, in its tooltip.
        assert qz.card_window(c1, "demo02@demo.example"), "the e-mail address on the card"

    with j.step("the card goes when the cursor leaves the name and the card"):
        calm(j, *j.clients)
        win = qz.main_window(c1)
        x, y, w, h = win.extents()
        j.hover((x + w // 2, y + 12))
        j.wait(lambda: not qz.card_window(c1, "13900000002"), "the card closed", 10)

    with j.step("typing Chen in the search box lists Chen Yu"):
        calm(j, *j.clients)
        j.click(qz.search_edit(qz.main_window(c1)))
        j.type("Chen")
        result = j.wait(lambda: qz.list_item(qz.main_window(c1), lambda t: t.startswith(CHEN) and t != CHEN),
                        "Chen Yu among the results")

    with j.step("opening the result opens the chat with Chen Yu"):
        calm(j, *j.clients)
        j.double_click(result)
        chat = j.wait(lambda: qz.chat_window(c1, CHEN), "the chat window with Chen Yu")
        # The search is over: the organisation is back.
        j.wait(lambda: qz.tree_item(qz.main_window(c1), "Client Team"), "the organisation again")

    with j.step("a line to Chen Yu puts her among the recent contacts"):
        calm(j, *j.clients)
        edit = chat.find(role="text", where=lambda n: "editable" in n.states())
        j.click(edit)
        j.type("Release notes are ready")
        j.key("ctrl+Return")
        # Sent: the input is empty again.
        j.wait(lambda: not qz.chat_window(c1, CHEN).find(role="text", where=lambda n: "editable" in n.states()).text,
               "the line sent")
        close_chat(j, c1, CHEN)

    with j.step("the colleague menu: view information opens Chen Yu's information"):
        calm(j, *j.clients)
        menu = qz.open_menu(j, c1, qz.tree_item(qz.main_window(c1), CHEN))
        entries = qz.menu_entries(menu)
        for e in ("发送消息", "发送文件", "查看名片", "查看资料", "消息记录", "添加到常用联系人"):
            assert e in entries, "colleague menu %s lacks %r" % (entries, e)
        before = c1.windows()
        qz.choose(j, menu, "查看资料")
        info = j.wait(lambda: new_window(c1, before, lambda w: w.name == "用户资料"), "the user information window")
        j.wait(lambda: info.find(name=lambda t: CHEN in t) or info.find(role="text", where=lambda n: CHEN in (n.text or "")),
               "Chen Yu in the information window")
        close_window(j, c1, info)

    with j.step("the department menu: online members opens the team's online members"):
        calm(j, *j.clients)
        menu = qz.open_menu(j, c1, qz.tree_item(qz.main_window(c1), "Client Team"))
        entries = qz.menu_entries(menu)
        for e in ("在线成员", "部门名片", "添加到常用联系人", "组织架构"):
            assert e in entries, "department menu %s lacks %r" % (entries, e)
        before = c1.windows()
        qz.choose(j, menu, "在线成员")
        online = j.wait(lambda: new_window(c1, before, lambda w: w.name == "在线成员"), "the online members window")
        j.wait(lambda: online.find(name=CHEN) or online.find(name=lambda t: CHEN in t), "Chen Yu among the online members")
        close_window(j, c1, online)

    with j.step("the group menu: group chat opens the group's window"):
        calm(j, *j.clients)
        j.click(qz.panel_button(qz.main_window(c1), "群组"))
        group = j.wait(lambda: qz.list_item(qz.main_window(c1), lambda t: t.startswith("Client Release")),
                       "the group Client Release")
        menu = qz.open_menu(j, c1, group)
        entries = qz.menu_entries(menu)
        for e in ("群聊", "工作组设置", "管理成员"):
            assert e in entries, "group menu %s lacks %r" % (entries, e)
        before = c1.windows()
        qz.choose(j, menu, "群聊")
        gw = j.wait(lambda: new_window(c1, before, lambda w: w.find(role="text", where=lambda n: "editable" in n.states())),
                    "the group's chat window")
        close_window(j, c1, gw)

    with j.step("the recent menu: send a message opens the chat with Chen Yu again"):
        calm(j, *j.clients)
        j.click(qz.panel_button(qz.main_window(c1), "最近"))
        recent = j.wait(lambda: qz.list_item(qz.main_window(c1), lambda t: t.startswith(CHEN)), "Chen Yu among the recent")
        menu = qz.open_menu(j, c1, recent)
        entries = qz.menu_entries(menu)
        for e in ("发送消息", "查看资料", "从最近联系人中删除"):
            assert e in entries, "recent menu %s lacks %r" % (entries, e)
        qz.choose(j, menu, "发送消息")
        j.wait(lambda: qz.chat_window(c1, CHEN), "the chat window with Chen Yu")
        close_chat(j, c1, CHEN)
        j.click(qz.panel_button(qz.main_window(c1), "同事"))

    with j.step("demo02 picks busy in its status menu and demo01's tree shows it"):
        calm(j, *j.clients)
        menu = qz.open_menu(j, c2, qz.status_label(qz.main_window(c2)), button=1)
        entries = qz.menu_entries(menu)
        for e in ("在线", "离开", "忙碌", "离线"):
            assert e in entries, "status menu %s lacks %r" % (entries, e)
        qz.choose(j, menu, "忙碌")
        j.wait(lambda: qz.status_label(qz.main_window(c2)).name == "[忙碌]", "demo02's header showing [忙碌]")
        j.wait(lambda: qz.tree_item(qz.main_window(c1), CHEN).description == "忙碌", "Chen Yu busy in demo01's tree")

    with j.step("demo02 writes a signature"):
        calm(j, *j.clients)
        win = qz.main_window(c2)
        j.click(qz.signature_label(win, CHEN))
        edit = j.wait(lambda: next((t for t in qz.main_window(c2).children()
                                    if t.role == "text" and "editable" in t.states() and t.showing), None),
                      "the signature edit")
        j.click(edit)
        j.key("ctrl+a")
        j.type("Shipping on Friday")
        j.key("Return")
        j.wait(lambda: qz.signature_label(qz.main_window(c2), CHEN).name == "Shipping on Friday", "the new signature")

    with j.step("after a restart demo02's signature is still there"):
        calm(j, *j.clients)
        c2.kill()
        c2 = j.client(account="demo02")
        j.wait(lambda: qz.main_window(c2), "demo02's main window", 60)
        j.wait(lambda: (qz.signature_label(qz.main_window(c2), CHEN) or qz.main_window(c2)).name == "Shipping on Friday",
               "the kept signature")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

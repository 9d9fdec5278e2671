"""Settings changed in a person's hands are applied, kept after a restart and acted on: demo01
clears "the main panel always on top" (a check box), gives "show or hide the main window" a
hot key of its own, adds a quick reply, picks a folder for received files and takes the notes
off the main window's tab strip; after a restart each page shows the change and the client
acts on it. demo02's sign-in dialog opens the network settings, whose proxy test reports the
answer of a loopback HTTP proxy: a tunnel to the server, then a refusal."""
import os
import socket
import sys
import threading

from qzjourney import disk, qz
from qzjourney.journey import main

from EveryPage import dialog, page_list

REPLY = "I will call you back within the hour."
HOT_KEY = ("ctrl+alt+k", "Ctrl + Alt + K")


def open_settings(j, client):
    win = j.wait(lambda: qz.main_window(client), "the main window")
    j.click(next(b for b in qz.bottom_bar(win) if b.name == "设置"))
    j.wait(lambda: dialog(client), "the settings dialog")


def open_page(j, client, category, page):
    j.click(j.wait(lambda: dialog(client).find(role="push button", name=category), "the category %r" % category))
    entry = j.wait(lambda: next((e for e in page_list(dialog(client)) if e.name == page), None), "the page %r" % page)
    j.click(entry)
    j.wait(lambda: any(e.name == page and "checked" in e.states() for e in page_list(dialog(client))),
           "the page %r shown" % page)


def box(client, name):
    return dialog(client).find(role="check box", name=name)


def toggle(j, client, find, what):
    """Clicks the box of a check box or a check cell (a check box's label does not turn it) until
    its state turns: a click the program takes as the dialog's activation is given again."""
    was = "checked" in find().states()
    for attempt in range(3):
        j.hover(find())
        x, y, w, h = find().extents()
        dx, dy = j._window_offset(find())
        j.click((x + dx + 7, y + dy + h // 2))
        if j.poll(lambda: ("checked" in find().states()) != was, 5):
            return
    raise AssertionError("%s did not turn after three clicks" % what)


def press(j, client, caption):
    j.click(dialog(client).find(role="push button", name=caption))


def main_window_above(j, client):
    wid = j.desktop.find_window(client.pid, "QZ")
    return wid and "_NET_WM_STATE_ABOVE" in j.desktop.window_states(wid)


def hot_key_cell(client, action):
    """The hot-key cell of an action's row in the hot-key list: the cell right of its name."""
    tree = dialog(client).find(role="tree")
    name = tree.find(role="table cell", name=action)
    y = name.extents()[1]
    return next(c for c in tree.find_all(role="table cell") if c.extents()[1] == y and c.extents()[0] > name.extents()[0])


def reply_text(client):
    """The quick reply page's text of the chosen reply: the editable text right of its number."""
    combo = dialog(client).find(role="combo box")
    y = combo.extents()[1]
    return next(t for t in dialog(client).find_all(role="text") if "editable" in t.states() and t.extents()[1] == y)


def receive_folder(client):
    """The file-path page's box of the folder for received files (under its label)."""
    label = dialog(client).find(role="label", name=lambda t: t.startswith("接收文件的文件夹"))
    y = label.extents()[1]
    return min((t for t in dialog(client).find_all(role="text") if t.extents()[1] > y), key=lambda t: t.extents()[1])


def layout_check(client, panel):
    """The check cell of a panel's row in the tab layout."""
    tree = dialog(client).find(role="tree")
    name = tree.find(role="table cell", name=panel)
    y = name.extents()[1]
    return next(c for c in tree.find_all(role="table cell") if c.extents()[1] == y and c.extents()[0] < name.extents()[0])


def notes_tab(client):
    window = next(iter(client.windows(name="QZ")), None)
    return window.find(role="push button", name="便签") if window else None


class LoopbackProxy:
    """An HTTP proxy on loopback: CONNECT to the demo server opens a tunnel while `tunnel` holds,
    else it answers 403; it keeps the request lines it was sent."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.port = self.sock.getsockname()[1]
        self.requests = []
        self.tunnel = True
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self._one, args=(conn,), daemon=True).start()

    def _one(self, conn):
        head = b""
        while b"\r\n\r\n" not in head:
            data = conn.recv(4096)
            if not data:
                conn.close()
                return
            head += data
        line = head.split(b"\r\n", 1)[0].decode(errors="replace")
        self.requests.append(line)
        parts = line.split()
        if not self.tunnel or len(parts) < 2 or parts[0] != "CONNECT":
            conn.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            conn.close()
            return
        host, port = parts[1].rsplit(":", 1)
        upstream = socket.create_connection((host, int(port)), timeout=10)
        conn.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
        for a, b in ((conn, upstream), (upstream, conn)):
            threading.Thread(target=self._pipe, args=(a, b), daemon=True).start()

    @staticmethod
    def _pipe(a, b):
        try:
            while True:
                data = a.recv(4096)
                if not data:
                    break
                b.sendall(data)
        except OSError:
            pass
        for s in (a, b):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def run(j):
    folder = os.path.join(j.run, "received")
    os.makedirs(folder)

    with j.step("demo01's main window stands on top"):
        a = j.client(account="demo01", on_top=True)
        j.wait(lambda: qz.main_window(a), "the main window")
        j.wait(lambda: main_window_above(j, a), "the main window kept above the others")
        open_settings(j, a)

    with j.step("the check box: the main panel no longer always on top"):
        open_page(j, a, "系统使用", "常规设置")
        toggle(j, a, lambda: box(a, "主面板总在最前"), "the always-on-top box")
        press(j, a, "应用")
        j.wait(lambda: not main_window_above(j, a), "the main window no longer above the others", 10)

    with j.step("the hot key: show or hide the main window on %s" % HOT_KEY[1]):
        open_page(j, a, "系统使用", "热键设置")
        j.double_click(hot_key_cell(a, "显示/隐藏主窗口"))
        # The double click opens the cell's editor (no control a screen reader lists), which
        # takes every chord; a click elsewhere on the page keeps the last.
        j.key(HOT_KEY[0])
        j.shot("the hot key's editor")
        j.click(dialog(a).find(role="label", name="发送消息"))
        j.wait(lambda: hot_key_cell(a, "显示/隐藏主窗口").name == HOT_KEY[1], "the new hot key listed")

    with j.step("the quick reply: a new one added"):
        open_page(j, a, "系统使用", "快捷回复")
        j.click(reply_text(a))
        j.key("ctrl+a")
        j.type(REPLY)
        j.wait(lambda: reply_text(a).text == REPLY, "the reply typed")
        press(j, a, "增加")
        j.wait(lambda: "enabled" in dialog(a).find(role="push button", name="应用").states(), "the change to apply")

    with j.step("the path: a folder for received files"):
        open_page(j, a, "系统使用", "文件路径")
        x, y, w, h = receive_folder(a).extents()
        change = next(b for b in dialog(a).find_all(role="push button", name="更改...") if abs(b.extents()[1] - y) < 6)
        j.click(change)
        disk.pick_folder(j, a, folder)
        j.wait(lambda: receive_folder(a).text.rstrip("/") == folder, "the folder in the box")

    with j.step("the tab layout: the notes off the tab strip"):
        open_page(j, a, "界面设置", "门户界面")
        toggle(j, a, lambda: layout_check(a, "便签"), "the notes' row")
        j.shot("the layout changed")
        press(j, a, "确定")
        j.wait(lambda: not dialog(a), "the settings dialog closed", 10)
        j.wait(lambda: not notes_tab(a), "the notes' tab gone from the main window", 10)

    with j.step("after a restart the main window is not on top and has no notes' tab"):
        a.kill()
        a = j.client(account="demo01", on_top=True)
        j.wait(lambda: qz.main_window(a), "the main window")
        j.wait(lambda: qz.main_window(a).find(role="push button", name="通讯录"), "the tab strip")
        assert not notes_tab(a), "the notes' tab is back"
        assert not main_window_above(j, a), "the main window stands on top again"

    with j.step("the new hot key hides and shows the main window"):
        j.key(HOT_KEY[0])
        j.wait(lambda: not qz.main_window(a), "the main window hidden", 10)
        j.key(HOT_KEY[0])
        j.wait(lambda: qz.main_window(a), "the main window shown again", 10)

    with j.step("the quick reply is offered in a chat"):
        qz.open_chat(j, a, "demo02")
        menu = qz.open_menu(j, a, qz.chat_button(j, a, qz.NAMES["demo02"], "reply"), button=1)
        assert any(REPLY in (n or "") for n in qz.menu_entries(menu)), qz.menu_entries(menu)
        j.shot("the quick replies")
        j.key("Escape")
        qz.close_chat(j, a, qz.NAMES["demo02"])

    with j.step("each page shows its change after the restart"):
        open_settings(j, a)
        open_page(j, a, "系统使用", "常规设置")
        assert "checked" not in box(a, "主面板总在最前").states()
        open_page(j, a, "系统使用", "热键设置")
        assert hot_key_cell(a, "显示/隐藏主窗口").name == HOT_KEY[1]
        open_page(j, a, "系统使用", "快捷回复")
        combo = dialog(a).find(role="combo box")
        j.open_combo(combo)
        listed = j.wait(lambda: [p for p in qz.a11y.popups(a.pid) if p.find(role="list item")], "the replies' list")
        items = [i.name for i in listed[0].find_all(role="list item")]
        j.click(listed[0].find_all(role="list item")[-1])
        j.wait(lambda: reply_text(a).text == REPLY, "the new reply, the last of %s" % items)
        open_page(j, a, "系统使用", "文件路径")
        assert receive_folder(a).text.rstrip("/") == folder, receive_folder(a).text
        open_page(j, a, "界面设置", "门户界面")
        assert "checked" not in layout_check(a, "便签").states()
        press(j, a, "取消")
        j.wait(lambda: not dialog(a), "the settings dialog closed", 10)

    proxy = LoopbackProxy()
    with j.step("demo02's sign-in dialog opens the network settings"):
        b = j.client(account="demo02", sign_in=True)
        j.wait(lambda: qz.sign_in_dialog(b), "demo02's sign-in dialog")
        j.click(j.wait(lambda: qz.sign_in_dialog(b).find(role="push button", where=lambda n: qz.named(
            n, ("网络设置",))), "the network button"))
        net = lambda: next(iter(b.windows(name="网络设置")), None)
        j.wait(net, "the network settings")
        j.wait(lambda: beside(net(), "服务器地址：").text == "127.0.0.1", "the demo server's address")

    with j.step("an HTTP proxy on loopback is chosen"):
        j.open_combo(net().find(role="combo box"))
        choice = j.wait(lambda: next((i for p in qz.a11y.popups(b.pid) for i in p.find_all(role="list item")
                                      if i.name == "HTTP代理"), None), "the proxy kinds")
        j.click(choice)
        j.wait(lambda: net().find(role="combo box").name == "HTTP代理", "HTTP代理 chosen")
        j.click(beside(net(), "代理地址："))
        j.key("ctrl+a")
        j.type("127.0.0.1")
        j.click(beside(net(), "端口：", below="代理地址："))
        j.key("ctrl+a")
        j.type(str(proxy.port))
        j.shot("the proxy entered")

    for tunnel, answer in ((True, "连接服务器成功。"), (False, "连接服务器失败。")):
        with j.step("the test reports the proxy's answer: %s" % answer):
            proxy.tunnel = tunnel
            seen = len(proxy.requests)
            j.click(net().find(role="push button", name="测试"))
            said = j.wait(lambda: qz.notice_with(b, answer), "the test's answer %r" % answer, 20)
            port = int(beside(net(), "端口：").text)
            asked = proxy.requests[seen:]
            assert asked and all(r.startswith("CONNECT 127.0.0.1:%d " % port) for r in asked), proxy.requests
            j.shot("the answer")
            j.click(said.find(role="push button"))
            j.wait(lambda: not qz.notice_with(b, answer), "the answer closed", 10)


def beside(window, caption, below=None):
    """The editable text right of a label (the first such label under the label `below`)."""
    labels = [l for l in window.find_all(role="label", name=caption)]
    if below:
        top = window.find(role="label", name=below).extents()[1]
        labels = [l for l in labels if l.extents()[1] >= top]
    label = min(labels, key=lambda l: l.extents()[1])
    x, y, w, h = label.extents()
    texts = [t for t in window.find_all(where=lambda n: n.role in ("text", "password text") and
                                         "editable" in n.states()) if abs(t.extents()[1] - y) <= 4
             and t.extents()[0] >= x + w - 2]
    return min(texts, key=lambda t: t.extents()[0])


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

"""What a person finds in the client's windows: the sign-in dialog, the main window, the organisation
tree and chat windows, found by what they show."""
# The demo organisation (tests/support/msgserver/demo/demo-org.txt).
NAMES = {"demo01": "Lin Hao", "demo02": "Chen Yu", "demo03": "Wang Lei", "demo04": "Zhao Min"}
PATHS = {"demo01": ["Demo Company", "Engineering", "Client Team"],
         "demo02": ["Demo Company", "Engineering", "Client Team"],
         "demo03": ["Demo Company", "Engineering", "Server Team"],
         "demo04": ["Demo Company", "Support"]}


SIGN_IN = ("登录", "Sign in")
REMEMBER = ("记住密码", "Remember password")


def sign_in_dialog(client):
    """The sign-in dialog: the window with the sign-in button."""
    for w in client.windows():
        if w.find(role="push button", name=lambda t: t in SIGN_IN):
            return w
    return None


def main_window(client):
    """The main window: the window with the organisation's colleague tab."""
    for w in client.windows(name="QZ"):
        if w.find(role="tree"):
            return w
    return None


def chat_window(client, peer_name):
    for w in client.windows():
        if peer_name in (w.name or "") and w.find(role="text", where=lambda n: "editable" in n.states()):
            return w
    return None


def sign_in(j, client, account, password, remember=False):
    """Types the account and password into the sign-in dialog and presses the sign-in button."""
    dlg = j.wait(lambda: sign_in_dialog(client), "the sign-in dialog of %s" % client)
    combo = dlg.find(role="combo box")
    field = combo.find(role="text") or combo
    j.click(field)
    j.key("ctrl+a")
    j.type(account)
    pw = dlg.find(role="password text")
    j.click(pw)
    j.key("ctrl+a")
    j.type(password)
    box = dlg.find(role="check box", name=lambda t: t in REMEMBER)
    if box and (("checked" in box.states()) != remember):
        j.click(box)
    j.click(dlg.find(role="push button", name=lambda t: t in SIGN_IN))


def notice_with(client, text):
    """A showing window (a pop-up notice) whose text holds `text`."""
    for w in client.windows():
        for n in w.walk(max_depth=12, showing_only=True):
            if n.role in ("text", "label", "paragraph") and text in (n.text or ""):
                return w
    return None


def tree_item(window, name):
    tree = window.find(role="tree")
    return tree.find(name=name) if tree else None


def open_path(j, client, names):
    """Opens the departments of a path in the colleague tree, one click each, as a person does."""
    for name in names:
        item = j.wait(lambda: tree_item(main_window(client), name), "%r in the organisation tree" % name)
        if "expanded" not in item.states():
            j.click(item)
            # A look-up that fails (the item not there yet) counts as not yet.
            j.wait(lambda: "expanded" in tree_item(main_window(client), name).states(), "%r expanded" % name, 10)


def open_chat(j, client, account):
    """Finds a colleague in the tree and opens the chat with a double click."""
    open_path(j, client, PATHS[account])
    name = NAMES[account]
    item = j.wait(lambda: tree_item(main_window(client), name), "%r in the organisation tree" % name)
    j.double_click(item)
    return j.wait(lambda: chat_window(client, name), "the chat window with %s" % name)


# The chat window's picture buttons by what they do: their tooltips (the language texts).
CHAT_BUTTONS = {"face": ("表情", "Faces"), "capture": ("截图", "Screenshot"), "picture": ("发送图片", "Send a picture"),
                "clear": ("清屏", "Clear the view"), "history": ("消息记录", "History"),
                "reply": ("快捷回复", "Quick replies"), "file": ("发送文件", "Send a file"),
                "invite": ("邀请他人", "Invite people")}


def named(node, names):
    """The node's accessible name, or its tooltip (the description), is one of names."""
    return node.name in names or node.description in names


def chat_button(j, client, peer_name, what):
    names = CHAT_BUTTONS[what]
    return j.wait(lambda: chat_window(client, peer_name).find(role="push button", where=lambda n: named(n, names)),
                  "the %s button of the chat with %s" % (what, peer_name))


def chat_input(client, peer_name):
    return chat_window(client, peer_name).find(role="text", where=lambda n: "editable" in n.states())


VIEW_NAMES = ("聊天记录", "Conversation")


def chat_view(client, peer_name):
    """The conversation view: the read-only text of that name (a history pane beside it is
    read-only too)."""
    w = chat_window(client, peer_name)
    return w.find(role="text", name=lambda t: t in VIEW_NAMES) or \
        w.find(role="text", where=lambda n: "editable" not in n.states())


def chat_send_button(client, peer_name):
    return chat_window(client, peer_name).find(
        role="push button", where=lambda n: (n.name or "").startswith(("发送", "Send")))


def pick_first_face(j, picker):
    """Clicks the first face of the face picker (the faces are drawn, not controls: the first
    stands below the picker's first tab)."""
    tab = picker.find(role="push button")
    x, y, w, h = tab.extents()
    j.click((x + 11, y + h + 15))


def send_line(j, client, account, text):
    """Types a line into the open chat with a colleague and sends it with Ctrl+Enter."""
    peer = NAMES[account]
    j.click(j.wait(lambda: chat_input(client, peer), "the input of the chat with %s" % peer))
    j.type(text)
    j.key("ctrl+Return")
    j.wait(lambda: text in chat_view(client, peer).text, "%r in the chat view" % text)


def history_pane_with(client, peer_name, text):
    """A text of the chat window, other than its view and input, that holds `text` (the history pane)."""
    w = chat_window(client, peer_name)
    view, entry = chat_view(client, peer_name), chat_input(client, peer_name)
    for n in w.find_all(role=lambda r: r in ("text", "label", "table cell", "list item", "paragraph")):
        if n != view and n != entry and text in (n.text or ""):
            return n
    return None


def history_window(client):
    """The message history window (its title is the language's "message history")."""
    for w in client.windows():
        if w.name and ("消息管理器" in w.name or "消息记录" in w.name or "history" in w.name.lower()) \
                and w.find(role="text"):
            return w
    return None

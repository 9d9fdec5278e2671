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

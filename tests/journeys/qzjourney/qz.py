"""What a person finds in the client's windows: the sign-in dialog, the main window, the organisation
tree and chat windows, found by what they show."""
import os
import re

from . import a11y

# The demo organisation (tests/support/msgserver/demo/demo-org.txt).
NAMES = {"demo01": "Lin Hao", "demo02": "Chen Yu", "demo03": "Wang Lei", "demo04": "Zhao Min"}
PATHS = {"demo01": ["Demo Company", "Engineering", "Client Team"],
         "demo02": ["Demo Company", "Engineering", "Client Team"],
         "demo03": ["Demo Company", "Engineering", "Server Team"],
         "demo04": ["Demo Company", "Support"]}


SIGN_IN = ("登录", "Sign in")
REMEMBER = ("记住密码", "Remember password")


def three_signed_in(j):
    """demo02 and demo03 sign in, then demo01; returns the clients (demo01, demo02, demo03)."""
    b = j.client(account="demo02")
    c = j.client(account="demo03")
    j.wait(lambda: main_window(b) and main_window(c), "demo02's and demo03's main windows", 60)
    a = j.client(account="demo01")
    j.wait(lambda: main_window(a), "demo01's main window", 60)
    return a, b, c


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


def signed_in(j, account):
    """A client started for the account, once its main window shows."""
    client = j.client(account=account)
    j.wait(lambda: main_window(client), "%s's main window" % account, 60)
    return client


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


def any_tree_cell(window, name):
    """A row with the caption in any of the window's trees."""
    if not window:
        return None
    for tree in window.find_all(role="tree"):
        cell = tree.find(role="table cell", name=name)
        if cell:
            return cell
    return None


_shelf_tree = {}


def shelf_row(client, name):
    """A row of the knowledge page's document shelf, the tree with the trash row (looked up once
    per client: the maximised window is large)."""
    tree = _shelf_tree.get(client.pid)
    if tree is None:
        tree = next((t for t in main_window(client).find_all(role="tree")
                     if t.find(role="table cell", name="回收站")), None)
        if tree is None:
            return None
        _shelf_tree[client.pid] = tree
    return tree.find(role="table cell", name=name)


def tree_item(window, name):
    """An item of the window's tree, scrolled into view or not."""
    tree = window.find(role="tree")
    return tree.find(name=name, showing=False) if tree else None


# A colleague's presence as the tree tells a screen reader (the item's description).
PRESENCES = {"在线": "on-line", "Online": "on-line", "离线": "off-line", "Offline": "off-line",
             "离开": "away", "Away": "away", "忙碌": "busy", "Busy": "busy"}


def presence_of(client, account):
    """demo account's presence in the client's colleague tree (its department open), or None."""
    item = tree_item(main_window(client), NAMES[account])
    return PRESENCES.get(item.description, item.description) if item else None


def reveal(j, client, name):
    """Scrolls the colleague tree with the mouse wheel, as a person does, until the item is
    inside its visible area; returns the item."""
    for _ in range(40):
        tree = main_window(client).find(role="tree")
        item = tree.find(name=name, showing=False) if tree else None
        if item is None:
            return None
        tx, ty, tw, th = tree.extents()
        x, y, w, h = item.extents()
        if ty <= y and y + h <= ty + th and h > 0:
            return item
        j.bring_forward(tree)
        j.desktop.click(tx + tw // 2, ty + th // 2, 5 if y + h > ty + th else 4)
    return item


def open_path(j, client, names):
    """Opens the departments of a path in the colleague tree, one click each, as a person does."""
    for name in names:
        j.wait(lambda: tree_item(main_window(client), name), "%r in the organisation tree" % name)
        item = reveal(j, client, name)
        # A click the program takes as the window's activation is given again, as a person would.
        for attempt in range(3):
            if "expanded" in item.states():
                break
            j.click(item)
            # A look-up that fails (the item not there yet) counts as not yet.
            if j.poll(lambda: "expanded" in tree_item(main_window(client), name).states(), 5 if attempt < 2 else 10):
                break
            item = reveal(j, client, name) or item
        else:
            raise AssertionError("%r did not open after three clicks" % name)


def open_chat(j, client, account):
    """Finds a colleague in the tree and opens the chat with a double click."""
    open_path(j, client, PATHS[account])
    name = NAMES[account]
    j.wait(lambda: tree_item(main_window(client), name), "%r in the organisation tree" % name)
    j.double_click(reveal(j, client, name))
    return j.wait(lambda: chat_window(client, name), "the chat window with %s" % name)


def open_chats(j, a, b, place_a, place_b):
    """Two signed-in clients open their chat with each other; each window is moved to its place."""
    j.wait(lambda: main_window(a) and main_window(b), "both main windows", 60)
    for client, peer, (x, y) in ((a, b, place_a), (b, a, place_b)):
        open_chat(j, client, peer.account)
        move_window(j, client, "与 %s 聊天" % NAMES[peer.account], x, y)


# The chat window's picture buttons by what they do: their tooltips (the language texts).
CHAT_BUTTONS = {"face": ("表情", "Faces"), "capture": ("截图", "Screenshot"), "picture": ("发送图片", "Send a picture"),
                "clear": ("清屏", "Clear the view"), "history": ("消息记录", "History"),
                "reply": ("快捷回复", "Quick replies"), "file": ("发送文件", "Send a file"),
                "invite": ("邀请他人", "Invite people"), "sms": ("手机短信", "Short message")}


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


def wait_all(j, checks, timeout=30):
    """Waits until each check (what -> predicate) has held once: the notices over a chat's view
    last five seconds each, so they are looked for together."""
    held = set()

    def all_held():
        for what, check in checks.items():
            if what not in held and check():
                held.add(what)
        return len(held) == len(checks)
    if not j.poll(all_held, timeout):
        j.wait(lambda: False, ", ".join(w for w in checks if w not in held), 0)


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


# ---- pop-up menus ----

def open_menu(j, client, target, button=3):
    """Clicks a control (the right button by default) and returns the pop-up menu it opens."""
    before = {p.path for p in a11y.popups(client.pid)}
    j.click(target, button)

    def menu():
        for p in a11y.popups(client.pid):
            if p.path not in before and p.find(role="menu item"):
                return p
        return None
    what = target.describe() if hasattr(target, "describe") else str(target)
    return j.wait(menu, "a pop-up menu of %s over %s" % (client, what), 10)


def menu_entries(menu):
    """The names of a menu's entries, in order (separators left out)."""
    return [i.name for i in menu.children() if i.role == "menu item" and i.name]


def menu_item(menu, name):
    return menu.find(role="menu item", name=name)


def _click_enabled(j, item, name):
    if "enabled" not in item.states():
        raise AssertionError("the entry %r is disabled" % name)
    j.click(item)


def choose(j, menu, name):
    """Clicks the entry of a shown menu."""
    item = menu_item(menu, name)
    if not item:
        raise AssertionError("no entry %r in the menu (it has %s)" % (name, menu_entries(menu)))
    _click_enabled(j, item, name)


def choose_sub(j, client, menu, name, entry):
    """Opens the sub-menu of a shown menu and clicks its entry."""
    choose(j, menu, name)

    def sub():
        for p in a11y.popups(client.pid):
            found = p.find(role="menu item", name=entry)
            if found:
                return found
        return None
    _click_enabled(j, j.wait(sub, "the sub-menu %r with %r" % (name, entry), 10), entry)


# ---- the main window ----

def status_label(window):
    """The header's presence, "[在线]" and the like."""
    return window.find(role="label", name=lambda t: t.startswith("[") and t.endswith("]"))


def signature_label(window, own_name):
    """The header's signature label: the header label right under the own name."""
    header = [c for c in window.children() if c.role == "label" and c.showing]
    name = next((c for c in header if c.name == own_name), None)
    if not name:
        return None
    ny = name.extents()[1]
    below = sorted((c for c in header if 0 < c.extents()[1] - ny <= 40), key=lambda c: c.extents()[1])
    return below[0] if below else None


def panel_button(window, caption):
    """One of the buttons over the contact lists: 同事, 群组, 最近, 常用."""
    return window.find(role="push button", name=caption)


def search_edit(window):
    """The organisation search box: the editable text over the panel buttons."""
    texts = [t for t in window.find_all(role="text") if "editable" in t.states()]
    buttons = window.find(role="push button", name="同事")
    if not texts:
        return None
    if buttons:
        bx, by, bw, bh = buttons.extents()
        above = [t for t in texts if t.extents()[1] < by]
        if above:
            return above[0]
    return texts[0]


def list_trees(window):
    """The list controls of the main window that show something, top first."""
    return sorted(window.find_all(role="tree"), key=lambda t: t.extents()[1])


def list_item(window, name):
    """An item of any shown list of the main window (the organisation, groups, recent...)."""
    for tree in list_trees(window):
        item = tree.find(name=name)
        if item:
            return item
    return None


def card_window(client, text):
    """The user card: a pop-up window one of whose lines shows the text."""
    for w in client.windows():
        if w.find(role="tree"):
            continue
        for t in w.find_all(role="text"):
            if text in (t.text or "") or text in (t.description or ""):
                return w
    return None


def main_window_button(j, client, names):
    """A button of the main window by its name or tooltip (the language texts)."""
    return j.wait(lambda: main_window(client).find(role="push button", where=lambda n: named(n, names)),
                  "the main window's button %s" % "/".join(names))


def main_menu_entry(j, client, names):
    """Opens the main menu from its button and picks the entry named in one of the languages."""
    menu = open_menu(j, client, main_window_button(j, client, ("主菜单", "Main menu")), button=1)
    name = next((n for n in menu_entries(menu) if n in names), None)
    if not name:
        raise AssertionError("no entry %s in the main menu (it has %s)" % ("/".join(names), menu_entries(menu)))
    choose(j, menu, name)


def monitor_dialog(client):
    for w in client.windows():
        if w.name in ("添加监控目录", "Add monitored folder"):
            return w
    return None


# ---- chat windows ----

def close_chat(j, client, peer_name):
    """Closes a chat window with its close button and waits until it is gone."""
    window = j.wait(lambda: chat_window(client, peer_name), "the chat window with %s" % peer_name)
    j.click(window.find(role="push button", name=lambda t: t.startswith(("关闭", "Close"))))
    j.wait(lambda: not chat_window(client, peer_name), "the chat window with %s closed" % peer_name, 10)


# The organisation page's count of on-line colleagues under its tree ("im.online.member").
ONLINE_COUNT = re.compile(r"^(?:在线人数：|Online members: )(\d+)$")


def online_count(window):
    """The number of on-line colleagues the organisation page shows, or None."""
    label = window.find(role="label", name=lambda t: bool(ONLINE_COUNT.match(t or "")))
    return int(ONLINE_COUNT.match(label.name).group(1)) if label else None


def demo_online_others(signed_in):
    """How many colleagues the demo organisation has on line (on-line, away or busy; hidden and
    off-line are not counted) with the accounts in signed_in signed in."""
    return sum(f[2] in signed_in or f[5] not in ("3", "4") for f in _demo_org() if f[0] == "user")


def _demo_org():
    path = os.path.join(os.path.dirname(__file__), "..", "..", "support", "msgserver", "demo", "demo-org.txt")
    return [line.strip().split("|") for line in open(path, encoding="utf-8") if not line.startswith("#")]


def demo_depart_counts(name, signed_in):
    """(members, on line) of a demo department and the departments below it, as its card counts
    them: on line is on-line, away or busy, or one of the signed_in accounts."""
    rows = _demo_org()
    ids = {f[1]: f[2] for f in rows if f[0] == "depart"}  # id -> parent
    top = next(f[1] for f in rows if f[0] == "depart" and f[4] == name)

    def below(d):
        while d != "0":
            if d == top:
                return True
            d = ids.get(d, "0")
        return False
    members = {f[1] for f in rows if f[0] == "user" and below(f[6])}
    members |= {f[2] for f in rows if f[0] == "also" and below(f[1])}
    users = [f for f in rows if f[0] == "user" and f[1] in members]
    return len(users), sum(f[2] in signed_in or f[5] in ("0", "1", "2") for f in users)


CARD_TOTAL = re.compile(r"^(?:总人数：|Members: )(\d+)$")
CARD_ONLINE = re.compile(r"^(?:在线人数：|Online: )(\d+)$")


def department_card(client):
    """(members, on line) as the department card of the client shows them, or None."""
    for w in client.windows():
        if w.find(role="tree"):
            continue
        total = w.find(role="label", name=lambda t: bool(CARD_TOTAL.match(t or "")))
        online = w.find(role="label", name=lambda t: bool(CARD_ONLINE.match(t or "")))
        if total and online:
            return int(CARD_TOTAL.match(total.name).group(1)), int(CARD_ONLINE.match(online.name).group(1))
    return None


def department(account):
    return PATHS[account][-1]


# ---- the main window's notices ----

def bottom_bar(window):
    """The picture buttons of the main window's bottom bar, left to right."""
    x, y, w, h = window.extents()
    buttons = [b for b in window.children() if b.role == "push button" and b.showing and b.extents()[3] > 0
               and y + h - 60 <= b.extents()[1] < y + h]
    return sorted(buttons, key=lambda b: b.extents()[0])


COUNTS = (("查看未读消息", "Show unread messages"), ("查看离线消息", "Show offline messages"))


def count_buttons(window):
    """The bar's two count buttons, unread then offline messages (named by their tips; the
    count is their description)."""
    bar = bottom_bar(window)
    found = [next((b for b in bar if b.name in names), None) for names in COUNTS]
    return found if all(found) else []


def unread_count(window):
    """The number the main window shows for unread messages (None when it shows none)."""
    buttons = count_buttons(window)
    text = buttons[0].description if buttons else None
    return int(text) if text and text.isdigit() else None


def ini_set(path, section, key, value):
    """Sets key=value in [section] of an INI file, keeping everything else in it."""
    lines = open(path, encoding="utf-8", errors="replace").read().splitlines() if os.path.exists(path) else []
    out, inside, done = [], False, False
    for line in lines:
        stripped = line.strip()
        if stripped.startswith("["):
            if inside and not done:
                out.append("%s=%s" % (key, value))
                done = True
            inside = stripped == "[%s]" % section
        elif inside and stripped.split("=", 1)[0].strip() == key:
            if not done:
                out.append("%s=%s" % (key, value))
                done = True
            continue
        out.append(line)
    if not done:
        if not inside:
            out.append("[%s]" % section)
        out.append("%s=%s" % (key, value))
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


def x_windows(j, client, name):
    """The X ids of the client's shown top-level windows with that title."""
    import re
    import subprocess
    env = j.desktop.env
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % re.escape(name)], env=env,
                       capture_output=True, text=True, timeout=30)
    out = []
    for wid in r.stdout.split():
        p = subprocess.run(["xprop", "-id", wid, "_NET_WM_PID"], env=env, capture_output=True, text=True, timeout=30)
        if p.stdout.strip().endswith("= %d" % client.pid):
            out.append(wid)
    return out


def move_window(j, client, name, x, y):
    """Moves the client's shown top-level window of that title to (x, y), as a person drags a
    window aside; waits until it is there."""
    import subprocess
    found = j.wait(lambda: x_windows(j, client, name), "%s: the window %r on the screen" % (client, name), 10)
    for wid in found:
        subprocess.run(["xdotool", "windowmove", "--sync", wid, str(x), str(y)], env=j.desktop.env,
                       capture_output=True, timeout=30)
    j.wait(lambda: any(abs(w.extents()[0] - x) <= 8 and abs(w.extents()[1] - y) <= 40
                       for w in client.windows(name=name)), "%s: the window %r at %d,%d" % (client, name, x, y), 10)


# ---- windows found by their title and a button ----

def window_with_button(client, titles, buttons, prefix=False):
    """A shown window of one of the titles that has a push button named one of buttons (or,
    with prefix, whose name starts with one of them)."""
    match = (lambda t: t.startswith(tuple(buttons))) if prefix else (lambda t: t in buttons)
    for w in client.windows():
        if w.name in titles and w.find(role="push button", name=match):
            return w
    return None


def tree_cells(window):
    """The captions of the cells of the window's (first) tree, in order."""
    tree = window.find(role="tree") if window else None
    return [c.name for c in tree.find_all(role="table cell") if c.name] if tree else []


# ---- the member picker ----

PICKER_TITLE = ("选择成员", "Select members")


def member_picker(client):
    for w in client.windows():
        if w.name in PICKER_TITLE:
            return w
    return None


def picked(client, name):
    """A colleague among the member picker's chosen members (its right-hand tree)."""
    trees = sorted(member_picker(client).find_all(role="tree"), key=lambda t: t.extents()[0])
    return trees[-1].find(role="table cell", name=lambda t: t.startswith(name))


# ---- the file dialog ----

OPEN = ("打开(O)", "&Open", "Open", "打开")
SAVE = ("保存(S)", "&Save", "Save", "保存")


def file_dialog(client, buttons=OPEN):
    """The open-file dialog of the client (Qt's own: a file-name field and an Open button); with
    SAVE as the buttons, the save-file dialog."""
    for w in client.windows():
        if w.find(role="push button", name=lambda t: t in buttons) and file_name_field(w):
            return w
    return None


def file_name_field(dialog):
    """The dialog's file-name field: its editable text that belongs to no combo box."""
    for t in dialog.find_all(role="text", where=lambda n: "editable" in n.states()):
        parent = t.parent()
        if parent is None or parent.role != "combo box":
            return t
    return None


def pick_file(j, client, path, buttons=OPEN):
    """Types the path into the open-file (or, with SAVE, the save-file) dialog's name field (it
    has the focus when the dialog opens) and presses Enter, as a person does."""
    j.wait(lambda: "focused" in file_name_field(file_dialog(client, buttons)).states(),
           "%s: the file dialog with its name field focused" % client)
    j.key("ctrl+a")
    j.type(path)
    j.wait(lambda: file_name_field(file_dialog(client, buttons)).text == path,
           "%s: the path in the file name field" % client, 10)
    j.key("Return")
    j.wait(lambda: not file_dialog(client, buttons), "%s: the file dialog closed" % client, 30)


# ---- the knowledge page ----

_shelf_trees = {}


def shelf_row(client, name):
    """A row of the document shelf's folder tree (the tree is looked up once per client: the
    window is large)."""
    tree = _shelf_trees.get(client.pid)
    if tree is None:
        w = main_window(client)
        tree = next((t for t in w.find_all(role="tree") if t.find(role="table cell", name="回收站")), None) if w else None
        if tree is None:
            return None
        _shelf_trees[client.pid] = tree
    return tree.find(role="table cell", name=name)


def knowledge_page(j, client):
    """The knowledge page opened from the main window's tab and maximised, its shelf shown."""
    j.click(j.wait(lambda: main_window(client) and main_window(client).find(role="push button", name="知识库"),
                   "the knowledge page's tab", 90))
    j.click(j.wait(lambda: main_window(client).find(role="push button", name=lambda t: t.startswith("最大")),
                   "the maximise button"))
    j.wait(lambda: shelf_row(client, "回收站"), "the shelf")


def monitor_samples(j, client, samples, names):
    """On the maximised knowledge page: the library's settings monitor the folder samples of the
    person's documents folder, and the shelf lists its files (names)."""
    settings = lambda: client.window("系统设置")
    x, y, w, h = shelf_row(client, "文档库").extents()
    j.click((x + 80, y + h // 2))
    j.wait(lambda: settings() and any_tree_cell(settings(), "我的文档"), "the folder settings")
    j.wait_in_front(settings, "the settings in front")
    j.double_click(any_tree_cell(settings(), "我的文档"))
    folder = os.path.basename(samples)
    j.click(j.wait(lambda: any_tree_cell(settings(), folder), "the %s folder in the settings" % folder))
    j.click(settings().find(role="check box", name="监控"))
    j.wait(lambda: "checked" in settings().find(role="check box", name="监控").states(), "monitored")
    j.click(settings().find(role="push button", name="确定"))
    client.wait_no_window("系统设置", timeout=60)
    j.click(shelf_row(client, "文档库"))
    j.wait(lambda: "expanded" not in shelf_row(client, "文档库").states(), "the library row closed")
    j.click(shelf_row(client, "文档库"))
    j.click(j.wait(lambda: shelf_row(client, folder), "the %s folder in the shelf" % folder))
    for name in names:
        j.wait(lambda: shelf_row(client, name), "%r in the shelf" % name)


YES = ("Yes", "&Yes", "是", "是(&Y)", "确定")


def question_button(client, names):
    """A button of a shown question (a window other than the main window)."""
    for w in client.windows():
        if w.name == "QZ" and w.find(role="tree"):
            continue
        b = w.find(role="push button", name=lambda t: t in names)
        if b:
            return b
    return None


# ---- the product's log ----

def log_levels(j, account, levels):
    """Writes the account's log settings before its client first starts: every category to its
    file as the program would write them, those in levels (name -> "INFO", "DEBUG") at that level."""
    source = open(os.path.join(j.source, "base", "src", "AppLog.cpp"), encoding="utf-8").read()
    names = re.findall(r'"(\w+)"', re.search(r"kCategories\[\] = \{(.*?)\};", source, re.S).group(1))
    log = os.path.join(j.run, account, "data", "log")
    lines = ["log4cpp.rootCategory=NOTICE, console", "log4cpp.appender.console=ConsoleAppender",
             "log4cpp.appender.console.layout=PatternLayout",
             "log4cpp.appender.console.layout.ConversionPattern=%d [%p] - %m%n"]
    for name in names:
        appender = "log4cpp.appender." + name
        lines += ["log4cpp.category.%s=%s, %s" % (name, levels.get(name, "NOTICE"), name),
                  appender + "=RollingFileAppender", "%s.fileName=%s/%s.log" % (appender, log, name),
                  appender + ".maxFileSize=10485760", appender + ".layout=PatternLayout",
                  appender + ".layout.ConversionPattern=%d [%p] - %m%n"]
    conf = os.path.join(j.run, account, "data", "conf")
    os.makedirs(conf, exist_ok=True)
    with open(os.path.join(conf, "log4cpp.properties"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")

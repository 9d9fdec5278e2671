"""What a person finds in the client's windows: the sign-in dialog, the main window, the organisation
tree and chat windows, found by what they show."""
import os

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


# ---- chat lines ----

def chat_view(window):
    """The conversation view of a chat window: its read-only text."""
    return window.find(role="text", where=lambda n: "editable" not in n.states() and n.extents()[3] > 60)


def chat_text(window):
    view = chat_view(window)
    return view.text if view else ""


def send_line(j, window, text, ctrl_enter=False):
    """Types a line into a chat window's input and sends it (the send button, or Ctrl+Enter)."""
    box = window.find(role="text", where=lambda n: "editable" in n.states())
    j.click(box)
    j.type(text)
    if ctrl_enter:
        j.key("ctrl+Return")
    else:
        j.click(window.find(role="push button", name=lambda t: t.startswith(("发送", "Send"))))


def close_chat(j, client, peer_name):
    """Closes a chat window with its close button and waits until it is gone."""
    window = j.wait(lambda: chat_window(client, peer_name), "the chat window with %s" % peer_name)
    j.click(window.find(role="push button", name=lambda t: t.startswith(("关闭", "Close"))))
    j.wait(lambda: not chat_window(client, peer_name), "the chat window with %s closed" % peer_name, 10)


def department(account):
    return PATHS[account][-1]


# ---- the main window's notices ----

def notifier(client, title=None):
    """The pop-up notice while it shows: a window named by its title with the notice's text."""
    for w in client.windows():
        if not w.name or w.name == "QZ" or (title is not None and w.name != title):
            continue
        if w.find(role="tree") or w.find(role="text", where=lambda n: "editable" in n.states()):
            continue
        if w.find(role="text"):
            return w
    return None


def notifier_text(window):
    view = window.find(role="text")
    return view.text if view else ""


def bottom_bar(window):
    """The picture buttons of the main window's bottom bar, left to right."""
    x, y, w, h = window.extents()
    buttons = [b for b in window.children() if b.role == "push button" and b.showing and b.extents()[3] > 0
               and y + h - 60 <= b.extents()[1] < y + h]
    return sorted(buttons, key=lambda b: b.extents()[0])


def count_buttons(window):
    """The bar's two count buttons (unread, then offline messages): their captions are numbers."""
    return [b for b in bottom_bar(window) if (b.name or "").isdigit()]


def unread_count(window):
    """The number the main window shows for unread messages (None when it shows none)."""
    buttons = count_buttons(window)
    return int(buttons[0].name) if buttons else None


# ---- menus ----
# A pop-up menu is not in the accessibility tree (a toolkit leaves pop-ups out of the
# application's windows): it is found as the client's override-redirect window on the screen,
# and its entries are chosen with the keyboard, as a person without a mouse does.

MAIN_MENU_SLOT = 5  # the main-menu button's place in the bottom bar (from the left, from 0)
# The main menu's entries in order (separators are skipped by the arrow keys).
MAIN_MENU = ["feedback", "about", "help", "user settings", "system settings", "ui settings", "change password",
             "change user", "exit"]


def _viewable(j, wid):
    import subprocess
    info = subprocess.run(["xwininfo", "-id", wid], env=j.desktop.env, capture_output=True, text=True, timeout=30)
    return info.stdout if info.returncode == 0 and "IsViewable" in info.stdout else None


def popup(j, client):
    """The client's pop-up menu on the screen: its X window id, or None."""
    import subprocess
    env = j.desktop.env
    r = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "qz"], env=env, capture_output=True,
                       text=True, timeout=30)
    for wid in r.stdout.split():
        p = subprocess.run(["xprop", "-id", wid, "_NET_WM_PID", "WM_NAME"], env=env, capture_output=True, text=True,
                           timeout=30)
        if "= %d\n" % client.pid not in p.stdout:
            continue
        info = _viewable(j, wid)
        if info and "Override Redirect State: yes" in info:
            return wid
    return None


def open_main_menu(j, client):
    """Opens the main menu with its bottom-bar button; returns its X window."""
    win = j.wait(lambda: main_window(client), "the main window")
    j.click(bottom_bar(win)[MAIN_MENU_SLOT])
    return j.wait(lambda: popup(j, client), "the main menu", 10)


def choose(j, menu_window, index):
    """Chooses the entry at index (separators not counted) of an open pop-up menu with the keyboard."""
    j.key(*(["Down"] * (index + 1)), "Return")
    j.wait(lambda: not _viewable(j, menu_window), "the menu closed", 10)


def choose_main_menu(j, client, entry):
    choose(j, open_main_menu(j, client), MAIN_MENU.index(entry))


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

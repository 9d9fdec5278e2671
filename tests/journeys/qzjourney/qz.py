"""What a person finds in the client's windows: the sign-in dialog, the main window, the organisation
tree and chat windows, found by what they show."""
from . import a11y

# The demo organisation (tests/support/msgserver/demo/demo-org.txt).
NAMES = {"demo01": "Lin Hao", "demo02": "Chen Yu", "demo03": "Wang Lei", "demo04": "Zhao Min"}
PATHS = {"demo01": ["Demo Company", "Engineering", "Client Team"],
         "demo02": ["Demo Company", "Engineering", "Client Team"],
         "demo03": ["Demo Company", "Engineering", "Server Team"],
         "demo04": ["Demo Company", "Support"]}


def sign_in_dialog(client):
    """The sign-in dialog: the window with the sign-in button."""
    for w in client.windows():
        if w.find(role="push button", name="登录") or w.find(role="push button", name="Sign in"):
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
    box = dlg.find(role="check box", name="记住密码")
    if box and (("checked" in box.states()) != remember):
        j.click(box)
    j.click(dlg.find(role="push button", name="登录"))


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


# ---- pop-up menus ----
# A pop-up menu is no child of the application in the accessibility tree: it is found through
# the event the program sends when it shows one.

class _Popups:
    def __init__(self):
        from gi.repository import Atspi, GLib
        self._context = GLib.MainContext.default()
        shown = self.shown = []

        def on_showing(event):
            try:
                if event.detail1 == 1 and event.source.get_role_name() in ("popup menu", "menu"):
                    shown.append(a11y.Node(event.source))
            except Exception:
                pass
        self._listener = Atspi.EventListener.new(on_showing)
        self._listener.register("object:state-changed:showing")

    def pump(self):
        while self._context.pending():
            self._context.iteration(False)


_popups = None


def _popup_watch():
    global _popups
    if _popups is None:
        _popups = _Popups()
    _popups.pump()
    return _popups


def watch_popups():
    """Starts listening for pop-up menus; call it early (the programs learn of the listener
    only a moment later)."""
    _popup_watch()


def open_menu(j, client, target, button=3):
    """Clicks a control (the right button by default) and returns the pop-up menu it opens."""
    watch = _popup_watch()
    watch.shown.clear()
    j.click(target, button)

    def menu():
        watch.pump()
        for m in reversed(watch.shown):
            if m.pid == client.pid and m.showing and m.find(role="menu item"):
                return m
        return None
    return j.wait(menu, "a pop-up menu of %s over %s" % (client, target.describe() if hasattr(target, "describe")
                                                          else target), 10)


def menu_entries(menu):
    """The names of a menu's entries, in order (separators left out)."""
    return [i.name for i in menu.children() if i.role == "menu item" and i.name]


def menu_item(menu, name):
    return menu.find(role="menu item", name=name)


def choose(j, menu, name):
    """Clicks the entry of a shown menu."""
    item = menu_item(menu, name)
    if not item:
        raise AssertionError("no entry %r in the menu (it has %s)" % (name, menu_entries(menu)))
    if "enabled" not in item.states():
        raise AssertionError("the entry %r is disabled" % name)
    j.click(item)


# ---- the main window ----

def raise_window(j, window):
    """Brings a window to the front with a click on its caption strip, as a person does."""
    x, y, w, h = window.extents()
    j.click((x + w // 2, y + 6))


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

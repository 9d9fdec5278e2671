"""Accessible names: every control a person acts on in the sign-in dialog, the main window, its main
menu and a chat window has a name a screen reader can say; the chat window's mnemonic sends and its
view and input expose their text."""
import sys

from qzjourney import a11y, qz
from qzjourney.journey import main

# What a person acts on: buttons, boxes, menu items, combo boxes and editable texts.
ACTED_ON = {"push button", "toggle button", "check box", "radio button", "menu item", "check menu item",
            "radio menu item", "combo box"}
TEXTS = {"text", "password text", "entry", "editbar"}
# Views whose items are no controls of their own (their items are checked where they matter).
ITEM_VIEWS = {"tree", "table", "tree table", "list"}


def controls(window):
    """The showing nodes of the window, not descending into item views and texts."""
    stack = [window]
    while stack:
        node = stack.pop()
        if node is not window and not node.showing:
            continue
        yield node
        if node.role not in ITEM_VIEWS and node.role not in TEXTS:
            stack.extend(reversed(node.children()))


def nameless(window):
    """The showing controls of the window a person acts on that have no name."""
    out = []
    for node in controls(window):
        role = node.role
        acted = role in ACTED_ON or (role in TEXTS and "editable" in node.states())
        if acted and not (node.name or "").strip():
            out.append("%s at %s" % (role, node.extents()))
    return out


def control(window, role, name):
    return next((n for n in controls(window) if n.role == role and n.name == name), None)


def check_names(client, what):
    """Fails with the list of nameless controls of the client's showing windows."""
    missing = []
    for w in client.windows():
        for m in nameless(w):
            missing.append("%s %r: %s" % (what, w.name, m))
    assert not missing, "controls without an accessible name:\n  " + "\n  ".join(missing)


def expand(j, tree, name):
    """Opens a department of the tree with a click, as a person does."""
    item = j.wait(lambda: tree.find(name=name), "%r in the organisation tree" % name)
    if "expanded" not in item.states():
        j.click(item)
        j.wait(lambda: "expanded" in tree.find(name=name).states(), "%r expanded" % name, 10)
    return item


def run(j):
    with j.step("the sign-in dialog names its fields and its picture buttons"):
        c1 = j.client(account="demo01", sign_in=True)
        dlg = j.wait(lambda: qz.sign_in_dialog(c1), "the sign-in dialog")
        for name in ("语言", "网络设置", "最小化", "关闭"):
            assert control(dlg, "push button", name), "no button named %r" % name
        assert control(dlg, "password text", "密码"), "the password field has no name"
        check_names(c1, "sign-in")

    with j.step("the main window names its header, pages, bottom bar and system buttons"):
        qz.sign_in(j, c1, "demo01", "pw-demo01")
        win = j.wait(lambda: qz.main_window(c1), "the main window")
        tree = win.find(role="tree")
        j.wait(lambda: tree.find(name="Demo Company"), "the organisation")
        for name in ("个人设置", "主菜单", "消息记录", "最小化", "最大化", "关闭"):
            assert control(win, "push button", name), "no button named %r" % name
        check_names(c1, "main window")

    with j.step("the main menu names its items"):
        j.click(control(win, "push button", "主菜单"))
        menu = j.wait(lambda: next((m for m in a11y.popups(c1.pid) if m.find(role="menu item")), None),
                      "the main menu")
        items = menu.find_all(role="menu item")
        missing = nameless(menu)
        assert not missing, "menu items without a name: %s" % missing
        assert not any("(&" in (i.name or "") for i in items), "a menu item shows its mnemonic mark: %s" % [
            i.name for i in items]
        j.shot("the main menu open")
        j.key("Escape")
        j.wait(lambda: not a11y.popups(c1.pid), "the menu closed", 10)

    with j.step("the organisation tree tells its items' expanded state"):
        for name in qz.PATHS["demo02"]:
            expand(j, tree, name)
        assert "expandable" in tree.find(name=qz.PATHS["demo02"][-1]).states(), "a department is not expandable"

    with j.step("the chat window names its toolbar, pictures, input and view"):
        peer = qz.NAMES["demo02"]
        j.double_click(j.wait(lambda: tree.find(name=peer), "%r in the tree" % peer))
        chat = j.wait(lambda: c1.window(name="*%s*" % peer), "the chat window with %s" % peer)
        assert control(chat, "push button", "发送(S)"), "no send button named 发送(S)"
        assert control(chat, "push button", "关闭(C)"), "no close button named 关闭(C)"
        check_names(c1, "chat window")

    with j.step("Alt+S sends the typed line and the view exposes it"):
        field = control(chat, "text", "输入消息")
        view = control(chat, "text", "聊天记录")
        assert field and view, "the input or the view has no name"
        j.click(field)
        j.type("hello by mnemonic")
        j.wait(lambda: "hello by mnemonic" in (field.text or ""), "the typed line in the input")
        j.key("alt+s")
        j.wait(lambda: "hello by mnemonic" in (view.text or ""), "the sent line in the chat view")
        j.wait(lambda: not (field.text or "").strip(), "the input emptied")

    with j.step("a second client's main window is named as well"):
        c2 = j.client(account="demo02", sign_in=False)
        win2 = j.wait(lambda: qz.main_window(c2), "the second client's main window")
        j.wait(lambda: win2.find(role="tree").find(name="Demo Company"), "the second client's organisation")
        check_names(c2, "second main window")
        check_names(c1, "first client")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

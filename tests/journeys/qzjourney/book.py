"""The personal address book of the main window as a person finds it: its tree, rows and dialogs."""
from . import qz

HOME = "我的联系人"
YES = ("是", "确定", "是(Y)", "Yes", "&Yes", "OK")


def shell(client):
    found = client.windows(name="QZ")
    return found[0] if found else None


def book_tree(client):
    """The address book's tree: the tree of the main window that holds the default group."""
    window = shell(client)
    if not window:
        return None
    for tree in window.find_all(role="tree"):
        if tree.find(name=HOME):
            return tree
    return None


def row(client, name):
    tree = book_tree(client)
    return tree.find(name=name) if tree else None


def window_named(client, title):
    found = client.windows(name=title)
    return found[0] if found else None


def field(window, name):
    return window.find(where=lambda n: n.name == name and "editable" in n.states())


def fill(j, window, name, text):
    """Types the text into the box of that name, on the window's other page if it is not on this one."""
    box = field(window, name)
    if not box:
        for tab in window.find_all(role="page tab"):
            if "selected" not in tab.states():
                j.click(tab)
                box = j.poll(lambda: field(window, name), 5)
                if box:
                    break
    assert box, "no box %r in %r" % (name, window.name)
    j.click(box)
    j.key("ctrl+a")
    j.type(text)


def press(j, window, caption):
    button = window.find(role="push button", name=caption)
    assert button, "no button %r in %r" % (caption, window.name)
    j.click(button)


def open_book(j, client):
    """Opens the address book from the main window's tab strip."""
    j.wait(lambda: qz.main_window(client), "the main window of %s" % client)
    click_afresh(j, lambda: shell(client).find(role="push button", name="通讯录"), "the address book's tab")
    j.wait(lambda: row(client, HOME), "the default group")


def click_afresh(j, look, what):
    """Clicks a control looked up afresh: one the window replaced while it was being found (the
    main window lays out its panes again once signed in) is looked up again."""
    for attempt in range(3):
        node = j.wait(look, what)
        try:
            j.click(node)
            return
        except Exception:
            if attempt == 2:
                raise


def add_contact(j, client, fields):
    """Adds a contact with the edit window; fields are (box name, text) pairs, the name first."""
    click_afresh(j, lambda: shell(client).find(role="push button", name="添加联系人"), "the add-contact button")
    edit = j.wait(lambda: window_named(client, "添加联系人"), "the contact edit window")
    for name, text in fields:
        fill(j, edit, name, text)
    press(j, edit, "确定")
    j.wait(lambda: not window_named(client, "添加联系人"), "the edit window closed", 10)
    j.wait(lambda: row(client, fields[0][1]), "%s in the address book" % fields[0][1])


def add_group(j, client, name):
    """Makes an address-book group from the menu of the tree's empty space."""
    menu = qz.open_menu(j, client, empty_space(client))
    qz.choose(j, menu, "添加分组")
    dlg = j.wait(lambda: next((w for w in client.windows() if w.name and "分组" in w.name and w.find(
        where=lambda n: "editable" in n.states())), None), "the group dialog")
    j.click(dlg.find(where=lambda n: "editable" in n.states()))
    j.type(name)
    press(j, dlg, "确定")
    j.wait(lambda: row(client, name), "the group %s" % name)


def empty_space(client):
    """A point in the tree's empty space, under its rows."""
    x, y, w, h = book_tree(client).extents()
    return (x + w // 2, y + h - 10)


def question(client):
    """A shown question or notice of the client: a window with a yes or OK button."""
    return next((w for w in client.windows() if w.find(role="push button", name=lambda t: t in YES)), None)


def answer_yes(j, client):
    box = j.wait(lambda: question(client), "the question")
    j.click(box.find(role="push button", name=lambda t: t in YES))
    return box


def delete_contact(j, client, name):
    menu = qz.open_menu(j, client, row(client, name))
    qz.choose(j, menu, "删除联系人")
    answer_yes(j, client)
    j.wait(lambda: not row(client, name), "%s gone" % name)

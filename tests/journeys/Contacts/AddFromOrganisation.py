"""Colleagues copied into the personal address book: demo01 makes a group in the address book,
right-clicks Chen Yu in the organisation tree and adds him to it with "add to personal contacts",
then opens the on-line members of Client Team from the department's menu and adds Emeka Obi to the
default group from that window's menu; both show up in their groups of the address book."""
import sys

from qzjourney import book, qz
from qzjourney.journey import main

CHEN = qz.NAMES["demo02"]
EMEKA = "Emeka Obi"  # on line in the demo organisation, in Client Team
ADD = "添加到个人通讯录"
ONLINE = "在线成员"
GROUP = "Partners"


def show_people(j, client):
    """Back to the page of the people (the organisation tree) from the tab strip."""
    book.click_afresh(j, lambda: book.shell(client).find(role="push button", name="消息"), "the messages tab")
    j.wait(lambda: qz.tree_item(qz.main_window(client), "Demo Company"), "the organisation tree")


def under(client, name, group):
    """The row of name stands in the group: below the group's row and above the next group's."""
    tree = book.book_tree(client)
    if not tree:
        return False
    person, head = tree.find(name=name), tree.find(name=group)
    if not person or not head:
        return False
    if "expanded" not in head.states():
        return False
    groups = [g for g in (book.HOME, GROUP) if g != group]
    y = person.extents()[1]
    after = [tree.find(name=g).extents()[1] for g in groups if tree.find(name=g)]
    after = [a for a in after if a > head.extents()[1]]
    return head.extents()[1] < y and all(y < a for a in after)


def open_group(j, client, group):
    head = j.wait(lambda: book.row(client, group), "the group %s" % group)
    if "expanded" not in head.states():
        j.click(head)
        j.wait(lambda: "expanded" in book.row(client, group).states(), "the group %s open" % group)


def members_window(client):
    for w in client.windows(name=ONLINE):
        if w.find(role="tree"):
            return w
    return None


def run(j):
    with j.step("demo01 signs in and makes the group Partners in the address book"):
        a = qz.signed_in(j, "demo01")
        book.open_book(j, a)
        book.add_group(j, a, GROUP)

    with j.step("a right click on Chen Yu in the organisation tree offers the address book's groups"):
        show_people(j, a)
        qz.open_path(j, a, qz.PATHS["demo02"])
        item = qz.reveal(j, a, CHEN)
        menu = qz.open_menu(j, a, item)
        j.shot("the colleague's menu")
        qz.choose_sub(j, a, menu, ADD, GROUP)

    with j.step("Chen Yu is in the group Partners of the address book"):
        book.open_book(j, a)
        open_group(j, a, GROUP)
        j.wait(lambda: under(a, CHEN, GROUP), "Chen Yu under Partners", 20)

    with j.step("the department's menu opens the on-line members of Client Team"):
        show_people(j, a)
        team = qz.reveal(j, a, "Client Team")
        menu = qz.open_menu(j, a, team)
        qz.choose(j, menu, ONLINE)
        window = j.wait(lambda: members_window(a), "the on-line members window")
        j.wait(lambda: window.find(role="table cell", name=EMEKA), "Emeka Obi among the on-line members")

    with j.step("the on-line members window adds Emeka Obi to the default group"):
        window = members_window(a)
        j.bring_forward(window)
        menu = qz.open_menu(j, a, window.find(role="table cell", name=EMEKA))
        j.shot("the on-line member's menu")
        qz.choose_sub(j, a, menu, ADD, book.HOME)
        book.press(j, members_window(a), "关闭")
        j.wait(lambda: not members_window(a), "the on-line members window closed", 10)

    with j.step("Emeka Obi is in the default group, Chen Yu still in Partners"):
        book.open_book(j, a)
        open_group(j, a, book.HOME)
        open_group(j, a, GROUP)
        j.wait(lambda: under(a, EMEKA, book.HOME), "Emeka Obi under the default group", 20)
        assert under(a, CHEN, GROUP), "Chen Yu left Partners"


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

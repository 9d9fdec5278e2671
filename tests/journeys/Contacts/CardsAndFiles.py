"""The address book's files and cards in a person's hands: demo01 exports its contacts as vCards
(one file, then one file per contact into a folder) and as a CSV file through the file dialogs,
and the files hold the contacts; the contacts are deleted and the CSV file imported brings them
back as they were; demo01 sends a contact's card to demo02 through the member picker, and demo02
sees it in its received-card window."""
import csv
import io
import os
import sys

from qzjourney import book, disk, qz
from qzjourney.journey import main

# Names, mobile and other numbers of the contacts (a name in Chinese shows the files' code page).
CONTACTS = [("Zhang San", "13800000001", "010-62000001"),
            ("李四", "13900000002", "021-53000002")]
CARD_TITLE = ("导出名片",)


def vcards(path):
    """(name, mobile) of each card in a vCard file (written in the ANSI code page)."""
    raw = open(path, "rb").read()
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        text = raw.decode("gb18030")
    assert "\r\n" in text and "\n" not in text.replace("\r\n", ""), "the card lines do not end with CR LF"
    cards, card = [], None
    for line in text.split("\r\n"):
        if line == "BEGIN:VCARD":
            card = {}
        elif line == "END:VCARD":
            cards.append((card.get("FN"), card.get("TEL;CELL;VOICE")))
        elif card is not None and ":" in line:
            key, value = line.split(":", 1)
            card[key] = value
    return cards


def csv_rows(path):
    raw = open(path, "rb").read()
    for code in ("utf-8-sig", "gb18030"):
        try:
            text = raw.decode(code)
            break
        except UnicodeDecodeError:
            continue
    return list(csv.reader(io.StringIO(text)))


def dialog(client, titles):
    return next((w for w in client.windows() if w.name in titles), None)


def card_dialog(client):
    """The card export dialog: the window with the two radio buttons of the file kinds."""
    return next((w for w in client.windows() if w.find(role="check box", name="单一名片文件")), None)


def exchange(client):
    """The CSV/TXT wizard: the window with the 下一步 or 完成 button and the 上一步 button."""
    return next((w for w in client.windows() if w.find(role="push button", name="上一步")), None)


def browse_and_type(j, client, window, path, folder=False):
    """Browse, and the path typed into the file dialog (the folder dialog for a folder)."""
    book.press(j, window, "浏览")
    if folder:
        disk.pick_folder(j, client, path)
    else:
        qz.pick_file(j, client, path, qz.SAVE)


def export_cards(j, client, kind, path):
    """Exports the default group's cards with the card export dialog: the kind of files (one
    file or one per contact) and the path through the file dialog."""
    menu = qz.open_menu(j, client, book.row(client, book.HOME))
    qz.choose(j, menu, "导出名片")
    j.wait(lambda: card_dialog(client), "the card export dialog")
    j.click(card_dialog(client).find(role="check box", name=kind))
    j.wait(lambda: "checked" in card_dialog(client).find(role="check box", name=kind).states(), "%s chosen" % kind)
    browse_and_type(j, client, card_dialog(client), path, folder=os.path.isdir(path))
    j.wait(lambda: card_dialog(client).find(role="text", where=lambda n: n.text.rstrip("/") == path),
           "the path in the dialog")
    j.shot("the card export dialog")
    book.press(j, card_dialog(client), "确定")
    j.wait(lambda: not card_dialog(client), "the card export dialog closed", 10)


def through_wizard(j, client, entry, path, what):
    """The CSV wizard from the empty space's menu entry (导出 or 导入): the path through the
    file dialog, Next, the field page as it proposes, Complete."""
    qz.choose(j, qz.open_menu(j, client, book.empty_space(client)), entry)
    j.wait(lambda: exchange(client), "the wizard of %s" % entry)
    browse_and_type(j, client, exchange(client), path)
    j.wait(lambda: exchange(client).find(role="text", where=lambda n: n.text == path), "the path in the wizard")
    j.shot("the %s wizard" % what)
    book.press(j, exchange(client), "下一步")
    j.wait(lambda: exchange(client).find(role="push button", name="完成"), "the wizard's field page")
    j.shot("the %s fields" % what)
    book.press(j, exchange(client), "完成")
    j.wait(lambda: not exchange(client), "the wizard closed", 10)


def send_card_dialog(client):
    return next((w for w in client.windows() if w.name == "发送名片"), None)


def received_card(client):
    """The received-card window: its title names the sender."""
    return next((w for w in client.windows() if w.name and w.name.startswith("来自") and w.name.endswith("的名片")),
                None)


def run(j):
    out = os.path.join(j.run, "exports")
    os.makedirs(out)
    with j.step("demo01 and demo02 are signed in"):
        a, b = qz.signed_in(j, "demo01"), qz.signed_in(j, "demo02")

    with j.step("demo01 adds two contacts"):
        book.open_book(j, a)
        for name, mobile, phone in CONTACTS:
            book.add_contact(j, a, [("姓名", name), ("手机", mobile), ("电话", phone)])

    one_file = os.path.join(out, "all.vcf")
    with j.step("the group's cards are exported into one file"):
        export_cards(j, a, "单一名片文件", one_file)
        j.wait(lambda: os.path.exists(one_file), "the card file")
        assert sorted(vcards(one_file)) == sorted(c[:2] for c in CONTACTS), vcards(one_file)

    folder = os.path.join(out, "cards")
    os.makedirs(folder)
    with j.step("the cards are exported one file each into a folder"):
        export_cards(j, a, "多个名片文件", folder)
        j.wait(lambda: len(os.listdir(folder)) == len(CONTACTS), "a card file per contact")
        for name, mobile, _ in CONTACTS:
            path = os.path.join(folder, name + ".vcf")
            assert vcards(path) == [(name, mobile)], (path, vcards(path))

    sheet = os.path.join(out, "contacts.csv")
    with j.step("the address book is exported as a CSV file"):
        through_wizard(j, a, "导出", sheet, "export")
        rows = j.wait(lambda: len(csv_rows(sheet)) > len(CONTACTS) and csv_rows(sheet), "the CSV file's rows")
        header = rows[0]
        # The wizard's field page proposes the name as 姓, the mobile as 移动电话 and the phone as 主要电话.
        found = [tuple(dict(zip(header, line)).get(k) for k in ("姓", "移动电话", "主要电话")) for line in rows[1:]]
        assert sorted(found) == sorted(CONTACTS), (header, found)

    with j.step("the contacts are deleted"):
        for name, _, _ in CONTACTS:
            book.delete_contact(j, a, name)

    with j.step("the CSV file imported brings the contacts back"):
        through_wizard(j, a, "导入", sheet, "import")
        for name, _, _ in CONTACTS:
            j.wait(lambda: book.row(a, name), "%s back in the address book" % name)

    with j.step("the imported contact holds its numbers"):
        name, mobile, phone = CONTACTS[1]
        j.double_click(book.row(a, name))
        edit = j.wait(lambda: next((w for w in a.windows() if book.field(w, "姓名")), None), "the contact's edit window")
        j.wait(lambda: book.field(edit, "手机").text == mobile, "the imported mobile number")
        j.wait(lambda: book.field(edit, "电话").text == phone, "the imported phone number")
        j.shot("the imported contact")
        book.press(j, edit, "取消")
        j.wait(lambda: not any(book.field(w, "姓名") for w in a.windows()), "the edit window closed", 10)

    with j.step("demo01 sends a card to demo02"):
        menu = qz.open_menu(j, a, book.row(a, CONTACTS[0][0]))
        qz.choose(j, menu, "发送名片")
        sub = j.wait(lambda: next((p for p in qz.a11y.popups(a.pid) if qz.menu_item(p, "发送给同事")), None),
                     "the card's ways of sending")
        qz.choose(j, sub, "发送给同事")
        dlg = j.wait(lambda: send_card_dialog(a), "the send-card dialog")
        j.wait(lambda: dlg.find(role="table cell", name=lambda t: t.startswith(CONTACTS[0][0])), "the card listed")
        adds = sorted(dlg.find_all(role="push button", name="添加"), key=lambda n: n.extents()[0])
        j.click(adds[0])
        j.wait(lambda: disk.picker(a), "the member picker as a window of its own")
        disk.choose_member(j, a, "demo02", shot="the member picker")
        j.wait(lambda: send_card_dialog(a).find(role="table cell", name=qz.NAMES["demo02"]), "demo02 a receiver")
        j.shot("the send-card dialog")

    with j.step("the second contact's card is added with the contact picker"):
        adds = sorted(send_card_dialog(a).find_all(role="push button", name="添加"), key=lambda n: n.extents()[0])
        j.click(adds[1])
        j.wait(lambda: book.window_named(a, "选择联系人"), "the contact picker as a window of its own")
        j.wait_in_front(lambda: book.window_named(a, "选择联系人"), "the contact picker in front")
        picker = lambda: book.window_named(a, "选择联系人")
        trees = lambda: sorted(picker().find_all(role="tree"), key=lambda t: t.extents()[0])
        j.click(j.wait(lambda: trees()[0].find(role="table cell", name=CONTACTS[1][0]), "the contact in the picker"))
        book.press(j, picker(), "添加>")
        j.wait(lambda: trees()[-1].find(role="table cell", name=lambda t: t.startswith(CONTACTS[1][0])),
               "the contact among the chosen")
        j.shot("the contact picker")
        book.press(j, picker(), "确定")
        j.wait(lambda: not picker(), "the contact picker closed", 10)
        j.wait(lambda: send_card_dialog(a).find(role="table cell", name=lambda t: t.startswith(CONTACTS[1][0])),
               "the second card listed")

    with j.step("the cards are sent"):
        book.press(j, send_card_dialog(a), "确定")
        j.wait(lambda: not send_card_dialog(a), "the send-card dialog closed", 10)

    with j.step("demo02 sees the card in its received-card window"):
        window = j.wait(lambda: received_card(b), "demo02's received-card window")
        assert qz.NAMES["demo01"] in window.name, window.name
        j.wait(lambda: received_card(b).find(name="第1张名片，共2张"), "the first of two cards")
        j.wait(lambda: received_card(b).find(name=CONTACTS[0][0]), "the card's name")
        j.wait(lambda: received_card(b).find(name=CONTACTS[0][1]), "the card's mobile number")
        j.shot("the first card")
        book.press(j, received_card(b), "下一张")
        j.wait(lambda: received_card(b).find(name=CONTACTS[1][0]), "the second card's name")
        j.wait(lambda: received_card(b).find(name=CONTACTS[1][1]), "the second card's mobile number")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

"""A temporary group: from the one-to-one window with Chen Yu, demo01 adds Wang Lei with the invite
button's member picker; the three chat in the group's window; Wang Lei renames the group with a
click on its name and the others see the new name; Chen Yu leaves it, after the question, and the
others see Chen Yu go from the member list and no longer receive the group's lines; with ten file
offers of demo01 open at Wang Lei, a picture of demo01's next line waits there under its placeholder
until a click on it fetches it."""
import os
import sys

from Chat.GroupFiles import ACCEPT, CHART, fetch_by_click, labels, placeholder, send_files, send_picture_line
from Chat.Pictures import write_png
from qzjourney import qz
from qzjourney.journey import main
from qzjourney.procs import wait_until

LIN, CHEN, WANG = qz.NAMES["demo01"], qz.NAMES["demo02"], qz.NAMES["demo03"]
CAPTION = ("多人会话", "Multi-person chat")
NEW_NAME = "Release planning"
EXIT_TIP = ("退出群组", "退出临时群", "Leave the group")
QUESTION = ("确定要退出该临时群吗", "leave this temporary group")
YES = ("Yes", "&Yes", "是", "是(&Y)")
OK = ("OK", "&OK", "确定")


def temp_window(client, name=None):
    """The temporary group's window: titled with the group's name (at first made of "多人会话："
    and the members' names), with an input."""
    for w in client.windows():
        title = w.name or ""
        if (title == name if name else any(c in title for c in CAPTION)) and \
                w.find(role="text", where=lambda n: "editable" in n.states()):
            return w
    return None


def texts(window):
    return [t for t in window.find_all(role="text") if "editable" not in t.states()]


def view(window):
    """The group window's message view: the largest read-only text."""
    shown = sorted(texts(window), key=lambda t: -t.extents()[2] * t.extents()[3])
    return shown[0] if shown else None


def view_text(window):
    v = view(window) if window else None
    return (v.text or "") if v else ""


def members(window):
    """The names in the window's member list."""
    tree = window.find(role="tree")
    return [c.name for c in tree.children() if c.role == "table cell" and c.name] if tree else []


def send(j, client, window_fn, text):
    j.click(j.wait(lambda: window_fn().find(role="text", where=lambda n: "editable" in n.states()),
                   "%s: the group window's input" % client))
    j.type(text)
    j.key("ctrl+Return")
    j.wait(lambda: text in view_text(window_fn()), "%s: %r in the group's view" % (client, text))


def notice(client, text):
    """The pop-up notice of a line: a window showing it that is no chat window (it has no input)."""
    for w in client.windows():
        if w.find(role="text", where=lambda n: "editable" in n.states()):
            continue
        if any(n.role in ("text", "label") and text in (n.text or "") for n in w.walk(max_depth=12, showing_only=True)):
            return w
    return None


def read_line(j, client, line):
    j.wait(lambda: line in view_text(temp_window(client)) and LIN in view_text(temp_window(client)),
           "%s: demo01's line %r with its sender" % (client, line))
    j.wait(lambda: all(any(m.startswith(n) for m in members(temp_window(client))) for n in (LIN, CHEN, WANG)),
           "%s: the three in the member list" % client)


def run(j):
    folder = os.path.join(j.run, "plans")
    os.makedirs(folder)
    files = ["plan%02d.txt" % n for n in range(10)]
    for name in files:
        with open(os.path.join(folder, name), "wb") as f:
            f.write(os.urandom(12000))
    picture = write_png(os.path.join(j.run, "chart.png"), 240, 160, CHART)

    with j.step("demo02, demo03 and demo01 sign in"):
        qz.log_levels(j, "demo03", {"chatmsg": "INFO"})
        a, b, c = qz.three_signed_in(j)

    with j.step("demo01 opens the chat with Chen Yu and its invite button's member picker"):
        qz.open_chat(j, a, "demo02")
        j.click(qz.chat_button(j, a, CHEN, "invite"))
        j.wait_in_front(lambda: qz.member_picker(a), "the member picker in front")
        for name in (CHEN, LIN):
            j.wait(lambda: qz.picked(a, name), "%s already chosen" % name)

    with j.step("demo01 finds Wang Lei and adds him"):
        j.wait(lambda: "focused" in qz.member_picker(a).find(role="text").states(), "the picker's search box with the focus")
        j.type("Wang")
        found = lambda: [t for t in qz.member_picker(a).find_all(role="tree")
                         if t.find(role="table cell", name=lambda n: n.startswith(WANG))]
        j.wait(found, "Wang Lei among the found colleagues")
        for _ in range(3):
            tree = j.wait(found, "Wang Lei among the found colleagues")[0]
            j.double_click(tree.find(role="table cell", name=lambda n: n.startswith(WANG)))
            if wait_until(j._guard(lambda: qz.picked(a, WANG)), 5, 0.1):
                break
        j.wait(lambda: qz.picked(a, WANG), "Wang Lei among the chosen members")
        j.click(qz.member_picker(a).find(role="push button", name=lambda t: t in OK))
        j.wait(lambda: not qz.member_picker(a), "the picker closed")

    with j.step("the temporary group's window opens at demo01 with the three members"):
        win = j.wait(lambda: temp_window(a), "demo01: the temporary group's window", 20)
        for name in (CHEN, WANG):
            assert name in win.name, "the caption %r lacks %s" % (win.name, name)
        j.wait(lambda: all(any(m.startswith(n) for m in members(temp_window(a))) for n in (LIN, CHEN, WANG)),
               "the three in demo01's member list")

    with j.step("demo01 writes; both members are told with a pop-up notice and the unread count"):
        send(j, a, lambda: temp_window(a), "hello both, a quick question")
        for client in (b, c):
            j.wait(lambda: notice(client, "a quick question"), "%s: the pop-up notice" % client, 20)
            j.wait(lambda: qz.unread_count(qz.main_window(client)) == 1, "%s: the unread count 1" % client)

    with j.step("a second line while the first waits: no second notice"):
        # Both notices stand at the same place: they are let go before the members open the group.
        j.wait(lambda: not notice(b, "a quick question") and not notice(c, "a quick question"),
               "the notices gone", 20)
        send(j, a, lambda: temp_window(a), "are you there?")
        j.wait(lambda: qz.unread_count(qz.main_window(b)) and qz.unread_count(qz.main_window(c)),
               "the unread counts")
        assert not notice(b, "are you there") and not notice(c, "are you there"), "a notice for a waiting group"

    with j.step("Chen Yu and Wang Lei open the group from the unread count and read both lines"):
        for client in (b, c):
            j.click(qz.count_buttons(qz.main_window(client))[0])
            j.wait(lambda: temp_window(client), "%s: the temporary group's window" % client, 15)
            read_line(j, client, "a quick question")
            read_line(j, client, "are you there")
            text = view_text(temp_window(client))
            assert text.index("a quick question") < text.index("are you there"), text
            j.wait(lambda: qz.unread_count(qz.main_window(client)) == 0, "%s: the unread count back to 0" % client)

    with j.step("Chen Yu and Wang Lei answer; each reads the others' lines"):
        send(j, b, lambda: temp_window(b), "Chen here, go ahead")
        send(j, c, lambda: temp_window(c), "Wang listening too")
        for client, line in ((a, "Chen here"), (c, "Chen here"), (a, "Wang listening"), (b, "Wang listening")):
            j.wait(lambda: line in view_text(temp_window(client)), "%s: %r" % (client, line))

    with j.step("Wang Lei renames the group with a click on its name"):
        win = temp_window(c)
        link = j.wait(lambda: temp_window(c).find(
            role="label", where=lambda n: any(x in (n.name or "") for x in CAPTION)), "the group's name link")
        before = {w.path for w in c.windows()}
        j.click(link)
        dialog = j.wait(lambda: next((w for w in c.windows() if w.path not in before and
                                      w.find(role="text", where=lambda n: "editable" in n.states())), None),
                        "the rename dialog")
        field = dialog.find(role="text", where=lambda n: "editable" in n.states())
        j.click(field)
        j.key("ctrl+a")
        j.type(NEW_NAME)
        j.shot("the rename dialog with the new name")
        j.click(dialog.find(role="push button", name=lambda t: t in OK))
        for client in (c, a, b):
            j.wait(lambda: temp_window(client, NEW_NAME), "%s: the window titled %s" % (client, NEW_NAME))

    with j.step("Chen Yu leaves the group with the exit button, after the question"):
        exit_button = j.wait(lambda: temp_window(b, NEW_NAME).find(
            role="push button", where=lambda n: qz.named(n, EXIT_TIP)), "the group window's exit button")
        j.click(exit_button)
        box = j.wait(lambda: next((w for w in b.windows() if any(
            q in (n.text or "") for n in w.walk(max_depth=8, showing_only=True) for q in QUESTION)), None),
            "the question whether to leave")
        j.shot("the question whether to leave")
        j.click(box.find(role="push button", name=lambda t: t in YES))
        j.wait(lambda: not temp_window(b, NEW_NAME), "Chen Yu's group window closed")

    with j.step("demo01 and Wang Lei see Chen Yu gone from the member list"):
        for client in (a, c):
            j.wait(lambda: not any(m.startswith(CHEN) for m in members(temp_window(client, NEW_NAME))),
                   "%s: Chen Yu gone from the member list" % client)
            names = members(temp_window(client, NEW_NAME))
            assert any(m.startswith(LIN) for m in names) and any(m.startswith(WANG) for m in names), names

    with j.step("demo01's next line reaches Wang Lei and not Chen Yu"):
        send(j, a, lambda: temp_window(a, NEW_NAME), "just the two of us now")
        j.wait(lambda: "just the two of us" in view_text(temp_window(c, NEW_NAME)), "the line at Wang Lei")
        assert not notice(b, "just the two of us") and not temp_window(b), "Chen Yu still gets the lines"

    renamed = lambda client: temp_window(client, NEW_NAME)

    with j.step("demo01 offers ten files in the group; Wang Lei finds them in the group's file list"):
        send_files(j, a, renamed, folder, files)
        j.wait(lambda: len(labels(c, ACCEPT, showing=False, window=renamed)) == len(files),
               "ten offers in Wang Lei's file list", 90)

    with j.step("demo01 sends a line with a picture; with ten offers open it waits under its placeholder"):
        send_picture_line(j, a, renamed, picture, "the plan's chart")
        j.bring_forward(view(renamed(a)))
        j.wait(lambda: j.desktop.colour_box(view(renamed(a)).extents(), CHART), "the picture in demo01's own line")
        j.wait(lambda: "the plan's chart" in view_text(renamed(c)), "the line at Wang Lei", 60)
        c.wait_log("a picture waits for a click on it")
        j.bring_forward(view(renamed(c)))
        point = placeholder(j, lambda: view(renamed(c)), "the plan's chart")

    with j.step("a click on the placeholder fetches the picture at Wang Lei"):
        fetch_by_click(j, lambda: view(renamed(c)), point)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

"""A desk reminder in a person's hands: demo01 writes a note with a desk reminder a minute ahead
(the time box's minute raised by one, as a person does); it stays quiet until its minute, and
once the client's clock has reached that minute the reminder's notice shows the note."""
import sys
import time

from qzjourney import qz
from qzjourney.journey import main

from WriteAndKeep import listed, open_notes

TITLE = "Call the supplier"
TEXT = "Ask about the second delivery."


def editor(client):
    return next((w for w in client.windows() if w.find(name="主题")), None)


def remind_box(window):
    return window.find(role="check box", name=lambda t: t.startswith("定时提醒"))


def run(j):
    with j.step("demo01 opens a new note"):
        # The client's clock starts at the beginning of a minute that is not an hour's last
        # two: the time box starts at the present minute, and the note is written and saved
        # well before the next one begins.
        now = time.localtime()
        a = j.client(account="demo01", clock_offset=60 - now.tm_sec + (120 if now.tm_min >= 57 else 0))
        j.click(open_notes(j, a))
        note = j.wait(lambda: editor(a), "the note window")
        j.click(note.find(name="主题"))
        j.type(TITLE)
        j.click(note.find(name="内容"))
        j.type(TEXT)

    with j.step("a desk reminder is set a minute ahead"):
        j.click(remind_box(editor(a)))
        j.wait(lambda: "checked" in remind_box(editor(a)).states(), "the reminder box ticked")
        clock = j.wait(lambda: editor(a).find(name="时间"), "the reminder's time box")
        shown = clock.text
        hour, minute = (int(p) for p in shown.split(":"))
        assert minute < 59, "the time box shows %s" % shown
        due = "%02d:%02d" % (hour, minute + 1)
        # The reminder fires at the second 2 of its minute.
        now = time.localtime(a.now())
        fires = time.mktime((now.tm_year, now.tm_mon, now.tm_mday, hour, minute + 1, 2, 0, 0, -1))
        desk = editor(a).find(role="radio button", name="桌面提醒")
        if desk and "checked" not in desk.states():
            j.click(desk)
        # The minute is the box's right-hand part; the up key raises it by one.
        x, y, w, h = clock.extents()
        j.click((x + w * 3 // 4 - 8, y + h // 2))
        j.key("Up")
        j.wait(lambda: editor(a).find(name="时间").text == due, "the time box at %s (it showed %s)" % (due, shown))
        j.shot("the reminder set")
        j.click(editor(a).find(role="push button", name="保存"))
        j.wait(lambda: not editor(a), "the note window closed", 10)
        j.wait(lambda: listed(a, TITLE), "the note in the list")

    with j.step("the reminder stays quiet before its minute"):
        # (Its own clock may lag the file by a second or two.)
        if a.now() + 5 < fires:
            assert not j.poll(lambda: qz.notice_with(a, TEXT), 3), "the reminder fired before its minute"
        else:
            print("the minute was nearly over: the quiet is not looked at (%s, due %s)" % (time.ctime(a.now()), due))

    with j.step("the reminder fires once the clock reaches its minute"):
        a.step_clock(max(0, int(fires - a.now()) + 8))
        notice = j.wait(lambda: qz.notice_with(a, TEXT), "the reminder's notice with the note", 20)
        assert notice.find(name=lambda t: TITLE in t) or TITLE in (notice.name or ""), notice.dump()
        # It slides up into place over the desktop's bottom edge.
        j.wait(lambda: sum(notice.extents()[1::2]) <= j.desktop.height, "the notice whole on the screen", 5)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

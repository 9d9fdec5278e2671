"""The notes in a person's hands: demo01 opens them from the tab strip, writes a note with the note
window, sees it listed, finds it again after a restart, and on a computer without its local notes
the server brings it back."""
import os
import sys

from qzjourney import qz
from qzjourney.journey import main

TITLE = "Quarterly review"
TEXT = "Bring the figures for the third quarter."


def shell(client):
    found = client.windows(name="QZ")
    return found[0] if found else None


def open_notes(j, client):
    j.wait(lambda: qz.main_window(client), "the main window of %s" % client)
    j.click(j.wait(lambda: shell(client).find(role="push button", name="便签"), "the notes' tab"))
    return j.wait(lambda: shell(client).find(role="push button", name="新建便签"), "the notes' add button")


def listed(client, title):
    window = shell(client)
    return window.find(name=lambda t: title in t) if window else None


def run(j):
    with j.step("demo01 writes a note in the note window"):
        a = j.client(account="demo01")
        j.click(open_notes(j, a))
        editor = j.wait(lambda: next((w for w in a.windows() if w.find(name="主题")), None), "the note window")
        j.click(editor.find(name="主题"))
        j.type(TITLE)
        j.click(editor.find(name="内容"))
        j.type(TEXT)
        j.shot("the note written")
        j.click(editor.find(role="push button", name="保存"))
        j.wait(lambda: not any(w.path == editor.path for w in a.windows()), "the note window closed", 10)
        j.wait(lambda: listed(a, TITLE), "the note in the list")

    with j.step("the note is still there after a restart"):
        a.kill()
        a = j.client(account="demo01")
        open_notes(j, a)
        j.wait(lambda: listed(a, TITLE), "the note in the list after the restart")

    with j.step("the note reached the server: without the local notes the next start brings it back"):
        a.kill()
        stores = [os.path.join(root, f) for root, _, files in os.walk(a.data) for f in files
                  if f.startswith("noteinfo.db")]
        assert stores, "no local note store under %s" % a.data
        for path in stores:
            os.remove(path)
        a = j.client(account="demo01")
        open_notes(j, a)
        j.wait(lambda: listed(a, TITLE), "the note in the list, from the server")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

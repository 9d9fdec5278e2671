"""One-to-one chat both ways: a face, a line sent with the button and one with Ctrl+Enter, the other
client told and reading both in order, and its reply in the open window."""
import sys

from qzjourney import a11y, qz
from qzjourney.journey import main

FACE = "\ufffc"  # a picture in a text: the object replacement character


def run(j):
    with j.step("both clients sign in"):
        a = j.client(account="demo01")
        b = j.client(account="demo02")
        j.wait(lambda: qz.main_window(a) and qz.main_window(b), "both main windows")

    with j.step("demo01 opens the chat with Chen Yu by a double click"):
        chat = qz.open_chat(j, a, "demo02")

    with j.step("a face from the face picker lands in the input"):
        j.click(qz.chat_button(j, a, qz.NAMES["demo02"], "face"))
        picker = j.wait(lambda: a11y.popups(a.pid) and a11y.popups(a.pid)[0], "the face picker")
        qz.pick_first_face(j, picker)
        j.wait(lambda: FACE in qz.chat_input(a, qz.NAMES["demo02"]).text, "the face in the input")

    with j.step("a line sent with the send button"):
        j.click(qz.chat_input(a, qz.NAMES["demo02"]))
        j.type(" hello Chen, first line")
        j.click(qz.chat_send_button(a, qz.NAMES["demo02"]))
        j.wait(lambda: "first line" in qz.chat_view(a, qz.NAMES["demo02"]).text, "the line in demo01's view")
        assert not qz.chat_input(a, qz.NAMES["demo02"]).text.strip(), "the input was not emptied"

    with j.step("a second line sent with Ctrl+Enter"):
        j.type("second line, by keyboard")
        j.key("ctrl+Return")
        j.wait(lambda: "second line" in qz.chat_view(a, qz.NAMES["demo02"]).text, "the second line in demo01's view")

    with j.step("demo02 opens the conversation and reads both lines in order, with the face"):
        chat_b = qz.open_chat(j, b, "demo01")
        text = j.wait(lambda: (lambda t: t if "second line" in t else None)(qz.chat_view(b, qz.NAMES["demo01"]).text),
                      "both lines in demo02's view")
        assert text.index("first line") < text.index("second line"), "the lines are out of order: %r" % text
        assert FACE in text, "the face is missing: %r" % text

    with j.step("demo02 replies and demo01 sees it in the open window"):
        j.click(qz.chat_input(b, qz.NAMES["demo01"]))
        j.type("a reply from Chen")
        j.key("ctrl+Return")
        j.wait(lambda: "a reply from Chen" in qz.chat_view(a, qz.NAMES["demo02"]).text, "the reply in demo01's window")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

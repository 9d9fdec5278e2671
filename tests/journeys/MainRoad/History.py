"""History: lines exchanged, both clients started again, the conversation shows the earlier lines
and the message history window opened from the chat window lists them."""
import sys

from qzjourney import qz
from qzjourney.journey import main


def run(j):
    with j.step("demo01 and demo02 exchange two lines"):
        a = j.client(account="demo01")
        b = j.client(account="demo02")
        j.wait(lambda: qz.main_window(a) and qz.main_window(b), "both main windows")
        qz.open_chat(j, a, "demo02")
        qz.send_line(j, a, "demo02", "a line to keep for later")
        qz.open_chat(j, b, "demo01")
        j.wait(lambda: "a line to keep" in qz.chat_view(b, qz.NAMES["demo01"]).text, "the line at demo02")
        qz.send_line(j, b, "demo01", "and its answer")
        j.wait(lambda: "and its answer" in qz.chat_view(a, qz.NAMES["demo02"]).text, "the answer at demo01")

    with j.step("both clients start again"):
        a.kill()
        b.kill()
        a = j.client(account="demo01")
        b = j.client(account="demo02")
        j.wait(lambda: qz.main_window(a) and qz.main_window(b), "both main windows again")

    with j.step("the chat window's history pane shows the earlier lines in order"):
        qz.open_chat(j, a, "demo02")
        j.click(qz.chat_button(j, a, qz.NAMES["demo02"], "history"))
        pane = j.wait(lambda: qz.history_pane_with(a, qz.NAMES["demo02"], "and its answer"), "the lines in the pane")
        assert pane.text.index("a line to keep") < pane.text.index("and its answer"), pane.text

    with j.step("the message history window opened from the pane lists the conversation"):
        j.click(j.wait(lambda: qz.chat_window(a, qz.NAMES["demo02"]).find(
            role="label", name=lambda t: t in ("更多消息记录", "More history")), "the pane's more-history link"))
        history = j.wait(lambda: qz.history_window(a), "the message history window")
        j.wait(lambda: qz.history_window(a).find(
            role="text", where=lambda n: "a line to keep" in (n.text or "")), "the earlier line in the history window")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

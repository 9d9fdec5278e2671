"""Quick replies, shakes and the automatic reply between demo01 and demo02: the quick-reply button's
menu offers the six prepared answers and sends the one chosen; a shake opens demo02's closed chat
window and tells both sides, a second one at once is refused; while demo02 is away every line
demo01 sends is answered automatically, until demo01 asks not to be shown them again."""
import sys

from qzjourney import qz
from qzjourney.journey import main

LIN, CHEN = qz.NAMES["demo01"], qz.NAMES["demo02"]
CHEN_ID = 10002  # demo02's user id in the demo organisation
REPLIES = ["好的，同意。", "谢谢！", "让我想想。", "我在开会，稍后再聊。", "马上回来。", "我正忙，请留言。"]
CUSTOMIZE = "自定义快捷回复..."
SHAKE = ("窗口抖动", "Shake the window")
SENT_SHAKE = "您发送了一个窗口抖动。"
GOT_SHAKE = "给您发送了一个窗口抖动。"
TOO_OFTEN = "您不能过于频繁地发送窗口抖动。"
AUTO = "[自动回复]"
AUTO_TEXT = "我现在不在，稍后回复您。"
NO_MORE = "不再提示"


def view(client, peer):
    return qz.chat_view(client, peer).text or ""


def edit_button(j, client, peer, names):
    return j.wait(lambda: qz.chat_window(client, peer).find(role="push button", where=lambda n: qz.named(n, names)),
                  "the %s button of the chat with %s" % ("/".join(names), peer))


def run(j):
    with j.step("demo01 and demo02 sign in and open their chat"):
        a = j.client(account="demo01")
        b = j.client(account="demo02")
        j.wait(lambda: qz.main_window(a) and qz.main_window(b), "both main windows", 60)
        qz.open_chat(j, a, "demo02")
        qz.open_chat(j, b, "demo01")

    with j.step("demo01's quick-reply button offers the six prepared answers"):
        menu = qz.open_menu(j, a, qz.chat_button(j, a, CHEN, "reply"), button=1)
        entries = qz.menu_entries(menu)
        assert entries == REPLIES + [CUSTOMIZE], "the quick-reply menu has %s" % entries

    with j.step("the chosen answer goes out at once and reaches demo02"):
        qz.choose(j, menu, REPLIES[1])
        j.wait(lambda: REPLIES[1] in view(a, CHEN), "the answer in demo01's view")
        assert not qz.chat_input(a, CHEN).text.strip(), "the quick reply stayed in the input"
        j.wait(lambda: REPLIES[1] in view(b, LIN), "the answer in demo02's view")

    with j.step("demo02 closes the chat; demo01 shakes it twice in a row, the second is refused"):
        qz.close_chat(j, b, LIN)
        shake = edit_button(j, a, CHEN, SHAKE)
        j.click(shake)
        # Shakes are three seconds apart at least: the second click comes at once.
        j.click(shake)
        j.wait(lambda: SENT_SHAKE in view(a, CHEN), "demo01's line about the shake")
        j.wait(lambda: TOO_OFTEN in view(a, CHEN), "the notice that shakes come too often")
        assert view(a, CHEN).count(SENT_SHAKE) == 1, view(a, CHEN)

    with j.step("the shake opens demo02's chat window and tells of it, once"):
        j.wait(lambda: qz.chat_window(b, LIN), "demo02's chat window opened by the shake", 15)
        j.wait(lambda: LIN + GOT_SHAKE in view(b, LIN).replace(LIN + " ", LIN), "demo02's line about the shake")
        # A line sent after it arrives alone: the refused shake went nowhere.
        qz.send_line(j, a, "demo02", "sorry for the shake")
        j.wait(lambda: "sorry for the shake" in view(b, LIN), "the line after the refused shake")
        assert view(b, LIN).count(GOT_SHAKE) == 1, view(b, LIN)

    with j.step("demo02 goes away; demo01's line is answered automatically"):
        menu = qz.open_menu(j, b, qz.status_label(qz.main_window(b)), button=1)
        qz.choose(j, menu, "离开")
        j.wait(lambda: qz.status_label(qz.main_window(b)).name == "[离开]", "demo02's header showing [离开]")
        j.wait(lambda: qz.presence_of(a, "demo02") == "away", "Chen Yu away in demo01's tree")
        qz.send_line(j, a, "demo02", "are you at your desk?")
        j.wait(lambda: AUTO in view(a, CHEN) and AUTO_TEXT in view(a, CHEN) and NO_MORE in view(a, CHEN),
               "the automatic reply in demo01's view")
        j.wait(lambda: "are you at your desk?" in view(b, LIN), "the line in demo02's view")
        assert AUTO_TEXT not in view(b, LIN), "demo02's view shows its own automatic reply"

    with j.step("demo01 asks not to see automatic replies again; the next one is not shown"):
        link = j.wait(lambda: qz.chat_view(a, CHEN), "demo01's view")
        text = view(a, CHEN)
        # The link is the words at the end of the automatic reply.
        offset = text.rindex(NO_MORE) + 1
        assert link.text_attributes(offset).get("underline") == "single", link.text_attributes(offset)
        x, y, w, h = link.char_extents(offset)
        assert w > 0, "no place for the link %r" % NO_MORE
        j.click((x + w // 2, y + h // 2))
        j.wait(lambda: link.text_attributes(offset).get("underline", "none") == "none", "the link turned plain")
        heard = lambda: a.log_text().count("CIMCImpl::OnMessage(UserID : %d)" % CHEN_ID)
        before = heard()
        qz.send_line(j, a, "demo02", "never mind, later")
        j.wait(lambda: "never mind, later" in view(b, LIN), "the line in demo02's view")
        j.wait(lambda: heard() > before, "demo02's automatic reply reaching demo01")
        # demo02 writes after it: once demo01 shows that line, the reply before it was handled.
        qz.send_line(j, b, "demo01", "back in a minute")
        j.wait(lambda: "back in a minute" in view(a, CHEN), "demo02's line at demo01")
        assert view(a, CHEN).count(AUTO_TEXT) == 1, "a muted automatic reply was shown: %r" % view(a, CHEN)

    with j.step("the quick-reply menu's last entry opens the settings on the quick replies"):
        menu = qz.open_menu(j, a, qz.chat_button(j, a, CHEN, "reply"), button=1)
        qz.choose(j, menu, CUSTOMIZE)
        settings = j.wait(lambda: next((w for w in a.windows() if w.name in ("系统设置", "Settings")), None),
                          "the settings dialog")
        j.wait(lambda: settings.find(where=lambda n: "快捷回复设置" in (n.name or "") or "快捷回复设置" in (n.text or "")),
               "the quick replies page")
        # The page shows the automatic answer that was sent, not other words.
        boxes = [t.text for t in settings.find_all(role="text", where=lambda n: "editable" in n.states())]
        assert AUTO_TEXT in boxes, "the page's automatic answer is none of %s" % boxes


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

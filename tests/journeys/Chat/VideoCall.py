"""A video call from the one-to-one window on a machine without camera, microphone or sound output:
demo01 calls demo02 with the chat window's video button, demo02's window rings (the ring is asked for;
with no sound output it is logged once and nothing plays) and demo02 answers; each call window says in
plain words what it lacks, and the call connects with what there is: demo01's microphone is a test
source, a generated tone, whose sound reaches demo02; demo01 hangs up and both sides end; a declined
call tells the caller."""
import math
import os
import re
import struct
import sys

from qzjourney import a11y, qz
from qzjourney.journey import main

LIN, CHEN = qz.NAMES["demo01"], qz.NAMES["demo02"]
VIDEO = ("视频通话", "Video call")
ANSWER, DECLINE, HANG_UP = ("接听", "Answer"), ("拒绝", "Decline"), ("挂断", "Hang up")
NO_DEVICES = ("这台电脑没有摄像头和麦克风", "This computer has no camera and no microphone")
NO_CAMERA = ("这台电脑没有摄像头：", "This computer has no camera:")
HUNG_UP = ("对方挂断了视频通话", "Your partner ended the video call")
DECLINED = ("对方拒绝了您的视频请求", "Your partner declined your video call")


def button(client, peer, names):
    w = qz.chat_window(client, peer)
    return w.find(role="push button", where=lambda n: qz.named(n, names)) if w else None


def toggle(client, peer, names):
    """A switch of the call window (a check box, or a toggle button)."""
    w = qz.chat_window(client, peer)
    return w.find(role=lambda r: r in ("check box", "toggle button", "push button"),
                  where=lambda n: qz.named(n, names)) if w else None


def label_with(client, peer, words):
    """A label of the chat window holding one of the words (the call window's texts, the notice bar)."""
    w = qz.chat_window(client, peer)
    if not w:
        return None
    if isinstance(words, str):
        words = (words,)
    return w.find(role="label", where=lambda n: any(x in (n.name or "") or x in (n.text or "") for x in words))


def call_time(client, peer):
    """The call window's timer, "MM:SS"."""
    w = qz.chat_window(client, peer)
    for n in w.find_all(role="label"):
        if re.fullmatch(r"\d\d:\d\d", n.name or n.text or ""):
            return n.name or n.text
    return None


def prepare(j, account, settings):
    """The account's settings before its first start: the main window not on top (as the harness
    has it) and the given [VideoSetting] keys, as the video settings dialog saves them."""
    config = os.path.join(j.run, account, "data", "Account", account + "@corp", "Config.ini")
    os.makedirs(os.path.dirname(config), exist_ok=True)
    qz.ini_set(config, "Setting", "AutoTop", "0")
    for key, value in settings.items():
        qz.ini_set(config, "VideoSetting", key, value)


def tone_microphone(j):
    """A microphone for a client that has none: an ALSA capture device reading a generated tone
    (440 Hz, 8 kHz, 16 bits, a minute) from a file, its sound output discarded. The client is
    given it through ALSA's configuration, nothing of the program's own."""
    raw = os.path.join(j.run, "tone.raw")
    with open(raw, "wb") as f:
        f.write(b"".join(struct.pack("<h", int(8000 * math.sin(2 * math.pi * 440 * i / 8000)))
                         for i in range(8000 * 60)))
    conf = os.path.join(j.run, "asound.conf")
    with open(conf, "w") as f:
        f.write("</usr/share/alsa/alsa.conf>\n"
                "pcm.!default { type asym playback.pcm \"null\" capture.pcm \"tone\" }\n"
                "pcm.tone { type file slave.pcm \"null\" file \"/dev/null\" infile \"%s\" format \"raw\" }\n" % raw)
    return {"ALSA_CONFIG_PATH": conf}


def run(j):
    with j.step("demo01 and demo02 sign in and open their chat"):
        a11y.hear_names()
        for account in ("demo01", "demo02"):
            qz.log_levels(j, account, {"chatmsg": "DEBUG", "talkhub": "INFO"})
        # demo02 rings for a call, demo01 hears its ring-back.
        prepare(j, "demo01", {"IsVideoBackRing": "1"})
        prepare(j, "demo02", {"IsVideoRing": "1"})
        a = j.client(account="demo01", extra_env=tone_microphone(j))
        b = j.client(account="demo02")
        qz.open_chats(j, a, b, (0, 0), (375, 290))

    with j.step("demo01 calls demo02 with the video button: demo02's window rings"):
        j.click(j.wait(lambda: button(a, CHEN, VIDEO), "demo01's video button"))
        j.wait(lambda: label_with(b, LIN, "%s 正在呼叫您" % LIN), "demo02's window ringing", 30)
        j.wait(lambda: button(b, LIN, ANSWER), "demo02's answer button")
        # The ring is asked for; without sound output nothing plays, and that is said once.
        b.wait_log("CModuleSounds: the ring", 10)
        log = b.log_text()
        assert "sound/yinpin.wav" in log, "the ring asked for another sound"
        assert log.count("no sound output on this machine") == 1, "the missing sound output was not logged once"

    with j.step("demo02 answers: both are in the call, each window says what it lacks, the tone reaches demo02"):
        j.click(button(b, LIN, ANSWER))
        j.wait(lambda: label_with(b, LIN, "正在与 %s 视频通话" % LIN), "demo02 in the call", 30)
        j.wait(lambda: label_with(a, CHEN, "正在与 %s 视频通话" % CHEN), "demo01 in the call", 30)
        j.wait(lambda: label_with(a, CHEN, NO_CAMERA), "demo01's window telling of no camera")
        j.wait(lambda: label_with(b, LIN, NO_DEVICES), "demo02's window telling of no camera and microphone")
        # demo01's tone is heard at demo02 (played on its null output: the machine has no other).
        b.wait_log("第一次收到远程音频数据", 20)
        assert "第一次收到远程音频数据" not in a.log_text(), "demo01 heard sound from demo02, which has no microphone"
        assert not button(b, LIN, ANSWER), "the ring pane stayed after the answer"
        # Connected: the call's clock runs on both sides.
        j.wait(lambda: call_time(a, CHEN) not in (None, "00:00") and call_time(b, LIN) not in (None, "00:00"),
               "both call timers running", 15)
        for name in ("对方画面", "我的画面", "扬声器", "麦克风", "交换画面"):
            assert toggle(a, CHEN, (name,)), "the call window's switch %r has no name" % name

    with j.step("demo01's call window: no camera, its tone goes out, the call runs"):
        j.bring_forward(label_with(a, CHEN, NO_CAMERA))
        j.wait(lambda: "active" in qz.chat_window(a, CHEN).states(), "demo01's chat window in front", 10)

    with j.step("demo01 hangs up: the call ends on both sides"):
        j.click(button(a, CHEN, HANG_UP))
        qz.wait_all(j, {"demo02's notice of the hang-up": lambda: label_with(b, LIN, HUNG_UP),
                        "demo01's call window gone": lambda: not button(a, CHEN, HANG_UP),
                        "demo02's call window gone": lambda: not button(b, LIN, HANG_UP)})

    with j.step("demo01 calls again and demo02 declines: demo01 is told"):
        j.wait(lambda: not label_with(b, LIN, HUNG_UP), "the hang-up's notice gone", 15)
        j.click(j.wait(lambda: button(a, CHEN, VIDEO), "demo01's video button"))
        j.click(j.wait(lambda: button(b, LIN, DECLINE), "demo02's decline button", 30))
        qz.wait_all(j, {"demo01's notice of the decline": lambda: label_with(a, CHEN, DECLINED),
                        "demo01's call window gone": lambda: not button(a, CHEN, HANG_UP),
                        "demo02's ring pane gone": lambda: not button(b, LIN, ANSWER)})


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

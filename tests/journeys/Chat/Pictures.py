"""Pictures in the one-to-one chat: demo01 inserts a small and a large one with the picture button
and pastes one from the clipboard; demo02 sees all three, the large one reduced, and a double click
opens it in the picture viewer."""
import os
import struct
import sys
import zlib

from qzjourney import qz
from qzjourney.journey import main

LIN, CHEN = qz.NAMES["demo01"], qz.NAMES["demo02"]
FACE = "\ufffc"  # a picture in a text: the object replacement character
LARGE = (220, 120, 40)


def write_png(path, width, height, rgb):
    """A plain PNG of one colour with a darker band, as a picture program saves it."""
    rows = []
    for y in range(height):
        colour = rgb if (y // 40) % 2 == 0 else tuple(c // 2 for c in rgb)
        rows.append(b"\0" + bytes(colour) * width)
    raw = zlib.compress(b"".join(rows), 6)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", raw) + chunk(b"IEND", b""))
    return path


def viewers(client):
    """The client's picture viewers: frameless windows that are neither a chat nor the main window."""
    return [w for w in client.windows() if not w.name and not w.find(role="text")]


def run(j):
    small = write_png(os.path.join(j.run, "small.png"), 120, 80, (40, 120, 220))
    large = write_png(os.path.join(j.run, "large.png"), 1800, 1200, LARGE)
    pasted = write_png(os.path.join(j.run, "pasted.png"), 90, 90, (60, 180, 90))

    with j.step("demo01 and demo02 sign in; demo01 opens the chat"):
        a = j.client(account="demo01")
        b = j.client(account="demo02")
        j.wait(lambda: qz.main_window(a) and qz.main_window(b), "both main windows", 60)
        qz.open_chat(j, a, "demo02")
        qz.move_window(j, a, "与 %s 聊天" % CHEN, 0, 100)

    with j.step("the picture button inserts a small and a large picture into the input"):
        for path in (small, large):
            j.click(qz.chat_button(j, a, CHEN, "picture"))
            qz.pick_file(j, a, path)
        j.wait(lambda: qz.chat_input(a, CHEN).text.count(FACE) == 2, "two pictures in the input")

    with j.step("a picture copied elsewhere is pasted into the input"):
        j.desktop.set_clipboard_image(pasted)
        j.click(qz.chat_input(a, CHEN))
        j.key("End")
        j.key("ctrl+v")
        j.wait(lambda: qz.chat_input(a, CHEN).text.count(FACE) == 3, "the pasted picture in the input")
        j.type(" three pictures")
        j.key("ctrl+Return")
        j.wait(lambda: "three pictures" in qz.chat_view(a, CHEN).text, "the line in demo01's view")

    with j.step("demo02 sees the line with its three pictures"):
        qz.open_chat(j, b, "demo01")
        j.wait(lambda: (lambda t: "three pictures" in t and t.count(FACE) >= 3)(qz.chat_view(b, LIN).text),
               "the line with its pictures in demo02's view", 60)

    with j.step("the large picture is shown reduced in demo02's view"):
        # Measured on the screen by its colour, once it has come down in place of its placeholder.
        def shown():
            found = j.desktop.colour_box(qz.chat_view(b, LIN).extents(), LARGE)
            return found if found and found[2] > 100 else None
        x, y, w, h = j.wait(shown, "the large picture in demo02's view", 60)
        vw = qz.chat_view(b, LIN).extents()[2]
        assert w < 1800 and w <= vw, "the large picture is shown %d wide in a view %d wide" % (w, vw)

    with j.step("a double click on it opens the picture viewer, larger than in the view"):
        before = {v.path for v in viewers(b)}
        j.bring_forward(qz.chat_view(b, LIN))
        j.double_click((x + w // 2, y + h // 2))
        viewer = j.wait(lambda: next((v for v in viewers(b) if v.path not in before), None), "the picture viewer")
        _, _, pw, ph = viewer.extents()
        assert pw > w and abs(pw / ph - 1.5) < 0.1, "the viewer is %dx%d for a picture shown %d wide" % (pw, ph, w)
        j.shot("the picture viewer")
        j.click(j.wait(lambda: viewer.find(role="push button"), "the viewer's close button"))
        j.wait(lambda: not any(v.path == viewer.path for v in viewers(b)), "the viewer closed by its button")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

"""Office documents in tabs: an .odt made with the office kit opens from the shelf in a tab of
the main window, a word typed into it is saved and the tab closed; opened again the document
shows the word. The document's menu prints it to a PDF file through the print dialog, turns its
pages with the page set-up, previews it and shows its properties."""
import os
import shutil
import subprocess
import sys
import tempfile

from qzjourney import qz
from qzjourney.journey import main

WORD = "Lantern"


def office(j, *args):
    """Runs the office kit's converter with a profile of the journey's own."""
    profile = "file://" + os.path.join(j.run, "office-profile")
    subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", *args], check=True,
                   capture_output=True, timeout=240)


def document_text(j, path):
    """The text of an office document, as the office kit converts it."""
    out = tempfile.mkdtemp(dir=j.run)
    try:
        office(j, "--convert-to", "txt:Text", "--outdir", out, path)
        name = os.path.splitext(os.path.basename(path))[0] + ".txt"
        with open(os.path.join(out, name), encoding="utf-8-sig") as f:
            return f.read()
    finally:
        shutil.rmtree(out, ignore_errors=True)


def pdf_text(path):
    return subprocess.run(["pdftotext", "-layout", path, "-"], capture_output=True, text=True, timeout=60).stdout


def pdf_page_size(path):
    info = subprocess.run(["pdfinfo", path], capture_output=True, text=True, timeout=60).stdout
    size = next(line for line in info.splitlines() if line.startswith("Page size:")).split()
    return float(size[2]), float(size[4])


def view(c):
    """The document's view in the tab: the control named after the document."""
    w = qz.main_window(c)
    return w.find(name="letter.odt", where=lambda n: n.role not in ("table cell", "page tab", "label")) if w else None


def open_letter(j, c):
    menu = qz.open_menu(j, c, j.wait(lambda: qz.shelf_row(c, "letter.odt"), "letter.odt in the shelf"))
    qz.choose(j, menu, "打开")
    return j.wait(lambda: view(c), "the document's view in a tab", 90)


def tab_close_button(c):
    """The close button of the tab's title bar, right above the document's view."""
    top = view(c).extents()[1]
    return qz.main_window(c).find(role="push button", name="关闭", where=lambda n: top - 30 < n.extents()[1] < top)


def document_menu(j, c, entry):
    x, y, w, h = view(c).extents()
    qz.choose(j, qz.open_menu(j, c, (x + w // 2, y + h // 2)), entry)


def print_dialog(c):
    return next((w for w in c.windows() if w.name in ("Print", "打印")), None)


def print_to_file(j, c, path):
    """Prints the document through the print dialog to a PDF file at path."""
    document_menu(j, c, "打印...")
    dialog = j.wait(lambda: print_dialog(c), "the print dialog")
    j.wait(lambda: dialog.find(role="combo box", name=lambda t: "Print to File" in (t or "")) or
           dialog.find(role="combo box", where=lambda n: "Print to File" in (n.name or "")), "printing to a file")
    field = j.wait(lambda: qz.file_name_field(print_dialog(c)), "the output file field")
    j.click(field)
    j.key("ctrl+a")
    j.type(path)
    j.wait(lambda: qz.file_name_field(print_dialog(c)).text == path, "the path in the output file field")
    j.click(dialog.find(role="push button", name=lambda t: (t or "").replace("&", "") in ("Print", "打印")))
    c.wait_no_window(dialog.name, timeout=60)
    j.wait(lambda: os.path.exists(path) and pdf_text(path), "the printed file", 60)
    return pdf_text(path)


def run(j):
    with j.step("the knowledge page with a monitored folder holding an office document"):
        c = j.client(account="demo01", sign_in=False)
        qz.knowledge_page(j, c)
        samples = os.path.join(c.folder, "Documents", "Office")
        os.makedirs(samples)
        source = os.path.join(j.run, "letter.txt")
        with open(source, "w") as f:
            f.write("Harbour letter\nThe ferry leaves at noon.\n")
        office(j, "--convert-to", "odt", "--outdir", samples, source)
        letter = os.path.join(samples, "letter.odt")
        assert "ferry leaves" in document_text(j, letter), "the office kit did not make the document"
        qz.monitor_samples(j, c, samples, ["letter.odt"])

    with j.step("the document's menu opens it in a tab of the main window"):
        open_letter(j, c)
        j.wait(lambda: tab_close_button(c), "the tab's title bar with its close button")

    with j.step("a word is typed at the start of the document"):
        x, y, w, h = view(c).extents()
        # A click left of the first line puts the cursor at its start.
        j.click((x + 60, y + 90))
        j.type(WORD + " ")

    with j.step("closing the tab asks to save the change, and yes saves it"):
        j.click(tab_close_button(c))
        j.click(j.wait(lambda: qz.question_button(c, qz.YES), "the question whether to save"))
        j.wait(lambda: not view(c), "the tab closed")
        text = document_text(j, letter)
        assert text.startswith(WORD + " Harbour letter"), "the saved document holds %r" % text

    with j.step("opened again, the document prints with the word to a PDF file"):
        open_letter(j, c)
        text = print_to_file(j, c, os.path.join(j.run, "letter.pdf"))
        assert WORD + " Harbour letter" in text and "ferry leaves at noon" in text, "the print holds %r" % text
        width, height = pdf_page_size(os.path.join(j.run, "letter.pdf"))
        assert width < height, "the page is not upright"

    with j.step("the page set-up turns the pages sideways"):
        document_menu(j, c, "页面设置...")
        dialog = j.wait(lambda: next((w for w in c.windows() if w.find(role="radio button", name="Landscape")), None),
                        "the page set-up dialog")
        j.click(dialog.find(role="radio button", name="Landscape"))
        j.wait(lambda: "checked" in dialog.find(role="radio button", name="Landscape").states(), "landscape chosen")
        j.click(dialog.find(role="push button", name=lambda t: (t or "").replace("&", "") == "OK"))
        j.wait(lambda: not any(w.find(role="radio button", name="Landscape") for w in c.windows()),
               "the page set-up closed")

    with j.step("printed again, the pages lie sideways"):
        wide = os.path.join(j.run, "wide.pdf")
        assert WORD in print_to_file(j, c, wide)
        width, height = pdf_page_size(wide)
        assert width > height, "the page set-up did not reach the print (%gx%g)" % (width, height)

    with j.step("the print preview shows the page"):
        document_menu(j, c, "打印预览")
        preview = c.wait_window("打印预览", timeout=60)
        # The page is drawn white on the preview's grey.
        j.wait(lambda: (lambda box: box and box[2] > 200 and box[3] > 120)(
            j.desktop.colour_box(preview.extents(), (255, 255, 255), fuzz=2)), "a page in the preview", 30)

    with j.step("the preview closed, the properties show the document"):
        j.key("Escape")
        c.wait_no_window("打印预览")
        document_menu(j, c, "属性")
        props = c.wait_window("文档属性")
        for shown in ("letter.odt", "文本文档", samples):
            j.wait(lambda: props.find(role="label", name=shown), "%r among the properties" % shown)

    with j.step("the properties closed, the document stays open"):
        j.click(props.find(role="push button", name="确定"))
        c.wait_no_window("文档属性")
        assert view(c), "the document's tab went away"


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:], run))

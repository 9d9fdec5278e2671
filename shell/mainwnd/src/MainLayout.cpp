/*
 * Works out the main window's geometry and small display choices from plain values: areas per
 * layout mode, button and tab places, restored positions, fitted pictures and texts, and what the
 * close button does. The functions keep no state and touch no widgets; the caller passes in sizes,
 * measuring functions and file checks, and applies the result. They can be called in any order,
 * except that SetPageButtonWidths() changes rectangles in place and relies on the previous
 * selection.
 */
#include "qzmain/MainLayout.h"

#include <algorithm>

namespace qzmain {

// R and B lie one past the last pixel, while QRect's corner constructor includes its corners,
// hence the minus 1 in rect. A client of 1000 x 700 at 0,0 in kModeEditorOver gives an editor at
// 2,23 of size 996 x 652.
LayoutAreas ComputeLayout(int mode, const QRect& client, const QRect& screen) {
    LayoutAreas a;
    const int L = client.left(), T = client.top(), R = client.left() + client.width(),
              B = client.top() + client.height();
    const auto rect = [](int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r - 1, b - 1)); };
    switch (mode) {
    case kModeEditorClosed:
        a.panel = client;
        a.selected = {false, false, false, true};
        break;
    case kModeEditorOver:
        a.editor = rect(L + 2, T + 23, R - 2, B - 25);
        a.selected = {false, false, false, true};
        break;
    case kModeEditorOver2:
        a.editor = rect(L, T + 23, R - 2, B - 25);
        a.selected = {false, true, false, true};
        break;
    case kModeEditorBeside:
        // 275 is an absolute x shared by both areas, so the editor begins exactly where the panel
        // ends.
        a.editor = rect(275, T + 23, R - 2, B - 25);
        a.panel = rect(L, T, 275, B);
        a.selected = {true, true, true, false};
        break;
    case kModeFullScreen:
        a.editor = screen;
        // Tells the caller to leave the selected layout buttons as they are; the selected flags
        // are not filled in for this mode.
        a.changesSelection = false;
        break;
    default:
        a.panel = client;
        break;
    }
    return a;
}

// Without a panel the height comes out as 0. With a panel 700 high at top 0, page buttons ending
// at 100 and a reserve of 20, the strip runs from 102 to 632, so 530 high.
QRect TabStripRect(const QRect& panel, const QRect& client, bool hasPageButtons, int pageButtonBottom, int reserve) {
    int top = panel.isEmpty() ? client.top() : panel.top();
    int bottom = panel.isEmpty() ? top : panel.top() + panel.height();
    if (hasPageButtons) {
        top = pageButtonBottom + 2;
        bottom -= 48 + reserve;
    }
    return QRect(client.left() + 1, top, 30, std::max(0, bottom - top));
}

// The result keeps the order and count of rects; with allowApps each button simply stays in its
// own place.
std::vector<BottomButton> PlaceBottomButtons(const std::vector<QRect>& rects, bool allowApps) {
    std::vector<BottomButton> out(rects.size());
    for (size_t i = 0; i < rects.size(); ++i) out[i].rect = rects[i];
    if (allowApps) return out;
    // Numbered from 1: buttons 6 and 9 are left out of the pass.
    if (out.size() >= 6) out[5].placed = false;
    if (out.size() >= 9) out[8].placed = false;
    // With ten or more, button 5 is hidden and the gap is closed: button 6 takes the place of 5,
    // and button 9 the place of 6. The places come from rects, not out, so the order of the
    // assignments cannot mix them up.
    if (out.size() >= 10) {
        out[4].hidden = true;
        out[4].placed = false;
        out[8].rect = rects[5];
        out[8].placed = true;
        out[5].rect = rects[4];
        out[5].placed = true;
    }
    return out;
}

// The same limit as in RestorePlacement(): a height of 50 is refused, 51 is kept.
bool KeepsRestoreRect(const QRect& rect) { return rect.height() > 50; }

// A saved place that is empty, too low or off the desktop is replaced by a default near the right
// edge, 90% of the screen high but at least minHeight. useSaved may be null.
QRect RestorePlacement(const QRect& saved, int hideMode, int minHeight, const QRect& screen, bool onDesktop,
                       bool* useSaved) {
    const bool ok = !saved.isNull() && saved.width() > 0 && saved.height() > 50 && onDesktop;
    if (useSaved) *useSaved = ok;
    if (!ok) {
        int h = std::max(int(screen.height() * 0.9), minHeight);
        return QRect(screen.width() - 300, 20, 275, h);
    }
    int l = saved.left(), t = saved.top(), w = saved.width(), h = saved.height();
    // Brings a window saved while hidden at an edge back into view. In mode 4 a left of 1916 with
    // width 275 becomes 1641.
    if (hideMode == 1) t = 0;
    else if (hideMode == 3) l = 0;
    else if (hideMode == 4) l = saved.left() - w;
    if (h < minHeight) h = minHeight;
    return QRect(l, t, w, h);
}

// Only screens lower than 700 get a computed place: at 680 the height is 610 from top 20.
// Otherwise fromLogon is returned and width is not used.
QRect InitialPlacement(const QRect& screen, const QRect& fromLogon, int width, bool* setsMinimum) {
    const bool small = screen.height() < 700;
    if (setsMinimum) *setsMinimum = small;
    if (!small) return fromLogon;
    return QRect(screen.width() - 300, 20, width, screen.height() - 70);
}

// Scales the longer side to 64 and centres the other in the box at 5,26. A 200 x 100 picture gets
// height 32 and top 42. An empty picture gets the whole box, which also avoids dividing by zero.
QRect FitFace(const QSize& picture) {
    if (picture.width() <= 0 || picture.height() <= 0) return QRect(5, 26, 64, 64);
    if (picture.width() >= picture.height()) {
        int h = 64 * picture.height() / picture.width();
        return QRect(5, 26 + (64 - h) / 2, 64, h);
    }
    int w = 64 * picture.width() / picture.height();
    return QRect(5 + (64 - w) / 2, 26, w, 64);
}

// Estimates the cut from the average character width instead of measuring again: 40 characters 400
// wide in a label of 200 keep 20 - 2 = 18, plus the dots. Without a measuring function the text is
// returned uncut.
QString FitLabelText(const QString& text, int labelWidth, const std::function<int(const QString&)>& textWidth) {
    QString s = text;
    s.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    const int width = textWidth ? textWidth(s) : 0;
    if (width <= labelWidth || width <= 0) return s;
    const int keep = std::max(0, int(qint64(s.size()) * labelWidth / width) - 2);
    return s.left(keep) + QStringLiteral("..");
}

// The selected button is 12 wider than the others. Only the inner borders move, so the row keeps
// its outer edges: widths 42, 30, 30 going from 0 to 2 become 30, 30, 42. from must be the button
// that is wide now, or the widths drift.
void SetPageButtonWidths(std::array<QRect, 3>& b, int from, int to) {
    if (from == to) return;
    auto& b0 = b[0];
    auto& b1 = b[1];
    auto& b2 = b[2];
    if (to == 0) {
        b0.setRight(b0.right() + 12);
        if (from == 1) {
            b1.setLeft(b1.left() + 12);
        } else {
            b1.translate(12, 0);
            b2.setLeft(b2.left() + 12);
        }
    } else if (to == 1) {
        if (from == 0) {
            b0.setRight(b0.right() - 12);
            b1.setLeft(b1.left() - 12);
        } else {
            b2.setLeft(b2.left() + 12);
            b1.setRight(b1.right() + 12);
        }
    } else if (to == 2) {
        if (from == 0) {
            b0.setRight(b0.right() - 12);
            b1.translate(-12, 0);
        } else {
            b1.setRight(b1.right() - 12);
        }
        b2.setLeft(b2.left() - 12);
    }
}

// The same flag patterns that ComputeLayout() puts in selected, here by plain mode number; other
// modes show no button.
std::array<bool, 4> LayoutButtonsShown(int mode) {
    switch (mode) {
    case 1:
    case 2:
        return {false, false, false, true};
    case 3:
        return {false, true, false, true};
    case 4:
        return {true, true, true, false};
    default:
        return {false, false, false, false};
    }
}

// Looks for the part anywhere in the extension, so "Plan.v2.DOCX" gives "docx" and matches "doc".
// Without a match the key is empty and program is left unchanged.
QString OfficeProgramKey(const QString& file, QString* program) {
    const int dot = file.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QString() : file.mid(dot + 1).toLower();
    struct Entry {
        const char* part;
        const char* name;
        const char* key;
    };
    static const Entry table[] = {{"doc", "Word", "qz.noword"},
                                  {"xls", "Excel", "qz.noexcel"},
                                  {"ppt", "PowerPoint", "qz.nopowerpoint"},
                                  {"vsd", "Visio", "qz.novisio"},
                                  {"mpp", "Project", "qz.noproject"}};
    for (const Entry& e : table)
        if (ext.contains(QLatin1String(e.part))) {
            if (program) *program = QLatin1String(e.name);
            return QLatin1String(e.key);
        }
    return {};
}

// A person who is not signed in exits whatever isExit holds; values other than 1 and 2 lead to the
// question.
CloseAction CloseButtonAction(bool signedIn, int isExit) {
    if (!signedIn || isExit == 1) return CloseAction::Exit;
    if (isExit == 2) return CloseAction::Minimise;
    return CloseAction::Ask;
}

// The stock picture replaces a missing one only for sex 0 and 1; with other values userFace is
// returned even if it does not exist.
QString FaceFile(int sex, const QString& userFace, const QString& appFolder,
                 const std::function<bool(const QString&)>& exists) {
    const bool found = !userFace.isEmpty() && exists && exists(userFace);
    if (sex == 0 && !found) return appFolder + QStringLiteral("/Res/IM/boy_dt.bmp");
    if (sex == 1 && !found) return appFolder + QStringLiteral("/Res/IM/girl_dt.bmp");
    return userFace;
}

// Stored text has its ampersands doubled: "R&&D" is shown as "R&D". Each line break character
// becomes a space, so CR LF gives two.
QString SignatureForDisplay(const QString& stored) {
    QString s = stored;
    s.replace(QStringLiteral("&&"), QStringLiteral("&"));
    s.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return s;
}

}  // namespace qzmain

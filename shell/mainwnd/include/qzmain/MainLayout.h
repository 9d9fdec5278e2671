#pragma once
// The main window's geometry as plain functions: the areas of each layout mode, the
// bottom-bar row, the restore rectangle of a hidden window, the small-screen placement, the
// face box, the page-button widths, the layout buttons of a mode and the Office program
// that a document needs.
#include <QRect>
#include <QSize>
#include <QString>

#include <array>
#include <functional>
#include <vector>

namespace qzmain {

// Layout modes of the main window.
enum LayoutMode : int {
    kModeNormal = 0,
    kModeEditorClosed = 1,
    kModeEditorOver = 2,
    kModeEditorOver2 = 3,
    kModeEditorBeside = 4,
    kModeFullScreen = 5,
};

struct LayoutAreas {
    QRect editor;                 // empty: no editor
    QRect panel;                  // empty: no panel
    std::array<bool, 4> selected{};  // layout buttons 1-4
    bool changesSelection = true;    // full screen leaves the buttons as they are
};

// Editor and panel areas of `mode` in the client rectangle; full screen takes `screen`.
LayoutAreas ComputeLayout(int mode, const QRect& client, const QRect& screen);

// The tab strip of the shown page: 30 wide at client left + 1; with page buttons, from 2
// below their bottom to 48 (and `reserve` more) above the panel area's bottom.
QRect TabStripRect(const QRect& panel, const QRect& client, bool hasPageButtons, int pageButtonBottom,
                   int reserve = 0);

struct BottomButton {
    QRect rect;
    bool placed = true;   // moved to rect
    bool hidden = false;  // hidden instead
};
// The bottom-bar row (buttons numbered from 1): with permission 1058 every button at its own
// rectangle; without it buttons 6 and 9 are not placed and, with ten or more buttons, button 5
// is hidden, button 9 takes button 6's place and button 6 takes button 5's.
std::vector<BottomButton> PlaceBottomButtons(const std::vector<QRect>& rects, bool allowApps);

// Whether a window rectangle is kept as the restore rectangle when the window hides.
bool KeepsRestoreRect(const QRect& rect);

// Where a hidden window comes back. `saved` is the restore rectangle, `hideMode` the docking
// (0 none, 1 top, 3 left, 4 right); `onDesktop` tells whether it lies on the desktop. With
// `*useSaved` false the window takes the default place and hide mode 0.
QRect RestorePlacement(const QRect& saved, int hideMode, int minHeight, const QRect& screen, bool onDesktop,
                       bool* useSaved);

// A screen under 700 pixels high: right edge less 300, 20 from the top, 70 shorter than the
// screen (also the minimum height); otherwise `fromLogon`.
QRect InitialPlacement(const QRect& screen, const QRect& fromLogon, int width, bool* setsMinimum);

// The face picture fitted into the 64 x 64 box at (5, 26), centred along its shorter side.
QRect FitFace(const QSize& picture);

// Cuts a text wider than `labelWidth` to length * width / textWidth - 2 characters and "..".
QString FitLabelText(const QString& text, int labelWidth, const std::function<int(const QString&)>& textWidth);

// Page buttons 0-2 when the current page moves from `from` to `to`.
void SetPageButtonWidths(std::array<QRect, 3>& buttons, int from, int to);

// Which of the layout buttons 1-4 a mode shows.
std::array<bool, 4> LayoutButtonsShown(int mode);

// The language key of the missing-program message for an Office document, or "" when the
// file needs no Office program; `program` receives the program's name.
QString OfficeProgramKey(const QString& file, QString* program = nullptr);

// What the close button does.
enum class CloseAction { Exit, Minimise, Ask };
CloseAction CloseButtonAction(bool signedIn, int isExit);

// The face file of a user: "UserFace" when it exists, else the default face of the sex.
QString FaceFile(int sex, const QString& userFace, const QString& appFolder,
                 const std::function<bool(const QString&)>& exists);

// The signature as the label shows it: "&&" of older signatures as "&", line breaks as blanks.
QString SignatureForDisplay(const QString& stored);

}  // namespace qzmain

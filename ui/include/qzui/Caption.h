#pragma once
// Captions of the controls that draw their own text, and the names screen readers say for
// controls. A caption "发送(&S)" shows "发送(S)" with the S underlined and Alt+S presses the
// control; "&&" shows one "&". A button that keeps its caption in text() gets its Alt+key from
// QAbstractButton itself; one that keeps it elsewhere binds it with BindMnemonic.
// The accessible name of a control is its caption without the mnemonic, else its tip.
#include <QString>
#include <Qt>

class QAbstractButton;
class QFontMetrics;
class QPainter;
class QRect;
class QSize;
class QWidget;

namespace qzui {

// A caption split as it is drawn: shown without the '&' marks ("&&" kept as one '&'); key the
// character after the first single '&' and keyAt its position in shown (null and -1 without one).
struct CaptionParts {
    QString shown;
    QChar key;
    qsizetype keyAt = -1;
};
CaptionParts SplitCaption(const QString& caption);
// The caption as a person reads it: "发送(&S)" is "发送(S)".
QString CaptionText(const QString& caption);

// The drawText flag that underlines the mnemonic and shows "&&" as "&".
inline constexpr int kCaptionFlag = Qt::TextShowMnemonic;
// Draws the caption in r with the alignment flags, its mnemonic underlined.
void DrawCaption(QPainter& painter, const QRect& r, int flags, const QString& caption);
// The size and width the caption takes when drawn (the marks take no room).
QSize CaptionSize(const QFontMetrics& metrics, const QString& caption, int flags = 0);
int CaptionWidth(const QFontMetrics& metrics, const QString& caption);

// Alt+key of caption clicks button (the shortcut of a button that draws a caption kept out of
// its text()); a caption without a mnemonic removes the binding.
void BindMnemonic(QAbstractButton* button, const QString& caption);

// The name a screen reader says: the caption without its mnemonic, else the tip.
QString AccessibleName(const QString& caption, const QString& tip);
// Names a control a person acts on from its tip: a button or label with a caption is named by
// the caption (kept in step with its text by Qt); any other control, a picture button, or one
// whose caption is a bare count ("3"), by the tip (an editable combo box's edit too). A null tip
// keeps the tip given before; called again after a caption changes. A name the control's owner
// set is kept unless a tip replaces it.
void NameControl(QWidget* control, const QString& tip = QString());

}  // namespace qzui

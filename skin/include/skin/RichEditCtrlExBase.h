#pragma once
// The rich edit base of the message editor and viewer: character styling of ranges,
// clickable links, prompt blocks whose words turn into links and back, clearing, scrolling.
// Character positions count a paragraph break as one character. Links and blocks are held
// by text cursors, so they stay on their words when text before them changes length; a
// clicked link is sent to the parent as WM_NOTIFY (qzui::CNotifyEvent) whose code is the
// link id and whose record is a copy of the link's _HYPERLINKINFO.
#include <QCursor>
#include <QRect>
#include <QTextCursor>
#include <QTextEdit>

#include <cstdint>
#include <list>
#include <memory>

#include "qzui/QZColor.h"

using DWORD = std::uint32_t;
using UINT = unsigned int;

// Character effects.
constexpr DWORD CFE_BOLD = 0x1;
constexpr DWORD CFE_ITALIC = 0x2;
constexpr DWORD CFE_UNDERLINE = 0x4;
constexpr DWORD CFE_STRIKEOUT = 0x8;

struct _HYPERLINKINFO {
    int cpMin = 0;  // first character
    int cpMax = 0;  // after the last character
    QRect rect;     // client rectangle, set by the boundary pass
    QString text;
    UINT id = 0;    // prompt id * 10 + action number
    DWORD key = 0;
};

struct _ASKFORINFO {
    UINT id = 0;
    UINT sub = 0;
    int cpMin = 0;
    int cpMax = 0;
    QString text;
    DWORD key = 0;
};

// A character format as the control keeps it: height in twips, a COLORREF, CFE_ effects.
struct CHARFORMATEX {
    QString face;
    int heightTwips = 200;
    COLORREF color = 0;
    DWORD effects = 0;
};

class CRichEditCtrlExBase : public QTextEdit {
    Q_OBJECT
public:
    explicit CRichEditCtrlExBase(QWidget* parent = nullptr);
    ~CRichEditCtrlExBase() override;

    void SetCharStyle(DWORD reserved, DWORD effects, DWORD color, int cpMin, int cpMax);
    // Appends text styled with SetCharStyle, caret to the end, scrolled to the bottom.
    void ReplaceMsg(DWORD reserved, DWORD effects, DWORD color, const QString& text);
    // Appends text whose first occurrence of linkText becomes a link (id * 10 + sub) in
    // linkColor, underlined. Nothing for id 0 or a linkText that text does not hold.
    void AddLinkText(DWORD reserved, DWORD effects, DWORD color, const QString& text, const QString& linkText, UINT id,
                     UINT sub, DWORD key, DWORD linkColor);
    // Makes linkText of the prompt block (id, key) a link (id * 10 + sub), appending the
    // block first when there is none. Nothing for id 0 or a linkText that text does not hold.
    void ReplaceToLink(DWORD reserved, DWORD effects, DWORD color, const QString& text, const QString& linkText,
                       UINT id, UINT sub, DWORD key);
    // Turns the link (id * 10 + sub, key) of block (id, key) back into text: its word is
    // replaced by newText; without that link, removes the block (id, sub, key).
    void ReplaceToNoLink(DWORD reserved, DWORD effects, DWORD color, const QString& linkText, const QString& newText,
                         UINT id, UINT sub, DWORD key);
    int FindAsk(UINT id, _ASKFORINFO& info, DWORD key) const;
    int FindLink(UINT id, _HYPERLINKINFO& info, DWORD key) const;
    int GetLinksCount() const { return int(m_links.size()); }
    // Removes every link, block and character, and the undo history; leaves the control writable.
    void ClearAllText();
    void scrollToBottom();
    // Clears everything and hides the control; the object itself stays with its owner.
    bool DestroyWindow();
    // True when the href of an anchor is one of this control's links.
    static bool IsLinkHref(const QString& href);

    // The class library's rich-edit basics.
    CHARFORMATEX GetDefaultCharFormat() const;
    void SetDefaultCharFormat(const CHARFORMATEX& format);
    int GetTextLength() const;
    void GetSel(int& start, int& end) const;
    void SetSel(int start, int end);
    void ReplaceSel(const QString& text);
    // The text of [start, end) with a paragraph break as "\r\n".
    QString GetTextRange(int start, int end) const;

    // A char format for SetCharStyle's styling, and the conversions it uses.
    static QTextCharFormat MakeCharFormat(const CHARFORMATEX& format);
    static CHARFORMATEX ReadCharFormat(const QTextCharFormat& format, const QFont& font);

protected:
    int AddAsk(UINT id, UINT sub, int cpMin, int cpMax, const QString& text, DWORD key);
    int RemoveAsk(UINT id, UINT sub, DWORD key);
    int AddLink(int cpMin, int cpMax, QRect rect, const QString& text, UINT id, DWORD key);
    int RemoveLink(UINT id, DWORD key);
    // The link under a point of the viewport; 1 and the record (valid until the link goes).
    int IsPointInsideALink(QPoint point, _HYPERLINKINFO*& link);
    void SetBoundariesToLinks();

    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    // The cursor for a point of the viewport: the link cursor over a link, else the text cursor.
    virtual void UpdateCursor(QPoint point);

    // Text inserted at the end, styled; its range.
    void AppendStyled(const QString& text, DWORD effects, DWORD color, int& start, int& end);
    void MoveToEnd();
    // The cursor the writing operations move: while a batch of appends runs, one of its own
    // that the widget's caret follows only at the batch's end (no caret and scroll updates
    // for every piece); else the widget's caret.
    QTextCursor WorkCursor() const;
    void SetWorkCursor(const QTextCursor& c);
    // The default format at the caret.
    void ResetCaretFormat();
    // Puts a default format that ResetCaretFormat left pending on the batch's cursor (before
    // the batch hands its cursor on).
    void TakeAppendCursor();
    QTextCursor* m_pAppendCursor = nullptr;
    // The batch's cursor reads the default format, not yet put on it.
    bool m_bAppendFormatReset = false;
    // The typing format a batch left for the caret at the end, put on the widget's caret only
    // when the caret is used (putting it on has the widget tell its format and focus again for
    // every line); WorkCursor reads it meanwhile. Dropped once the caret moves.
    void SetPendingCaretFormat(const QTextCharFormat& format, int position);
    void SettleCaretFormat();

private:
    QTextCharFormat m_pendingCaretFormat;
    int m_pendingCaretAt = -1;
    // A range held by cursors: start moves with insertions before it, end stays put when
    // text is inserted right at it.
    struct Range {
        QTextCursor start, end;
        int Min() const { return start.position(); }
        int Max() const { return end.position(); }
    };
    struct Link {
        _HYPERLINKINFO info;
        Range range;
        quint64 serial = 0;
    };
    struct Ask {
        _ASKFORINFO info;
        Range range;
    };
    Range MakeRange(int cpMin, int cpMax);
    Link* LinkAt(QPoint point);
    void MarkAnchor(int cpMin, int cpMax, quint64 serial, bool on);
    Link* FindLinkEntry(UINT id, DWORD key);
    Ask* FindAskEntry(UINT id, DWORD key);

    std::list<std::unique_ptr<Link>> m_links;
    std::list<Ask> m_asks;
    quint64 m_nextSerial = 1;
    QCursor m_hLinkCursor;
    bool m_bLinkCursor = false;
};

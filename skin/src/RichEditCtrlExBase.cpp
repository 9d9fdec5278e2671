/*
 * Implements a text control that mimics rich edit calls on top of QTextEdit: character positions,
 * character formats, and prompts whose words can be clicked. Appending methods insert text at the
 * document end, style it, and then record asks and links in m_asks and m_links with cursors that
 * follow later edits. A link's text also carries an anchor holding its serial, which is how a
 * mouse position is turned back into a record, and a left press on it sends a notification to the
 * parent. Insertion goes through either the visible caret or, while m_pAppendCursor is set, a
 * batch cursor, and caret formats may be held back until they are needed. Positions and rectangles
 * stored in a record are snapshots, refreshed from the live range when a link or ask is read.
 */
#include "skin/RichEditCtrlExBase.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPixmap>
#include <QScrollBar>
#include <QTextBlock>

#include "qzbase/QZPath.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"

namespace {

constexpr const char kLinkScheme[] = "qzlink:";
// A COLORREF keeps blue in its high byte, so this value would mean red if it were read as an RGB
// hex colour.
constexpr COLORREF kPromptLinkColor = 0xFF0000;  // blue
// A point is 20 twips, so 200 is a 10 point font.
constexpr int kDefaultTwips = 200;

// Serial 12 gives "qzlink:12"; LinkAt parses the same form back, so the two must change together.
QString LinkHref(quint64 serial) { return QString::fromLatin1(kLinkScheme) + QString::number(serial); }

// Returns an empty path while the application path is unset, and the constructor then skips the
// link cursor.
QString LinkCursorPath() {
    const QString app = CQZSkin::GetInstance()->m_strAppPath;
    if (app.isEmpty()) return QString();
    return QString::fromStdU16String(
        QZ_Base::ResolvePath(app.toStdU16String(), u"Res/IM/link_cursor.png"));
}

// The client rectangle of a link's text from its first character, where the control shows
// it now (links are measured when they are read, so adding or scrolling costs nothing).
QRect LinkRect(const QTextEdit& edit, int cpMin, const QString& text) {
    // The rectangle runs from the top left of the first character to the top of the last position
    // plus one text height. With a start at (10, 20) and a text measuring 60 by 16 on one line,
    // the corners are (10, 20) and (70, 36).
    QTextCursor c(edit.document());
    c.setPosition(cpMin);
    const QRect p1 = edit.cursorRect(c);
    // Capped at the last valid position, since setPosition refuses one past the end and the cursor
    // would stay at cpMin.
    c.setPosition(std::min(cpMin + int(text.size()), edit.document()->characterCount() - 1));
    const QRect p2 = edit.cursorRect(c);
    const QFontMetrics metrics(edit.font());
    const QSize extent = metrics.size(Qt::TextSingleLine, text);
    return QRect(QPoint(p1.left(), p1.top()), QPoint(p1.left() + extent.width(), p2.top() + extent.height()));
}

}  // namespace

CRichEditCtrlExBase::CRichEditCtrlExBase(QWidget* parent) : QTextEdit(parent) {
    // Pasted content comes in as plain text, so it cannot bring its own formats or anchors into
    // the document.
    setAcceptRichText(false);
    // Without tracking, move events arrive only while a button is held, and UpdateCursor would not
    // run on a plain hover.
    viewport()->setMouseTracking(true);
    const QString cursorPath = LinkCursorPath();
    if (!cursorPath.isEmpty() && QFileInfo(cursorPath).isFile()) {
        QPixmap pixmap(cursorPath);
        if (!pixmap.isNull()) {
            // The hot spot is pixel (6, 1) of the picture. The flag is set only after the picture
            // has loaded, so UpdateCursor does not apply an unset cursor.
            m_hLinkCursor = QCursor(pixmap, 6, 1);
            m_bLinkCursor = true;
        }
    }
}

CRichEditCtrlExBase::~CRichEditCtrlExBase() = default;

// Weight, italic, underline, strikeout and colour are written even when they are off, so merging
// the result clears earlier effects as well as adding new ones. An empty face or a height of 0 is
// left out, and a merge then keeps what the text had. Properties not named here, such as the
// anchor, survive a merge.
QTextCharFormat CRichEditCtrlExBase::MakeCharFormat(const CHARFORMATEX& f) {
    QTextCharFormat cf;
    if (!f.face.isEmpty()) cf.setFontFamilies(QStringList{f.face, QStringLiteral("Noto Sans CJK SC")});
    if (f.heightTwips > 0) cf.setFontPointSize(f.heightTwips / 20.0);
    cf.setForeground(QZColorToQColor(f.color));
    cf.setFontWeight(f.effects & CFE_BOLD ? QFont::Bold : QFont::Normal);
    cf.setFontItalic(f.effects & CFE_ITALIC);
    cf.setFontUnderline(f.effects & CFE_UNDERLINE);
    cf.setFontStrikeOut(f.effects & CFE_STRIKEOUT);
    return cf;
}

// Each property comes from the format if it is set there and otherwise from the given font,
// because an unset property would read as a default value and not as what is displayed. Text
// without a foreground counts as black.
CHARFORMATEX CRichEditCtrlExBase::ReadCharFormat(const QTextCharFormat& cf, const QFont& font) {
    CHARFORMATEX f;
    const QStringList families = cf.hasProperty(QTextFormat::FontFamilies) ? cf.fontFamilies().toStringList()
                                                                          : QStringList{};
    f.face = families.isEmpty() ? font.family() : families.front();
    const double points = cf.hasProperty(QTextFormat::FontPointSize) ? cf.fontPointSize() : font.pointSizeF();
    // Rounds to the nearest twip: 10.5 points gives 210. A font sized in pixels reports -1 points
    // and falls back to the default height.
    f.heightTwips = points > 0 ? int(points * 20 + 0.5) : kDefaultTwips;
    const QColor c = cf.hasProperty(QTextFormat::ForegroundBrush) ? cf.foreground().color() : QColor(Qt::black);
    f.color = QZ_RGB(unsigned(c.red()), unsigned(c.green()), unsigned(c.blue()));
    const bool bold = cf.hasProperty(QTextFormat::FontWeight) ? cf.fontWeight() >= QFont::Bold : font.bold();
    if (bold) f.effects |= CFE_BOLD;
    if (cf.hasProperty(QTextFormat::FontItalic) ? cf.fontItalic() : font.italic()) f.effects |= CFE_ITALIC;
    if (cf.hasProperty(QTextFormat::TextUnderlineStyle) ? cf.fontUnderline() : font.underline())
        f.effects |= CFE_UNDERLINE;
    if (cf.hasProperty(QTextFormat::FontStrikeOut) ? cf.fontStrikeOut() : font.strikeOut()) f.effects |= CFE_STRIKEOUT;
    return f;
}

CHARFORMATEX CRichEditCtrlExBase::GetDefaultCharFormat() const {
    const QFont font = document()->defaultFont();
    QTextCharFormat cf;
    cf.setFont(font);
    CHARFORMATEX f = ReadCharFormat(cf, font);
    // The face and colour are read again from the font's family list and the palette: a format
    // made from a font has no foreground, so ReadCharFormat would report black whatever the
    // palette says.
    f.face = font.families().isEmpty() ? font.family() : font.families().front();
    const QColor c = palette().color(QPalette::Text);
    f.color = QZ_RGB(unsigned(c.red()), unsigned(c.green()), unsigned(c.blue()));
    return f;
}

// The font goes to the document and the colour to the palette, the same two places
// GetDefaultCharFormat reads. An empty face or a height of 0 keeps the current value.
void CRichEditCtrlExBase::SetDefaultCharFormat(const CHARFORMATEX& f) {
    QFont font = document()->defaultFont();
    if (!f.face.isEmpty()) font.setFamilies(QStringList{f.face, QStringLiteral("Noto Sans CJK SC")});
    if (f.heightTwips > 0) font.setPointSizeF(f.heightTwips / 20.0);
    font.setBold(f.effects & CFE_BOLD);
    font.setItalic(f.effects & CFE_ITALIC);
    font.setUnderline(f.effects & CFE_UNDERLINE);
    font.setStrikeOut(f.effects & CFE_STRIKEOUT);
    document()->setDefaultFont(font);
    QPalette pal = palette();
    pal.setColor(QPalette::Text, QZColorToQColor(f.color));
    setPalette(pal);
}

// characterCount includes the final paragraph separator, so an empty document counts 1 and has
// length 0. The result is also the last valid cursor position.
int CRichEditCtrlExBase::GetTextLength() const { return document()->characterCount() - 1; }

void CRichEditCtrlExBase::GetSel(int& start, int& end) const {
    const QTextCursor c = textCursor();
    start = c.selectionStart();
    end = c.selectionEnd();
}

// Accepts rich edit conventions: a negative start puts the caret at the end whatever end is, and a
// negative end means up to the end of the text. Other values are clamped, so (2, 100) in a text of
// length 10 selects 2 to 10.
void CRichEditCtrlExBase::SetSel(int start, int end) {
    const int length = GetTextLength();
    if (start < 0) start = end = length;  // no selection, caret at the end
    else if (end < 0) end = length;        // (0, -1): everything
    QTextCursor c(document());
    c.setPosition(std::clamp(start, 0, length));
    c.setPosition(std::clamp(end, 0, length), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

// Works on the visible caret even during a batch. textCursor() returns a copy, so it has to be set
// back for the control's selection to follow the insertion.
void CRichEditCtrlExBase::ReplaceSel(const QString& text) {
    QTextCursor c = textCursor();
    c.insertText(text);
    setTextCursor(c);
}

QString CRichEditCtrlExBase::GetTextRange(int start, int end) const {
    QTextCursor c(document());
    c.setPosition(std::clamp(start, 0, GetTextLength()));
    c.setPosition(std::clamp(end, 0, GetTextLength()), QTextCursor::KeepAnchor);
    QString text = c.selectedText();
    // Qt marks a paragraph break in selected text with one separator character. Each becomes two
    // characters here, so the result can be longer than end - start: "a", break, "b" spans 3
    // positions and returns 4 characters.
    text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    return text;
}

void CRichEditCtrlExBase::MoveToEnd() {
    // A fresh cursor put there by position: a cursor movement would lay out the current block
    // first. Like the movement it takes the format of the text before it, not one set on it.
    const int end = document()->characterCount() - 1;
    // Stepping away and back needs a position before the end, so an empty document takes the fresh
    // cursor below, which SetWorkCursor copies into the batch cursor.
    if (m_pAppendCursor && end > 0) {
        // The batch's cursor still where the last append left it, with only the default format
        // of ResetCaretFormat on it: that format is simply not put on.
        const bool reset = m_bAppendFormatReset;
        m_bAppendFormatReset = false;
        if (reset && !m_pAppendCursor->hasSelection() && m_pAppendCursor->position() == end) return;
        // The batch's own cursor, away and back: that too drops a format set on it.
        m_pAppendCursor->setPosition(end - 1);
        m_pAppendCursor->setPosition(end);
        return;
    }
    QTextCursor c(document());
    c.setPosition(end);
    SetWorkCursor(c);
}

// Returns a copy with any held-back format put on it, so text inserted through it looks right. The
// member state is unchanged, and the caller has to hand the cursor back through SetWorkCursor for
// a move to count.
QTextCursor CRichEditCtrlExBase::WorkCursor() const {
    if (!m_pAppendCursor) {
        QTextCursor c = textCursor();
        // A pending format belongs to one caret position; once the caret has moved or text is
        // selected it no longer applies.
        if (m_pendingCaretAt >= 0 && !c.hasSelection() && c.position() == m_pendingCaretAt)
            c.setCharFormat(m_pendingCaretFormat);
        return c;
    }
    QTextCursor c = *m_pAppendCursor;
    if (m_bAppendFormatReset) c.setCharFormat(QTextCharFormat());
    return c;
}

// The given cursor brings its own format, so a reset or pending format still waiting is dropped;
// otherwise it would later be put over the new one.
void CRichEditCtrlExBase::SetWorkCursor(const QTextCursor& c) {
    if (m_pAppendCursor) {
        *m_pAppendCursor = c;
        m_bAppendFormatReset = false;
    } else {
        m_pendingCaretAt = -1;
        setTextCursor(c);
    }
}

void CRichEditCtrlExBase::ResetCaretFormat() {
    // In a batch the next append drops the format again: it is put on the cursor only when
    // someone takes the cursor or the batch ends (TakeAppendCursor).
    if (m_pAppendCursor) {
        m_bAppendFormatReset = true;
        return;
    }
    m_pendingCaretAt = -1;
    setCurrentCharFormat(QTextCharFormat());
}

// Only notes the format and the position it is meant for. WorkCursor applies it to its copy and
// SettleCaretFormat to the real caret; a position of -1 means nothing is pending.
void CRichEditCtrlExBase::SetPendingCaretFormat(const QTextCharFormat& format, int position) {
    m_pendingCaretFormat = format;
    m_pendingCaretAt = position;
}

void CRichEditCtrlExBase::SettleCaretFormat() {
    if (m_pendingCaretAt < 0) return;
    const QTextCursor caret = textCursor();
    const bool still = !caret.hasSelection() && caret.position() == m_pendingCaretAt;
    // Cleared whether or not the caret is still in place, so a format is settled at most once and
    // cannot come back if the caret later returns to that position.
    m_pendingCaretAt = -1;
    if (still) setCurrentCharFormat(m_pendingCaretFormat);
}

// Puts a postponed reset onto the batch cursor, so its format is right for whoever uses it next.
// The cursor itself stays in place, and without a batch only the flag is cleared.
void CRichEditCtrlExBase::TakeAppendCursor() {
    if (m_pAppendCursor && m_bAppendFormatReset) m_pAppendCursor->setCharFormat(QTextCharFormat());
    m_bAppendFormatReset = false;
}

// Restyles existing text between two positions, clamped to the document. The first argument is
// ignored, and the face and height are fixed. The work cursor ends at the end of the text with a
// default format; without that reset, text inserted next would take on the style just applied.
void CRichEditCtrlExBase::SetCharStyle(DWORD, DWORD effects, DWORD color, int cpMin, int cpMax) {
    CHARFORMATEX f;
    f.face = QStringLiteral("宋体");
    f.heightTwips = kDefaultTwips;
    f.color = color;
    f.effects = effects;
    QTextCursor c(document());
    c.setPosition(std::clamp(cpMin, 0, GetTextLength()));
    c.setPosition(std::clamp(cpMax, 0, GetTextLength()), QTextCursor::KeepAnchor);
    c.mergeCharFormat(MakeCharFormat(f));
    MoveToEnd();
    ResetCaretFormat();
}

void CRichEditCtrlExBase::AppendStyled(const QString& text, DWORD effects, DWORD color, int& start, int& end) {
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    start = c.position();
    // The explicit empty format keeps the new text from inheriting the style, or the link anchor,
    // of the text before it.
    c.insertText(text, QTextCharFormat());
    end = c.position();
    SetCharStyle(0, effects, color, start, end);
}

void CRichEditCtrlExBase::ReplaceMsg(DWORD reserved, DWORD effects, DWORD color, const QString& text) {
    int start = 0, end = 0;
    AppendStyled(text, effects, color, start, end);
    (void)reserved;
    MoveToEnd();
    scrollToBottom();
}

// Appends the text and turns the first occurrence of linkText into a link. An id of 0 appends
// nothing at all, while a linkText that is empty or not found still appends the text, without a
// link.
void CRichEditCtrlExBase::AddLinkText(DWORD, DWORD effects, DWORD color, const QString& text, const QString& linkText,
                                      UINT id, UINT sub, DWORD key, DWORD linkColor) {
    if (id == 0) return;
    const qsizetype at = linkText.isEmpty() ? -1 : text.indexOf(linkText);
    int start = 0, end = 0;
    AppendStyled(text, effects, color, start, end);
    if (at >= 0) {
        // For text appended at 40 with the link word at index 10 and 7 characters long, the link
        // covers 50 to 57.
        const int cpMin = start + int(at), cpMax = cpMin + int(linkText.size());
        SetCharStyle(0, CFE_UNDERLINE, linkColor, cpMin, cpMax);
        AddLink(cpMin, cpMax, QRect(), linkText, id * 10 + sub, key);
    }
    MoveToEnd();
    scrollToBottom();
}

// Builds one prompt with several links over several calls. The first call for an id and key
// appends the text and records the ask; a later call with another sub finds that ask and only
// marks its own word inside the existing block. Repeating a call whose link already exists changes
// no text.
void CRichEditCtrlExBase::ReplaceToLink(DWORD, DWORD effects, DWORD color, const QString& text, const QString& linkText,
                                        UINT id, UINT sub, DWORD key) {
    if (id == 0) return;
    // Packs both numbers into one link id: id 12 with sub 3 gives 123. Ids stay distinct as long
    // as sub is between 0 and 9, and ReplaceToNoLink has to use the same formula.
    const UINT linkId = id * 10 + sub;
    const qsizetype at = linkText.isEmpty() ? -1 : text.indexOf(linkText);
    int blockStart = -1;
    // The ask is looked up by id and key without sub, which lets the links of one prompt share it.
    if (Ask* ask = FindAskEntry(id, key)) {
        if (!FindLinkEntry(linkId, key)) blockStart = ask->range.Min();
    } else {
        int start = 0, end = 0;
        AppendStyled(text, effects, color, start, end);
        AddAsk(id, sub, start, end, text, key);
        blockStart = start;
    }
    if (blockStart >= 0 && at >= 0) {
        const int cpMin = blockStart + int(at), cpMax = cpMin + int(linkText.size());
        SetCharStyle(0, CFE_UNDERLINE, kPromptLinkColor, cpMin, cpMax);
        AddLink(cpMin, cpMax, QRect(), linkText, linkId, key);
    }
    MoveToEnd();
    scrollToBottom();
}

// Replaces a link's word in a prompt with plain styled text, for instance once the prompt has been
// answered. If the ask exists but this link or its word is not found, the ask record with this sub
// is removed and the text stays. Without an ask, only the caret and the scroll position change.
void CRichEditCtrlExBase::ReplaceToNoLink(DWORD reserved, DWORD effects, DWORD color, const QString& linkText,
                                          const QString& newText, UINT id, UINT sub, DWORD key) {
    if (id == 0) return;
    if (Ask* ask = FindAskEntry(id, key)) {
        const UINT linkId = id * 10 + sub;
        const qsizetype at = linkText.isEmpty() ? -1 : ask->info.text.indexOf(linkText);
        if (FindLinkEntry(linkId, key) && at >= 0) {
            // The offset comes from the ask's stored text and is added to the live start, so text
            // inserted or removed ahead of the prompt does not matter.
            const int a = ask->range.Min() + int(at), b = a + int(linkText.size());
            // Ranges that begin or end with the replaced word keep the new word inside.
            std::vector<std::pair<Range*, bool>> fix;  // (range, begins at a)
            for (Ask& other : m_asks) {
                if (other.range.Min() == a && other.range.Max() >= b) fix.push_back({&other.range, true});
                if (other.range.Max() == b && other.range.Min() <= a) fix.push_back({&other.range, false});
            }
            // Has to come before the insertion: insertText takes over the format of the text it
            // replaces, so the new word would otherwise keep the old anchor.
            RemoveLink(linkId, key);
            QTextCursor c(document());
            c.setPosition(a);
            c.setPosition(b, QTextCursor::KeepAnchor);
            c.insertText(newText);
            const int newEnd = a + int(newText.size());
            // Replacing the word collapses cursors at its edges onto a; the insertion then pushes
            // a start to the right and leaves an end behind. Take an ask at 10 to 30 whose word at
            // 26 to 30 becomes 2 characters: its end would stay at 26 and is set to 28 here.
            for (auto& [range, begins] : fix) {
                if (begins) range->start.setPosition(a);
                else range->end.setPosition(newEnd);
            }
            SetCharStyle(reserved, effects, color, a, newEnd);
        } else {
            RemoveAsk(id, sub, key);
        }
    }
    MoveToEnd();
    scrollToBottom();
}

// Builds a range that follows edits without growing at its edges. A start cursor moves right when
// text is inserted exactly at it, and the end cursor is told to stay, so text appended directly
// after a prompt or link remains outside it.
CRichEditCtrlExBase::Range CRichEditCtrlExBase::MakeRange(int cpMin, int cpMax) {
    Range r{QTextCursor(document()), QTextCursor(document())};
    r.start.setPosition(std::clamp(cpMin, 0, GetTextLength()));
    r.end.setPosition(std::clamp(cpMax, 0, GetTextLength()));
    r.end.setKeepPositionOnInsert(true);
    return r;
}

// Returns 0 and records nothing if id or sub is 0 or the text is empty. The positions in info are
// those at creation; the range holds the current ones.
int CRichEditCtrlExBase::AddAsk(UINT id, UINT sub, int cpMin, int cpMax, const QString& text, DWORD key) {
    if (id == 0 || sub == 0 || text.isEmpty()) return 0;
    Ask ask;
    ask.info = _ASKFORINFO{id, sub, cpMin, cpMax, text, key};
    ask.range = MakeRange(cpMin, cpMax);
    m_asks.push_back(std::move(ask));
    return 1;
}

// Removes the first record matching all three values and returns 1, or 0 if there is none. The
// document text is not touched.
int CRichEditCtrlExBase::RemoveAsk(UINT id, UINT sub, DWORD key) {
    if (id == 0 || sub == 0 || m_asks.empty()) return 0;
    for (auto it = m_asks.begin(); it != m_asks.end(); ++it) {
        if (it->info.id == id && it->info.sub == sub && it->info.key == key) {
            m_asks.erase(it);
            return 1;
        }
    }
    return 0;
}

CRichEditCtrlExBase::Ask* CRichEditCtrlExBase::FindAskEntry(UINT id, DWORD key) {
    for (Ask& ask : m_asks)
        if (ask.info.id == id && ask.info.key == key) return &ask;
    return nullptr;
}

CRichEditCtrlExBase::Link* CRichEditCtrlExBase::FindLinkEntry(UINT id, DWORD key) {
    for (auto& link : m_links)
        if (link->info.id == id && link->info.key == key) return link.get();
    return nullptr;
}

// Fills info with a copy carrying the current positions. When it returns 0, info is left as the
// caller passed it.
int CRichEditCtrlExBase::FindAsk(UINT id, _ASKFORINFO& info, DWORD key) const {
    if (id == 0) return 0;
    for (const Ask& ask : m_asks) {
        if (ask.info.id == id && ask.info.key == key) {
            info = ask.info;
            info.cpMin = ask.range.Min();
            info.cpMax = ask.range.Max();
            return 1;
        }
    }
    return 0;
}

// Returns the first link with this id and key, with positions and rectangle measured at the time
// of the call.
int CRichEditCtrlExBase::FindLink(UINT id, _HYPERLINKINFO& info, DWORD key) const {
    if (id == 0) return 0;
    for (const auto& link : m_links) {
        if (link->info.id == id && link->info.key == key) {
            info = link->info;
            info.cpMin = link->range.Min();
            info.cpMax = link->range.Max();
            info.rect = LinkRect(*this, info.cpMin, info.text);
            return 1;
        }
    }
    return 0;
}

void CRichEditCtrlExBase::MarkAnchor(int cpMin, int cpMax, quint64 serial, bool on) {
    QTextCursor c(document());
    c.setPosition(std::clamp(cpMin, 0, GetTextLength()));
    c.setPosition(std::clamp(cpMax, 0, GetTextLength()), QTextCursor::KeepAnchor);
    QTextCharFormat f;
    f.setAnchor(on);
    // A merge can only overwrite properties, not remove them, so switching a link off writes an
    // empty href over the old one.
    f.setAnchorHref(on ? LinkHref(serial) : QString());
    c.mergeCharFormat(f);
}

// The serial identifies exactly one link, even when several share an id and key, so a click finds
// the right record. The record is allocated on its own, so pointers to it stay valid as more links
// are added.
int CRichEditCtrlExBase::AddLink(int cpMin, int cpMax, QRect rect, const QString& text, UINT id, DWORD key) {
    auto link = std::make_unique<Link>();
    link->info = _HYPERLINKINFO{cpMin, cpMax, rect, text, id, key};
    link->range = MakeRange(cpMin, cpMax);
    link->serial = m_nextSerial++;
    MarkAnchor(cpMin, cpMax, link->serial, true);
    m_links.push_back(std::move(link));
    return 1;
}

int CRichEditCtrlExBase::RemoveLink(UINT id, DWORD key) {
    if (id == 0 || m_links.empty()) return 0;
    for (auto it = m_links.begin(); it != m_links.end(); ++it) {
        if ((*it)->info.id == id && (*it)->info.key == key) {
            // The anchor has to be cleared while the record still exists, since its range says
            // where the text is now.
            MarkAnchor((*it)->range.Min(), (*it)->range.Max(), 0, false);
            m_links.erase(it);
            return 1;
        }
    }
    return 0;
}

bool CRichEditCtrlExBase::IsLinkHref(const QString& href) { return href.startsWith(QLatin1String(kLinkScheme)); }

CRichEditCtrlExBase::Link* CRichEditCtrlExBase::LinkAt(QPoint point) {
    const QString href = anchorAt(point);
    if (!IsLinkHref(href)) return nullptr;
    bool ok = false;
    // sizeof counts the terminating zero, so 1 is taken off to skip just the 7 characters of the
    // scheme: "qzlink:12" leaves "12".
    const quint64 serial = href.mid(int(sizeof kLinkScheme) - 1).toULongLong(&ok);
    if (!ok) return nullptr;
    for (auto& link : m_links)
        if (link->serial == serial) return link.get();
    // Text can carry an anchor whose record is gone; it then counts as ordinary text.
    return nullptr;
}

// On a hit, out points into the link's own record, which the control owns; it is valid until that
// link is removed or the text is cleared. On a miss, out is not changed.
int CRichEditCtrlExBase::IsPointInsideALink(QPoint point, _HYPERLINKINFO*& out) {
    Link* link = LinkAt(point);
    if (!link) return 0;
    link->info.cpMin = link->range.Min();
    link->info.cpMax = link->range.Max();
    link->info.rect = LinkRect(*this, link->info.cpMin, link->info.text);
    out = &link->info;
    return 1;
}

// Brings the stored positions and rectangles up to date for code that reads the records directly;
// scrolling or editing makes them stale again.
void CRichEditCtrlExBase::SetBoundariesToLinks() {
    for (auto& link : m_links) {
        link->info.cpMin = link->range.Min();
        link->info.cpMax = link->range.Max();
        link->info.rect = LinkRect(*this, link->range.Min(), link->info.text);
    }
}

// Drops the records together with the text they refer to. The control is left editable, so a
// caller that needs it read-only has to set that again.
void CRichEditCtrlExBase::ClearAllText() {
    m_links.clear();
    m_asks.clear();
    setReadOnly(false);
    QTextCursor c(document());
    c.select(QTextCursor::Document);
    c.removeSelectedText();
    // Otherwise an undo could bring back text whose link and ask records no longer exist.
    document()->clearUndoRedoStacks();
}

// Empties and hides the control; the widget object itself lives on and still belongs to its owner.
bool CRichEditCtrlExBase::DestroyWindow() {
    ClearAllText();
    hide();
    return true;
}

void CRichEditCtrlExBase::scrollToBottom() {
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->maximum());
}

// The base class handles the press first, so the caret is already placed when the parent is
// notified. Only a left press on a link goes further, and only if there is a parent.
void CRichEditCtrlExBase::mousePressEvent(QMouseEvent* e) {
    QTextEdit::mousePressEvent(e);
    m_pendingCaretAt = -1;  // the press put the caret, which reads the text before it
    if (e->button() != Qt::LeftButton) return;
    Link* link = LinkAt(e->position().toPoint());
    if (!link || !parentWidget()) return;
    link->info.cpMin = link->range.Min();
    link->info.cpMax = link->range.Max();
    link->info.rect = LinkRect(*this, link->info.cpMin, link->info.text);
    qzui::NMHDR header;
    header.hwndFrom = this;
    header.idFrom = uintptr_t(qzui::GetDlgCtrlID(this));
    // For links made by AddLinkText and ReplaceToLink this is id * 10 + sub, so code 123 stands
    // for id 12 and sub 3.
    header.code = link->info.id;
    qzui::CNotifyEvent notify(header, link->info);
    // Sent synchronously because the event is on the stack; postEvent would take ownership of it.
    // The handler may remove the link, so it must not be used after this call.
    QCoreApplication::sendEvent(parentWidget(), &notify);
}

void CRichEditCtrlExBase::mouseReleaseEvent(QMouseEvent* e) {
    QTextEdit::mouseReleaseEvent(e);
}

void CRichEditCtrlExBase::mouseMoveEvent(QMouseEvent* e) {
    QTextEdit::mouseMoveEvent(e);
    UpdateCursor(e->position().toPoint());
}

// Runs on each mouse move. Over a link the shape changes only if the link picture was loaded;
// elsewhere the text beam is restored.
void CRichEditCtrlExBase::UpdateCursor(QPoint point) {
    if (LinkAt(point)) {
        if (m_bLinkCursor) viewport()->setCursor(m_hLinkCursor);
    } else {
        viewport()->setCursor(Qt::IBeamCursor);
    }
}

void CRichEditCtrlExBase::resizeEvent(QResizeEvent* e) {
    QTextEdit::resizeEvent(e);
}

void CRichEditCtrlExBase::wheelEvent(QWheelEvent* e) {
    QTextEdit::wheelEvent(e);
}

void CRichEditCtrlExBase::keyReleaseEvent(QKeyEvent* e) {
    QTextEdit::keyReleaseEvent(e);
}

// No link rectangles are shifted here, since the lookups measure them again.
void CRichEditCtrlExBase::scrollContentsBy(int dx, int dy) {
    QTextEdit::scrollContentsBy(dx, dy);
}

/*
 * Writes chat messages into a rich text view as a formatted header line followed by a body, and
 * runs the view's context menu. Bodies without bitmaps go to the base class; those with a bitmap
 * list pass through AppendMsg, InsertMsg and InsertText of this class. AppendHistoryMsg turns
 * stored text into that second form by loading the pictures and leaving just their opening tags in
 * the text. Inserting and formatting work by position: the start is noted, the text goes in, and
 * the stretch from there is then formatted.
 */
#include "skin/MsgRichEditView.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QTextBlock>

#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/CustomMenu.h"

namespace {

const QString kHeaderFace = QStringLiteral("宋体");

// The caret's typing format without the properties of a picture.
QTextCharFormat TypingFormat(const QTextCursor& c) {
    QTextCharFormat f = c.charFormat();
    // Beside a picture the caret's format is the picture's own and is dropped whole. Any other
    // format loses the listed properties but keeps font and colour; otherwise new text would carry
    // on a link it follows.
    if (f.isImageFormat()) f = QTextCharFormat();
    for (int p : {int(QTextFormat::ObjectType), int(QTextFormat::ImageName), int(QTextFormat::ImageWidth),
                  int(QTextFormat::ImageHeight), CRichEditCtrlEx::kPropValue, CRichEditCtrlEx::kPropToken,
                  CRichEditCtrlEx::kPropAnimated, CRichEditCtrlEx::kPropAutoLink, int(QTextFormat::IsAnchor),
                  int(QTextFormat::AnchorHref)})
        f.clearProperty(p);
    return f;
}

}  // namespace

CMsgRichEditView::CMsgRichEditView(QWidget* parent) : CRichEditCtrlEx(parent) {}

CMsgRichEditView::~CMsgRichEditView() = default;

// Local time with a space in front, to part it from the title, and a line break that ends the
// header: 22 characters for a four-digit year. Empty when the time cannot be converted or does not
// fit the buffer.
QString CMsgRichEditView::TimeText(std::time_t t) {
    std::tm local{};
    if (!localtime_r(&t, &local)) return QString();
    char buffer[129];
    const size_t n = std::strftime(buffer, sizeof buffer, " %Y-%m-%d %H:%M:%S \n", &local);
    if (n == 0) return QString();
    return QString::fromLatin1(buffer, qsizetype(n));
}

// The text must bring its own line break, or the body would run on in the header's line.
void CMsgRichEditView::AppendHeader(const QString& text, COLORREF colour, bool clearEffects) {
    MoveToEnd();
    QTextCursor c = WorkCursor();
    // Starts from the present block format and clears the margin and indents, so the header does
    // not take over the indent of the message before it.
    QTextBlockFormat block = c.blockFormat();
    block.setLeftMargin(0);
    block.setIndent(0);
    block.setTextIndent(0);
    c.setBlockFormat(block);
    const int start = c.position();
    c.insertText(text, TypingFormat(c));
    // After the insert the cursor stands behind the text; going back to start with the anchor kept
    // selects exactly the header.
    c.setPosition(start, QTextCursor::KeepAnchor);
    QTextCharFormat f;
    f.setFontFamilies(QStringList{kHeaderFace, QStringLiteral("Noto Sans CJK SC")});
    // A point has 20 twips, so 200 twips would be 10 points.
    f.setFontPointSize(kHeaderTwips / 20.0);
    f.setForeground(QZColorToQColor(colour));
    // Without this, bold, italic, underline and strikeout stay as the caret's format had them,
    // since the merge below changes only properties that are set.
    if (clearEffects) {
        f.setFontWeight(QFont::Normal);
        f.setFontItalic(false);
        f.setFontUnderline(false);
        f.setFontStrikeOut(false);
    }
    c.mergeCharFormat(f);
    MoveToEnd();
}

// ---- message lines --------------------------------------------------------------------

void CMsgRichEditView::AppendRemoteMsg(const QString& title, const QString& text, const QString& face, int size,
                                       int color, int flags) {
    AppendHeader(title + u'\n', kRemoteHeader, false);
    CRichEditCtrlEx::AppendMsg(text, face, size, color, flags);
}

void CMsgRichEditView::AppendRemoteMsg(const QString& title, const QString& text, QList<QImage>& bitmaps,
                                       const QString& face, int size, int color, int flags) {
    AppendHeader(title + u'\n', kRemoteHeader, false);
    AppendMsg(text, bitmaps, face, size, color, flags);
}

void CMsgRichEditView::AppendLocalMsg(const QString& title, const QString& text, const QString& face, int size,
                                      int color, int flags) {
    // A clock set by the owner replaces the system time. TimeText supplies the line break that the
    // remote header adds by hand.
    AppendHeader(title + TimeText(m_clock ? m_clock() : std::time(nullptr)), kLocalHeader, true);
    CRichEditCtrlEx::AppendMsg(text, face, size, color, flags);
}

void CMsgRichEditView::AppendLocalMsg(const QString& title, const QString& text, QList<QImage>& bitmaps,
                                      const QString& face, int size, int color, int flags) {
    AppendHeader(title + TimeText(m_clock ? m_clock() : std::time(nullptr)), kLocalHeader, false);
    AppendMsg(text, bitmaps, face, size, color, flags);
}

void CMsgRichEditView::AppendLeaveWord(const QString& title, uint32_t time, const QString& text) {
    // The time is that of the record, in seconds, not the present one.
    AppendHeader(title + TimeText(std::time_t(time)), kRemoteHeader, false);
    CRichEditCtrlEx::AppendMsg(text, kHeaderFace, 10, 0, 0);
}

void CMsgRichEditView::AppendHistoryMsg(const QString& name, const QString& text, const QString& time,
                                        const QString& face, int size, int color, int flags) {
    // Comes before the header, which takes its typing format from the caret.
    ResetCaretFormat();
    AppendHeader(QStringLiteral("%1 %2 \n").arg(name, time), kRemoteHeader, true);
    const QStringView open = CMsgMarkup::kBmpOpen, close = CMsgMarkup::kBmpClose;
    if (!text.contains(open)) {
        CRichEditCtrlEx::AppendMsg(text, face, size, color, flags);
        return;
    }
    // Each marker's own path is cut out after it, so two pictures of one name both stay.
    QString body = text;
    QList<QImage> bitmaps;
    // With A and B for the tags, "xAp.pngBy" becomes "xAy" and one bitmap is added. The next
    // search starts behind the tag just handled, so that tag is not met again.
    for (qsizetype at = body.indexOf(open); at >= 0; at = body.indexOf(open, at + open.size())) {
        const qsizetype from = at + open.size();
        const qsizetype end = body.indexOf(close, from);
        QImage picture;
        if (end >= 0) {
            const QString path = body.mid(from, end - from);
            QString full = path;
            // The prefix is joined here just for a relative path that contains a slash; a bare
            // file name goes to ReadPictureIn as it is, with the prefix beside it.
            if (!m_strPicPathPrefix.isEmpty() && QDir::isRelativePath(path) && path.contains(u'/'))
                full = QDir(m_strPicPathPrefix).filePath(path);
            if (!path.isEmpty()) picture = ReadPictureIn(full, m_strPicPathPrefix);
            body.remove(from, end + close.size() - from);
        }
        // Added for an unclosed tag, an empty path or a failed read too, as a null image: the list
        // has to keep one entry per opening tag, or later pictures would move to the wrong places.
        bitmaps.append(picture);
    }
    AppendMsg(body, bitmaps, face, size, color, flags);
}

// ---- other lines ----------------------------------------------------------------------

void CMsgRichEditView::AppendMessage(const QString& text, const QString& face, int size, int color, int flags) {
    AppendTextAndBreak(text, nullptr, nullptr, nullptr, nullptr, face, size, color, flags);
    scrollToBottom();
}

void CMsgRichEditView::AppendTitle(const QString& title, const QString& face, int size, int color, int flags) {
    // The leading line break parts the title from what stands before it.
    AppendTextAndBreak(u'\n' + title, nullptr, nullptr, nullptr, nullptr, face, size, color, flags);
    scrollToBottom();
}

void CMsgRichEditView::AppendImageMessage(const QString& text, const std::list<QString>* picturePaths,
                                          const std::list<QString>* animationPaths, const std::list<int>* pictureIds,
                                          const std::list<int>* animationIds, const QString& face, int size,
                                          int color, int flags) {
    AppendTextAndBreak(u'\n' + text, picturePaths, animationPaths, pictureIds, animationIds, face, size, color, flags);
    scrollToBottom();
}

void CMsgRichEditView::AppendSystemMsg(const QString& title, const QString& text, bool extraLine) {
    AppendTitle(title, kHeaderFace, 10, int(kSystemText), 0);
    AppendText(text, kHeaderFace, 10, int(kSystemText), 0);
    if (extraLine) AppendBreak();
    // AppendTitle has scrolled already, but the text and the break came after that.
    scrollToBottom();
}

void CMsgRichEditView::AppendSaperator() {
    MoveToEnd();
    QTextCursor c = WorkCursor();
    const int start = c.position();
    c.insertText(QStringLiteral("\n\u2014\n"));
    scrollToBottom();
    c.setPosition(start, QTextCursor::KeepAnchor);
    QTextCharFormat f;
    f.setFont(document()->defaultFont());
    f.setForeground(palette().color(QPalette::Text));
    // Replaces the whole format instead of merging as AppendHeader does, so the line keeps nothing
    // of the message before it, such as a link or bold type.
    c.setCharFormat(f);
    MoveToEnd();
}

// ---- the bitmap-fed reader ------------------------------------------------------------

void CMsgRichEditView::InsertText(const QString& text, QList<QImage>& bitmaps) { ReadBitmapText(text, bitmaps); }

void CMsgRichEditView::InsertMsg(const QString& text, QList<QImage>& bitmaps, const QString& face, int size,
                                 int color, int flags) {
    // Taken before the insert, from the front of a selection if there is one; the new text is
    // formatted from here to where the cursor ends up.
    const int start = WorkCursor().selectionStart();
    InsertText(text, bitmaps);
    // Size 0 or an empty face means the text keeps the format it was inserted with.
    if (size != 0 && !face.isEmpty()) ApplyFormat(start, WorkCursor().position(), face, size, color, flags);
    MoveToEnd();
}

void CMsgRichEditView::AppendMsg(const QString& text, QList<QImage>& bitmaps, const QString& face, int size, int color,
                                 int flags) {
    MoveToEnd();
    InsertMsg(text, bitmaps, face, size, color, flags);
    MoveToEnd();
    QTextCursor c = WorkCursor();
    // Qt takes "\r\n" as one paragraph break. TypingFormat keeps a picture or link at the end of
    // the body from passing its properties on to the break.
    c.insertText(QStringLiteral("\r\n"), TypingFormat(c));
    // c is a copy, so its new position has to be handed back.
    SetWorkCursor(c);
    scrollToBottom();
}

// ---- context menu ---------------------------------------------------------------------

void CMsgRichEditView::contextMenuEvent(QContextMenuEvent* e) {
    // Accepted, so the event does not go on to the parent widget.
    e->accept();
    OnContextMenu(this, e->globalPos());
}

// The point is in screen coordinates. The menu is built anew each time, so the enabled states
// follow the present selection and clipboard.
void CMsgRichEditView::OnContextMenu(QWidget*, QPoint point) {
    if (!m_bHasMenu) return;
    const CQZSkin* skin = CQZSkin::GetInstance();
    CCustomMenu menu;
    menu.CreatePopupMenu();
    QMenu* popup = menu.GetSafeHmenu();
    const auto add = [&](int id, const char* key) {
        QAction* a = popup->addAction(skin->GetLangTextInfo(QString::fromLatin1(key)));
        // The id travels in the action's data; the choice is read back from there and compared
        // with it below.
        a->setData(id);
        return a;
    };
    const bool selection = textCursor().hasSelection();
    const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
    add(ID_SELECTALL, "history.menu.selectall");
    add(ID_CUT, "history.menu.cut")->setEnabled(selection);
    add(ID_COPY, "history.menu.copy")->setEnabled(selection);
    add(ID_PASTE, "history.menu.paste")->setEnabled(clip && clip->hasText());
    popup->addSeparator();
    add(ID_CLEARALL, "history.menu.clearall");
    menu.ChangeMenuItem(popup);

    // Stays 0 when the menu is closed without a choice.
    int chosen = 0;
    // A tracker set by the owner takes the place of the popup's own loop and returns the chosen
    // id.
    if (m_tracker) {
        chosen = m_tracker(popup, point);
    } else if (const QAction* a = popup->exec(point)) {
        chosen = a->data().toInt();
    }
    // A disabled command cannot be chosen, whatever the tracker says.
    for (const QAction* a : popup->actions())
        if (!a->isSeparator() && a->data().toInt() == chosen && a->isEnabled()) OnMenuCommand(chosen);
    // Posted after a dismissed menu as well, but not when the view has no menu.
    qzui::PostMessageTo(parentWidget(), WM_NULL);
}

void CMsgRichEditView::OnMenuCommand(int id) {
    switch (id) {
    case ID_CLEARALL:
        ClearAllText();
        // Clearing also sets the read-only state to m_bContextReadOnly, whatever it was before.
        setReadOnly(m_bContextReadOnly);
        break;
    case ID_SELECTALL: SetSel(0, GetTextLength()); break;
    case ID_COPY: Copy(); break;
    case ID_CUT: Cut(); break;
    case ID_PASTE: Paste(); break;
    default: break;
    }
}

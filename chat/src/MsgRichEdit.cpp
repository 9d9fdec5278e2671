/*
 * Turns the edit's document back into message text, with side lists for pictures and custom faces,
 * and tracks whether the user is typing. Key presses and releases both go through OnKeyActivity,
 * which shares m_bTyping and m_nLastKey with the timer slot OnTypingTimer. A change of typing
 * state is posted to the control itself and reaches m_pNotify from event(). The right-button menu
 * goes to the base class when a pane is set; otherwise it is built here and the chosen id is sent
 * to the parent widget.
 */
#include "MsgRichEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QMenu>
#include <QMimeData>
#include <QTextBlock>
#include <QTextDocument>

#include "ChatmsgLib.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"

namespace {

// The clock starts at the first call, so a value means nothing alone; only differences between two
// calls count.
int64_t SteadyMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

bool ClipboardCanPaste() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    return data && (data->hasText() || data->hasImage() || data->hasUrls());
}

}  // namespace

CMsgRichEdit::CMsgRichEdit(QWidget* parent) : CRichEditCtrlEx(parent) {
    qzui::SetDlgCtrlID(this, IDC);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &CMsgRichEdit::OnTypingTimer);
}

CMsgRichEdit::~CMsgRichEdit() { m_timer.stop(); }

// m_nLastKey and the later comparison both come from here, so an injected clock must count in
// milliseconds like the default one.
int64_t CMsgRichEdit::Now() const { return m_clock ? m_clock() : SteadyMs(); }

// Appends to both lists without clearing them. Each mark in the text pairs with a list entry by
// order alone, so text and lists must be filled in the same step.
QString CMsgRichEdit::GetMsgText(QList<QImage>& bitmaps, std::list<QString>& faces) const {
    const char16_t* const* codes = GetEmotions();
    QString out;
    for (QTextBlock b = document()->begin(); b.isValid(); b = b.next()) {
        // The break goes before each block but the first, so blocks "a" and "b" give "a\r\nb" with
        // nothing trailing.
        if (b != document()->begin()) out += QStringLiteral("\r\n");
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat cf = f.charFormat();
            if (!cf.isImageFormat()) {
                // Soft line breaks inside a block count as breaks too.
                QString t = f.text();
                t.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
                out += t;
                continue;
            }
            // An image without the property gets -1, which lies outside both face ranges.
            const int value = cf.hasProperty(kPropValue) ? cf.intProperty(kPropValue) : -1;
            const bool animated = cf.boolProperty(kPropAnimated);
            // One fragment holds as many objects as characters of the same format.
            for (int i = 0; i < f.length(); ++i) {
                if (value == CMsgMarkup::kPictureValue) {
                    const QVariant v =
                        document()->resource(QTextDocument::ImageResource, QUrl(cf.toImageFormat().name()));
                    QImage image = v.value<QImage>();
                    if (image.isNull()) image = v.value<QPixmap>().toImage();
                    if (image.isNull()) return out;  // a picture without its bitmap ends the walk
                    bitmaps.append(image);
                    out += QStringLiteral("/:<bo>");
                } else if (value >= 0 && value < CMsgMarkup::kFaceCount) {
                    out += QString::fromUtf16(codes[value]);
                } else if (value >= CMsgMarkup::kFaceCount && animated) {
                    // An id unknown to the map adds an empty path, yet the mark is still written,
                    // so marks and paths stay paired.
                    faces.push_back(CQZSkin::GetInstance()->m_mapImagePath.value(value));
                    out += QStringLiteral("/:<gifo>");
                }
            }
        }
    }
    return out;
}

void CMsgRichEdit::OnKeyActivity() {
    m_nLastKey = Now();
    if (!m_bTyping) {
        m_bTyping = true;
        qzui::PostMessageTo(this, WM_INPUTSTATE, 1, 0);
    }
    m_timer.start(kTypingMs);
}

void CMsgRichEdit::OnTypingTimer() {
    if (!m_bTyping) return;
    // Measures again instead of relying on the timer: if only 1500 ms have passed by Now(), it
    // waits the remaining 500 and the state stays on.
    const int64_t since = Now() - m_nLastKey;
    if (since < kTypingMs) {
        m_timer.start(int(kTypingMs - since));
        return;
    }
    m_bTyping = false;
    qzui::PostMessageTo(this, WM_INPUTSTATE, 0, 0);
}

bool CMsgRichEdit::event(QEvent* e) {
    // Returns true even with no listener, so the message doesn't go on to the base class.
    if (const qzplat::CMessageEvent* m = qzui::AsMessage(e); m && m->msg == WM_INPUTSTATE) {
        if (m_pNotify) m_pNotify->OnInputState(int(m->wParam), int(m->lParam));
        return true;
    }
    return CRichEditCtrlEx::event(e);
}

void CMsgRichEdit::keyPressEvent(QKeyEvent* e) {
    OnKeyActivity();
    CRichEditCtrlEx::keyPressEvent(e);
}

void CMsgRichEdit::keyReleaseEvent(QKeyEvent* e) {
    OnKeyActivity();
    CRichEditCtrlEx::keyReleaseEvent(e);
}

void CMsgRichEdit::contextMenuEvent(QContextMenuEvent* e) {
    // With a pane listening, the pane's menu (message 9999) serves.
    if (m_pPaneWnd) {
        CRichEditCtrlEx::contextMenuEvent(e);
        return;
    }
    e->accept();
    ShowContextMenu(e->globalPos());
}

void CMsgRichEdit::ShowContextMenu(QPoint global) {
    QMenu menu(this);
    const bool selected = textCursor().hasSelection();
    struct Item {
        const char* key;
        int id;
        bool enabled;
    };
    for (const Item& item : {Item{"history.menu.cut", ID_CUT, selected}, Item{"history.menu.copy", ID_COPY, selected},
                             Item{"history.menu.paste", ID_PASTE, ClipboardCanPaste()}}) {
        QAction* a = menu.addAction(chatmsg::LangText(item.key));
        a->setData(item.id);
        a->setEnabled(item.enabled);
    }
    // An id of 0 counts as no choice, and nothing is sent.
    const int id = chatmsg::TrackMenu(m_tracker, menu, global);
    if (id && parentWidget()) qzui::SendMessageTo(parentWidget(), qzui::WM_COMMAND, qzui::MakeWParam(unsigned(id), 0), 0);
}

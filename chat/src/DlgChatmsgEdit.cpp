/*
 * Runs the input pane of a chat window: a rich text edit with a tool row above it and the send and
 * close buttons below, along with font, file and picture-saving prompts that the chat log uses in
 * part too. PreTranslateMessage picks out the keys with a special meaning, while button and menu
 * ids arrive in OnCommand, which hands tool buttons to OnToolButton. Sending, closing, settings
 * and file transfer are left to the notify object, which may be null and is tested before use. The
 * replaceable prompt handlers are shared by all panes under one lock.
 */
#include "DlgChatmsgEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QCursor>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QImageReader>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QTextBlock>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "ChatPicture.h"
#include "ChatmsgLib.h"
#include "ChatmsgView.h"
#include "QuickReply.h"
#include "ctlkit/ImageSelector.h"
#include "qzbase/IniFile.h"
#include "qzui/Caption.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"

namespace chatmsg {
namespace {
// Set by OnFont after a font was chosen; atomic, so it is read and written without g_promptLock.
std::atomic<bool> g_fontChanged{false};
// Guards the three handlers below. Each prompt copies its handler under the lock and calls the
// copy after releasing it, because a handler may run a modal dialog, whose event loop could come
// back here for the same lock.
std::mutex g_promptLock;
FontPrompter g_fontPrompter;
OpenFileHandler g_openFile;
OpenFilesHandler g_openFiles;

// "Name (*.a;*.b)|*.a;*.b|...|" as a file dialog filter.
QString DialogFilter(const QString& filter) {
    // The pieces are read in pairs of label and patterns. Empty pieces from the closing bars are
    // dropped, and a last label without patterns is left out.
    const QStringList parts = filter.split(u'|', Qt::SkipEmptyParts);
    QStringList out;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        // "Pictures (*.a;*.b)" with "*.a;*.b" becomes "Pictures (*.a *.b)": the label is cut at
        // its first bracket, since the patterns are added in brackets again, and Qt wants them
        // parted by spaces.
        out << QStringLiteral("%1 (%2)").arg(parts[i].section(u'(', 0, 0).trimmed(), patterns.simplified());
    }
    return out.join(QStringLiteral(";;"));
}
}  // namespace

bool IsFontChanged() { return g_fontChanged; }
void SetFontChanged(bool changed) { g_fontChanged = changed; }

void SetFontPrompter(FontPrompter prompter) {
    std::lock_guard<std::mutex> guard(g_promptLock);
    g_fontPrompter = std::move(prompter);
}

// The choice is both the starting value and the result. Cancelling the font dialog returns false
// and leaves it untouched; cancelling only the colour dialog keeps the old colour and still
// returns true.
bool PromptFont(QWidget* parent, FontChoice& choice) {
    FontPrompter prompter;
    {
        std::lock_guard<std::mutex> guard(g_promptLock);
        prompter = g_fontPrompter;
    }
    if (prompter) return prompter(parent, choice);
    QFont initial(choice.face, choice.points);
    initial.setBold(choice.flags & CFE_BOLD);
    initial.setItalic(choice.flags & CFE_ITALIC);
    initial.setUnderline(choice.flags & CFE_UNDERLINE);
    initial.setStrikeOut(choice.flags & CFE_STRIKEOUT);
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, initial, parent);
    if (!ok) return false;
    const QColor colour = QColorDialog::getColor(QColor(QZ_GetRValue(choice.color), QZ_GetGValue(choice.color),
                                                        QZ_GetBValue(choice.color)),
                                                 parent);
    choice.face = font.family();
    // A font sized in pixels reports a point size of -1; the former size then stays.
    choice.points = font.pointSize() > 0 ? font.pointSize() : choice.points;
    if (colour.isValid()) choice.color = QZ_RGB(unsigned(colour.red()), unsigned(colour.green()), unsigned(colour.blue()));
    choice.flags = (font.bold() ? CFE_BOLD : 0) | (font.italic() ? CFE_ITALIC : 0) |
                   (font.underline() ? CFE_UNDERLINE : 0) | (font.strikeOut() ? CFE_STRIKEOUT : 0);
    return true;
}

void SetOpenFileHandler(OpenFileHandler handler) {
    std::lock_guard<std::mutex> guard(g_promptLock);
    g_openFile = std::move(handler);
}

QString GetOpenFileName(QWidget* parent, const QString& filter) {
    OpenFileHandler handler;
    {
        std::lock_guard<std::mutex> guard(g_promptLock);
        handler = g_openFile;
    }
    if (handler) return handler(parent, filter);
    return QFileDialog::getOpenFileName(parent, QString(), QString(), DialogFilter(filter));
}

void SetOpenFilesHandler(OpenFilesHandler handler) {
    std::lock_guard<std::mutex> guard(g_promptLock);
    g_openFiles = std::move(handler);
}

QStringList GetOpenFileNames(QWidget* parent, const QString& filter) {
    OpenFilesHandler handler;
    {
        std::lock_guard<std::mutex> guard(g_promptLock);
        handler = g_openFiles;
    }
    if (handler) return handler(parent, filter);
    return QFileDialog::getOpenFileNames(parent, QString(), QString(), DialogFilter(filter));
}

// Returns false for a null image, a cancelled prompt or a failed write, so a caller cannot tell
// these apart.
bool SavePictureAs(QWidget* parent, const QImage& image) {
    if (image.isNull()) return false;
    QString target = GetSaveFileName(
        parent, QString(),
        QStringLiteral("All Picture Files (*.bmp, *.jpg, *.png)|*.bmp; *.jpg; *.png|BITMAP Files (*.bmp)|*.bmp|PNG "
                       "Files (*.png)|*.png|JPEG Files (*.jpg)|*.jpg||"),
        nullptr);
    if (target.isEmpty()) return false;
    const QString ext = QFileInfo(target).suffix().toLower();
    // The extension picks the format, and a name with any other extension gets .jpg added: "a.PNG"
    // is written as PNG, while "a" becomes "a.jpg" and "a.gif" becomes "a.gif.jpg", both as JPEG.
    const char* format = ext == u"bmp" ? "BMP" : ext == u"png" ? "PNG" : "JPEG";
    if (ext != u"bmp" && ext != u"png" && ext != u"jpg") target += QStringLiteral(".jpg");
    return image.save(target, format);
}

// Copies the file byte for byte instead of encoding an image, which keeps all frames of the
// animation.
bool SaveAnimationAs(QWidget* parent, const QString& file) {
    if (file.isEmpty()) return false;
    QString target = GetSaveFileName(parent, QString(),
                                     QStringLiteral("All Picture Files (*.gif)|*.gif|GIF Files (*.gif)|*.gif||"), nullptr);
    if (target.isEmpty()) return false;
    if (!target.endsWith(QStringLiteral(".gif"), Qt::CaseInsensitive)) target += QStringLiteral(".gif");
    // QFile::copy does not overwrite, so a file that already has the target name has to go first.
    QFile::remove(target);
    return QFile::copy(file, target);
}

}  // namespace chatmsg

namespace {

QString L(const char* key, const QString& fallback = QString()) { return chatmsg::LangText(key, fallback); }

QString SkinFile(const QString& relative) { return CQZSkin::GetInstance()->m_strAppPath + u'/' + relative; }

// The id is kept in the action's data, as a QAction has no command number of its own.
QAction* AddItem(QMenu& menu, const QString& text, int id, bool enabled = true) {
    QAction* a = menu.addAction(text);
    a->setData(id);
    a->setEnabled(enabled);
    return a;
}

// The selected object when the selection is exactly one object: its value and kind.
bool SelectedObject(const CRichEditCtrlEx& edit, int& value, bool& animated, QTextImageFormat* format = nullptr) {
    // An inserted object takes up one character of the text, so only a selection of length 1 can
    // be a single object.
    int start = 0, end = 0;
    edit.GetSel(start, end);
    if (end - start != 1) return false;
    QTextCursor c(edit.document());
    // charFormat of a cursor describes the character before it, so the cursor goes to the end of
    // the selection and not to its start.
    c.setPosition(end);
    const QTextCharFormat cf = c.charFormat();
    // Images without kPropValue carry no value to report and do not count as objects.
    if (!cf.isImageFormat() || !cf.hasProperty(CRichEditCtrlEx::kPropValue)) return false;
    value = cf.intProperty(CRichEditCtrlEx::kPropValue);
    animated = cf.boolProperty(CRichEditCtrlEx::kPropAnimated);
    if (format) *format = cf.toImageFormat();
    return true;
}

}  // namespace

// The captions given here last until OnInitDialog puts in those of the current language.
CDlgChatmsgEdit::CDlgChatmsgEdit(CChatmsgEditNotify* notify, QWidget* parent, bool groupRecord)
    : CQZDlgModel(IDD, parent), m_pNotify(notify), m_bGroupRecord(groupRecord) {
    m_edit.setParent(this);
    m_edit.SetNotify(this);
    m_btnSend.Create(QStringLiteral("发送(&S)"), qzui::WS_CHILD | qzui::WS_VISIBLE, QRect(0, 0, 79, 19), this, IDC_SEND);
    m_btnClose.Create(QStringLiteral("关闭(&C)"), qzui::WS_CHILD | qzui::WS_VISIBLE, QRect(0, 0, 60, 19), this,
                      IDC_CLOSE);
    SetBtnStartID(100);
    m_lblState.setParent(this);
    qzui::SetDlgCtrlID(&m_lblState, kStateLabel);
    m_lblState.setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette pal = m_lblState.palette();
    pal.setColor(QPalette::WindowText, QColor(0x4A, 0x55, 0x66));
    m_lblState.setPalette(pal);
}

CDlgChatmsgEdit::~CDlgChatmsgEdit() = default;

bool CDlgChatmsgEdit::OnInitDialog() {
    SetDialogSourceID(3, m_bGroupRecord ? 4 : 3);
    SetHitFlag(false);
    SetSysbtnStyle(0);
    CQZDlgModel::OnInitDialog();
    SetCaptureHeight(0);

    CQZSkin* skin = CQZSkin::GetInstance();
    m_btnSend.SetRightDownImagePath(skin->m_strBtnRightMenuNormal, skin->m_strBtnRightMenuOn);
    m_btnSend.setText(L("idbtnsend", QStringLiteral("发送(&S)")));
    m_btnClose.setText(L("idbtnclose", QStringLiteral("关闭(&C)")));
    qzui::NameControl(&m_edit, L("chatmsg.input.name"));

    if (m_pNotify)
        if (QZ_Base::CImageList* list = m_pNotify->GetFaceImageList()) m_edit.SetImage(*list);
    m_edit.setLineWrapMode(QTextEdit::WidgetWidth);
    // A long run without a break, such as an address, is broken inside the word instead of running
    // out of the pane.
    m_edit.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_edit.AutoURLDetect(1);
    m_edit.SetPaneWnd(this);

    m_checkMark = QImage(SkinFile(QStringLiteral("Res/IM/Checkmark.ico")));
    // File names count from 1 and face values from 0, so face 0 is 1.gif. Loading stops at the
    // first picture that cannot be read: skipping it would move the later ones to wrong positions,
    // and the position in m_faces has to equal the face value.
    for (int i = 1; i <= CMsgMarkup::kFaceCount; ++i) {
        const QImage face(SkinFile(QStringLiteral("Res/faces/big/%1.gif").arg(i)));
        if (face.isNull()) break;
        m_faces.push_back(face);
    }
    ShowInputState(false);
    UpdateShieldText();
    ShowShieldButton(true);
    // Comes after the shield button is shown, because the state label starts behind the last tool
    // button that is not hidden.
    Layout();
    return true;
}

// The skin's chat colour goes before the base class background, which is drawn only when the skin
// leaves that colour unset.
void CDlgChatmsgEdit::DrawBkgnd(QPainter* dc) {
    const COLORREF bg = CQZSkin::GetInstance()->m_clrChatBg;
    if (bg != QZ_CLR_NONE) {
        dc->fillRect(rect(), QColor(QZ_GetRValue(bg), QZ_GetGValue(bg), QZ_GetBValue(bg)));
        return;
    }
    CQZDlgModel::DrawBkgnd(dc);
}

// Rectangles are given by two corners, and QRect includes both: the send button from right - 82 to
// right - 3 is 80 wide, the close button 61, with 4 pixels between them. The edit leaves 31 pixels
// above for the tools and 23 below for the buttons.
void CDlgChatmsgEdit::Layout() {
    const QRect r = rect();
    m_edit.setGeometry(QRect(QPoint(r.left(), r.top() + 31), QPoint(r.right(), r.bottom() - 23)));
    m_btnSend.setGeometry(QRect(QPoint(r.right() - 82, r.bottom() - 20), QPoint(r.right() - 3, r.bottom() - 1)));
    m_btnClose.setGeometry(QRect(QPoint(r.right() - 147, r.bottom() - 20), QPoint(r.right() - 87, r.bottom() - 1)));
    // The state label: the right part of the tool row, beside the last tool button.
    int toolsEnd = 0;
    // isHidden is asked and not isVisible, because before the pane is shown no child is visible
    // yet. The label's own id is passed over, as its old right edge would otherwise push it along.
    for (int id = kFont; id <= kShake; ++id)
        if (QWidget* b = id == kStateLabel ? nullptr : Button(id); b && !b->isHidden()) toolsEnd = std::max(toolsEnd, b->geometry().right());
    m_lblState.setGeometry(QRect(QPoint(toolsEnd + 8, 6), QPoint(r.right() - 6, 26)));
}

void CDlgChatmsgEdit::DoSize(int sized) {
    CQZDlgModel::DoSize(sized);
    Layout();
}

void CDlgChatmsgEdit::resizeEvent(QResizeEvent* e) {
    CQZDlgModel::resizeEvent(e);
    Layout();
}

QWidget* CDlgChatmsgEdit::Button(int id) const { return qzui::GetDlgItem(this, id); }

// Gives the place for a button's menu in screen coordinates; when there is no such button, the
// mouse position serves instead.
QPoint CDlgChatmsgEdit::BelowButton(int id) const {
    if (QWidget* b = Button(id)) return b->mapToGlobal(QPoint(0, b->height()));
    return QCursor::pos();
}

int CDlgChatmsgEdit::Track(QMenu& menu, QPoint global) { return chatmsg::TrackMenu(m_tracker, menu, global); }

// Asked anew at each use and not stored here, so a change made elsewhere counts from the next key
// press. Without a notify object plain Enter sends.
bool CDlgChatmsgEdit::CtrlEnterSends() {
    bool ctrlEnter = false;
    if (m_pNotify) m_pNotify->GetCtrlEnterSend(ctrlEnter);
    return ctrlEnter;
}

// When nobody is typing, the label names the current send key, with the same texts as the menu of
// the send button.
void CDlgChatmsgEdit::ShowInputState(bool typing) {
    if (typing)
        m_strState = L("imgroup.chat.state");
    else
        m_strState = CtrlEnterSends() ? L("im.btn.statesend") : L("im.btn.statesend2");
    m_lblState.setText(m_strState);
    m_lblState.update();
}

void CDlgChatmsgEdit::ShowShieldButton(bool show) {
    m_bShieldShown = show;
    if (QWidget* b = Button(kShield)) b->setVisible(show);
}

// The text names what a click will do, so a shielded chat shows the cancel text. It is set as a
// property because Button returns a plain QWidget without a setText.
void CDlgChatmsgEdit::UpdateShieldText() {
    bool shielded = false;
    if (m_pNotify) m_pNotify->GetShieldState(shielded);
    m_strShield = shielded ? L("im.btn.cancelshield") : L("im.btn.shield");
    if (QWidget* b = Button(kShield)) b->setProperty("text", m_strShield);
}

void CDlgChatmsgEdit::OnInputState(int state, int reserved) {
    if (m_pNotify) m_pNotify->OnInputState(state, reserved);
}

// The edit is passed on as it is, even when empty, and is not cleared here.
void CDlgChatmsgEdit::Send() {
    ChatLog().debug("IM  Click Button Send Message !");
    if (m_pNotify) m_pNotify->OnSendMsg(&m_edit);
}

// Returning true uses the key up. Enter and Ctrl+V count only inside the edit; Alt+S and Escape
// work whichever control is the target.
bool CDlgChatmsgEdit::PreTranslateMessage(QObject* target, QKeyEvent* e) {
    if (e->type() != QEvent::KeyPress) return CQZDlgModel::PreTranslateMessage(target, e);
    const Qt::KeyboardModifiers mods = e->modifiers();
    // A key may be addressed to the edit or to its viewport; both mean the user is typing.
    const bool inEdit = target == &m_edit || target == m_edit.viewport();
    if (inEdit && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        const bool ctrlEnter = CtrlEnterSends();
        ChatLog().debug("IM  Pressed Enter Key and bIsCtrlEnterSend = %u !", unsigned(ctrlEnter));
        const bool ctrl = mods & Qt::ControlModifier, shift = mods & Qt::ShiftModifier;
        if (ctrl) ChatLog().debug("IM  Pressed Ctrl Key !");
        // In Ctrl+Enter mode, Enter with Ctrl sends; in Enter mode, only Enter with neither Ctrl
        // nor Shift does. The rest start a new line: Shift+Enter in both modes, plain Enter in
        // Ctrl+Enter mode and Ctrl+Enter in Enter mode.
        if ((ctrl && ctrlEnter) || (!ctrl && !shift && !ctrlEnter)) {
            if (!ctrl) ChatLog().debug("IM  没有按Ctrl键和Shift键");
            Send();
        } else {
            ChatLog().debug("IM  Click Enter 换行!");
            // The new line is made by hand because the key is used up here. textCursor returns a
            // copy, so it is set back at the end.
            QTextCursor c = m_edit.textCursor();
            c.removeSelectedText();
            c.insertBlock();
            m_edit.setTextCursor(c);
        }
        ChatLog().debug("IM  Complete the Enter key press processing !");
        return true;
    }
    if (e->key() == Qt::Key_S && (mods & Qt::AltModifier)) {
        Send();
        return true;
    }
    if (inEdit && e->key() == Qt::Key_V && (mods & Qt::ControlModifier)) {
        // Goes through the pane's own Paste, which sends copied files instead of inserting them.
        Paste();
        return true;
    }
    if (e->key() == Qt::Key_Escape) {
        // An empty edit closes at once. With something typed the user is asked first, so a stray
        // Escape does not lose it.
        if (m_edit.GetTextLength() == 0) {
            if (m_pNotify) m_pNotify->CloseWnd();
        } else if (chatmsg::ShowMessageBox(this, L("imgroup.esc.warning"),
                                           chatmsg::MB_YESNO | chatmsg::MB_ICONINFORMATION) == chatmsg::IDYES) {
            if (m_pNotify) m_pNotify->CloseWnd();
        }
        return true;
    }
    return CQZDlgModel::PreTranslateMessage(target, e);
}

// The arrow part of the button opens the choice of send key; the rest of it sends.
void CDlgChatmsgEdit::OnSendButton(bool arrow) {
    if (!arrow) {
        Send();
        return;
    }
    ChatLog().debug("IM  change send message short cut key !");
    QMenu menu(this);
    const bool ctrlEnter = CtrlEnterSends();
    QAction* enter = AddItem(menu, L("im.btn.statesend2"), ID_ENTERSEND);
    QAction* ctrl = AddItem(menu, L("im.btn.statesend"), ID_CTRLENTERSEND);
    for (QAction* a : {enter, ctrl}) a->setCheckable(true);
    (ctrlEnter ? ctrl : enter)->setChecked(true);
    const int id = Track(menu, m_btnSend.mapToGlobal(QPoint(0, m_btnSend.height())));
    if (!m_pNotify) return;
    if (id == ID_ENTERSEND) m_pNotify->SetCtrlEnterSend(false);
    if (id == ID_CTRLENTERSEND) m_pNotify->SetCtrlEnterSend(true);
    // The state label names the send key, so it has to follow the new setting; a dismissed menu
    // leaves both alone.
    if (id == ID_ENTERSEND || id == ID_CTRLENTERSEND) ShowInputState(false);
}

// The early return lets the cases below use m_pNotify without testing it. The arrow matters only
// for the capture button; the others act the same on both parts.
void CDlgChatmsgEdit::OnToolButton(int id, bool arrow) {
    if (!m_pNotify) return;
    switch (id) {
    case kFont: OnFont(); break;
    case kFaces: {
        QList<QImage> faces;
        QStringList codes, tips;
        const char16_t* const* c = CRichEditCtrlEx::GetEmotions();
        const char16_t* const* t = CRichEditCtrlEx::GetEmotionsLang();
        // Codes, tips and pictures share one index, the face value, so the three lists have to
        // keep the same order.
        for (int i = 0; i < CMsgMarkup::kFaceCount; ++i) {
            codes << QString::fromUtf16(c[i]);
            tips << QString::fromUtf16(t[i]);
        }
        if (QZ_Base::CImageList* list = m_pNotify->GetFaceImageList())
            for (int i = 0; i < list->GetImageCount() && i < CMsgMarkup::kFaceCount; ++i)
                faces << m_edit.GetImage(*list, i);
        // The pictures loaded in OnInitDialog serve only when the notify object has no list or an
        // empty one.
        if (faces.isEmpty())
            for (const QImage& f : m_faces) faces << f;
        const QPoint at = BelowButton(kFaces);
        // BelowButton gives the lower edge of the button, so its height is taken off to pass the
        // upper edge: with the lower edge at 500 and a height of 24, the picker gets 476.
        auto* picker = new CImageSelector(faces, codes, tips, at.x(), at.y() - (Button(kFaces) ? Button(kFaces)->height() : 0),
                                          15, this, int(faces.size()));
        picker->show();
        break;
    }
    case kCapture: {
        if (!arrow) {
            m_pNotify->OnScreenCapture();
            break;
        }
        // The arrow menu can capture at once or choose whether the window hides for it. The last
        // two entries only store that setting and take no capture.
        bool hide = false;
        m_pNotify->GetSnapHide(hide);
        QMenu menu(this);
        AddItem(menu, L("imgroup.capture"), ID_CAPTURE);
        QAction* h = AddItem(menu, L("imgroup.capture.hidewnd"), ID_CAPTURE_HIDE);
        QAction* s = AddItem(menu, L("imgroup.capture.showwnd"), ID_CAPTURE_SHOW);
        h->setCheckable(true);
        s->setCheckable(true);
        (hide ? h : s)->setChecked(true);
        const int chosen = Track(menu, BelowButton(kCapture));
        if (chosen == ID_CAPTURE) m_pNotify->OnScreenCapture();
        if (chosen == ID_CAPTURE_HIDE) m_pNotify->SetSnapHide(true);
        if (chosen == ID_CAPTURE_SHOW) m_pNotify->SetSnapHide(false);
        break;
    }
    case kPicture: {
        const QString filter = L("imgroup.dlgmsgedit.pic") +
                               QStringLiteral("(*.jpg;*.jpeg;*.bmp;*.png;*.gif)|*.jpg;*.jpeg;*.bmp;*.png;*.gif|");
        const QString path = chatmsg::GetOpenFileName(this, filter);
        if (!path.isEmpty()) InsertPictureFile(path);
        // Runs after a cancelled dialog as well, so typing can go on at once.
        m_edit.setFocus();
        break;
    }
    case kClear:
        m_pNotify->OnClearMsgView();
        m_edit.setFocus();
        break;
    case kHistory: m_pNotify->OnShowHistory(); break;
    case kQuickReply: OnQuickReplies(); break;
    case kShield: {
        // The state is asked at the click and not taken from the button's text, which may be out
        // of date.
        bool shielded = false;
        m_pNotify->GetShieldState(shielded);
        if (shielded) {
            m_pNotify->SetShield(0);
        } else {
            QMenu menu(this);
            AddItem(menu, L("imgroup.shield.once", QStringLiteral("屏蔽本次")), ID_SHIELD_ONCE);
            AddItem(menu, L("imgroup.shield.always", QStringLiteral("始终屏蔽")), ID_SHIELD_ALWAYS);
            const int chosen = Track(menu, BelowButton(kShield));
            if (chosen == ID_SHIELD_ONCE) m_pNotify->SetShield(0);
            if (chosen == ID_SHIELD_ALWAYS) m_pNotify->SetShield(1);
        }
        // Reads the state back from the notify object, so the text is also right when the menu was
        // dismissed and nothing changed.
        UpdateShieldText();
        break;
    }
    case kShake: m_pNotify->ShakeWindow(); break;
    default: break;
    }
}

// The file is read at each click, so edited replies appear the next time. When reading fails no
// menu opens at all, not even with the customize entry.
void CDlgChatmsgEdit::OnQuickReplies() {
    QString folder;
    if (m_pNotify) m_pNotify->GetUserConfigDir(folder);
    QStringList replies;
    if (!chatmsg::ReadQuickReplies(folder + QStringLiteral("/quik_replyEx.xml"), replies)) {
        ChatLog().error("快捷回复读取失败");
        return;
    }
    QMenu menu(this);
    // Reply i gets ID_REPLY_FIRST + i, so the third one has ID_REPLY_FIRST + 2, and subtracting
    // the base gives the index back.
    for (int i = 0; i < replies.size(); ++i) AddItem(menu, replies[i], ID_REPLY_FIRST + i);
    AddItem(menu, L("imgroup.replay.customize"), ID_REPLY_EDIT);
    const int id = Track(menu, BelowButton(kQuickReply));
    if (id == ID_REPLY_EDIT) {
        if (m_pNotify) m_pNotify->OnEditQuickReply();
    } else if (id >= ID_REPLY_FIRST && id - ID_REPLY_FIRST < replies.size()) {
        // The chosen reply replaces whatever was typed and is sent at once.
        m_edit.ClearAllText();
        m_edit.setPlainText(replies[id - ID_REPLY_FIRST]);
        Send();
    }
}

void CDlgChatmsgEdit::OnFont() {
    chatmsg::FontChoice choice;
    int size = 10, color = 0, flags = 0;
    m_edit.GetMsgFormat(choice.face, size, color, flags);
    choice.points = size;
    choice.color = COLORREF(color);
    choice.flags = flags;
    if (!chatmsg::PromptFont(this, choice)) {
        m_edit.setFocus();
        return;
    }
    CHARFORMATEX f;
    f.face = choice.face;
    // Twenty twips make a point, so 12 points become 240.
    f.heightTwips = choice.points * 20;
    f.color = choice.color;
    // Only the four style bits pass, whatever else a font handler may have put into the flags.
    f.effects = DWORD(choice.flags) & (CFE_BOLD | CFE_ITALIC | CFE_UNDERLINE | CFE_STRIKEOUT);
    m_edit.SetDefaultCharFormat(f);

    QString folder;
    if (m_pNotify) m_pNotify->GetUserConfigDir(folder);
    // Without a folder, as when there is no notify object, the font still applies to this pane but
    // is not stored.
    if (!folder.isEmpty()) {
        CIniFile ini((folder + QStringLiteral("/config.ini")).toStdU16String());
        ini.SetStringKey(choice.face.toStdU16String(), u"FontFace", u"Font");
        ini.SetIntKey(choice.points, u"FontSize", u"Font");
        ini.SetStringKey(QString::number(choice.color).toStdU16String(), u"FontColor", u"Font");
        ini.SetIntKey(int(f.effects), u"FontFlag", u"Font");
    }
    // Comes after the keys are written, so a receiver that reads config.ini finds the new font
    // there.
    if (m_pNotify) m_pNotify->OnFontChanged(1);
    chatmsg::SetFontChanged(true);
    m_edit.setFocus();
}

// True means that something was put into the edit. The reader takes the dimensions from the file's
// header, so a picture over kMaxPictureSide is turned away before its pixels are decoded.
bool CDlgChatmsgEdit::InsertPictureFile(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > CRichEditCtrlEx::kMaxPictureBytes) {
        ChatLog().notice("CDlgChatmsgEdit: picture %s not inserted", path.toUtf8().constData());
        return false;
    }
    if (info.suffix().compare(QStringLiteral("gif"), Qt::CaseInsensitive) == 0) {
        QImageReader reader(path);
        const QSize s = reader.size();
        if (!reader.canRead() || s.width() > kMaxPictureSide || s.height() > kMaxPictureSide) return false;
        const int id = CRichEditCtrlEx::CreateImageID();
        // SavePicture here and in the chat log finds the file of an animation by this id. Only the
        // path is recorded, not the content.
        CQZSkin::GetInstance()->m_mapImagePath[id] = info.absoluteFilePath();
        // Whether the insertion worked is judged by the growth of the text, as an inserted object
        // adds to its length.
        const int before = m_edit.GetTextLength();
        m_edit.InsertGif(info.absoluteFilePath(), id);
        return m_edit.GetTextLength() > before;
    }
    QImageReader reader(path);
    const QSize s = reader.size();
    // An unknown size is -1 by -1 and would pass both limits, so it is tested for first.
    if (!s.isValid() || s.width() > kMaxPictureSide || s.height() > kMaxPictureSide) return false;
    const QImage image = chatmsg::LoadPictureFile(path);
    // A file can have a readable header and still fail to decode.
    if (image.isNull()) return false;
    m_edit.InsertBitmap(image, CMsgMarkup::kPictureValue);
    return true;
}

// Index 0 inserts 1.gif. The index itself becomes the object's value, and being below kFaceCount
// it marks the object as a built-in face when it is saved later.
void CDlgChatmsgEdit::OnFaceChosen(int index) {
    if (index < 0 || index >= CMsgMarkup::kFaceCount) return;
    m_edit.InsertGif(SkinFile(QStringLiteral("Res/faces/big/%1.gif").arg(index + 1)), index);
    m_edit.setFocus();
}

void CDlgChatmsgEdit::Paste() {
    const QMimeData* data = QApplication::clipboard()->mimeData();
    // Copied files are sent and not inserted. A clipboard that holds an image besides its
    // addresses counts as a picture and goes to the edit.
    if (data && data->hasUrls() && !data->hasImage()) {
        std::list<QString> paths;
        for (const QUrl& url : data->urls()) {
            if (!url.isLocalFile()) continue;
            const QString p = url.toLocalFile();
            // Longer paths are left out, as are addresses that are not local files; the others are
            // still sent.
            if (p.size() <= 511) paths.push_back(p);
        }
        // When no usable path remains, the edit's own paste below gets the clipboard.
        if (!paths.empty()) {
            if (m_pNotify) m_pNotify->SendFiles(paths);
            return;
        }
    }
    m_edit.Paste();
}

void CDlgChatmsgEdit::OnContextMenu(QPoint global) {
    QMenu menu(this);
    const bool selected = m_edit.textCursor().hasSelection();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    // Any format at all enables the entry, so it can be active for content the edit makes nothing
    // of.
    const bool canPaste = data && (data->hasText() || data->hasImage() || data->hasUrls() || !data->formats().isEmpty());
    AddItem(menu, L("history.menu.copy"), ID_COPY, selected);
    AddItem(menu, L("history.menu.paste"), ID_PASTE, canPaste);
    AddItem(menu, L("history.menu.cut"), ID_CUT, selected);
    int value = 0;
    bool animated = false;
    // Offered only when the selection is exactly one object, the same test SavePicture makes
    // again.
    if (SelectedObject(m_edit, value, animated)) AddItem(menu, L("history.menu.picsaveas"), ID_PICSAVEAS);
    const int id = Track(menu, global);
    // A chosen entry takes the same way as a button click; 0 means the menu was dismissed.
    if (id) OnCommand(id, 0);
}

void CDlgChatmsgEdit::SavePicture() {
    int value = 0;
    bool animated = false;
    QTextImageFormat format;
    if (!SelectedObject(m_edit, value, animated, &format)) return;
    if (animated) {
        // Built-in faces have their file under the application path; a GIF from InsertPictureFile
        // is found by its id in the skin's map.
        const QString file = value >= 0 && value < CMsgMarkup::kFaceCount
                                 ? CMsgMarkup::FaceFilePath(CQZSkin::GetInstance()->m_strAppPath, value)
                                 : CQZSkin::GetInstance()->m_mapImagePath.value(value);
        chatmsg::SaveAnimationAs(this, file);
        return;
    }
    // Still objects with another value are not pictures from a file or the clipboard that can be
    // saved here.
    if (value != CMsgMarkup::kPictureValue) return;
    // The pixels of a still picture are a resource of the document, stored under the name in the
    // image format.
    const QVariant v = m_edit.document()->resource(QTextDocument::ImageResource, QUrl(format.name()));
    QImage image = v.value<QImage>();
    // The resource may be held as a pixmap, which is tried when the first reading gives a null
    // image; if both fail, SavePictureAs refuses the result.
    if (image.isNull()) image = v.value<QPixmap>().toImage();
    chatmsg::SavePictureAs(this, image);
}

// Ids are tried in order: the fixed commands, the tool button range, the face range, and last the
// base class.
bool CDlgChatmsgEdit::OnCommand(int id, int code) {
    switch (id) {
    case IDC_SEND: OnSendButton(m_btnSend.IsRightPos()); return true;
    case IDC_CLOSE:
        if (m_pNotify) m_pNotify->CloseWnd();
        return true;
    case ID_CUT: m_edit.Cut(); return true;
    case ID_COPY: m_edit.Copy(); return true;
    case ID_PASTE: Paste(); return true;
    case ID_PICSAVEAS: SavePicture(); return true;
    default: break;
    }
    if (id >= kFont && id <= kShake) {
        bool arrow = false;
        // A control in this range that is not a CTranBtn has no arrow part and counts as a plain
        // click.
        if (auto* b = dynamic_cast<CTranBtn*>(Button(id))) arrow = b->IsDtranRightClick();
        OnToolButton(id, arrow);
        return true;
    }
    if (id >= ID_FACE_FIRST && id < ID_FACE_FIRST + CMsgMarkup::kFaceCount) {
        // ID_FACE_FIRST + 5 gives index 5, which inserts 6.gif.
        OnFaceChosen(id - ID_FACE_FIRST);
        return true;
    }
    return CQZDlgModel::OnCommand(id, code);
}

bool CDlgChatmsgEdit::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
    if (msg == CRichEditCtrlEx::WM_RICHEDIT_CONTEXTMENU) {
        // The menu opens where the mouse is now; the message's own parameters are not read.
        OnContextMenu(QCursor::pos());
        return true;
    }
    return CQZDlgModel::OnMessage(msg, wParam, lParam, result);
}

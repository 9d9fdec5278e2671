// The notes panel.
#include "note/NoteWnd.h"

#include <QCoreApplication>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>

#include <algorithm>

#include "NoteLog.h"
#include "note/NoteList.h"
#include "note/NoteModule.h"
#include "note/NoteSet.h"
#include "qzmodule/QZHostIds.h"
#include "qzui/QZSkin.h"
#include "qzui/controls/PngButton.h"
#include "skin/TaskbarNotifier.h"

namespace {
// Falls back to the directory of the executable when there is no skin or its path is empty. The
// two parts are joined with no separator, so relative has to begin with a slash, as in
// "/Res/maindlg/addnote_nor.png".
QString ProgramFile(const char* relative) {
    CQZSkin* skin = CQZSkin::GetInstance();
    QString folder = skin && !skin->m_strAppPath.isEmpty() ? skin->m_strAppPath : QCoreApplication::applicationDirPath();
    return folder + QString::fromLatin1(relative);
}
// Gives UTF-8 text for the %s log formats. The returned string is a temporary, so its c_str() may
// be used within the same log call but not kept.
std::string Id8(const std::u16string& guid) { return QString::fromStdU16String(guid).toStdString(); }
}  // namespace

CNoteWnd::CNoteWnd(CNoteModule* module, QWidget* parent) : QWidget(parent), m_module(module) {
    setMinimumSize(160, 120);
    for (int id = 1; id <= 4; ++id) {
        auto* t = new QTimer(this);
        // The sync and upload timers fire once per SetTimer; the other two repeat until they are
        // killed.
        t->setSingleShot(id == TIMER_SYNC || id == TIMER_UPLOAD);
        connect(t, &QTimer::timeout, this, [this, id] { OnTimer(id); });
        m_timers[id] = t;
    }
    m_band = QImage(ProgramFile("/Res/bkinfo/bottom_jb2.png"));
    m_list = new CNoteList(this, this);
    m_list->setObjectName(QStringLiteral("note.list"));
    m_add = new PngButton(this);
    m_add->Create(QString(), 0, QRect(0, 6, 22, 20), this, 8000);
    const QString addPicture = ProgramFile("/Res/maindlg/addnote_nor.png");
    m_add->SetBtnImages(addPicture, addPicture, addPicture);
    m_add->SetHasFrame(true);
    // A picture button: its name is its tooltip.
    if (CQZSkin* skin = CQZSkin::GetInstance()) {
        const QString tip = skin->GetLangTextInfo(QStringLiteral("note.add"));
        if (!tip.isEmpty()) m_add->SetTooltipText(tip, 1);
    }
    m_add->show();
    connect(m_add, &QAbstractButton::clicked, this, [this] { OpenEditor(nullptr); });
    m_remind.SetPanel(this);
    std::list<stNoteInfo> shown;
    m_remind.GetNoteShow(&shown);
    m_list->LoadNotes(shown);
    m_remind.LoadTodayNotes();
    // The first tick comes a full hour later (3600000 ms), which is why today's notes are loaded
    // once by hand just above.
    SetTimer(TIMER_TODAY, 3600000);
    resize(320, 400);
}

// Timers stop first, so that no tick can reach the list, the editor or the database while they are
// being taken down; the database is closed last.
CNoteWnd::~CNoteWnd() {
    StopAll();
    m_list->DeleteAllNotes();
    delete m_editor;
    m_remind.CloseDB();
}

// Ids run from 1 to 4 and index m_timers directly. Any other id gives null, which SetTimer,
// KillTimer and TimerActive all treat as nothing to do.
QTimer* CNoteWnd::Timer(int id) const { return id >= 1 && id <= 4 ? m_timers[id] : nullptr; }

// Calling this for a timer that is already running restarts its period from now.
void CNoteWnd::SetTimer(int id, int periodMs) {
    if (QTimer* t = Timer(id)) t->start(periodMs);
}

void CNoteWnd::KillTimer(int id) {
    if (QTimer* t = Timer(id)) t->stop();
}

bool CNoteWnd::TimerActive(int id) const {
    QTimer* t = Timer(id);
    return t && t->isActive();
}

// Clearing uploadFlag also cancels a requested upload: UploadNotes sends nothing until the flag is
// set again.
void CNoteWnd::StopAll() {
    for (int id = 1; id <= 4; ++id) KillTimer(id);
    m_remind.running = false;
    uploadFlag = 0;
}

void CNoteWnd::OnTimer(int id) {
    switch (id) {
    case TIMER_SYNC:
        KillTimer(TIMER_SYNC);
        // When offline the tick is spent: nothing is requested and no upload is armed until
        // TIMER_SYNC is started again.
        if (m_module && m_module->IsOnline()) {
            m_module->UpdateNote();
            note::NoteLog().debug("Start Update Note");
            // The upload follows ten seconds after the update request, so server notes that arrive
            // in between are merged before local changes go out.
            SetTimer(TIMER_UPLOAD, 10000);
            note::NoteLog().debug("Start UpLoad Note thread");
        }
        break;
    case TIMER_TODAY: m_remind.LoadTodayNotes(); break;
    case TIMER_UPLOAD:
        KillTimer(TIMER_UPLOAD);
        UploadNotes();
        break;
    case TIMER_REMIND: m_remind.RunPass(); break;
    default: break;
    }
}

int CNoteWnd::Outstanding(const std::u16string& guid) const {
    auto it = m_outstanding.find(guid);
    return it == m_outstanding.end() ? 0 : it->second;
}

// Sends a copy carrying wireState, so the caller's note and the stored one keep their local state
// until OnUploadNoteOk settles it. On the wire 1 means keep and 0 means delete.
void CNoteWnd::Send(const stNoteInfo& n, int wireState) {
    if (!m_module) return;
    stNoteInfo copy = n;
    copy.state = wireState;
    // Counted before the send, so that an answer arriving during NetNoteToServer already finds its
    // entry.
    ++m_outstanding[n.strGUID];
    m_module->NetNoteToServer(copy);
}

// Appends to out without clearing it. State 0 is a local edit and 2 a local deletion, both not yet
// confirmed; 1 is settled and left out.
void CNoteWnd::GetUploadNotes(std::list<stNoteInfo>& out) {
    std::list<stNoteInfo> all;
    m_remind.GetNoteInfo(&all);
    for (const stNoteInfo& n : all)
        if (n.state == 0 || n.state == 2) out.push_back(n);
}

// Runs one pass per request, as the flag is cleared afterwards. Stored states are not touched
// here, so a note whose answer is lost is picked up again by the next requested pass.
void CNoteWnd::UploadNotes() {
    if (uploadFlag) {
        std::list<stNoteInfo> pending;
        GetUploadNotes(pending);
        // A pending deletion (2) leaves as 0 and a pending edit (0) leaves as 1.
        for (const stNoteInfo& n : pending) Send(n, n.state == 2 ? 0 : 1);
        uploadFlag = 0;
    }
    note::NoteLog().debug("UpLoad Note End!");
}

// Entry point for the panel's messages, which carry plain pointers in wParam and lParam. They are
// used during the call, so the caller keeps ownership and must pass exactly the type each case
// casts to. Which of the two holds the note differs from case to case. A null pointer where one is
// required makes the message a no-op.
intptr_t CNoteWnd::WindowMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    ++handled;
    switch (msg) {
    case WM_NOTE_PACKET:
        if (lParam) OnServerPacket(*reinterpret_cast<const CCmdPacket*>(lParam));
        return 1;
    case WM_NOTE_SAVED:
        OnEditorSaved(reinterpret_cast<const stNoteInfo*>(wParam));
        return 0;
    case WM_NOTE_SHOWREMIND:
        return OnShowRemind(reinterpret_cast<const uint32_t*>(wParam), reinterpret_cast<const stNoteInfo*>(lParam));
    case WM_NOTE_MERGE:
        if (wParam) OnS2CMessageNoteInfo(*reinterpret_cast<const stNoteInfo*>(wParam));
        return 0;
    case WM_NOTE_CONFIRM:
        if (wParam) OnUploadNoteOk(*reinterpret_cast<const std::u16string*>(wParam));
        return 0;
    case WM_NOTE_SMART:
        if (wParam && lParam)
            OnSmartNotice(*reinterpret_cast<const stNoteInfo*>(wParam), *reinterpret_cast<const uint32_t*>(lParam));
        return 0;
    case WM_NOTE_ADD:
        if (lParam) AddGivenNote(reinterpret_cast<stNoteInfo*>(lParam));
        return 0;
    case WM_NOTE_MODALEDIT:
        if (lParam) ModalEdit(reinterpret_cast<stNoteInfo*>(lParam));
        return 0;
    case WM_NOTE_NOTICECLICK: return 1;
    case QZ_BROADCAST_SKINCHANGED:  // the band's colours are read at every paint
        update();
        m_list->viewport()->update();
        return 0;
    default: return 0;
    }
}

// Maps a packet's command to its handler; an unknown command is ignored. The direct WM_NOTE_MERGE,
// WM_NOTE_CONFIRM and WM_NOTE_SMART messages reach the same handlers without a packet.
void CNoteWnd::OnServerPacket(const CCmdPacket& p) {
    const std::string cmd = p.GetCmd();
    if (cmd == "NET_NOTE_INFO") {
        stNoteInfo n;
        CNoteModule::PacketToNote(p, n);
        OnS2CMessageNoteInfo(n);
    } else if (cmd == "DOWNLOAD_OVER") {
        if (CNoteDBManager* db = CNoteDBManager::GetInstance()) db->UpdateTimeStamp(1, p.GetAttribUL("updatetime"));
    } else if (cmd == "UPLOAD_NOTE_OK") {
        if (CNoteDBManager* db = CNoteDBManager::GetInstance()) db->UpdateTimeStamp(1, p.GetAttribUL("updatetime"));
        OnUploadNoteOk(QString::fromStdString(p.GetAttrib("guid")).toStdU16String());
    } else if (cmd == "SMART_NOTICE") {
        stNoteInfo n;
        CNoteModule::PacketToNote(p, n);
        OnSmartNotice(n, p.GetAttribUL("fromuid"));
    }
}

// Merges one server note into the store. State 1 saves it and any other state deletes the stored
// copy, while a deletion of an unknown note does nothing.
void CNoteWnd::OnS2CMessageNoteInfo(const stNoteInfo& server) {
    note::NoteLog().info("CNoteWnd::OnS2CMessageNoteInfo %s", Id8(server.strGUID).c_str());
    if (server.strGUID.empty()) return;
    stNoteInfo stored;
    if (!m_remind.GetNoteInfoByID(&stored, server.strGUID)) return;
    // A lookup can succeed without finding a note; stored then keeps its empty id, and that is the
    // test for a new note.
    const bool exists = !stored.strGUID.empty();
    // A local change still to be uploaded wins over the server's version and deletion.
    if (exists && (stored.state == 0 || stored.state == 2)) return;
    if (server.state == 1) {
        if (!m_remind.SaveNoteInfo(&server)) return;
        // A row is added just for notes that were not stored before, otherwise the same note would
        // be listed twice.
        if (!exists) m_list->AddNote(server);
    } else if (exists) {
        m_remind.DeleteNoteInfoByID(server.strGUID);
    }
}

// Settles a note once the server has answered each send of it. Saved twice in quick succession, a
// note has a count of 2: the first answer lowers it to 1 and returns, the second reaches 0, erases
// the entry and settles the note. An id with no entry is settled at once.
void CNoteWnd::OnUploadNoteOk(const std::u16string& guid) {
    auto it = m_outstanding.find(guid);
    if (it != m_outstanding.end()) {
        // Only the last outstanding send's answer settles the note.
        if (--it->second > 0) return;
        m_outstanding.erase(it);
    }
    stNoteInfo stored;
    if (!m_remind.GetNoteInfoByID(&stored, guid)) return;
    if (stored.strGUID.empty()) return;
    // A note marked deleted (2) was kept in the store until this confirmation and is now really
    // removed; an edited one becomes 1, which takes it out of the upload list.
    if (stored.state != 0 && stored.state != 1) {
        m_remind.DeleteNoteInfoByID(guid);
    } else {
        stored.state = 1;
        m_remind.SaveNoteInfo(&stored);
    }
}

// Shows a desktop reminder. With a sender the title is built from the language text, with the
// sender's name first and the theme second; without one it is the theme alone. An unknown sender
// leaves the name empty.
intptr_t CNoteWnd::OnShowRemind(const uint32_t* sender, const stNoteInfo* n) {
    if (!n) return 0;
    QString title = QString::fromStdU16String(n->theme);
    if (sender) {
        tagUserInfo user;
        QString name;
        if (m_module && m_module->GetUserInfo(*sender, user)) name = QString::fromStdString(user.realname);
        QString format = note::LangText("note.remindtitle");
        // The two replacements below need exactly two placeholders, so a translation with any
        // other number, or an empty one, is replaced by the built-in format.
        if (format.count(QStringLiteral("%s")) != 2) format = QStringLiteral("%s提醒:%s");
        const int first = format.indexOf(QStringLiteral("%s"));
        format.replace(first, 2, name);
        // The search resumes behind the inserted name, so a "%s" inside the name itself is not
        // mistaken for the second placeholder.
        format.replace(format.indexOf(QStringLiteral("%s"), first + name.size()), 2, title);
        title = format;
    }
    auto* record = new tagNotifier;
    record->nType = 7;
    record->strTitle = title;
    record->strText = QString::fromStdU16String(n->content);
    record->dwStayTime = 20000;
    record->pRcvWnd = this;
    if (m_module) m_module->SendModuleMsg(QZ_MESSAGE_NOTIFIER, QZ_HOST_NAME, record);
    // The record stays owned here and is gone after this line, so a receiver has to copy whatever
    // it wants to keep.
    delete record;
    note::NoteLog().debug("DeskRemind:  note %s  time %u", Id8(n->strGUID).c_str(), n->ulremindtime);
    return 0;
}

// The addresses of n and of the local sender are passed on, which works because WindowMessage
// handles them before it returns.
void CNoteWnd::OnSmartNotice(const stNoteInfo& n, uint32_t sender) {
    WindowMessage(WM_NOTE_SHOWREMIND, reinterpret_cast<uintptr_t>(&sender), reinterpret_cast<intptr_t>(&n));
    note::NoteLog().debug("SmartNotice:  FromUid = %u   RemindTime = %u   RemindPerson = %s", sender, n.ulremindtime,
                          Id8(n.remindobjectid).c_str());
}

// Opens a fresh editor in place of the current one; null n means a new note. The old editor is
// deleted before n is read, so n must not point at that editor's own m_note.
void CNoteWnd::OpenEditor(const stNoteInfo* n) {
    if (m_editor) {
        m_editor->hide();
        delete m_editor;
        m_editor = nullptr;
    }
    m_editor = new CNoteSet(this);
    m_editor->m_owner = this;
    m_editor->Create();
    if (n) {
        m_editor->m_note = *n;
        m_editor->SetNoteInfo();
    }
    m_editor->show();
    // Over the window that holds the panel, inside the screen: moved once shown, so that the
    // window system and the program agree on where it is.
    const QRect over = window()->frameGeometry();
    QPoint at = over.center() - QPoint(m_editor->width() / 2, m_editor->height() / 2);
    if (QScreen* screen = window()->screen()) {
        const QRect area = screen->availableGeometry();
        // right() is the last pixel inside the area: with an area from 0 to 1919 and an editor 400
        // wide, x may go up to 1519. The max keeps the upper bound from falling below the lower
        // one, which std::clamp requires; an editor wider than the screen then starts at its left
        // edge.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - m_editor->width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - m_editor->height())));
    }
    m_editor->move(at);
    m_editor->raise();
    m_editor->activateWindow();
}

void CNoteWnd::EditNote(stNoteInfo* n) { OpenEditor(n); }

// The note is marked, not erased, so the deletion survives a lost send and can be uploaded again.
// OnUploadNoteOk removes the row for good.
void CNoteWnd::DeleteNote(stNoteInfo* n) {
    if (!n) return;
    n->state = 2;
    m_remind.SaveNoteInfo(n);
    m_remind.LoadTodayNotes();
    Send(*n, 0);
}

// n supplies the id; the contents come from the open editor's m_note. Whether that id is already
// stored decides between changing the list row and adding one.
void CNoteWnd::OnEditorSaved(const stNoteInfo* n) {
    if (!m_editor || !n || n->strGUID.empty()) return;
    stNoteInfo stored;
    m_remind.GetNoteInfoByID(&stored, n->strGUID);
    const stNoteInfo edited = m_editor->m_note;
    if (!stored.strGUID.empty()) {
        m_remind.SaveNoteInfo(&edited);
        m_remind.LoadTodayNotes();
        m_list->ModifyNote(edited);
    } else {
        m_list->AddNote(edited);
        m_remind.SaveNoteInfo(&edited);
        m_remind.LoadTodayNotes();
    }
    Send(edited, 1);
}

// Stores the note as pending, then sends it as kept. Unlike Send it changes the caller's own note,
// which is left with state 1 while the stored copy holds 0.
void CNoteWnd::AddGivenNote(stNoteInfo* n) {
    n->state = 0;
    m_list->AddNote(*n);
    m_remind.SaveNoteInfo(n);
    n->state = 1;
    if (m_module) {
        ++m_outstanding[n->strGUID];
        m_module->NetNoteToServer(*n);
    }
    note::NoteLog().debug("AddNote No InterFace:  %s", Id8(n->strGUID).c_str());
}

// Edits a note in a modal dialog and writes the result back into *n. Any result other than 1
// leaves the note, the store and the server untouched. The list is not updated on this path.
void CNoteWnd::ModalEdit(stNoteInfo* n) {
    CNoteSet dlg(nullptr);
    dlg.m_note = *n;
    if (dlg.DoModal() != 1) return;
    *n = dlg.m_note;
    m_remind.SaveNoteInfo(n);
    m_remind.LoadTodayNotes();
    Send(*n, 1);
}

void CNoteWnd::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    const QRect r = rect();
    // The top 31 pixels are the band drawn by paintEvent. At 320 by 400 the list gets 319 by 368
    // at y 31, and the button sits at x 283.
    m_list->setGeometry(r.left(), r.top() + 31, r.width() - 1, r.height() - 31 - 1);
    m_add->setGeometry(r.width() - 37, 6, 22, 20);
}

// Draws into an image first and copies it to the widget in one step, so a half-drawn band is not
// seen.
void CNoteWnd::paintEvent(QPaintEvent*) {
    QImage off(size(), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&off);
    // A new QImage of a given size holds undefined pixels, so the whole area has to be filled
    // first.
    p.fillRect(rect(), Qt::white);
    CQZSkin* skin = CQZSkin::GetInstance();
    QColor band = skin ? QZColorToQColor(skin->m_clrMainDlgBk) : QColor();
    p.fillRect(QRect(0, 0, width(), 31), band.isValid() ? band : QColor(0xE8, 0xF0, 0xF8));
    // The picture is one pixel shorter than the fill beneath it, leaving a line of the band colour
    // at the bottom.
    if (!m_band.isNull()) p.drawImage(QRect(0, 0, width(), 30), m_band);
    if (skin)
        if (std::shared_ptr<QFont> font = skin->GetLangFontInfo(0, 1)) p.setFont(*font);
    QColor text = skin ? QZColorToQColor(skin->m_clrTitleFont) : QColor();
    p.setPen(text.isValid() ? text : QColor(0x20, 0x30, 0x40));
    p.drawText(QRect(0, 10, width(), 20), Qt::AlignHCenter | Qt::AlignTop, note::LangText("note.notetitle"));
    p.end();
    QPainter screen(this);
    screen.drawImage(0, 0, off);
}

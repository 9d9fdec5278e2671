#pragma once
// The notes panel: a title band with an "add" button above the note list, the open editor,
// the reminder scheduler, and the module's messages as window messages.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <QImage>
#include <QTimer>
#include <QWidget>

#include "note/NoteInfo.h"
#include "note/NoteRemind.h"
#include "qzbase/CmdPacket.h"

class CNoteModule;
class CNoteList;
class CNoteSet;
class PngButton;

// How the note list calls its owner.
class CListNotify {
public:
    virtual void EditNote(stNoteInfo* note) = 0;
    virtual void DeleteNote(stNoteInfo* note) = 0;

protected:
    ~CListNotify() = default;
};

class CNoteWnd : public QWidget, public CListNotify {
    Q_OBJECT
public:
    // Window messages of the panel (also module message ids).
    enum : uint32_t {
        WM_NOTE_PACKET = 3029,
        WM_NOTE_SAVED = 5575,
        WM_NOTE_SHOWREMIND = 10000,
        WM_NOTE_MERGE = 5126,
        WM_NOTE_CONFIRM = 5127,
        WM_NOTE_SMART = 5129,
        WM_NOTE_ADD = 5130,
        WM_NOTE_MODALEDIT = 5131,
        WM_NOTE_NOTHING = 5125,
        WM_NOTE_NOTICECLICK = 1147,
    };
    // Timer ids: 1 the first synchronisation, 2 today's list, 3 the upload pass, 4 reminders.
    enum : int { TIMER_SYNC = 1, TIMER_TODAY = 2, TIMER_UPLOAD = 3, TIMER_REMIND = 4 };

    CNoteWnd(CNoteModule* module, QWidget* parent);
    ~CNoteWnd() override;

    intptr_t WindowMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);

    void EditNote(stNoteInfo* note) override;
    void DeleteNote(stNoteInfo* note) override;

    void OnServerPacket(const CCmdPacket& packet);
    void OnS2CMessageNoteInfo(const stNoteInfo& note);
    void OnUploadNoteOk(const std::u16string& guid);
    intptr_t OnShowRemind(const uint32_t* sender, const stNoteInfo* note);
    void OnSmartNotice(const stNoteInfo& note, uint32_t sender);
    // Opens the editor: empty for null, else on a copy of the note.
    void OpenEditor(const stNoteInfo* note);
    // The upload pass: every pending note goes out once per panel.
    void UploadNotes();
    void GetUploadNotes(std::list<stNoteInfo>& out);

    // Timers (the module's Start and Stop).
    void SetTimer(int id, int periodMs);
    void KillTimer(int id);
    bool TimerActive(int id) const;
    // A timer's expiry, as the timer delivers it.
    void OnTimer(int id);
    // Stops every timer and clears the run and upload flags.
    void StopAll();

    CNoteRemindMgr& Remind() { return m_remind; }
    CNoteList* List() const { return m_list; }
    CNoteSet* Editor() const { return m_editor; }
    PngButton* AddButton() const { return m_add; }
    int uploadFlag = 1;
    // Window messages handled so far, for diagnostics.
    uint64_t handled = 0;
    // Sends to the server not yet confirmed, by note id.
    int Outstanding(const std::u16string& guid) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Sends a copy of the note with the wire state and counts it outstanding.
    void Send(const stNoteInfo& note, int wireState);
    void OnEditorSaved(const stNoteInfo* note);
    void AddGivenNote(stNoteInfo* note);
    void ModalEdit(stNoteInfo* note);
    QTimer* Timer(int id) const;

    CNoteModule* m_module;
    CNoteRemindMgr m_remind;
    CNoteSet* m_editor = nullptr;
    CNoteList* m_list = nullptr;
    PngButton* m_add = nullptr;
    QImage m_band;
    QTimer* m_timers[5] = {};
    std::map<std::u16string, int> m_outstanding;
};

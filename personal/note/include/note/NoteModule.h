#pragma once
// The notes module: the host's IQZModule, the notes' road to the server through talkhub
// ("XNS_NOTE"), and the host's questions for the rest of the library.
#include <cstdint>
#include <mutex>
#include <string>

#include <QPointer>
#include <QString>

#include "note/NoteInfo.h"
#include "qzbase/CmdPacket.h"
#include "qzmodule/ModuleQueue.h"
#include "qzmodule/QZModule.h"
#include "srvlink/DBOrgRecords.h"

#include "note/NoteWnd.h"
class QObject;
class QWidget;
class IDlgMultiUserNotify;

namespace note {
inline constexpr const char* kModuleName = "note";
inline constexpr const char* kXns = "XNS_NOTE";

// Message boxes of the notes (caption "QZ"); tests replace it.
class IPrompter {
public:
    virtual ~IPrompter() = default;
    // An OK box with the language text of the key.
    virtual void Show(QWidget* owner, const char* key) = 0;
};
// Null restores the default (QMessageBox).
void SetPrompter(IPrompter* prompter);
IPrompter& Prompter();
// The language text of the key.
QString LangText(const char* key);
}  // namespace note

class CNoteModule : public IQZModule {
public:
    explicit CNoteModule(IQZApp* host);
    virtual ~CNoteModule();

    // The module of this process (the last one constructed and not yet destroyed).
    static CNoteModule* Instance();

    int Init() override;
    const char* GetName(char* buffer) override;
    int ShowWnd(QWidget* parent) override;
    QWidget* GetWnd() override;
    int Start() override;
    bool PreTranslateMessage(QObject* watched, QEvent* event) override;
    int Query(int id, void* in, void* out) override;
    int Set(int id, void* in, void* value) override;
    int DealModuleMsg(tagModuleMsg* msg) override;
    int PostModuleMsg(tagModuleMsg* msg) override;
    int Stop() override;
    int Close() override;

    CNoteWnd* Panel() const { return m_panel.data(); }
    IQZApp* Host() const { return m_host; }
    bool WorkerRunning() const { return m_queue.Running(); }

    // Host questions.
    uint32_t GetMyUserID();
    std::u16string GetUserPath();
    bool IsOnline();
    bool GetUserInfo(uint32_t id, tagUserInfo& user);
    bool GetDepartNotifyObj(IDlgMultiUserNotify** notify);

    // Module messages; each returns the host's routing result.
    int SendModuleMsg(int id, const char* target, void* param2);
    int SendCmdPacket(CCmdPacket& packet);

    static void NoteToPacket(const stNoteInfo& note, CCmdPacket& packet);
    static void PacketToNote(const CCmdPacket& packet, stNoteInfo& note);
    // One note to the server; the caller sets the wire state in the copy it passes.
    int NetNoteToServer(const stNoteInfo& note);
    // Asks for the notes changed since the stored time stamp.
    int UpdateNote();

private:
    qzhost::ModuleQueue m_queue;
    QPointer<CNoteWnd> m_panel;  // the tab page may delete it first
    IQZApp* m_host = nullptr;
    QObject* m_relay = nullptr;  // on the UI thread: the worker's posts go through it
};

namespace note {
// The module of GetModule: created by the first call, the same object afterwards.
CNoteModule* ModuleInstance(IQZApp* host);
// Destroys it (library unload; tests).
void DestroyModule();
}  // namespace note

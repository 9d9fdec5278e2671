#pragma once
// The address-book module: the host's IQZModule, the road to the server through talkhub,
// and the queries talkhub asks about personal contacts.
#include <cstdint>
#include <string>

#include <QPointer>
#include <QString>

#include "contact/ContactWnd.h"

#include "qzbase/CmdPacket.h"
#include "qzmodule/QZContactTypes.h"
#include "qzmodule/ModuleQueue.h"
#include "qzmodule/QZModule.h"

class QWidget;

namespace contact {

// Message boxes of the address book (caption "QZ"); tests replace it.
class IPrompter {
public:
    enum Buttons { Ok = 0, YesNo = 1 };
    virtual ~IPrompter() = default;
    // The box with the language text of the key; 1 for OK or Yes, 0 otherwise.
    virtual int Show(QWidget* owner, const char* key, Buttons buttons) = 0;
    // A box with a text already formatted; the default shows it as a key-less box.
    virtual int ShowText(QWidget* owner, const QString& text, Buttons buttons);
};
// Null restores the default (QMessageBox).
void SetPrompter(IPrompter* prompter);
IPrompter& Prompter();
// The language text of the key.
QString LangText(const char* key);
// The language text of the key, or the fallback when no language has it.
QString LangTextOr(const char* key, const QString& fallback);

}  // namespace contact

class ContactModule : public IQZModule {
public:
    explicit ContactModule(IQZApp* host);
    virtual ~ContactModule();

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

    CContactWnd* Panel() const { return m_panel.data(); }
    IQZApp* Host() const { return m_host; }
    bool WorkerRunning() const { return m_queue.Running(); }

    int SendCmdPacket(CCmdPacket& packet);
    uint32_t GetLocalUserId();
    std::u16string GetUserPath();
    bool IsOnline();
    bool HasPermission(int item);
    // A module message to talkhub, synchronous; returns the host's result.
    int SendToTalkhub(int id, intptr_t param1, void* param2);

    int SendAddContactInfo(const tagContactInfo& record);
    int SendAddContactType(const tagContactTypeInfo& group);
    int SendDeleteContactInfo(uint32_t id);
    int SendDeleteContactType(uint32_t id);
    int SendUpdateTime(bool full);

private:
    // False (after the offline box) when the user is not signed in.
    bool CheckOnline();
    CCmdPacket NewPacket(const char* cmd);

    qzhost::ModuleQueue m_queue;
    QPointer<CContactWnd> m_panel;  // the tab page may delete it first
    QObject* m_relay = nullptr;     // on the UI thread: the worker's posts go through it
    IQZApp* m_host = nullptr;
};

namespace contact {
// The module of GetModule: created by the first call, the same object afterwards.
ContactModule* ModuleInstance(IQZApp* host);
// Destroys the module (library exit; tests).
void DestroyModule();
}  // namespace contact

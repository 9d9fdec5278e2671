#pragma once
// The interface between the main program and its plug-in modules.
//
// A module is a library "<name>.so" in the program folder that exports GetModule and
// implements IQZModule; the host hands it IQZApp, through which modules query and set
// values of each other and of the host ("QZ") and send each other module messages.
// Host and modules include this header only; no module links the main program.
#include <cstddef>
#include <cstdint>

class QWidget;
class QObject;
class QEvent;
class CFileViewShow;

// A module message, passed by pointer and owned by the sender. Parameters are numbers or
// pointers valid only while the sender's call lasts; a module that queues a record copies
// it and frees its copy.
struct tagModuleMsg {
    int32_t msgId;        // the host's ids are in QZHostIds.h; each module has its own
    int32_t sync;         // 1: through the target's DealModuleMsg now; 0: its PostModuleMsg
    char source[20];      // UTF-8, NUL-terminated ("QZ" for the host)
    char target[20];      // UTF-8, NUL-terminated; empty in broadcasts
    intptr_t param1;
    intptr_t param2;
};
static_assert(sizeof(tagModuleMsg) == 64, "module message record is 64 bytes");
static_assert(offsetof(tagModuleMsg, sync) == 4);
static_assert(offsetof(tagModuleMsg, source) == 8);
static_assert(offsetof(tagModuleMsg, target) == 28);
static_assert(offsetof(tagModuleMsg, param1) == 48);
static_assert(offsetof(tagModuleMsg, param2) == 56);

// A module, in slot order. Everything is called on the UI thread unless the module itself
// calls elsewhere. Modules are owned by their library; the host never deletes one.
class IQZModule {
public:
    // Once after GetModule, before anything else.
    virtual int Init() = 0;
    // The module's name in UTF-8; equals the base name of its library file. With a buffer
    // the name's characters are also copied into it, without the terminating NUL.
    virtual const char* GetName(char* buffer) = 0;
    // First call: create the module's main window as a child of `parent`; later: show it.
    virtual int ShowWnd(QWidget* parent) = 0;
    // The main window, null before ShowWnd.
    virtual QWidget* GetWnd() = 0;
    // Activate; called after registration and again on every click of its button.
    virtual int Start() = 0;
    // Offered every event of the application (unless the host is exiting); true when the
    // module consumed it.
    virtual bool PreTranslateMessage(QObject* watched, QEvent* event) = 0;
    // The module's own ids: 1 when known, else 0.
    virtual int Query(int id, void* in, void* out) = 0;
    virtual int Set(int id, void* in, void* value) = 0;
    // Handle now, on the caller's thread.
    virtual int DealModuleMsg(tagModuleMsg* msg) = 0;
    // Copy into the module's queue and return 1 (0 for null); its own thread handles it.
    virtual int PostModuleMsg(tagModuleMsg* msg) = 0;
    // Stop the module's thread and free every queued record.
    virtual int Stop() = 0;
    // Close the main window and release what Init and Start took.
    virtual int Close() = 0;

protected:
    ~IQZModule() = default;
};

// The host, in slot order. Target names are UTF-8; "QZ" (any case for Query and Set) is
// the host itself.
class IQZApp {
public:
    virtual int Query(const char* target, int id, void* in, void* out) = 0;
    virtual int Set(const char* target, int id, void* in, void* value) = 0;
    // Routes the record by its target, synchronously, on the caller's thread.
    virtual int SendModuleMsg(tagModuleMsg* msg) = 0;
    // The same operation as SendModuleMsg.
    virtual int PostModuleMsg(tagModuleMsg* msg) = 0;

protected:
    ~IQZApp() = default;
};

// Export of every module library: creates the module on the first call (keeping the host)
// and returns the same object on every later call.
extern "C" IQZModule* GetModule(IQZApp* host);
using PFN_GetModule = IQZModule* (*)(IQZApp* host);

// Exports of a panel plug-in library.
// GetPluginDef: the panel window, created on the first call as a hidden child of `parent`,
// the same window on every later call.
using PFN_GetPluginDef = QWidget* (*)(QWidget* parent, QWidget* owner, CFileViewShow* fileView);
using PFN_RefreshWindow = void (*)();
using PFN_DestoryWnd = void (*)();

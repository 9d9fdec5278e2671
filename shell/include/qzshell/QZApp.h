#pragma once
// The application object of the main program: start-up and shutdown, the single instance,
// and the module host (IQZApp). Modules see every event of the application through its
// event filter.
#include <QObject>
#include <QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qzbase/CritSec.h"
#include "qzmodule/QZHostTypes.h"
#include "qzmodule/QZModule.h"
#include "qzshell/LoginState.h"
#include "qzshell/QZMainWindow.h"
#include "qzshell/QZMessagePro.h"
#include "qzshell/QZParamter.h"

class CInstanceServer;
class CInstanceLink;

// Start-up steps that belong to libraries the main-window code brings in; each one left
// empty is skipped.
struct CQZAppHooks {
    std::function<void(bool create)> openKnowledgeLibrary;  // knowledge store instance (start, step 18)
    std::function<void()> loadFileTypes;                    // the store's file-type table
    std::function<void()> createPortal;                     // the portal sign-on object
    std::function<void()> cancelPortal;                     // at exit
    std::function<void()> initSkinSettings;                 // skin.ini reader, section "default"
    std::function<void()> releaseSkinSettings;              // at exit
    // The data-move dialog (from, to); true when it ended with OK.
    std::function<bool(const std::u16string& from, const std::u16string& to)> runMoveData;
    std::function<std::unique_ptr<IQZMainWindow>(CQZApp& app)> createMainWindow;
    std::function<void(const tagSysParamInfo&)> saveSysParam;  // set 1045
    std::function<void(int status)> statusChanged;             // set 1031
    // Tells the person why start-up ends (no key for the local data); a message box when empty.
    std::function<void(const QString& text)> showError;
};

class CQZApp : public QObject, public IQZApp {
    Q_OBJECT
public:
    // Names of the libraries the host loads, without ".so".
    static bool IsAllowedModuleName(const std::string& name);
    // Libraries the host opens by name: the modules, the panel plug-ins and the dialog
    // libraries (qzattrib, setting).
    static bool IsAllowedLibraryName(const std::string& name);
    // The library a server-named target "x.dll" (any case) stands for: "x" when x is a
    // module or panel plug-in the tab list may name (docshelf, sitemarks, webpane, label,
    // note, contact, qzcloud); empty for any other name, a path or "im.dll".
    static std::string TargetLibraryName(const std::u16string& target);
    static constexpr const char* kFirstMutex = "3D43D2AB-EEC9-4b13-8670-E89384C1D04C";
    static constexpr const char* kSecondMutex = "E2778AFE-A580-463d-B5D9-1DAEAB76A0CE";

    CQZApp();
    ~CQZApp() override;

    void SetHooks(CQZAppHooks hooks);
    CQZAppHooks& Hooks() { return m_hooks; }

    // The start-up sequence; false when the main window has closed or start-up ended.
    // `arguments` are the program's arguments, the program first.
    bool InitInstance(const QStringList& arguments);
    // The program's argument memory, where the portal token is overwritten once read.
    void SetArgumentMemory(int argc, char** argv) {
        m_argc = argc;
        m_argv = argv;
    }
    // True when start-up ended because another instance runs (exit code 0).
    bool Refused() const { return m_refused; }
    int ExitInstance();

    // The single command-line text: the arguments joined by one blank, the program in quotes.
    static std::u16string JoinCommandLine(const QStringList& arguments);
    bool InitCommandLine(std::u16string text);
    // Overwrites the portal token in the program's argument memory.
    static void WipeToken(int argc, char** argv);
    // Started with this flag, start-up waits after listening for the sign-on line
    // ("sso user:... SSOTOKEN:...") that the link handler sends over the socket.
    static constexpr const char* kSsoHandOverFlag = "--sso-handover";
    // How long start-up waits for that line.
    int m_ssoWaitMs = 10000;
    // The longest line the single-instance socket takes ("sso " and a payload of 4,096
    // characters in UTF-8, and its line end); a longer one closes the connection.
    static constexpr qint64 kMaxInstanceLine = 4 + 4096 * 3 + 1;
    // Takes a handed-over sign-on payload: only the sign-on form, as data; true when taken.
    bool TakeSsoPayload(std::u16string payload);
    void ImportLegacySettings();
    void InitConfig();
    bool InitMutex();
    void CheckUserPathMove();
    // The user-data folder's store key, before any store opens; without it the person is
    // told why and start-up ends.
    bool OpenStoreKeys();
    void InitRegidit();
    void ListSelfRegisterLibraries();
    void RefreshSettingsRecord();

    // IQZApp
    int Query(const char* target, int id, void* in, void* out) override;
    int Set(const char* target, int id, void* in, void* value) override;
    int SendModuleMsg(tagModuleMsg* msg) override;
    int PostModuleMsg(tagModuleMsg* msg) override;

    // Module host.
    void RegisterModule(IQZModule* module);
    void UnregisterModule(IQZModule* module);
    int BroadcastModuleMsg(int id, intptr_t p1, intptr_t p2);
    void BroadcastSkinChanged();
    int processModuleMsg(tagModuleMsg* msg);
    bool LoadIMModule();
    // The IM module loads at its first use, or once the sign-in dialog is on the screen
    // (LoadPendingIM), rather than before that dialog.
    void DeferIMModule();
    void LoadPendingIM();
    // The sign-in dialog has been drawn: the IM module loads and the main window makes what
    // it can before the sign-in.
    void SignInDialogShown();
    void CancelPendingIM() { m_imPending = false; }
    void UnloadIM();
    void UnloadOtherModules();
    // Loads "<name>.so" from the module folder once and keeps it; null when the name is
    // not allowed, the library cannot be loaded or lacks GetModule.
    IQZModule* LoadModuleLibrary(const std::string& name);
    // Opens "<name>.so" of the module folder once and keeps it for the process (its windows
    // may outlive any caller); null when the name is not allowed or it cannot be loaded.
    void* LoadLibraryByName(const std::string& name);
    // An export of a library opened by LoadLibraryByName (loading it when needed), or null.
    void* LibrarySymbol(const std::string& name, const char* symbol);
    // The module of a library opened by name, bound once through its GetModule; null
    // without that export.
    IQZModule* ModuleOfLibrary(const std::string& name);
    // The module folder: QZ_MODULE_DIR of the person running a test, else the program folder.
    static std::u16string ModuleFolder();
    IQZModule* IMModule() const { return m_imModule; }
    IQZModule* FindModule(const std::u16string& name);
    std::vector<std::u16string> ModuleNames();

    // State the sign-in code reads and writes.
    CQZParamter& Paramter() { return m_param; }
    CQZMessagePro& MessagePro() { return m_msgPro; }
    tagSettingsRecord& SettingsRecord() { return m_settings; }
    IQZMainWindow* MainWindow() const { return m_mainWindow; }
    void SetMainWindow(IQZMainWindow* window) { m_mainWindow = window; }
    CLoginState& LoginState() { return m_login; }
    tagYrbLoginInfo m_portalLogin;     // the saved portal sign-in record
    std::u16string m_ssoToken;         // the portal token of the command line; never logged

    // Instance flags and settings.
    bool m_restartChangeUser = false;
    bool m_allowMulti = false;
    std::atomic<bool> m_exiting{false};
    bool m_oem = false;
    bool m_autoHideTodoWnd = true;
    bool m_autoTop = true, m_autoHide = true, m_showTray = true;
    int m_isExit = 0;
    bool m_secondPageEnabled = true;
    tagServerInfo m_server;
    std::u16string m_appFolder;  // without a trailing '/'
    std::vector<std::u16string> m_selfRegister;

signals:
    // A second instance asked this one to come forward.
    void activateRequested();
    // A restarted instance holds the single-instance locks now.
    void instanceTaken();
    // The handed-over sign-on line was taken (or the wait for it ended).
    void ssoHandOverDone();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool LoadIMNow();
    struct Library {
        void* handle = nullptr;
        IQZModule* module = nullptr;
        bool bound = false;  // GetModule asked
    };
    bool TakeInstance(int waitMs = 0);
    void Listen();
    void OnActivateConnection();
    void WaitForOldInstance();
    void OnInstanceLine(CInstanceLink* link);
    void RebuildFilterList();
    // The registered modules in map order, copied under the lock.
    std::vector<IQZModule*> ModulesInOrder();

    CQZAppHooks m_hooks;
    tagSettingsRecord m_settings;
    CQZParamter m_param;
    CQZMessagePro m_msgPro;
    CLoginState m_login{m_param};
    IQZMainWindow* m_mainWindow = nullptr;
    bool m_refused = false;
    int m_argc = 0;
    char** m_argv = nullptr;

    CCritSec m_mapLock;
    std::map<std::u16string, IQZModule*> m_modules;
    std::vector<IQZModule*> m_filterList;  // the map's modules in order, for the event filter
    IQZModule* m_imModule = nullptr;
    bool m_imPending = false;
    std::map<std::string, Library> m_libraries;  // by base name

    class InstanceLock;
    std::unique_ptr<InstanceLock> m_firstLock, m_secondLock;
    std::unique_ptr<CInstanceServer> m_server_;
    std::unique_ptr<CInstanceLink> m_oldInstance;
    bool m_awaitingSso = false;  // started with kSsoHandOverFlag, the line not yet taken
};

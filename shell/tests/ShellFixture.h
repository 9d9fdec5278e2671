#pragma once
// Shared pieces of the shell tests: the offscreen application, private folders for
// everything the shell writes, a recording main window and the test modules.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestDirs.h"
#include "fakehub/FakeHub.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "qzshell/QZApp.h"

namespace shelltest {

// The application made for the tests goes when they end, before the program's exit
// handlers: its end shuts the web engine down. Left alive, the engine's threads go on
// tearing down the last pages while the exit destroys the engine's own statics under them.
class AppEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        delete Owned();
        Owned() = nullptr;
    }
    static QApplication*& Owned() {
        static QApplication* app = nullptr;
        return app;
    }
};
inline ::testing::Environment* const g_appEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

inline QApplication* App() {
    static int argc = 1;
    static char name[] = "qzshell_tests";
    static char* argv[] = {name, nullptr};
    if (QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    AppEnvironment::Owned() = new QApplication(argc, argv);
    return AppEnvironment::Owned();
}

// Pumps the UI thread's events until `pred` holds (a generous limit keeps a fault from hanging).
template <typename Pred>
bool PumpUntil(Pred pred, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return pred();
}

using qztest::ReadFile;
using qztest::U16;
using qztest::WriteFile;

// A temporary user-data, runtime, configuration and data folder for one test.
class Folders {
public:
    Folders() {
        App();
        std::string tmpl = std::filesystem::temp_directory_path().string() + "/qzshell-XXXXXX";
        if (!::mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp failed";
        root = tmpl;
        user = root / "user";
        std::filesystem::create_directories(user);
        std::filesystem::create_directories(root / "run");
        std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        m_savedUser = QZ_Base::GetUserFilesPath();
        QZ_Base::SetUserFilesPath(U16(user));
        CQZParamter::ResetDomainSuffix();
    }
    ~Folders() {
        QZ_Base::SetUserFilesPath(m_savedUser);
        CQZParamter::ResetDomainSuffix();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    std::filesystem::path root, user;

private:
    std::u16string m_savedUser;
};

// A main window that records what the host asks of it, and on which thread.
class RecordingWindow : public IQZMainWindow {
public:
    struct Entry {
        std::string what;
        intptr_t a = 0, b = 0;
        std::u16string text;
        std::thread::id thread;
    };
    QWidget* Widget() override {
        if (!m_widget) m_widget = std::make_unique<QWidget>();
        return m_widget.get();
    }
    int RunModal() override { return 0; }
    void Activate() override { Add("Activate"); }
    bool IsShown() override { return shown; }
    intptr_t OnWindowMessage(uint32_t msg, uintptr_t w, intptr_t l) override {
        Entry e{"msg", intptr_t(msg), l, {}, std::this_thread::get_id()};
        if (msg == QZ_WND_OPENPATH) e.text = *reinterpret_cast<std::u16string*>(l);
        if (msg == QZ_WND_TRAY && l) e.b = reinterpret_cast<tagStatusBlock*>(l)->second;
        if (msg == QZ_WND_SETTINGS || msg == QZ_WND_APPINDEX || msg == QZ_WND_APPNOTICE) e.b = intptr_t(w) * 1000 + (msg == QZ_WND_SETTINGS ? l : 0);
        Push(e);
        return 0;
    }
    void ShowNotifier(const void*) override { Add("ShowNotifier"); }
    void OnPermissionsChanged() override { Add("OnPermissionsChanged"); }
    void ShowIMAppIndexCount(const tagStatusBlock& b) override { Add("ShowIMAppIndexCount", b.first, b.second); }
    void RefreshAppIndexIcons() override { Add("RefreshAppIndexIcons"); }
    void RefreshUserCard() override { Add("RefreshUserCard"); }
    void SysShow(bool toggle) override { Add("SysShow", toggle); }
    void OnSignedIn() override { Add("OnSignedIn"); }
    void ShowDownloadStructure() override { Add("ShowDownloadStructure"); }
    void LoginFail(void* reason) override {
        Entry e{"LoginFail", 0, 0, {}, std::this_thread::get_id()};
        if (reason) e.text = static_cast<const char16_t*>(reason);
        Push(e);
    }

    std::vector<Entry> Entries() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_entries;
    }
    bool Has(const std::string& what) {
        for (auto& e : Entries())
            if (e.what == what) return true;
        return false;
    }
    bool HasMsg(uint32_t msg) {
        for (auto& e : Entries())
            if (e.what == "msg" && e.a == intptr_t(msg)) return true;
        return false;
    }
    void Clear() {
        std::lock_guard<std::mutex> g(m_lock);
        m_entries.clear();
    }
    bool shown = true;

private:
    void Add(const std::string& what, intptr_t a = 0, intptr_t b = 0) { Push({what, a, b, {}, std::this_thread::get_id()}); }
    void Push(const Entry& e) {
        std::lock_guard<std::mutex> g(m_lock);
        m_entries.push_back(e);
    }
    std::mutex m_lock;
    std::vector<Entry> m_entries;
    std::unique_ptr<QWidget> m_widget;
};

// Stops and frees a host's modules and the host. The host keeps the IM module's library for
// the process; the tests free it, so that the next test loads it afresh.
inline void ReleaseHost(std::unique_ptr<CQZApp>& app) {
    if (!app) return;
    if (IQZModule* im = app->IMModule()) im->Stop();
    app->UnloadIM();
    app->UnloadOtherModules();
    app->MessagePro().Reset();
    app.reset();
    std::string hub = std::string(QZ_FAKE_MODULE_DIR) + "/talkhub.so";
    while (void* h = ::dlopen(hub.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
        ::dlclose(h);
        ::dlclose(h);
    }
    ::unsetenv("QZ_MODULE_DIR");
}

// A host with the test modules' folder and a recording main window that is ready.
class HostFixture : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        ::setenv("QZ_MODULE_DIR", QZ_FAKE_MODULE_DIR, 1);
        app = std::make_unique<CQZApp>();
        app->SetMainWindow(&window);
        app->MessagePro().InitInstance(&window);
    }
    void TearDown() override {
        ReleaseHost(app);
    }
    static bool IsLoaded(const std::string& file) {
        std::string path = std::string(QZ_FAKE_MODULE_DIR) + "/" + file;
        void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (h) ::dlclose(h);
        return h != nullptr;
    }
    std::vector<fakehub::Call> Calls(const char* module) {
        std::vector<fakehub::Call> calls;
        app->Query(module, fakehub::kQueryCalls, nullptr, &calls);
        return calls;
    }
    static bool Called(const std::vector<fakehub::Call>& calls, const std::string& op, int id) {
        for (auto& c : calls)
            if (c.op == op && c.msgId == id) return true;
        return false;
    }
    IQZModule* Load(const char* name) {
        IQZModule* m = app->LoadModuleLibrary(name);
        if (m) {
            m->Init();
            app->RegisterModule(m);
        }
        return m;
    }

    Folders folders;
    RecordingWindow window;
    std::unique_ptr<CQZApp> app;
};

inline tagModuleMsg MakeMsg(int id, const char* target, intptr_t p1 = 0, intptr_t p2 = 0, const char* source = "test") {
    tagModuleMsg m{};
    m.msgId = id;
    std::strncpy(m.source, source, sizeof m.source - 1);
    std::strncpy(m.target, target, sizeof m.target - 1);
    m.param1 = p1;
    m.param2 = p2;
    return m;
}

}  // namespace shelltest

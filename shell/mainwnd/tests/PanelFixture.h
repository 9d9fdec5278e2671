#pragma once
// A program folder of the test's own: copies of the test modules and of the recording
// plug-in libraries, found through QZ_Base::SetAppPath (and QZ_MODULE_DIR), so that every
// test loads fresh copies. The plug-in libraries append their calls to a log file.
#include <dlfcn.h>

#include <QWidget>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "MainFixture.h"
#include "qzmain/AddAppCtrl.h"
#include "qzmain/TabPanelCtrl.h"

namespace qzmaintest {

class ProgramFolder {
public:
    explicit ProgramFolder(const std::filesystem::path& root) : root(root), prog(root / "prog") {
        namespace fs = std::filesystem;
        fs::create_directories(prog);
        for (const char* m : {"talkhub", "contact", "note", "qzcloud"})
            fs::copy_file(fs::path(QZ_FAKE_MODULE_DIR) / (std::string(m) + ".so"), prog / (std::string(m) + ".so"));
        for (const char* p : {"docshelf", "sitemarks", "setting"})
            fs::copy_file(fs::path(QZ_FAKE_PLUGIN_DIR) / (std::string(p) + ".so"), prog / (std::string(p) + ".so"));
        log = root / "plugin.log";
        marker = root / "marker";
        ::setenv("FAKEHUB_PLUGIN_LOG", log.c_str(), 1);
        ::setenv("FAKEHUB_PLUGIN_MARKER", marker.c_str(), 1);
        ::setenv("QZ_MODULE_DIR", prog.c_str(), 1);
        QZ_Base::SetAppPath(QZ_Base::Utf8ToUnicode(prog.string()));
    }
    ~ProgramFolder() {
        QZ_Base::SetAppPath(u"");
        ::unsetenv("FAKEHUB_PLUGIN_LOG");
        ::unsetenv("FAKEHUB_PLUGIN_MARKER");
    }
    // Places a copy of the marker library at a path of the test's folder.
    void PlaceMarker(const std::filesystem::path& at) const {
        std::filesystem::create_directories(at.parent_path());
        std::filesystem::copy_file(std::filesystem::path(QZ_FAKE_PLUGIN_DIR) / "marker.so", at,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    std::vector<std::string> Log() const {
        std::vector<std::string> lines;
        std::ifstream in(log);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    int Count(const std::string& entry) const {
        int n = 0;
        for (auto& l : Log())
            if (l == entry || l.rfind(entry + " ", 0) == 0) ++n;
        return n;
    }
    // Frees the test's copy of the IM module, so that the next test loads its own.
    void ReleaseIM() const {
        std::string hub = (prog / "talkhub.so").string();
        while (void* h = ::dlopen(hub.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            ::dlclose(h);
            ::dlclose(h);
        }
    }
    std::filesystem::path root, prog, log, marker;
};

inline std::u16string UserFolderOf(CQZApp& app) {
    std::u16string f;
    app.Paramter().Query(QZ_PARAM_USERFOLDER, nullptr, &f);
    return f;
}

inline tagTabPanel Tab(int id, int kind, const std::u16string& target, int sortId = 0, int isPanel = 1,
                       const std::u16string& name = u"tab") {
    tagTabPanel t;
    t.id = id;
    t.kind = int16_t(kind);
    t.target = target;
    t.sortId = sortId;
    t.isPanel = isPanel;
    t.shown = 1;
    t.name = name;
    t.icon = u"Res/tab.png";
    return t;
}

// A host without a main window of its own: a plain widget stands in for it.
class PanelHost : public ::testing::Test {
protected:
    void SetUp() override {
        shelltest::App();
        app = std::make_unique<CQZApp>();
        std::u16string account = u"alice";
        app->Paramter().Set(QZ_PARAM_ACCOUNT, nullptr, &account);
        tagServerInfo server;
        server.address = u"127.0.0.1";
        app->Paramter().Set(QZ_PARAM_SERVER, nullptr, &server);
        main = std::make_unique<QWidget>();
        main->resize(300, 600);
    }
    void TearDown() override {
        panels.clear();
        bar.reset();
        main.reset();
        if (IQZModule* im = app->IMModule()) im->Stop();
        app->UnloadIM();
        app->UnloadOtherModules();
        app.reset();
        prog.ReleaseIM();
        ::unsetenv("QZ_MODULE_DIR");
    }
    void SetTabs(std::vector<tagTabPanel> tabs) { app->Paramter().Set(QZ_PARAM_TABLIST, nullptr, &tabs); }
    qzmain::CTabPanelCtrl& Page(int kind) {
        panels.push_back(std::make_unique<qzmain::CTabPanelCtrl>(*app, main.get(), kind));
        panels.back()->setGeometry(0, 100, 300, 400);
        return *panels.back();
    }
    std::u16string UserFolder() {
        std::u16string f;
        app->Paramter().Query(QZ_PARAM_USERFOLDER, nullptr, &f);
        return f;
    }

    shelltest::Folders folders;
    ProgramFolder prog{folders.root};
    std::unique_ptr<CQZApp> app;
    std::unique_ptr<QWidget> main;
    std::vector<std::unique_ptr<qzmain::CTabPanelCtrl>> panels;
    std::unique_ptr<qzmain::CAddAppCtrl> bar;
};

}  // namespace qzmaintest

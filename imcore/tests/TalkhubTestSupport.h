#pragma once
// A Qt application on the offscreen platform, a host with a user folder in a temporary
// folder, a real IM store made from the template scripts, and a module with its spy window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>

#include <cstring>
#include <filesystem>

#include <memory>
#include <string>

#include "ImKit.h"
#include "ImStoreFixture.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "qzmodule/QZHostIds.h"
#include "srvlink/DBManager.h"
#include "talkhub/IMManager.h"
#include "talkhub/TalkhubModule.h"

namespace thtest {

inline QApplication* App() {
    static int argc = 1;
    static char name[] = "talkhub_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance())
                                   ? qobject_cast<QApplication*>(QCoreApplication::instance())
                                   : new QApplication(argc, argv);
    return app;
}

template <typename Pred>
bool PumpUntil(Pred pred, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return pred();
}

inline tagModuleMsg Msg(int id, intptr_t p1 = 0, intptr_t p2 = 0) {
    tagModuleMsg m{};
    m.msgId = id;
    std::memcpy(m.source, "QZ", 2);
    std::memcpy(m.target, "talkhub", 7);
    m.param1 = p1;
    m.param2 = p2;
    return m;
}

inline CCmdPacket Packet(const std::string& xns, const std::string& cmd,
                         std::initializer_list<std::pair<const char*, std::string>> attribs = {}) {
    CCmdPacket p(xns, cmd, 0, 0);
    for (auto& [k, v] : attribs) p.PutAttrib(k, v);
    return p;
}

// The module windows made from now on are spy windows; the last one made is in `window`.
inline void InstallSpyWindow(imkit::SpyWindow*& window) {
    talkhub::SetModuleWindowFactory([&window](QWidget*) {
        auto w = std::make_unique<imkit::SpyWindow>();
        window = w.get();
        return std::unique_ptr<talkhub::IModuleWindow>(std::move(w));
    });
}

// The factories back to their defaults and the store closed.
inline void ResetGlobals() {
    talkhub::SetModuleWindowFactory({});
    talkhub::SetManagerFactories({});
    CDBManager::ReleaseInstance();
}

// A module with a spy window made through the window factory, a host with a user folder,
// and the IM store on fresh databases.
class ModuleFixture : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        userFolder = folder.Path() + "/user/";
        std::filesystem::create_directories(userFolder);
        host.SetText(QZ_PARAM_USERFOLDER, QZ_Base::Utf8ToUnicode(userFolder));
        ASSERT_TRUE(imstore::CreateStoreDatabases(folder.Path(), files));
        store = CDBManager::GetInstance();
        ASSERT_TRUE(store->ConnectProDb(files.messages));
        ASSERT_TRUE(store->ConnectStructDb(files.structure));
        InstallSpyWindow(window);
        module = std::make_unique<talkhub::TalkhubModule>(&host);
    }
    void TearDown() override {
        manager.reset();
        if (module) module->Stop();
        module.reset();
        ResetGlobals();
    }
    // The window and the manager, the manager on an in-memory link and the fake chat manager.
    void MakeManager() {
        module->ShowWnd(nullptr);
        ASSERT_NE(window, nullptr);
        talkhub::tagManagerFactories f = imkit::MemoryFactories(link, &chat);
        talkhub::SetManagerFactories(f);
        manager = std::make_unique<talkhub::CIMManager>(*module, *window);
        ASSERT_TRUE(manager->CreateManagers());
    }
    void Receive(CCmdPacket p, uint32_t reason = 0) { manager->OnRecvCmdPacket(p, 0, reason); }
    // Signs the user in as far as the dispatch knows it.
    void LocalUserInfo(uint32_t userid) {
        CCmdPacket p = Packet("XNS_IM", "LOCAL_USER_INFO", {{"account", "me"}, {"domain", "corp"}});
        p.PutAttribUL("userid", userid);
        Receive(p);
    }

    imstore::TempFolder folder;
    std::string userFolder;
    imstore::StoreFiles files;
    CDBManager* store = nullptr;
    imkit::FakeHost host;
    imkit::FakeChatManager chat;
    std::shared_ptr<imkit::LinkRecord> link = std::make_shared<imkit::LinkRecord>();
    imkit::SpyWindow* window = nullptr;
    std::unique_ptr<talkhub::TalkhubModule> module;
    std::unique_ptr<talkhub::CIMManager> manager;
};

}  // namespace thtest

// The world of the group-window fuzz targets: a store in a temporary folder, the signed-in
// user, the chat manager behind the tests' IM core, message boxes answered at once.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <string>

#include "ChatmsgLib.h"
#include "FakeIMCore.h"
#include "../FuzzApp.h"
#include "ImStoreFixture.h"
#include "qzbase/QZPath.h"
#include "qzui/QZSkin.h"
#include "srvlink/DBManager.h"

namespace groupfuzz {

struct World {
    QTemporaryDir folder;
    imstore::StoreFiles files;
    std::unique_ptr<fakeimcore::FakeIMCore> core;
};

inline World* g_world = nullptr;

inline CImDlgManager& Manager() { return *static_cast<CImDlgManager*>(g_world->core->Manager()); }

// At the end of the run, before the statics go: the windows are released and their workers
// joined (the targets' QzFuzzCleanup).
inline void CloseWorld() {
    if (!g_world) return;
    g_world->core.reset();
    // A group window released while its member rows are written goes once its worker reports.
    auto windowsLeft = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->inherits("CDlgTempGroupMsg") || w->inherits("CDlgGroupMsg")) return true;
        return false;
    };
    QElapsedTimer waited;
    waited.start();
    do {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (windowsLeft() && waited.elapsed() < 30000);
    delete g_world;
    g_world = nullptr;
}

// Makes the world and its store; the user "Me" (100) is the signed-in user.
inline tagUserInfo OpenWorld() {
    fuzzapp::App();
    g_world = new World;
    const std::string root = g_world->folder.path().toStdString();
    QZ_Base::SetUserFilesPath(QString::fromStdString(root + "/files").toStdU16String());
    CQZSkin::GetInstance()->m_strAppPath = QCoreApplication::applicationDirPath() + QStringLiteral("/../bin");
    CQZSkin::GetInstance()->LoadSkin();
    if (!imstore::CreateStoreDatabases(root, g_world->files)) std::abort();
    CDBManager* db = CDBManager::GetInstance();
    if (!db->ConnectStructDb(g_world->files.structure) || !db->ConnectProDb(g_world->files.messages)) std::abort();
    tagUserInfo me;
    me.userid = 100;
    me.realname = "Me";
    me.depart = "Dev";
    db->SetLocalUserInfo(me);
    return me;
}

// Starts the IM core with the one permission the window needs, signed in.
inline void StartCore(const tagUserInfo& me, uint32_t permission) {
    chatmsg::SetChatDlgFactory(chatmsg::OneToOneDlgFactory());
    chatmsg::SetMessageBoxHandler([](QWidget*, const QString&, const QString&, unsigned) { return 1; });
    const std::string root = g_world->folder.path().toStdString();
    g_world->core = std::make_unique<fakeimcore::FakeIMCore>(me, root + "/core");
    g_world->core->SetPermission(permission, 1);
    g_world->core->Notify(CHATMSG_LOGINSUCCESS);
}

}  // namespace groupfuzz

// Temporary-group packets into an open temporary-group window through the chat manager: the
// first byte picks the command, the second the namespace (mostly "XNS_TEMP_GROUP") and whether
// the window's timers fire afterwards, the rest is the packet text. Member notices and lines
// come in any order; the window stays usable after every packet.
#include <QApplication>
#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "ChatmsgLib.h"
#include "DlgTempGroupMsg.h"
#include "FakeIMCore.h"
#include "../FuzzApp.h"
#include "ImStoreFixture.h"
#include "qzbase/QZPath.h"
#include "qzui/QZSkin.h"
#include "srvlink/DBManager.h"

namespace {

constexpr uint32_t kGroup = 77;

struct World {
    QTemporaryDir folder;
    imstore::StoreFiles files;
    std::unique_ptr<fakeimcore::FakeIMCore> core;
};

World* g_world = nullptr;

CImDlgManager& Manager() { return *static_cast<CImDlgManager*>(g_world->core->Manager()); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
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
    db->UpdateUserItem(me);
    tagUserInfo other;
    other.userid = 7;
    other.realname = "Seven";
    db->UpdateUserItem(other);
    chatmsg::SetChatDlgFactory(chatmsg::OneToOneDlgFactory());
    chatmsg::SetMessageBoxHandler([](QWidget*, const QString&, const QString&, unsigned) { return 1; });
    g_world->core = std::make_unique<fakeimcore::FakeIMCore>(me, root + "/core");
    g_world->core->SetPermission(1063, 1);
    g_world->core->Notify(CHATMSG_LOGINSUCCESS);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_world) LLVMFuzzerInitialize(nullptr, nullptr);
    if (size < 2) return 0;
    static const char* const kinds[] = {"TEMP_GROUP_MSG",        "FETCH_LEAVEWORD", "MESSAGE",
                                        "GET_TEMP_GROUP_MEMBER", "JOIN_TEMP_GROUP", "EXIT_TEMP_GROUP",
                                        "GET_TEMP_GROUP_MEMBER_FINISH", "EDIT_GROUP_NAME", "DEPART_ITEM",
                                        "GET_DEPART_USER_COUNT", "CREATE_TEMP_GROUP", "USER_DATA"};
    constexpr size_t kKinds = sizeof kinds / sizeof kinds[0];
    static const char* const spaces[] = {"XNS_TEMP_GROUP", "XNS_TEMP_GROUP", "XNS_TEMP_GROUP", "XNS_IM", "XNS_FILE"};
    if (!Manager().FindTempGroupMsgDlg(kGroup)) {
        uint32_t id = kGroup;
        uint8_t flag = 0;
        g_world->core->Notify(CHATMSG_OPEN_TEMPGROUPMSGDLG, &id, &flag);
    }
    CCmdPacket p;
    p.SetString(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));
    p.SetCmd(kinds[data[0] % kKinds]);
    p.SetXns(spaces[(data[1] & 0x3F) % 5]);
    if (data[1] & 0x80) p.PutAttribUL("groupid", kGroup);
    g_world->core->Notify(CHATMSG_TEMPGROUP_CMDPACKET, &p);
    auto* dlg = dynamic_cast<CDlgTempGroupMsg*>(Manager().FindTempGroupMsgDlg(kGroup));
    if (!dlg) std::abort();
    if (data[1] & 0x40) {
        dlg->FireMembersTimer();
        dlg->FireQueueTimer();
        dlg->FirePopTimer();
    }
    QCoreApplication::processEvents();
    if (dlg->MemberItems().size() > 2000 || dlg->QueuedLines() > 2000) {
        Manager().CloseTempGroupMsgDlg(kGroup);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return 0;
}

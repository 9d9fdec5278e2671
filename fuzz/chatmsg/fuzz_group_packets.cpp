// Work-group packets into an open work-group window through the chat manager: the first byte
// picks the command, the second the namespace (mostly "XNS_GROUP"), the rest is the packet
// text. Message boxes are answered at once; the window stays usable after every packet.
#include <cstddef>
#include <cstdint>

#include "DlgGroupMsg.h"
#include "GroupFuzzWorld.h"

namespace {

constexpr uint32_t kGroup = 55;

}  // namespace

using groupfuzz::g_world;
using groupfuzz::Manager;

extern "C" void QzFuzzCleanup() { groupfuzz::CloseWorld(); }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const tagUserInfo me = groupfuzz::OpenWorld();
    CDBManager* db = CDBManager::GetInstance();
    CCmdPacket g("XNS_GROUP", "GROUP_ITEM", 0, 0);
    g.PutAttribUL("groupid", kGroup);
    g.PutAttrib("groupname", "Team");
    g.PutAttribUL("groupcreator", 100);
    db->UpdateGroupItem(g);
    groupfuzz::StartCore(me, 1086);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!g_world) LLVMFuzzerInitialize(nullptr, nullptr);
    if (size < 2) return 0;
    static const char* const kinds[] = {"GROUP_MSG",           "FETCH_LEAVEWORD",   "DELETE_GROUP",
                                        "SET_MEMBER_TYPE",     "GROUP_ITEM",        "ADD_GROUP_MEMBER",
                                        "DELETE_GROUP_MEMBER", "GET_GROUP_MEMBER_FINISH", "DEPART_ITEM"};
    static const char* const spaces[] = {"XNS_GROUP", "XNS_GROUP", "XNS_GROUP", "XNS_COMMON_CONTACT", "XNS_IM"};
    if (!Manager().FindGroupMsgDlg(kGroup)) {
        uint32_t id = kGroup;
        uint8_t flag = 0;
        g_world->core->Notify(CHATMSG_OPEN_GROUPMSGDLG, &id, &flag);
    }
    CCmdPacket p;
    p.SetString(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2));
    p.SetCmd(kinds[data[0] % 9]);
    p.SetXns(spaces[data[1] % 5]);
    // Half the packets are for the open window.
    if (data[1] & 0x80) p.PutAttribUL("groupid", kGroup);
    g_world->core->Notify(CHATMSG_GROUP_CMDPACKET, &p);
    QCoreApplication::processEvents();
    // The window takes its own lines afterwards still.
    auto* dlg = dynamic_cast<CDlgGroupMsg*>(Manager().FindGroupMsgDlg(kGroup));
    if (!dlg) std::abort();
    if (dlg->LineCount() > 5000) {
        Manager().CloseGroupMsgDlg(kGroup);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return 0;
}

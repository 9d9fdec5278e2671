// Temporary-group packets into an open temporary-group window through the chat manager: the
// first byte picks the command, the second the namespace (mostly "XNS_TEMP_GROUP") and whether
// the window's timers fire afterwards, the rest is the packet text. Member notices and lines
// come in any order; the window stays usable after every packet.
#include <cstddef>
#include <cstdint>

#include "DlgTempGroupMsg.h"
#include "GroupFuzzWorld.h"

namespace {

constexpr uint32_t kGroup = 77;

}  // namespace

using groupfuzz::g_world;
using groupfuzz::Manager;

extern "C" void QzFuzzCleanup() { groupfuzz::CloseWorld(); }

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const tagUserInfo me = groupfuzz::OpenWorld();
    CDBManager* db = CDBManager::GetInstance();
    db->UpdateUserItem(me);
    tagUserInfo other;
    other.userid = 7;
    other.realname = "Seven";
    db->UpdateUserItem(other);
    groupfuzz::StartCore(me, 1063);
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

/*
 * Handles the commands that edit a user's common contact groups and answers each one on the
 * connection that sent it. The handler builds its notices in a local list while m_lock is held and
 * pushes them after the lock is released. Group names are kept per user in m_commonGroups, while
 * adding or removing a contact changes nothing there and is only echoed back.
 */
#include "msgserver/ImService.h"

namespace msgserver {

void ImService::RegisterCommonContacts() {
    for (const char* cmd : {"ADD_GROUP", "MODIFY_GROUP", "DELETE_GROUP", "ADD_COMMON_CONTACT", "DELETE_COMMON_CONTACT"})
        m_server.On("XNS_COMMON_CONTACT", cmd, [this](Session& s, const CCmdPacket& p) { OnCommonContact(s, p); });
}

void ImService::OnCommonContact(Session& s, const CCmdPacket& p) {
    Record(p);
    const std::string cmd = p.GetCmd();
    std::vector<CCmdPacket> out;  // sent after the lock is released
    {
        std::lock_guard<std::mutex> g(m_lock);
        const uint32_t me = UserOf(s.Id());
        auto& groups = m_commonGroups[me];
        auto groupNotice = [&](uint32_t id, const std::string& name, uint8_t state) {
            CCmdPacket n("XNS_COMMON_CONTACT", "COMMON_CONTACT_GROUP_ITEM", 0, me);
            n.PutAttribUL("groupid", id);
            n.PutAttrib("groupname", name);
            n.PutAttribUC("state", state);
            out.push_back(n);
        };
        const uint32_t groupid = p.GetAttribUL("groupid");
        if (cmd == "ADD_GROUP") {
            // The counter is one for all users, so two users do not get the same new group id.
            const uint32_t id = ++m_lastCommonGroup;
            groups[id] = p.GetAttrib("groupname");
            groupNotice(id, groups[id], 1);
        } else if (cmd == "MODIFY_GROUP") {
            // An id that is not in the map yet is added with this name.
            groups[groupid] = p.GetAttrib("groupname");
            groupNotice(groupid, groups[groupid], 1);
        } else if (cmd == "DELETE_GROUP") {
            groups.erase(groupid);
            // The notice goes out even if the id was unknown; state 0 marks a removal.
            groupNotice(groupid, "", 0);
        } else {
            CCmdPacket n("XNS_COMMON_CONTACT", "COMMON_CONTACT_MEMBER_ITEM", 0, me);
            n.PutAttribUL("groupid", groupid);
            n.PutAttribUL("type", p.GetAttribUL("type"));
            n.PutAttribUL("keyid", p.GetAttribUL("keyid"));
            // The registered commands leave only the two contact commands for this branch: 1 for
            // an addition, 0 for a deletion.
            n.PutAttribUC("state", cmd == "ADD_COMMON_CONTACT" ? 1 : 0);
            out.push_back(n);
        }
    }
    for (auto& packet : out) m_server.Push(s.Id(), packet);
}

}  // namespace msgserver

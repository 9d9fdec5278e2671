#include "msgserver/StructureService.h"

namespace msgserver {

namespace {

CCmdPacket Named(CCmdPacket p, const char* cmd, uint32_t to) {
    p.SetXns("XNS_DEPART");
    p.SetCmd(cmd);
    p.SetFromUID(0);
    p.SetToUID(to);
    return p;
}

}  // namespace

CCmdPacket UserItemPacket(const tagUserInfo& u) {
    CCmdPacket p;
    p.PutAttribUL("userid", u.userid);
    p.PutAttrib("account", u.account);
    p.PutAttrib("realname", u.realname);
    p.PutAttrib("email", u.email);
    p.PutAttrib("signature", u.signature);
    p.PutAttrib("telephone", u.telephone);
    p.PutAttrib("mobile", u.mobile);
    p.PutAttrib("position", u.position);
    p.PutAttribUC("sex", u.sex);
    p.PutAttrib("domain", u.domain);
    p.PutAttrib("picture", u.picture);
    p.PutAttrib("shortno", u.shortno);
    p.PutAttribUL("updatetime", u.updatetime);
    p.PutAttribUC("role", u.role);
    p.PutAttrib("depart", u.depart);
    p.PutAttribUL("departid", u.departid);
    p.PutAttrib("pinyinname", u.pinyinname);
    return p;
}

StructureService::StructureService(Server& server, orgfixture::Org org) : m_org(std::move(org)) {
    server.On("XNS_DEPART", "UPDATE_STRUCTURE", [this](Session& s, const CCmdPacket& p) { OnUpdate(s, p); });
}

void StructureService::DropAfter(size_t items) {
    std::lock_guard<std::mutex> g(m_lock);
    m_dropAfter = items;
}

void StructureService::NeverClose(bool on) {
    std::lock_guard<std::mutex> g(m_lock);
    m_neverClose = on;
}

void StructureService::SetPresenceOf(std::function<std::map<uint32_t, uint8_t>()> presence) {
    std::lock_guard<std::mutex> g(m_lock);
    m_presence = std::move(presence);
}

void StructureService::OnAnswered(std::function<void(uint32_t, size_t)> observer) {
    std::lock_guard<std::mutex> g(m_lock);
    m_answered = std::move(observer);
}

std::vector<CCmdPacket> StructureService::Requests() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_requests;
}

std::vector<CCmdPacket> StructureService::Burst(uint32_t to, uint32_t updatetime) const {
    return StructureBurst(m_org, to, updatetime);
}

std::vector<CCmdPacket> StructureBurst(const orgfixture::Org& o, uint32_t to, uint32_t updatetime) {
    std::vector<CCmdPacket> out;
    if (updatetime == 0 || updatetime < o.structTime) {
        out.push_back(CCmdPacket("XNS_DEPART", "ROOT_DEPART_ITEM_BEGIN", 0, to));
        for (const auto& d : o.departs) out.push_back(Named(o.DepartPacket(d), "DEPART_ITEM", to));
        for (const auto& u : o.users) out.push_back(Named(UserItemPacket(u.info), "USER_ITEM", to));
        for (const auto& m : o.members) out.push_back(Named(o.MemberPacket(m), "DEPART_MEMBER_ITEM", to));
        for (const auto& r : o.relations) out.push_back(Named(o.RelationPacket(r), "DEPART_RELATIONSHIP", to));
        for (const auto& g : o.groups) out.push_back(Named(o.GroupPacket(g), "GROUP_ITEM", to));
        for (const auto& m : o.groupMembers) out.push_back(Named(o.GroupMemberPacket(m), "GROUP_MEMBER_ITEM", to));
        CCmdPacket end("XNS_DEPART", "ROOT_DEPART_ITEM_END", 0, to);
        end.PutAttribUL("updatetime", o.structTime);
        end.PutAttribUL("usertime", o.userTime);
        out.push_back(end);
    } else {
        out.push_back(CCmdPacket("XNS_DEPART", "UPDATE_STRUCTURE_BEGIN", 0, to));
        CCmdPacket end("XNS_DEPART", "UPDATE_STRUCTURE_END", 0, to);
        end.PutAttribUL("updatetime", o.structTime);
        end.PutAttribUL("usertime", o.userTime);
        out.push_back(end);
    }
    out.push_back(CCmdPacket("XNS_IM", "UPDATE_USER_STATUS_BEGIN", 0, to));
    uint32_t online = 0;
    for (const auto& u : o.users)
        if (u.info.status != 4) ++online;
    for (const auto& u : o.users) {
        CCmdPacket s("XNS_IM", "UPDATE_USER_STATUS", u.info.userid, to);
        s.PutAttribUC("status", u.info.status);
        s.PutAttribUL("online", online);
        out.push_back(s);
    }
    out.push_back(CCmdPacket("XNS_IM", "UPDATE_USER_STATUS_END", 0, to));
    return out;
}

void StructureService::OnUpdate(Session& s, const CCmdPacket& in) {
    size_t dropAfter;
    bool neverClose;
    std::function<std::map<uint32_t, uint8_t>()> presence;
    std::function<void(uint32_t, size_t)> answered;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_requests.push_back(in);
        dropAfter = m_dropAfter;
        neverClose = m_neverClose;
        presence = m_presence;
        answered = m_answered;
    }
    std::vector<CCmdPacket> burst;
    if (presence) {
        orgfixture::Org now = m_org;
        const std::map<uint32_t, uint8_t> known = presence();
        for (auto& u : now.users)
            if (auto it = known.find(u.info.userid); it != known.end()) u.info.status = it->second;
        burst = StructureBurst(now, in.GetFromUID(), in.GetAttribUL("updatetime"));
    } else {
        burst = Burst(in.GetFromUID(), in.GetAttribUL("updatetime"));
    }
    if (neverClose) {
        while (!burst.empty()) {
            const std::string cmd = burst.back().GetCmd();
            burst.pop_back();
            if (cmd == "ROOT_DEPART_ITEM_END" || cmd == "UPDATE_STRUCTURE_END") break;
        }
    }
    size_t sent = 0;
    for (const CCmdPacket& p : burst) {
        if (dropAfter && sent == dropAfter) {
            s.Close();
            return;
        }
        s.Reply(p);
        ++sent;
    }
    if (answered) answered(in.GetFromUID(), sent);
}

}  // namespace msgserver

/*
 * Serves an organisation to clients that ask for its structure: departments, users, members and
 * groups, followed by each user's status. StructureBurst builds the packets from the fixture
 * alone, Burst adds the changes made since, and OnUpdate sends the result in slices. Tests can
 * steer the answer through setters: a file in place of the items, a dropped connection, a missing
 * end, live presence. The mutex guards the settings, changes and recorded requests. It is not
 * recursive, so OnUpdate releases it before it calls Burst, which locks it again.
 */
#include "msgserver/StructureService.h"

#include <algorithm>

namespace msgserver {

namespace {

// Takes the packet by value, so the fixture's packet can be relabelled and returned without
// touching its source.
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

// Both handlers keep a plain pointer to this service, so it must live as long as the server can
// still call them.
StructureService::StructureService(Server& server, orgfixture::Org org) : m_org(std::move(org)) {
    server.On("XNS_DEPART", "UPDATE_STRUCTURE", [this](Session& s, const CCmdPacket& p) { OnUpdate(s, p); });
    server.On("XNS_FILE", "DOWNLOAD_REQ", [this](Session& s, const CCmdPacket& p) { OnDownloadReq(s, p); });
}

// The item's command picks the clock it advances: USER_ITEM moves the user time, anything else the
// structure time. max() keeps a late call with an older stamp from moving a clock back. Changes
// are appended and not merged, so two changes to one person are both sent, in call order.
void StructureService::Change(CCmdPacket item, uint32_t stamp) {
    std::lock_guard<std::mutex> g(m_lock);
    item.SetXns("XNS_DEPART");
    item.SetFromUID(0);
    if (item.GetCmd() == "USER_ITEM") m_userTime = std::max(m_userTime, stamp);
    else m_structTime = std::max(m_structTime, stamp);
    m_changes.push_back({std::move(item), stamp});
}

// Once a file name is set, OnUpdate answers requests that carry requestfile 1 with a download
// notice, and OnDownloadReq tells where the file lies. An empty name turns both off.
void StructureService::AnswerWithFile(uint16_t fileServerPort, const std::string& serverFile, uint32_t size) {
    std::lock_guard<std::mutex> g(m_lock);
    m_filePort = fileServerPort;
    m_serverFile = serverFile;
    m_fileSize = size;
}

void StructureService::OnDownloadReq(Session& s, const CCmdPacket& p) {
    std::string file;
    uint16_t port;
    uint32_t size;
    {
        // The three values are copied under one lock, so a concurrent AnswerWithFile cannot mix an
        // old name with a new port or size.
        std::lock_guard<std::mutex> g(m_lock);
        file = m_serverFile;
        port = m_filePort;
        size = m_fileSize;
    }
    if (file.empty() || p.GetAttrib("filename") != "structural.db") return;
    CCmdPacket r("XNS_FILE", "DOWNLOAD_FILE", 0, p.GetFromUID());
    r.PutAttribUL("fileid", 1);
    r.PutAttrib("filename", "structural.db");
    // filetype, sendtype and localfileid are echoed from the request.
    r.PutAttribUC("filetype", p.GetAttribUC("filetype"));
    r.PutAttribUC("sendtype", p.GetAttribUC("sendtype"));
    r.PutAttribUL("size", size);
    r.PutAttribUL("recipient", p.GetFromUID());
    r.PutAttrib("serverip", "127.0.0.1");
    r.PutAttribUL("serverport", port);
    r.PutAttribUL("localfileid", p.GetAttribUL("localfileid"));
    r.PutAttrib("serverfilepath", file);
    s.Reply(r);
}

// Closes the connection after this many packets of a burst, if more are still to come; 0 turns it
// off. A request already being answered keeps the value it started with.
void StructureService::DropAfter(size_t items) {
    std::lock_guard<std::mutex> g(m_lock);
    m_dropAfter = items;
}

void StructureService::NeverClose(bool on) {
    std::lock_guard<std::mutex> g(m_lock);
    m_neverClose = on;
}

// Burst calls this function with the lock held, so it must not call back into a method of this
// service that locks, or the thread would block on itself.
void StructureService::SetPresenceOf(std::function<std::map<uint32_t, uint8_t>()> presence) {
    std::lock_guard<std::mutex> g(m_lock);
    m_presence = std::move(presence);
}

// Called without the lock once a whole burst was handed over, with the requester's id and the
// number of packets. A burst cut short by DropAfter does not report.
void StructureService::OnAnswered(std::function<void(uint32_t, size_t)> observer) {
    std::lock_guard<std::mutex> g(m_lock);
    m_answered = std::move(observer);
}

std::vector<CCmdPacket> StructureService::Requests() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_requests;
}

std::vector<CCmdPacket> StructureService::Burst(uint32_t to, uint32_t updatetime, uint32_t usertime) {
    std::lock_guard<std::mutex> g(m_lock);
    std::vector<CCmdPacket> out;
    if (m_presence) {
        const std::map<uint32_t, uint8_t> known = m_presence();
        out = StructureBurst(m_org, to, updatetime, &known);
    } else {
        out = StructureBurst(m_org, to, updatetime);
    }
    // The first packet tells which kind of burst StructureBurst chose.
    const bool full = out.front().GetCmd() == "ROOT_DEPART_ITEM_BEGIN";
    // The changed items go before the end marker: all of them in a full burst, else those
    // newer than the request's stamps.
    auto end = std::find_if(out.begin(), out.end(), [](const CCmdPacket& p) {
        return p.GetCmd() == "ROOT_DEPART_ITEM_END" || p.GetCmd() == "UPDATE_STRUCTURE_END";
    });
    std::vector<CCmdPacket> changed;
    for (const Changed& c : m_changes) {
        // User items are measured against the client's usertime, the rest against its updatetime.
        // With an organisation at 100 and a department changed at 105, a client at 100 gets a
        // short burst with that item and 105 in the end marker; asking again with 105, it no
        // longer gets the item.
        const uint32_t since = c.item.GetCmd() == "USER_ITEM" ? usertime : updatetime;
        if (full || c.stamp > since) {
            CCmdPacket p = c.item;
            p.SetToUID(to);
            changed.push_back(p);
        }
    }
    // The stamps must be written before the insert below, which invalidates the iterator.
    end->PutAttribUL("updatetime", std::max(m_org.structTime, m_structTime));
    end->PutAttribUL("usertime", std::max(m_org.userTime, m_userTime));
    out.insert(end, changed.begin(), changed.end());
    return out;
}

std::vector<CCmdPacket> StructureBurst(const orgfixture::Org& o, uint32_t to, uint32_t updatetime,
                                       const std::map<uint32_t, uint8_t>* presence) {
    std::vector<CCmdPacket> out;
    // For a structure time of 100, a request with 0 or 99 gets the full organisation and one with
    // 100 gets only the roots. Later changes do not enter this choice; Burst adds them.
    if (updatetime == 0 || updatetime < o.structTime) {
        out.push_back(CCmdPacket("XNS_DEPART", "ROOT_DEPART_ITEM_BEGIN", 0, to));
        // The top departments are the client's roots of the organisation tree.
        for (const auto& d : o.departs)
            out.push_back(Named(o.DepartPacket(d), d.parentid == 0 ? "ROOT_DEPART_ITEM" : "DEPART_ITEM", to));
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
        // The client forgets its roots with each request: every answer brings them again.
        for (const auto& d : o.departs)
            if (d.parentid == 0) out.push_back(Named(o.DepartPacket(d), "ROOT_DEPART_ITEM", to));
        CCmdPacket end("XNS_DEPART", "UPDATE_STRUCTURE_END", 0, to);
        end.PutAttribUL("updatetime", o.structTime);
        end.PutAttribUL("usertime", o.userTime);
        out.push_back(end);
    }
    out.push_back(CCmdPacket("XNS_IM", "UPDATE_USER_STATUS_BEGIN", 0, to));
    // Live presence wins over the fixture's status, which still serves for users the map does not
    // name.
    auto statusOf = [presence](const orgfixture::User& u) -> uint8_t {
        if (presence)
            if (auto it = presence->find(u.info.userid); it != presence->end()) return it->second;
        return u.info.status;
    };
    // Counted in a pass of its own, because each status packet carries the final total. Every
    // status but 4 counts as online.
    uint32_t online = 0;
    for (const auto& u : o.users)
        if (statusOf(u) != 4) ++online;
    for (const auto& u : o.users) {
        CCmdPacket s("XNS_IM", "UPDATE_USER_STATUS", u.info.userid, to);
        s.PutAttribUC("status", statusOf(u));
        s.PutAttribUL("online", online);
        out.push_back(s);
    }
    out.push_back(CCmdPacket("XNS_IM", "UPDATE_USER_STATUS_END", 0, to));
    return out;
}

void StructureService::OnUpdate(Session& s, const CCmdPacket& in) {
    size_t dropAfter;
    bool neverClose;
    std::function<void(uint32_t, size_t)> answered;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_requests.push_back(in);
        dropAfter = m_dropAfter;
        neverClose = m_neverClose;
        answered = m_answered;
    }
    // Must run without the lock held, since Burst takes it.
    std::vector<CCmdPacket> burst = Burst(in.GetFromUID(), in.GetAttribUL("updatetime"), in.GetAttribUL("usertime"));
    bool byFile;
    {
        std::lock_guard<std::mutex> g(m_lock);
        byFile = !m_serverFile.empty();
    }
    if (byFile && in.GetAttribUL("requestfile") == 1) {
        // Only the status batch stays; the organisation comes as a file.
        CCmdPacket rec("XNS_DEPART", "UPDATE_STRUCTURE", 0, in.GetFromUID());
        rec.PutAttrib("rec", "download");
        // Everything before the status batch is cut, end marker included, and the download notice
        // takes its place at the front.
        auto status = std::find_if(burst.begin(), burst.end(),
                                   [](const CCmdPacket& p) { return p.GetCmd() == "UPDATE_USER_STATUS_BEGIN"; });
        burst.erase(burst.begin(), status);
        burst.insert(burst.begin(), rec);
    }
    // Packets are taken off the back up to and including the end marker, so the status batch
    // behind it goes too and the client never sees the structure finish.
    if (neverClose) {
        while (!burst.empty()) {
            const std::string cmd = burst.back().GetCmd();
            burst.pop_back();
            if (cmd == "ROOT_DEPART_ITEM_END" || cmd == "UPDATE_STRUCTURE_END") break;
        }
    }
    // A large burst goes out in slices, each framed after the frames before it were handed to
    // the connection: the client reads the first items while the rest are framed.
    struct Slices {
        std::vector<CCmdPacket> burst;
        size_t sent = 0;
    };
    auto state = std::make_shared<Slices>();
    state->burst = std::move(burst);
    const uint32_t from = in.GetFromUID();
    // The function holds only a weak pointer to itself; a strong one would form a cycle and never
    // be freed. While a slice is pending, the callback given to Later holds the strong pointer
    // that keeps it alive.
    auto next = std::make_shared<std::function<void()>>();
    *next = [state, session = s, dropAfter, answered, from, weak = std::weak_ptr<std::function<void()>>(next)]() mutable {
        constexpr size_t kSlice = 512;
        // A burst of 1200 packets goes out as 512, 512 and 176.
        for (size_t n = 0; n < kSlice && state->sent < state->burst.size(); ++n) {
            if (dropAfter && state->sent == dropAfter) {
                session.Close();
                return;
            }
            session.Reply(state->burst[state->sent]);
            ++state->sent;
        }
        if (state->sent < state->burst.size()) {
            if (auto again = weak.lock()) session.Later([again] { (*again)(); });
            return;
        }
        if (answered) answered(from, state->sent);
    };
    (*next)();
}

}  // namespace msgserver

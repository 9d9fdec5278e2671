/*
 * Drives the real work-group window from opening to closing by way of the chat manager. SetUp
 * stores one group whose creator is user 100 and then reports the login to the core; Open sends
 * the core the request to open the window and fetches the result from the manager. A test then
 * hands the window packets built by Line and Member and compares what was sent with what was
 * stored.
 */
#pragma once
// The work-group window opened through the chat manager over the IM core stand-in, a real
// store and the recording prompter; lines and member packets of the group.
#include <QCoreApplication>
#include <QPointer>

#include "DlgGroupMsg.h"
#include "FakeIMCore.h"
#include "MsgViewSupport.h"
#include "srvlink/DBManager.h"

namespace groupwindowtest {

using namespace chattest;

constexpr uint32_t kGroup = 55;

class GroupWindow : public MsgViewFixture {
protected:
    void SetUp() override {
        MsgViewFixture::SetUp();
        // Replaces the factory the base SetUp leaves in place, so this has to follow it.
        chatmsg::SetChatDlgFactory(chatmsg::OneToOneDlgFactory());
        CCmdPacket g("XNS_GROUP", "GROUP_ITEM", 0, 0);
        g.PutAttribUL("groupid", kGroup);
        g.PutAttrib("groupname", "Team");
        g.PutAttribUL("groupcreator", 100);
        g.PutAttrib("groupbulletin", "Stand-up at nine");
        CDBManager::GetInstance()->UpdateGroupItem(g);
        core->Notify(CHATMSG_LOGINSUCCESS);
    }
    void TearDown() override {
        // A test may have closed the window itself, or never opened it. The deferred deletes are
        // sent straight afterwards, so the window is gone before the base fixture takes down what
        // it uses.
        if (Mgr().FindGroupMsgDlg(kGroup)) Mgr().CloseGroupMsgDlg(kGroup);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MsgViewFixture::TearDown();
    }
    CImDlgManager& Mgr() { return *static_cast<CImDlgManager*>(core->Manager()); }
    CDlgGroupMsg* Open() {
        uint32_t id = kGroup;
        uint8_t flag = 0;
        // The core receives pointers to two local variables, so they are good only during this
        // call. The window is looked up right after it, and the result is null if none was opened
        // or it is of another type.
        core->Notify(CHATMSG_OPEN_GROUPMSGDLG, &id, &flag);
        return dynamic_cast<CDlgGroupMsg*>(Mgr().FindGroupMsgDlg(kGroup));
    }
    // The window with the knowledge permission and keywords, oneself its creator.
    CDlgGroupMsg* OpenAsAskingCreator(const std::u16string& keywords) {
        // Text and permission are set before Open, so that they are there while the window is
        // being created.
        core->SetHostText(1087, keywords);
        core->SetPermission(1086, 1);
        CDlgGroupMsg* dlg = Open();
        if (!dlg) return nullptr;
        CCmdPacket self("XNS_GROUP", "ADD_GROUP_MEMBER", 0, 0);
        self.PutAttribUL("userid", 100);
        self.PutAttribUC("type", 0);
        self.PutAttrib("membertype", "creator");
        // Handed straight to the window, past the core, so one's own role is known before the test
        // goes on.
        dlg->OnProcessCmdPacket(self);
        return dlg;
    }
    // Hides the base fixture's Line: inside this class the name builds a group line from user 7
    // whose second argument is the time, not the sender.
    static CCmdPacket Line(const std::string& msg, uint32_t time = uint32_t(kNow)) {
        CCmdPacket p("XNS_GROUP", "GROUP_MSG", 7, 0);
        p.PutAttribUL("fromuid", 7);
        p.PutAttribUL("groupid", kGroup);
        p.PutAttrib("msg", msg);
        p.PutAttribUL("time", time);
        p.PutAttrib("username", "Wang");
        p.PutAttrib("depart", "Sales");
        p.PutAttrib("groupname", "Team");
        p.PutAttrib("fontface", "宋体");
        p.PutAttribUL("fontsize", 10);
        return p;
    }
    std::vector<CCmdPacket> SentPackets() {
        std::vector<CCmdPacket> out;
        // The core's list also holds packets with other commands, so only the group lines are
        // picked out, in the order they were requested.
        for (auto& r : core->RequestsOf(CHATMSG_REQ_SENDPACKET))
            if (r.packet.GetCmd() == "GROUP_MSG") out.push_back(r.packet);
        return out;
    }
    // The group's stored lines, in order.
    std::vector<tagMSG_DBITEM> Stored() {
        std::list<tagMSG_DBITEM> rows;
        CDBManager::GetInstance()->SelectMsgItemGroup(kGroup, 0, 100, rows);
        return {rows.begin(), rows.end()};
    }
};

// Builds a packet about one member of the test group. The command decides what it reports:
// Member("ADD_GROUP_MEMBER", 8, 0) carries user 8 with the role "member", and a fourth argument
// such as "creator" replaces the role.
inline CCmdPacket Member(const char* cmd, uint32_t userid, uint8_t type, const std::string& role = "member") {
    CCmdPacket p("XNS_GROUP", cmd, 0, 0);
    p.PutAttribUL("groupid", kGroup);
    p.PutAttribUL("userid", userid);
    p.PutAttribUC("type", type);
    p.PutAttrib("membertype", role);
    return p;
}

}  // namespace groupwindowtest

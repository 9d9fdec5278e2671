#pragma once
// The group and contact panels over the signed-in module window: a few work groups in
// which the signed-in user holds each role, the shipped skin menus, and a prompt that
// records every box and answers the modal runs.
#include <QAction>
#include <QDialog>
#include <QMenu>

#include <functional>
#include <vector>

#include "OrgPrompt.h"
#include "OrgSessionFixture.h"
#include "PromptRecorder.h"
#include "qzui/CoolMenu.h"
#include "qzui/QZSkin.h"
#include "qzui/SkinEngine.h"

namespace thtest {

// A menu's entry of the command, sub-menus included; null when there is none.
inline QAction* FindAction(QMenu& menu, unsigned command) {
    for (QAction* a : menu.actions()) {
        if (a->menu())
            if (QAction* s = FindAction(*a->menu(), command)) return s;
        if (CoolActionCommand(a) == command) return a;
    }
    return nullptr;
}

// Groups: 7001 "Alpha" created by the signed-in user (its only manager); 7002 "Beta" where
// the user is a normal member; 7003 "Gamma" that the user belongs to through a department
// row only; 7005 "Epsilon" where the user is one of two managers.
class GroupPanelFixture : public OrgSessionFixture {
protected:
    enum : uint32_t { ALPHA = 7001, BETA = 7002, GAMMA = 7003, EPSILON = 7005 };
    void SetUp() override {
        OrgSessionFixture::SetUp();
        u1 = org.users[1].info.userid;
        u2 = org.users[2].info.userid;
        auto group = [&](uint32_t id, const char* name, uint32_t creator) {
            orgfixture::Group g;
            g.id = id, g.name = name, g.creator = creator;
            org.groups.push_back(g);
        };
        auto member = [&](uint32_t gid, uint32_t uid, const char* role, uint8_t type = 0) {
            org.groupMembers.push_back({gid, uid, role, type, 1});
        };
        group(ALPHA, "Alpha", me.userid);
        member(ALPHA, me.userid, "creator"), member(ALPHA, u1, ""), member(ALPHA, u2, "");
        group(BETA, "Beta", u1);
        member(BETA, u1, "creator"), member(BETA, me.userid, "");
        group(GAMMA, "Gamma", u1);
        member(GAMMA, u1, "creator"), member(GAMMA, 900777, "", 1);
        group(EPSILON, "Epsilon", u1);
        member(EPSILON, u1, "creator"), member(EPSILON, me.userid, "manager"), member(EPSILON, u2, "");
        // Departments: 800 no longer valid (with a member), 801 its mirror, 802 backed by Alpha.
        auto depart = [&](uint32_t id, const char* name, uint8_t flag, uint32_t real, uint8_t state) {
            orgfixture::Department d;
            d.id = id, d.name = name, d.parentid = org.roots.front(), d.virtualflag = flag, d.realid = real;
            d.state = state;
            org.departs.push_back(d);
        };
        depart(800, "Closed", 0, 800, 0);
        depart(801, "Mirror", 1, 800, 1);
        depart(802, "Alpha people", 2, ALPHA, 1);
        org.members.push_back({800, u2, 0, 1, 1});
        // A group whose id is also a user's.
        group(u1, "Twin", u1);
        member(u1, u1, "creator"), member(u1, me.userid, "");
        service.AddOrg(org);
        SignInReady();
        CQZSkin* skin = CQZSkin::GetInstance();
        skin->m_strAppPath = QString::fromUtf8(QZ_TEST_BIN);
        skin->LoadSkin();
        CSkin::GetInstance()->ReloadMenus(QString::fromUtf8(QZ_TEST_BIN) + "/Languages/default-en.xml");
        talkhub::org::SetOrgPrompt(&prompt);
    }
    void TearDown() override {
        talkhub::org::SetOrgPrompt(nullptr);
        OrgSessionFixture::TearDown();
    }
    // The packets of that command the server received, once n have come (or the wait ends).
    std::vector<CCmdPacket> AtServer(const std::string& xns, const std::string& cmd, size_t n = 1) {
        PumpUntil([&] {
            for (auto& p : SentToServer())
                if (p.GetXns() == xns && p.GetCmd() == cmd) got.push_back(p);
            return got.size() >= n;
        }, n ? 5000 : 300);
        std::vector<CCmdPacket> out;
        out.swap(got);
        return out;
    }
    // Nothing of that command reached the server: a barrier has passed, then a look.
    // Nothing of that command reached the server before a marker sent after it.
    bool NoneAtServer(const std::string& xns, const std::string& cmd) {
        CCmdPacket mark("XNS_TEST", "MARK", me.userid, 0);
        mark.PutAttribUL("mark", ++marks);
        S().SendData(mark);
        bool none = true, seen = false;
        PumpUntil([&] {
            for (auto& p : SentToServer()) {
                if (p.GetXns() == xns && p.GetCmd() == cmd) none = false;
                if (p.GetCmd() == "MARK" && p.GetAttribUL("mark") == marks) seen = true;
            }
            return seen;
        });
        return seen && none;
    }
    QString Lang(const char* key) { return talkhub::org::OrgLang(key); }

    PromptRecorder prompt;
    uint32_t u1 = 0, u2 = 0, marks = 0;
    std::vector<CCmdPacket> got;
};

}  // namespace thtest

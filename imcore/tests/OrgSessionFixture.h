#pragma once
// The signed-in module window over the loopback session service with the organisation in its
// store, for the organisation and work-group managers: packets pushed by the server, windows
// that record what the department registry tells them, and a recording group panel.
#include <QRect>
#include <QWidget>

#include "DepartMgr.h"
#include "DlgDepart.h"
#include "GroupMgr.h"
#include "FakeEngine.h"
#include "SessionFixture.h"
#include "qzplatform/HiddenWindow.h"
#include "talkhub/ImEngine.h"

namespace thtest {

// A window that keeps a copy of every registry message's record.
class NotifyRecorder : public QWidget {
public:
    struct Got {
        uint32_t msg = 0;
        uintptr_t wParam = 0;
        tagDEPART_ITEM depart;
        tagDEPART_MEMBER_ITEM member;
        tagUserInfo user;
    };
    explicit NotifyRecorder(std::string name, std::vector<std::string>* order = nullptr)
        : m_name(std::move(name)), m_order(order) {}
    std::vector<Got> got;
    std::function<void(uint32_t msg)> hook;
    std::vector<uint32_t> Msgs() const {
        std::vector<uint32_t> out;
        for (auto& g : got) out.push_back(g.msg);
        return out;
    }

protected:
    bool event(QEvent* e) override {
        auto* m = dynamic_cast<qzplat::CMessageEvent*>(e);
        if (!m) return QWidget::event(e);
        Got g;
        g.msg = m->msg;
        g.wParam = m->wParam;
        if (m->msg == talkhub::WM_DEPART_ITEM || m->msg == talkhub::WM_DEPART_USERCOUNT)
            g.depart = *reinterpret_cast<const tagDEPART_ITEM*>(m->lParam);
        else if (m->msg == talkhub::WM_DEPART_MEMBER)
            g.member = *reinterpret_cast<const tagDEPART_MEMBER_ITEM*>(m->lParam);
        else if (m->msg == talkhub::WM_DEPART_USERINFO)
            g.user = *reinterpret_cast<const tagUserInfo*>(m->lParam);
        got.push_back(g);
        if (m_order) m_order->push_back(m_name);
        if (hook) hook(m->msg);
        return true;
    }

private:
    std::string m_name;
    std::vector<std::string>* m_order;
};

class OrgSessionFixture : public SessionFixture {
protected:
    void SignInReady() {
        RecordHost();
        PutStructure();
        ASSERT_EQ(SignIn(), 1);
        ASSERT_TRUE(SignedIn());
        ASSERT_NE(S().GroupManager(), nullptr);
        S().SetGroupPanel(&panel);
        S().SetWallClock([this] { return wallClock; });
        window->ImClient().SetSoundPlayer(&sounds);
        // Only what the tests send from here on.
        Barrier();
        chat.Reset();
        chatBase = chat.Events().size();
        packetBase = chat.Packets().size();
    }
    talkhub::CDepartMgrCImpl& Registry() { return *S().DepartRegistry(); }
    // A packet from the server to the module window.
    void Push(const CCmdPacket& p) { ASSERT_TRUE(service.PushTo(me.userid, p)); }
    // Waits until everything pushed before has been handled.
    void Barrier() {
        CCmdPacket mark("XNS_GROUP", "ADD_GROUP_MEMBER", 0, me.userid);
        mark.PutAttribUL("barrier", ++barrier);
        Push(mark);
        ASSERT_TRUE(PumpUntil([&] {
            for (auto& p : chat.Packets())
                if (p.GetAttribUL("barrier") == barrier) return true;
            return false;
        }));
    }
    // The chat events since SignInReady, without the barriers'.
    std::vector<std::pair<uint32_t, std::string>> ChatSince() {
        std::vector<std::pair<uint32_t, std::string>> out;
        auto events = chat.Events();
        auto packets = chat.Packets();
        size_t pi = packetBase;
        for (size_t i = chatBase; i < events.size(); ++i) {
            std::string cmd;
            if (events[i].kind >= 1 && events[i].kind <= 3 && pi < packets.size()) {
                if (packets[pi].HasAttrib("barrier")) {
                    ++pi;
                    continue;
                }
                cmd = packets[pi++].GetCmd();
            } else {
                cmd = std::to_string(events[i].id);
            }
            out.emplace_back(events[i].kind, cmd);
        }
        return out;
    }
    void MarkChat() {
        chatBase = chat.Events().size();
        packetBase = chat.Packets().size();
    }
    // What the module window sent to the server since the last call.
    std::vector<CCmdPacket> SentToServer() {
        size_t conn = 0;
        std::vector<CCmdPacket> out;
        if (!service.ConnOf(me.userid, conn)) return out;
        auto all = im.Packets(conn);
        for (size_t i = sentBase; i < all.size(); ++i) out.push_back(all[i]);
        sentBase = all.size();
        return out;
    }
    CDBManager& Store() { return *CDBManager::GetInstance(); }

    class Sounds : public talkhub::ISoundPlayer {
    public:
        void Play(const std::u16string&) override { ++played; }
        int played = 0;
    };

    imkit::GroupListRecorder panel;
    Sounds sounds;
    uint32_t barrier = 0;
    size_t chatBase = 0, packetBase = 0, sentBase = 0;
    uint32_t wallClock = 1750000000;
};

// The session's window made with the organisation page's views (not the recording ones), as
// the module makes it without injected views.
class OrgViewsSessionFixture : public SessionFixture {
protected:
    void SetUp() override {
        windowViews = &orgViews;
        SessionFixture::SetUp();
    }
    talkhub::org::OrgViews orgViews;
};

}  // namespace thtest

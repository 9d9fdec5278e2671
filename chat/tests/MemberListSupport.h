#pragma once
// The member panes' test peers: an owner that records what the panes ask of their window
// and a menu answer that records the items it was shown.
#include <QAction>
#include <QMenu>

#include <map>
#include <string>
#include <vector>

#include "ChatTestSupport.h"
#include "GroupMemList.h"
#include "MemberOrg.h"
#include "qzbase/CmdPacket.h"

namespace chattest {

using namespace memberorg;

class MemberOwnerRecorder : public IGroupMemberOwner {
public:
    uint32_t group = memberorg::kGroup;
    uint32_t local = memberorg::kLocal;
    std::vector<CCmdPacket> sent;
    std::vector<uint32_t> opened;
    std::vector<std::pair<uint32_t, uintptr_t>> requests;
    int bulletins = 0;

    uint32_t GetGroupID() const override { return group; }
    uint32_t GetLocalUserID() const override { return local; }
    void SendCmdPacket(CCmdPacket& packet) override { sent.push_back(packet); }
    void OpenUserMsgDlg(uint32_t userid) override { opened.push_back(userid); }
    void Request(uint32_t id, uintptr_t first, uintptr_t) override { requests.emplace_back(id, first); }
    void SwitchBulletin() override { ++bulletins; }

    std::vector<std::string> Commands() const {
        std::vector<std::string> out;
        for (const CCmdPacket& p : sent) out.push_back(p.GetCmd());
        return out;
    }
};

// Answers the member menu: records the items' state and chooses one command (0: none).
struct MenuAnswer {
    int choose = 0;
    struct Item {
        bool enabled;
        bool checked;
    };
    std::map<int, Item> items;
    std::vector<QString> texts;
    int calls = 0;
    chatmsg::MenuTracker Tracker() {
        return [this](QMenu* menu, QPoint) {
            ++calls;
            items.clear();
            texts.clear();
            for (QAction* a : menu->actions()) {
                if (a->isSeparator()) continue;
                items[a->data().toInt()] = {a->isEnabled(), a->isChecked()};
                texts.push_back(a->text());
            }
            return choose;
        };
    }
};

}  // namespace chattest

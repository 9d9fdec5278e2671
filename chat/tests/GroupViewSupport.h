/*
 * Runs group views without their real window. GroupViewFixture lets the base fixture make the
 * core, puts a RecordingGroupOwner on top of it and creates the views against that owner. The
 * views' questions are answered from fields that a test can set beforehand, and their requests are
 * appended to lists or counted. The views hold on to the owner and the owner to the core, so they
 * have to be taken down in that order.
 */
#pragma once
// The group views' test set-up: the message views' fixture (real store, IM core stand-in,
// fixed clock) with a group window that records what the views ask of it.
#include <map>
#include <memory>
#include <set>

#include "GroupMsgView.h"
#include "MsgViewSupport.h"

namespace chattest {

inline constexpr uint32_t kGroupId = 55;

class RecordingGroupOwner : public IGroupViewOwner {
public:
    explicit RecordingGroupOwner(CHATMSGManagerNotify& notify) : notify(notify) {
        self.userid = 100;
        self.realname = "Me";
        self.depart = "Dev";
    }
    CHATMSGManagerNotify& GetManagerNotify() override { return notify; }
    uint32_t GetGroupID() const override { return kGroupId; }
    const tagUserInfo& GetLocalUser() override { return self; }
    QString GetGroupTitle() override { return QStringLiteral("Team"); }
    bool HasInputText() override { return inputText; }
    void FocusInput() override { ++focused; }
    void CloseWindow() override { ++closed; }
    // Searches by id although the map is ordered by name, so if several names wait under one id
    // the alphabetically first is returned. On a miss name is left untouched, and a hit does not
    // remove the entry.
    bool FindWaitingImageName(int id, std::string& name) override {
        for (auto& [n, i] : waitingImages)
            if (i == id) {
                name = n;
                return true;
            }
        return false;
    }
    // A multimap keeps every call: the same picture can wait under ids 3 and 4 at once.
    void AddWaitingImage(const std::string& name, int id) override { waitingImages.emplace(name, id); }
    bool TakeEarlyPicture(const std::string& name, QString& path) override {
        // Recorded before the lookup, so asked also holds the names that had no early picture.
        asked.push_back(name);
        auto it = early.find(name);
        if (it == early.end()) return false;
        // The entry stays in early, so asking again for the same name gives the same path.
        path = it->second;
        return true;
    }
    // True once for each name placed in downloads, since the call removes it.
    bool TakeWaitingDownload(const std::string& name) override { return downloads.erase(name) > 0; }
    void DownloadfileforNoInterface(const std::string& name, int id) override { started.push_back({name, id}); }
    void SendPacket(CCmdPacket& packet) override { sent.push_back(packet); }
    void Acknowledge(const CCmdPacket& ack) override { acks.push_back(ack); }
    void AddPendingPicture(const QString& path) override { pending.push_back(path); }
    void UploadPendingPictures() override { ++uploads; }
    void ShowNotice(const QString& text, bool warning, bool inView) override {
        notices.push_back({text, warning, inView});
    }
    void OnAskLink(uint32_t key) override { asks.push_back(key); }
    bool IsConnected() override { return connected; }
    void OpenUserMsgDlg(uint32_t userid) override { opened.push_back(userid); }

    struct Notice {
        QString text;
        bool warning, inView;
    };
    CHATMSGManagerNotify& notify;
    tagUserInfo self;
    std::multimap<std::string, int> waitingImages;
    std::map<std::string, QString> early;
    std::vector<std::string> asked;
    std::set<std::string> downloads;
    std::vector<std::pair<std::string, int>> started;
    std::vector<CCmdPacket> sent;
    std::vector<CCmdPacket> acks;  // acknowledgements of received lines
    std::vector<QString> pending;
    std::vector<Notice> notices;
    std::vector<uint32_t> asks, opened;
    bool connected = true, inputText = false;
    int focused = 0, closed = 0, uploads = 0;
};

class GroupViewFixture : public MsgViewFixture {
protected:
    void SetUp() override {
        MsgViewFixture::SetUp();
        // Needs the core that the base SetUp has just created.
        group = std::make_unique<RecordingGroupOwner>(*core);
    }
    void TearDown() override {
        // The views go first because each was built with a reference to the group owner, and the
        // owner in turn refers to the core that the base TearDown deals with.
        groupViews.clear();
        group.reset();
        MsgViewFixture::TearDown();
    }
    template <class View>
    View* NewGroupView(int width = 500) {
        auto view = std::make_unique<View>(*group);
        View* v = view.get();
        groupViews.push_back(std::move(view));
        // The size is set before OnInitDialog, so the view is set up at the width the test asked
        // for. The fixed clock is in place before the view is first shown.
        v->resize(width, 400);
        v->OnInitDialog();
        v->SetClock([] { return kNow; });
        v->show();
        return v;
    }
    static CCmdPacket GroupLine(const std::string& msg, uint32_t from = 7, uint32_t groupid = kGroupId) {
        CCmdPacket p = Line(msg, from);
        p.SetCmd("TEMP_GROUP_MSG");
        // Passing 0 leaves the attribute out altogether, which gives a group line that names no
        // group.
        if (groupid) p.PutAttribUL("groupid", groupid);
        p.PutAttrib("groupname", "Team");
        return p;
    }
    static QString Text(CDlgMsgViewBase* v) { return v->Viewer().document()->toPlainText(); }

    std::unique_ptr<RecordingGroupOwner> group;
    std::vector<std::unique_ptr<CDlgGroupViewBase>> groupViews;
};

}  // namespace chattest

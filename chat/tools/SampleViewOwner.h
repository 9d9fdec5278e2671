#pragma once
// A chat window for the message view outside a real window (the rendering program and the
// benchmark): the IM core stand-in answers the folders, pictures named in `arrived` are
// handed out from the image cache, notices marked as lines go to the view, and everything
// else does nothing.
#include <map>
#include <memory>
#include <string>

#include "DlgMsgView.h"
#include "FakeIMCore.h"

class SampleViewOwner : public IMsgViewOwner {
public:
    // keepArrived: every picture stays available (a benchmark shows the same lines again).
    SampleViewOwner(const std::string& folder, bool keepArrived) : m_keepArrived(keepArrived) {
        self.userid = 100;
        self.realname = "Li Lei";
        peer.userid = 7;
        peer.realname = "Zhang Wei";
        core = std::make_unique<fakeimcore::FakeIMCore>(self, folder);
        std::u16string dir;
        core->GetImageCacheDir(dir);
        cache = QString::fromStdU16String(dir);
    }
    CHATMSGManagerNotify& GetManagerNotify() override { return *core; }
    const tagUserInfo& GetLocalUser() override { return self; }
    const tagUserInfo& GetPeerUser() override { return peer; }
    QString GetLocalName() override { return QString::fromStdString(self.realname); }
    QString GetLocalDepart() override { return QStringLiteral("Development"); }
    void ShowNotice(const QString& text, bool line, bool flag) override {
        if (line && view) view->AppendNoticeLine(text, flag);
    }
    bool TakeArrivedPicture(const std::string& name, QString& path) override {
        auto it = arrived.find(name);
        if (it == arrived.end()) return false;
        path = cache + QString::fromStdString(name);
        if (!m_keepArrived) arrived.erase(it);
        return true;
    }
    void AwaitPicture(const std::string&, int) override {}
    bool GetAwaitedName(int, std::string&) override { return false; }
    bool TakeWaitingDownload(const std::string&) override { return false; }
    void RestartDownload(const std::string&, int) override {}
    bool IsConnected() override { return true; }
    bool HasInputText() override { return false; }
    void SendPacket(CCmdPacket&) override {}
    void Acknowledge(const CCmdPacket&) override {}
    void AddPictureToSend(const QString&) override {}
    void FocusInput() override {}
    void CloseWindow() override {}

    tagUserInfo self, peer;
    std::unique_ptr<fakeimcore::FakeIMCore> core;
    QString cache;
    std::map<std::string, bool> arrived;  // names in the image cache
    CDlgMsgView* view = nullptr;

private:
    bool m_keepArrived;
};

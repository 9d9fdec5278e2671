#pragma once
// A group window for the group views outside a real window (the rendering program and the
// benchmark): the IM core stand-in answers the folders, pictures named in `early` are handed
// out from the image cache, notices in the view go to it as system lines, and everything
// else does nothing.
#include <map>
#include <memory>
#include <string>

#include "FakeIMCore.h"
#include "GroupMsgView.h"

class SampleGroupOwner : public IGroupViewOwner {
public:
    explicit SampleGroupOwner(const std::string& folder) {
        self.userid = 100;
        self.realname = "Li Lei";
        self.depart = "Development";
        core = std::make_unique<fakeimcore::FakeIMCore>(self, folder);
        std::u16string dir;
        core->GetImageCacheDir(dir);
        cache = QString::fromStdU16String(dir);
        if (!cache.endsWith(u'/')) cache += u'/';
    }
    CHATMSGManagerNotify& GetManagerNotify() override { return *core; }
    uint32_t GetGroupID() const override { return 55; }
    const tagUserInfo& GetLocalUser() override { return self; }
    QString GetGroupTitle() override { return QStringLiteral("Project Team"); }
    bool HasInputText() override { return false; }
    void FocusInput() override {}
    void CloseWindow() override {}
    bool FindWaitingImageName(int, std::string&) override { return false; }
    void AddWaitingImage(const std::string&, int) override {}
    bool TakeEarlyPicture(const std::string& name, QString& path) override {
        if (!early.count(name)) return false;
        path = cache + QString::fromStdString(name);
        return true;
    }
    bool TakeWaitingDownload(const std::string&) override { return false; }
    void DownloadfileforNoInterface(const std::string&, int) override {}
    void SendPacket(CCmdPacket&) override {}
    void Acknowledge(const CCmdPacket&) override {}
    void AddPendingPicture(const QString&) override {}
    void UploadPendingPictures() override {}
    void ShowNotice(const QString&, bool, bool) override {}
    void OnAskLink(uint32_t) override {}
    bool IsConnected() override { return true; }
    void OpenUserMsgDlg(uint32_t) override {}

    tagUserInfo self;
    std::unique_ptr<fakeimcore::FakeIMCore> core;
    QString cache;
    std::map<std::string, bool> early;  // names in the image cache
};

// The demo network disk behind a relaying messaging server, as tools/run starts them: each
// user's own disk, the shares among them, a share copied into the own disk and a share's
// notice, over real server links.
#include <QTemporaryDir>
#include <mutex>

#include "CloudFixture.h"
#include "diskserver/DemoDisk.h"
#include "diskserver/DiskHost.h"
#include "fileserver/FileServer.h"
#include "msgserver/DemoOrg.h"
#include "msgserver/NamespaceRelay.h"
#include "qzmodule/QZHostIds.h"

using namespace cloudtest;

namespace {

// Account ids that the demo organisation and disk files have to contain; the expected names below
// depend on them.
constexpr uint32_t kLin = 10001, kChen = 10002;

// One signed-in client: its link reaches the front server; what comes back is kept.
struct Client {
    // The callback captures `this`, so a Client has to stay where it was built; its mutex member
    // already rules out copying and moving.
    Client(uint32_t user, const std::u16string& folder) : user(user), host(user, folder) {
        host.SetRelay([this](const CCmdPacket& p) {
            // `got` is filled here and emptied in Until, so both take the lock.
            std::lock_guard<std::mutex> g(lock);
            got.push_back(p);
        });
    }
    void Send(CCmdPacket p) {
        tagModuleMsg msg{};
        msg.msgId = QZ_IM_SEND_PACKET;
        std::snprintf(msg.target, sizeof msg.target, "talkhub");
        // The message carries only the address of `p`, which lives until Send returns. Because `p`
        // is a copy, the caller can go on changing its own packet.
        msg.param2 = reinterpret_cast<intptr_t>(&p);
        host.SendModuleMsg(&msg);
    }
    CCmdPacket Ask(const char* cmd) { return CCmdPacket("XNS_DISK", cmd, user, user); }
    // The packets that came since the last call, up to and with the first `end` command.
    std::vector<CCmdPacket> Until(const std::string& end) {
        // With FILE_ITEM, END, NOTICE waiting, Until("END") returns the first two and leaves
        // NOTICE for the next call, so back() of the result is the end packet. If it does not come
        // before PumpUntil gives up, the test is marked failed and the list is empty.
        std::vector<CCmdPacket> out;
        EXPECT_TRUE(PumpUntil([&] {
            std::lock_guard<std::mutex> g(lock);
            for (size_t i = 0; i < got.size(); ++i)
                if (got[i].GetCmd() == end) {
                    out.assign(got.begin(), got.begin() + i + 1);
                    got.erase(got.begin(), got.begin() + i + 1);
                    return true;
                }
            return false;
        })) << "no " << end;
        return out;
    }
    // Keeps only packets of `cmd` with state 1. Being a set, it hides repeats: several versions of
    // one name count once.
    std::set<std::string> Names(const std::vector<CCmdPacket>& packets, const std::string& cmd, const char* attr) {
        std::set<std::string> out;
        for (const auto& p : packets)
            if (p.GetCmd() == cmd && p.GetAttribUL("state") == 1) out.insert(p.GetAttrib(attr));
        return out;
    }
    uint32_t user;
    diskserver::DiskHost host;
    std::mutex lock;
    std::vector<CCmdPacket> got;
};

class DemoDisk : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        std::string error;
        // The organisation comes first, because the disk records name its accounts, departments
        // and groups.
        ASSERT_TRUE(msgserver::LoadDemoOrg(QZ_DEMO_ORG_FILE, org, error)) << error;
        disk.AttachFileServer(&files, store.path().toStdString());
        ASSERT_TRUE(diskserver::LoadDemoDisk(QZ_DEMO_DISK_FILE, org, disk, error)) << error;
        // The clients only know the port of `c2n`; its answer sends them on to `front`, and
        // `relay` carries XNS_DISK from there to `back`, where the disk service sits.
        c2n.SetAnswer("127.0.0.1", front.Port(), 1000);
        for (Client* c : {&lin, &chen}) {
            ASSERT_EQ(c->host.RegisterDisk(), 1);
            ASSERT_TRUE(c->host.ConnectTo(c2n.Port()));
        }
        ASSERT_TRUE(PumpUntil([&] { return lin.host.Connected() && chen.host.Connected(); }));
    }
    void TearDown() override {
        // Clients leave first: their callbacks write into `got`, which is destroyed before `host`.
        // Then `front` stops before the `back` it relays to.
        lin.host.Disconnect();
        chen.host.Disconnect();
        front.Stop();
        back.Stop();
        files.Server().Stop();
    }
    // The owner is part of the search because names repeat between disks: Lin and Chen both have a
    // "Documents". 0 means no live folder matches.
    uint32_t FolderOf(uint32_t owner, const std::string& name) {
        for (const auto& [id, f] : disk.Folders())
            if (f.owner == owner && f.name == name && f.state == 1) return id;
        return 0;
    }
    uint32_t FileOf(uint32_t owner, const std::string& name) {
        for (const auto& [id, f] : disk.Files())
            if (f.owner == owner && f.name == name && f.state == 1) return id;
        return 0;
    }

    // Members are built in this order and later ones use earlier ones: `files` needs the path of
    // `store`, `disk` needs `back`, `relay` needs `front` and the port of `back`, and the clients
    // need their folders.
    msgserver::DemoOrg org;
    QTemporaryDir store;
    msgserver::Server back;
    fileserver::FileServer files{store.path().toStdString()};
    diskserver::DiskService disk{back};
    msgserver::Server front;
    msgserver::ConnectionServer c2n;
    msgserver::NamespaceRelay relay{front, "XNS_DISK", "127.0.0.1", back.Port()};
    QTemporaryDir dirA, dirB;
    Client lin{kLin, QString(dirA.path() + "/").toStdU16String()};
    Client chen{kChen, QString(dirB.path() + "/").toStdU16String()};
};

}  // namespace

TEST_F(DemoDisk, EachUserListsTheirOwnDiskAndTheSharesThatReachThem) {
    // The list has an end command of its own, UPDATE_DISK_END; the share requests below end with a
    // packet named like the request.
    lin.Send(lin.Ask("UPDATE_DISK"));
    auto list = lin.Until("UPDATE_DISK_END");
    EXPECT_EQ(lin.Names(list, "DOCUMENT_ITEM", "name"), (std::set<std::string>{"Documents", "Pictures"}));
    EXPECT_EQ(lin.Names(list, "FILE_ITEM", "name"),
              (std::set<std::string>{"Project plan.txt", "Meeting notes.txt", "Welcome.txt"}));
    size_t versions = 0;
    // Counted over the raw packets without looking at state, since Names would fold the versions
    // into one name.
    for (const auto& p : list) versions += p.GetCmd() == "FILE_ITEM" && p.GetAttrib("name") == "Project plan.txt";
    EXPECT_EQ(versions, 3u);  // two older versions beside the live one
    chen.Send(chen.Ask("UPDATE_DISK"));
    EXPECT_EQ(chen.Names(chen.Until("UPDATE_DISK_END"), "FILE_ITEM", "name"),
              (std::set<std::string>{"To do.txt", "Welcome.txt"}));
    // Both clients have sent a request by now, and each has its own link through the relay.
    EXPECT_EQ(relay.Links(), 2u);

    lin.Send(lin.Ask("UPDATE_SHAREME"));
    EXPECT_EQ(lin.Names(lin.Until("UPDATE_SHAREME"), "DOCUMENT_SHARE", "documentname"),
              std::set<std::string>{"Release notes"});
    lin.Send(lin.Ask("UPDATE_DEPART_SHARE"));
    EXPECT_EQ(lin.Names(lin.Until("UPDATE_DEPART_SHARE"), "DOCUMENT_SHARE", "documentname"),
              std::set<std::string>{"Engineering handbook"});
    CCmdPacket group = lin.Ask("UPDATE_GROUP_SHARE");
    group.PutAttribUL("groupid", 5001);
    lin.Send(group);
    EXPECT_EQ(lin.Names(lin.Until("UPDATE_GROUP_SHARE"), "FILE_SHARE", "filename"),
              std::set<std::string>{"Lunch menu.txt"});

    // Inside a shared folder, and what may come down.
    const uint32_t release = FolderOf(10008, "Release notes");
    CCmdPacket inside = lin.Ask("UPDATE_DOCUMENT");
    inside.PutAttribUL("documentid", release);
    lin.Send(inside);
    auto rows = lin.Until("UPDATE_DOCUMENT");
    EXPECT_EQ(lin.Names(rows, "FILE_SHARE_INFO", "filename"),
              (std::set<std::string>{"Release 1.0.txt", "Release 1.1.txt"}));
    EXPECT_EQ(rows.front().GetAttribUL("parentid"), release);
    // One file for each case: "Release 1.0.txt" lies in a folder shared with Lin and "Coding
    // style.txt" in the one shared with the department, so both give error 0; Chen's "To do.txt"
    // is not shared with Lin and gives 1.
    for (auto [id, expected] : {std::pair{FileOf(10008, "Release 1.0.txt"), 0u}, {FileOf(kChen, "To do.txt"), 1u},
                                {FileOf(10007, "Coding style.txt"), 0u}}) {
        CCmdPacket down = lin.Ask("DOWNLOAD_FILE_REQ");
        down.PutAttribUL("fileid", id);
        lin.Send(down);
        EXPECT_EQ(lin.Until("DOWNLOAD_FILE_REQ").back().GetAttribUL("error"), expected) << id;
    }
    // Nobody else's item changes hands or names.
    CCmdPacket rename = lin.Ask("FILE_ITEM");
    rename.PutAttribUL("fileid", FileOf(kChen, "To do.txt"));
    rename.PutAttrib("name", "mine.txt");
    rename.PutAttribUC("state", 1);
    lin.Send(rename);
    // The test expects no answer to the rename, so a second request goes behind it on the same
    // link: once DISK_INFO is back, the rename has been dealt with and the old name can be
    // checked.
    lin.Send(lin.Ask("GET_DISK_INFO"));
    lin.Until("DISK_INFO");
    EXPECT_NE(FileOf(kChen, "To do.txt"), 0u);
}

TEST_F(DemoDisk, ASharedFolderCopiedIntoTheOwnDiskComesWithEverythingBelowIt) {
    const uint32_t handbook = FolderOf(10007, "Engineering handbook");
    CCmdPacket copy = lin.Ask("DOCUMENT_ITEM");
    // The id names the folder in its owner's disk, `parentid` the place in Lin's own disk; `bcopy`
    // marks the request as a copy.
    copy.PutAttribUL("documentid", handbook);
    copy.PutAttrib("name", "Engineering handbook");
    copy.PutAttribUL("parentid", FolderOf(kLin, "Documents"));
    copy.PutAttribUC("state", 1);
    copy.PutAttribUC("bcopy", 1);
    lin.Send(copy);
    // How many item packets the copy brings is not known beforehand, so the answer to this request
    // marks their end and `made` holds what came before it.
    lin.Send(lin.Ask("GET_DISK_INFO"));
    auto made = lin.Until("DISK_INFO");
    EXPECT_EQ(lin.Names(made, "DOCUMENT_ITEM", "name"), (std::set<std::string>{"Engineering handbook", "How-to"}));
    EXPECT_EQ(lin.Names(made, "FILE_ITEM", "name"), (std::set<std::string>{"Coding style.txt", "Building.txt"}));
    // Both disks now hold a "Building.txt", so only the owner tells copy from original.
    const uint32_t copied = FileOf(kLin, "Building.txt");
    ASSERT_NE(copied, 0u);
    EXPECT_EQ(ReadAll(disk.ContentPath(copied)), "tools/build, then tools/run.\n");
    EXPECT_NE(FileOf(10007, "Building.txt"), 0u) << "the original stays";
    // The copy must not show up in another user's list.
    chen.Send(chen.Ask("UPDATE_DISK"));
    EXPECT_EQ(chen.Names(chen.Until("UPDATE_DISK_END"), "DOCUMENT_ITEM", "name"),
              std::set<std::string>{"Documents"});
}

TEST_F(DemoDisk, AShareOfAnOwnFolderReachesItsReceiverWithANoticeAndNoOtherSharesAreTaken) {
    // Each client is known to the disk server by its first request.
    chen.Send(chen.Ask("GET_DISK_INFO"));
    chen.Until("DISK_INFO");
    // Both requests name Lin as the sharer, so the two calls differ only in who owns the folder.
    auto share = [&](uint32_t id, const std::string& name) {
        CCmdPacket p = lin.Ask("DOCUMENT_SHARE");
        p.PutAttribUL("documentid", id);
        p.PutAttribUL("shareuser", kLin);
        p.PutAttribUL("friendid", kChen);
        p.PutAttribUC("type", 0);
        p.PutAttrib("documentname", name);
        p.PutAttribUC("sendnotice", 1);
        p.PutAttribUC("state", 1);
        lin.Send(p);
    };
    share(FolderOf(10007, "Engineering handbook"), "Engineering handbook");  // not Lin's to share
    share(FolderOf(kLin, "Pictures"), "Pictures");
    // Until stops at the first DOCUMENT_SHARE. That it is "Pictures" also shows that the handbook
    // request before it was not answered with one.
    EXPECT_EQ(lin.Until("DOCUMENT_SHARE").back().GetAttrib("documentname"), "Pictures");
    // Taken by value: the list returned by Until is gone at the end of this statement, and a
    // reference into it would dangle.
    const auto notice = chen.Until("SHARE_NOTICE").back();
    EXPECT_EQ(notice.GetAttrib("filename"), "Pictures");
    // `friendid` changes sides: in the request it was the receiver, in the notice it is the one
    // who shares.
    EXPECT_EQ(notice.GetAttribUL("friendid"), kLin);
    EXPECT_EQ(notice.GetAttribUL("type"), 1u);
    chen.Send(chen.Ask("UPDATE_SHAREME"));
    EXPECT_EQ(chen.Names(chen.Until("UPDATE_SHAREME"), "DOCUMENT_SHARE", "documentname"),
              (std::set<std::string>{"Release notes", "Pictures"}));
    // The refused request is counted as well as the accepted one.
    EXPECT_EQ(disk.ShareRequests().size(), 2u);
}

TEST(DemoDiskFile, MalformedRecordsAreRefusedWithTheLine) {
    msgserver::DemoOrg org;
    std::string error;
    ASSERT_TRUE(msgserver::LoadDemoOrg(QZ_DEMO_ORG_FILE, org, error)) << error;
    const std::string good = "folder|d|demo01|-|Docs\nfile|f|demo01|d|a.txt|text\n";
    struct Case {
        std::string text, error;
    } cases[] = {
        {good + "folder|d|demo01|-|Again\n", "line 3: item d is named twice"},
        {good + "folder|e|nobody|-|X\n", "line 3: account nobody is not in the organisation"},
        {good + "file|g|demo02|d|b.txt|x\n", "line 3: folder d belongs to another account"},
        {good + "file|g|demo01|zz|b.txt|x\n", "line 3: folder zz is not in the file"},
        {good + "version|d|x\n", "line 3: file d is not in the file"},
        {good + "share|f|depart:999\n", "line 3: department 999 is not in the organisation"},
        {good + "share|f|group:x\n", "line 3: group x is not in the organisation"},
        {good + "share|f|team\n", "line 3: share needs a receiver"},
        {good + "folder|x|demo01|-\n", "line 3: folder needs"},
        {good + "room|1\n", "line 3: unknown record \"room\""},
    };
    QTemporaryDir store;
    // Server and disk are new for each case, so that items taken from the valid lines of one case
    // cannot disturb the next.
    for (const Case& c : cases) {
        msgserver::Server server;
        diskserver::DiskService disk(server);
        disk.AttachFileServer(nullptr, store.path().toStdString());
        EXPECT_FALSE(diskserver::ParseDemoDisk(c.text, org, disk, error)) << c.text;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        server.Stop();
    }
}

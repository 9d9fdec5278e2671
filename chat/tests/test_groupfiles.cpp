// Files and pictures of the work-group and temporary-group windows: the sender's checks on
// sparse files, the save dialog's extension rule, automatic acceptance, placeholders and early
// pictures, reports from a transfer thread, the file lines of both views, and real transfers
// to and from the loopback file server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QPointer>

#include <filesystem>
#include <fstream>
#include <thread>

#include "ChatmsgLib.h"
#include "ChatmsgUtil.h"
#include "DlgTempGroupMsg.h"
#include "GroupFileTrans.h"
#include "GroupWindowSupport.h"
#include "fileserver/FileServer.h"
#include "qzbase/IniFile.h"
#include "qzui/QZSkin.h"
#include "testfiles/TestFiles.h"

namespace {
namespace fs = std::filesystem;
using namespace groupwindowtest;
using testfiles::ReadFile;
using testfiles::WriteFile;

constexpr uint32_t kTemp = 77;
// 64 bits wide, so that products such as 4096 * kMiB, which is exactly 2^32, do not wrap to 0.
constexpr uint64_t kMiB = 1024 * 1024;

// Publishes texts set by hand.
struct SkinTexts : CQZSkin {
    // Access to a protected base member is checked where its address is taken, here through the
    // derived class. The pointer itself has the base's type, so it can then be called on a plain
    // CQZSkin object.
    static void Publish(CQZSkin& skin) {
        void (CQZSkin::*publish)() = &SkinTexts::PublishLangText;
        (skin.*publish)();
    }
};

QString T(const char* key) { return chatmsg::LangText(key, QString::fromLatin1(key)); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Adds to the window fixture a loopback file server over its own store folder, a scripted save
// dialog and makers of files and offers. An offer built here names that server and a file in its
// store, so accepting it runs a real download.
class GroupFiles : public GroupWindow {
protected:
    void SetUp() override {
        GroupWindow::SetUp();
        // The file texts with their arguments, as the language files give them.
        for (const char* key :
             {"im.sendfile.state", "imgroup.dlgmsgview.sendfile", "imgroup.dlgmsgview.sendfileok",
              "chatmsg.dlgmsgview.sendfileok", "imgroup.dlgmsgview.receivefileok", "chatmsg.dlgmsgview.receivefileok",
              "imgroup.dlgmsgview.refusereceive", "chatmsg.dlgmsgview.useroffline",
              "imgroup.dlgmsgview.startrecvfailed"})
            CQZSkin::GetInstance()->m_mapLangText[QString::fromLatin1(key)] =
                QString::fromLatin1(key) + QStringLiteral(" [%s] [%s] [%s] [%s]");
        // Publishes once the loop has filled the whole map. Each text starts with its key, so a
        // test can recognise it by its beginning whatever arguments were filled in.
        SkinTexts::Publish(*CQZSkin::GetInstance());
        // With this permission at 0 both windows refuse to send files and show the
        // imgroup.sendgroupfile tip; the tests start with it granted.
        core->SetPermission(1078, 1);
        // Stands in for the save dialog: records the proposed name and filter and answers with
        // saveAnswer at once. An empty answer, the default, counts as a cancelled dialog.
        chatmsg::SetSaveFileHandler([this](QWidget*, const QString& proposed, const QString& filter, QString* chosen) {
            saveAsked.push_back({proposed, filter});
            if (chosen) *chosen = saveFilter;
            return saveAnswer;
        });
    }
    void TearDown() override {
        // The window lets go of its connections first; the wait below then runs until its deletion
        // has really happened and the QPointer reads null.
        if (temp) temp->ReleaseConnections();
        PumpUntil([&] {
            // Ordinary event processing can leave deferred deletions queued until control returns
            // to an outer loop, so they are sent explicitly.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return temp.isNull();
        });
        // The handler captured this fixture, so it has to be gone before the fixture is.
        chatmsg::SetSaveFileHandler(nullptr);
        GroupWindow::TearDown();
    }
    // Opens the window by the core's notification and then looks it up by group id. The result is
    // null if no such window exists, so callers assert on it; the window is also kept in temp for
    // TearDown to wind up.
    CDlgTempGroupMsg* OpenTemp(uint32_t groupid = kTemp) {
        uint8_t flag = 0;
        core->Notify(CHATMSG_OPEN_TEMPGROUPMSGDLG, &groupid, &flag);
        temp = dynamic_cast<CDlgTempGroupMsg*>(Mgr().FindTempGroupMsgDlg(groupid));
        return temp;
    }
    // A sparse file of that size.
    std::string Sparse(const std::string& name, uint64_t size) {
        const std::string path = folder.File(name);
        // resize_file needs an existing file, so an empty one is created first. Growing it writes
        // no data, which is how the tests can have files of several GiB where the file system
        // supports holes.
        std::ofstream(path).close();
        fs::resize_file(path, size);
        return path;
    }
    // Copies the packets of one command out of all recorded send requests, in the order they were
    // sent, so tests may index the result by that order.
    std::vector<CCmdPacket> Sent(const std::string& cmd) {
        std::vector<CCmdPacket> out;
        for (auto& r : core->RequestsOf(CHATMSG_REQ_SENDPACKET))
            if (r.packet.GetCmd() == cmd) out.push_back(r.packet);
        return out;
    }
    // The settings file of the user folder.
    void WriteSetting(const char16_t* key, int value) {
        std::u16string dir;
        core->GetUserDir(dir);
        // The user folder may not exist yet, and the settings file could not be written into a
        // missing one.
        fs::create_directories(fs::path(dir));
        // The name is appended without a separator, so the folder reported by the core has to end
        // in one.
        CIniFile ini(dir + u"config.ini");
        ini.SetIntKey(value, key, u"Setting");
    }
    // A file offer as the server pushes it, of a file in the store.
    CCmdPacket Offer(const std::string& name, const std::string& stored, uint32_t size, uint32_t fileId,
                     uint32_t recipient, uint8_t type = 1, uint8_t sendType = 2) {
        // User 7 offers to user 100. In these tests file type 1 is an ordinary file and 2 a
        // picture; send type 2 belongs to the work group and 3 to the temporary group.
        CCmdPacket p("XNS_FILE", "DOWNLOAD_FILE", 7, 100);
        p.PutAttribUL("fileid", fileId);
        p.PutAttrib("filename", name);
        // The path within the server's store, kept apart from the name the user sees:
        // "Report.DOCX" may be stored as "s1".
        p.PutAttrib("serverfilepath", stored);
        p.PutAttribUC("filetype", type);
        p.PutAttribUC("sendtype", sendType);
        p.PutAttribUL("size", size);
        p.PutAttribUL("sender", 7);
        p.PutAttribUL("recipient", recipient);
        p.PutAttrib("serverip", "127.0.0.1");
        p.PutAttribUL("serverport", server.Port());
        p.PutAttribUL("sendtime", uint32_t(kNow));
        return p;
    }
    // Returns 0 both for an empty list and for more than one item, so a test that asserts a
    // non-zero key also asserts that there is exactly one item.
    uint32_t OnlyKey(CDlgFileStatusMgr& list) {
        const auto keys = list.Keys();
        return keys.size() == 1 ? keys.front() : 0;
    }
    // Reads one group's history rows of one kind. The tests take the last row as the newest, so
    // the order in which the rows come back matters to them.
    std::vector<tagMSG_DBITEM> StoredOf(uint32_t kind, uint32_t group) {
        std::list<tagMSG_DBITEM> rows;
        CDBManager::GetInstance()->SelectMsgItem(tagCmdPacketKey(group), RES_MSG_TYPE(kind), "0", "9", 1, 100, rows);
        return {rows.begin(), rows.end()};
    }

    // Declared before the server, which is built from its path. Members are destroyed in reverse
    // order, so the server also goes before its folder does.
    testfiles::TempDir storeDir{"groupstore"};
    fileserver::FileServer server{storeDir.Path()};
    // Becomes null by itself when the dialog is deleted, which is what TearDown waits for.
    QPointer<CDlgTempGroupMsg> temp;
    std::vector<std::pair<QString, QString>> saveAsked;
    QString saveAnswer, saveFilter;
};

// ---- the sender's checks ----------------------------------------------------------------

TEST_F(GroupFiles, WorkGroupSenderChecksWholeSizesAndPermission) {
    CDlgGroupMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    // The last row is the telling one: cut to 32 bits, 4 GiB and 10 MiB would read as 10 MiB and
    // pass the 50 MB limit, so its refusal shows that the whole size was compared. The row with
    // 1000 bytes over 50 MiB is still accepted, while 51 MiB is not.
    struct Case {
        const char* what;
        uint64_t size;  // 0 with missing: no file
        bool missing, allowed;
        int limitLevel;  // 1 = 50 MB
        const char* tip;  // null: accepted
    } cases[] = {
        {"empty", 0, false, true, 0, "im.msg.emptyfile"},
        {"missing", 0, true, true, 0, "im.msg.emptyfile"},
        {"no right", 10, false, false, 0, "imgroup.sendgroupfile"},
        {"50 MiB and a bit", 50 * kMiB + 1000, false, true, 1, nullptr},
        {"51 MiB", 51 * kMiB, false, true, 1, "imgroup.sendfilelimit"},
        {"4 GiB and 10 MiB over 50 MB", 4096 * kMiB + 10 * kMiB, false, true, 1, "imgroup.sendfilelimit"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both permissions are set anew in each round, as the core and the window are shared by
        // all cases.
        core->SetPermission(1078, c.allowed ? 1 : 0);
        core->SetPermission(1080, c.limitLevel);
        // The counter gives each created file a name of its own; the missing case only gets a path
        // at which nothing was created.
        const std::string path = c.missing ? folder.File("none.bin") : Sparse("f" + std::to_string(n++) + ".bin", c.size);
        // Accepted files of earlier rounds stay in the list, so each round compares with its own
        // starting count instead of a fixed number.
        const size_t items = dlg->FileList().Count();
        const bool sent = dlg->SendGroupFile(Q(path));
        EXPECT_EQ(sent, c.tip == nullptr);
        if (c.tip) {
            EXPECT_EQ(dlg->LastNotice(), T(c.tip));
            EXPECT_EQ(dlg->FileList().Count(), items);
            // Tips go to the strip only.
            EXPECT_FALSE(dlg->View().Viewer().toPlainText().contains(T(c.tip)));
        } else {
            EXPECT_EQ(dlg->FileList().Count(), items + 1);
            EXPECT_EQ(dlg->SelectedTab(), 1);
            EXPECT_TRUE(dlg->LastNotice().contains(GetFileSizeText(float(c.size))));
        }
    }
    // Without a limit a 5 GiB file passes the window's checks; the transfer measures it.
    core->SetPermission(1080, 0);
    // A known text goes into the strip first. Afterwards the strip may hold only that text or the
    // sending state, so a refusal tip of any kind would be noticed; the return value is left open.
    dlg->ShowTip(QStringLiteral("before"), false, false);
    dlg->SendGroupFile(Q(Sparse("huge.bin", 5 * 1024 * kMiB)));
    EXPECT_TRUE(dlg->LastNotice() == QStringLiteral("before") || dlg->LastNotice().startsWith(QStringLiteral("im.sendfile.state")))
        << dlg->LastNotice().toStdString();

    core->Notify(CHATMSG_DISCONNECT);
    const QString before = dlg->LastNotice();
    // An empty file would earn the empty-file tip while connected. Here the strip does not change,
    // so the lost connection is looked at before the file is.
    EXPECT_FALSE(dlg->SendGroupFile(Q(Sparse("late.bin", 0))));
    EXPECT_EQ(dlg->LastNotice(), before);
}

TEST_F(GroupFiles, TemporarySenderRefusesWholeMultiplesOfFourGiBAsTooBig) {
    CDlgTempGroupMsg* dlg = OpenTemp();
    ASSERT_NE(dlg, nullptr);
    // Both sizes have 32 zero bits at the low end (4 GiB is 2^32), so a size cut to 32 bits would
    // be 0 and the file would be reported as empty instead of too big.
    for (uint64_t size : {4ull << 30, 8ull << 30}) {
        // Cleared in each round, so that the single box expected below is the one this size
        // caused.
        boxes.clear();
        EXPECT_FALSE(dlg->SendFile(Q(Sparse("big" + std::to_string(size), size))));
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, T("im.msg.filetoobig"));
        EXPECT_NE(dlg->LastNotice(), T("im.msg.emptyfile"));
    }
    // From here on the refusals come as tips in the strip, not as boxes. A missing file and an
    // empty one give the same tip.
    EXPECT_FALSE(dlg->SendFile(Q(folder.File("missing"))));
    EXPECT_EQ(dlg->LastNotice(), T("im.msg.emptyfile"));
    EXPECT_FALSE(dlg->SendFile(Q(Sparse("empty", 0))));
    EXPECT_EQ(dlg->LastNotice(), T("im.msg.emptyfile"));
    core->SetPermission(1078, 0);
    EXPECT_FALSE(dlg->SendFile(Q(Sparse("small", 10))));
    EXPECT_EQ(dlg->LastNotice(), T("imgroup.sendgroupfile"));
    core->SetPermission(1078, 1);
    // Level 1 sets the 50 MB limit, as in the work group; it is lifted again below before the file
    // that should pass.
    core->SetPermission(1080, 1);
    EXPECT_FALSE(dlg->SendFile(Q(Sparse("over", 51 * kMiB))));
    EXPECT_EQ(dlg->LastNotice(), T("imgroup.sendfilelimit"));
    core->SetPermission(1080, 0);
    EXPECT_TRUE(dlg->SendFile(Q(Sparse("fine", 1000))));
    EXPECT_EQ(dlg->FileList().Count(), 1u);
    // The list item and the upload request share one key, so the request can be found from the
    // list.
    const auto req = dlg->Files().Trans().FindUploadFile(OnlyKey(dlg->FileList()));
    ASSERT_NE(req, nullptr);
    EXPECT_EQ(req->ulSendType, 3u);

    core->Notify(CHATMSG_DISCONNECT);
    EXPECT_FALSE(dlg->SendFile(Q(Sparse("offline", 1000))));
}

TEST_F(GroupFiles, TemporaryGroupWithoutIdSendsNothing) {
    // A temporary group is created here from an invitation list with one user, instead of being
    // opened by id as OpenTemp does.
    std::list<tagInviteItem> items;
    tagInviteItem i;
    i.type = kInviteUser;
    i.id = 7;
    i.userinfo.userid = 7;
    i.userinfo.realname = "Wang";
    items.push_back(i);
    core->SetPermission(1063, 1);
    core->Notify(CHATMSG_CREATE_TEMPGROUP, &items);
    CDlgTempGroupMsg* dlg = nullptr;
    // The new window has group id 0 and cannot be looked up by id, so it is searched for among the
    // top-level widgets.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<CDlgTempGroupMsg*>(w)) dlg = d;
    ASSERT_NE(dlg, nullptr);
    // Handed to the fixture so that TearDown releases this window as well, although OpenTemp did
    // not open it.
    temp = dlg;
    ASSERT_EQ(dlg->GetGroupID(), 0u);
    // The file itself is valid, so only the missing group id can stop it. It must stop before a
    // list item or an upload request is made.
    EXPECT_FALSE(dlg->SendFile(Q(Sparse("one", 1000))));
    EXPECT_EQ(dlg->FileList().Count(), 0u);
    EXPECT_TRUE(Sent("UPLOAD_REQ").empty());
}

// ---- offers -----------------------------------------------------------------------------

TEST(GroupSaveAs, ExtensionRule) {
    using chatmsg::GroupFileSide;
    // The filter lists label and pattern in turn, separated by bars and closed by two. The
    // extension keeps the spelling of the offered name; a name without a dot gets only the entry
    // for all files.
    EXPECT_EQ(GroupFileSide::SaveAsFilter(QStringLiteral("Report.DOCX")),
              QStringLiteral("DOCX Files (*.DOCX)|*.DOCX|All Files (*.*)|*.*||"));
    EXPECT_EQ(GroupFileSide::SaveAsFilter(QStringLiteral("README")), QStringLiteral("All Files (*.*)|*.*||"));
    const QString first = QStringLiteral("DOCX Files (*.DOCX)"), all = QStringLiteral("All Files (*.*)");
    // A chosen name without an extension gets the offered one under either filter, and the same
    // extension in other letter case is kept. A different one depends on the filter: "Report.txt"
    // becomes "Report.txt.DOCX" under the first but stays as typed under all files. An offered
    // name without an extension adds nothing.
    struct Case {
        const char *offered, *chosen;
        QString filter;
        const char* expected;
    } cases[] = {
        {"Report.DOCX", "/s/Report", first, "/s/Report.DOCX"},
        {"Report.DOCX", "/s/Report", all, "/s/Report.DOCX"},
        {"Report.DOCX", "/s/report.docx", first, "/s/report.docx"},
        {"Report.DOCX", "/s/Report.txt", first, "/s/Report.txt.DOCX"},
        {"Report.DOCX", "/s/Report.txt", all, "/s/Report.txt"},
        {"README", "/s/notes", all, "/s/notes"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GroupFileSide::SaveAsPath(QString::fromLatin1(c.offered), QString::fromLatin1(c.chosen), c.filter),
                  QString::fromLatin1(c.expected))
            << c.chosen;
}

TEST_F(GroupFiles, OfferedFileInBothWindowsCancelledSaveAsAndRefusal) {
    // Both offers below point at this one stored file; their file ids 801 and 802 tell them apart
    // when the refusals are checked.
    WriteFile(storeDir.File("s1"), std::string(300, 'x'));
    CDlgGroupMsg* dlg = Open();
    CDlgTempGroupMsg* tmp = OpenTemp();
    ASSERT_TRUE(dlg && tmp);
    CCmdPacket work = Offer("Report.DOCX", "s1", 300, 801, kGroup);
    dlg->OnProcessCmdPacket(work);
    CCmdPacket tempOffer = Offer("Report.DOCX", "s1", 300, 802, kTemp, 1, 3);
    tmp->OnProcessCmdPacket(tempOffer);
    const uint32_t wid = OnlyKey(dlg->FileList()), tid = OnlyKey(tmp->FileList());
    ASSERT_NE(wid, 0u);
    ASSERT_NE(tid, 0u);
    EXPECT_EQ(dlg->SelectedTab(), 1);
    // A receiving item in group mode keeps the sender's link hidden.
    ASSERT_NE(dlg->FileList().FindFileStatus(wid), nullptr);
    EXPECT_TRUE(dlg->FileList().FindFileStatus(wid)->Link(2)->isHidden());
    // Closing with an offer open asks first.
    boxes.clear();
    // The same window is used again below, so the answer to this question has to leave it open.
    tmp->close();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, T("im.msg.sending file"));
    // The work view announces the offer with the sender's name; the temporary view does not.
    EXPECT_TRUE(dlg->LastNotice().contains(QStringLiteral("Report.DOCX")));

    // An empty path means the dialog was cancelled. The two accept calls then return false, but
    // the offers stay open, since they are refused further down.
    saveAnswer.clear();
    EXPECT_FALSE(dlg->ReceiveGroupFile(wid, false));
    EXPECT_FALSE(tmp->AcceptFileRingCallTo(tid));
    ASSERT_EQ(saveAsked.size(), 2u);
    EXPECT_EQ(saveAsked[0].first, QStringLiteral("Report.DOCX"));
    EXPECT_EQ(saveAsked[0].second, QStringLiteral("DOCX Files (*.DOCX)|*.DOCX|All Files (*.*)|*.*||"));
    // No item has this key, so the call returns false and asks for no file name.
    EXPECT_FALSE(dlg->ReceiveGroupFile(9999, true));

    // The temporary group refuses nothing while the user is offline.
    tmp->HangupFileRingCall(tid, true);
    EXPECT_TRUE(Sent("DOWNLOAD_OVER").empty());
    // Refusals from the file list reach the server.
    qzui::SendMessageTo(dlg, chatmsg::kMsgFileRefuse, wid, 0);
    qzui::SendMessageTo(tmp, chatmsg::kMsgFileRefuse, tid, 0);
    const auto over = Sent("DOWNLOAD_OVER");
    // Exactly two, one per window in the order of the messages above: neither the cancelled
    // dialogs nor the offline hang-up has sent anything.
    ASSERT_EQ(over.size(), 2u);
    EXPECT_EQ(over[0].GetAttribUL("fileid"), 801u);
    EXPECT_EQ(over[1].GetAttribUL("fileid"), 802u);
    EXPECT_EQ(over[0].GetXns(), "XNS_FILE");
    // Refusing also drops the request from the transfer, so the same offer cannot be accepted
    // afterwards.
    EXPECT_EQ(dlg->Files().Trans().FindDownloadFile(wid), nullptr);
    // The refusal is a history row of each group, kind 2 and 3.
    EXPECT_EQ(StoredOf(RES_MSG_GROUP, kGroup).size(), 1u);
    EXPECT_EQ(StoredOf(RES_MSG_TEMPGROUP, kTemp).size(), 1u);
}

TEST_F(GroupFiles, AutomaticAcceptanceBelowTheSizeSetting) {
    CDlgTempGroupMsg* dlg = OpenTemp();
    ASSERT_NE(dlg, nullptr);
    WriteFile(storeDir.File("a"), std::string(10, 'a'));
    // The offer only provides a valid key. The sizes tried below are passed to AutoAccept
    // directly, so the 10 bytes of the file play no part in its answer.
    CCmdPacket offer = Offer("a.txt", "a", 10, 811, kTemp, 1, 3);
    dlg->OnProcessCmdPacket(offer);
    const uint32_t id = OnlyKey(dlg->FileList());
    ASSERT_NE(id, 0u);
    // Off by default.
    EXPECT_FALSE(dlg->Files().AutoAccept(id, 10));
    // The settings are written while the window is open and have to take effect without opening it
    // again.
    WriteSetting(u"IsRevFileDirect", 1);
    WriteSetting(u"iRevFileSize", 2);
    // The size setting counts in MiB and the limit itself is excluded: 2 * 1024 * 1024 = 2097152
    // is refused, one byte less is accepted.
    EXPECT_FALSE(dlg->Files().AutoAccept(id, 2097152));
    EXPECT_TRUE(dlg->Files().AutoAccept(id, 2097151));
}

// The temporary group's user data by "msgtype": 15 the typing state, file signalling to the
// transfer, anything else nothing.
TEST_F(GroupFiles, TemporaryUserDataByMessageType) {
    CDlgTempGroupMsg* dlg = OpenTemp();
    ASSERT_NE(dlg, nullptr);
    // The text shown at rest is taken from the window itself, so the later comparisons do not
    // depend on its wording.
    const QString idle = dlg->Left().Input().StateText();
    auto data = [&](uint32_t type, uint8_t flag) {
        CCmdPacket p("XNS_TEMP_GROUP", "USER_DATA", 7, 100);
        p.PutAttribUL("groupid", kTemp);
        p.PutAttribUL("msgtype", type);
        p.PutAttribUC("flag", flag);
        dlg->OnProcessCmdPacket(p);
    };
    data(15, 1);
    EXPECT_EQ(dlg->Left().Input().StateText(), T("imgroup.chat.state"));
    data(15, 0);
    EXPECT_EQ(dlg->Left().Input().StateText(), idle);
    const size_t sent = core->RequestsOf(CHATMSG_REQ_SENDPACKET).size();
    // Sent with flag 1, the value that switches the typing state on, so a type wrongly treated as
    // typing would show. There is no transfer for the file signals to act on, so neither a list
    // item nor an answer packet may appear.
    for (uint32_t type : {4u, 5u, 6u, 13u, 14u, 99u}) data(type, 1);
    EXPECT_EQ(dlg->Left().Input().StateText(), idle);
    EXPECT_EQ(dlg->FileList().Count(), 0u);
    EXPECT_EQ(core->RequestsOf(CHATMSG_REQ_SENDPACKET).size(), sent);
}

// ---- pictures ---------------------------------------------------------------------------

TEST_F(GroupFiles, PlaceholdersEarlyPicturesAndFailures) {
    CDlgGroupMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    chatmsg::GroupFileSide& files = dlg->Files();
    const QString jpg = Q(folder.File("a.jpg")), gif = Q(folder.File("b.gif"));
    QImage(4, 4, QImage::Format_RGB32).save(jpg, "JPG");
    QImage(4, 4, QImage::Format_RGB32).save(gif, "GIF");

    // Line first: a placeholder, then the picture.
    files.WaitForImage("a.jpg", 41);
    // A second place for the same file name joins the first: the count below goes by name and
    // stays at 1, and one finished download settles both places.
    files.WaitForImage("a.jpg", 42);
    EXPECT_EQ(files.WaitingImages(), 1u);
    std::string name;
    EXPECT_TRUE(files.FindWaitingImageName(41, name));
    EXPECT_EQ(name, "a.jpg");
    files.OnImagDownloadOver("a.jpg", jpg);
    EXPECT_EQ(dlg->View().GetImagePath(41), jpg.toStdString());
    EXPECT_FALSE(files.HasWaitingImages());
    files.WaitForImage("b.gif", 43);
    files.OnImagDownloadOver("b.gif", gif);
    EXPECT_EQ(dlg->View().GetImagePath(43), gif.toStdString());

    // Picture first: kept until its line asks, once.
    files.OnImagDownloadOver("c.jpg", jpg);
    QString early;
    EXPECT_TRUE(files.TakeEarlyPicture("c.jpg", early));
    EXPECT_EQ(early, jpg);

    // A failed download shows the error picture.
    files.WaitForImage("d.jpg", 44);
    // A failure ends the waiting just as a success does; otherwise the window would go on counting
    // a picture that cannot come.
    files.OnImagDownloadFailed("d.jpg");
    EXPECT_TRUE(QString::fromStdString(dlg->View().GetImagePath(44)).endsWith(QStringLiteral("Res/IM/errorBmp.bmp")));
    EXPECT_FALSE(files.HasWaitingImages());

    // An upload that cannot start leaves the list: closing does not ask about pictures.
    files.AddPendingPicture(Q(folder.File("gone.jpg")));
    EXPECT_TRUE(files.IsUploadingPictures());
    files.UploadPendingPictures();
    EXPECT_FALSE(files.IsUploadingPictures());
    // One that fails on the way leaves it too.
    const QString sent = Q(folder.File("sent.jpg"));
    files.AddPendingPicture(sent);
    // The failure is reported by hand through the notification interface, with the same path under
    // which the picture was added, since that is how the entry is found.
    static_cast<ChatmsgFileTransNotify&>(files).OnFileTransFailed(sent, 100);
    EXPECT_FALSE(files.IsUploadingPictures());
    boxes.clear();
    dlg->close();
    EXPECT_TRUE(boxes.empty());
}

TEST_F(GroupFiles, ReportsFromATransferThreadArriveOnTheUiThread) {
    CDlgGroupMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    chatmsg::GroupFileSide& files = dlg->Files();
    const QString jpg = Q(folder.File("t.jpg"));
    QImage(4, 4, QImage::Format_RGB32).save(jpg, "JPG");
    files.WaitForImage("t.jpg", 51);
    tagFileTransItem item;
    // The file name has to match the placeholder's; the local path is what the view shows for it
    // in the end.
    item.fileName = "t.jpg";
    item.localPathName = jpg.toStdString();
    std::thread worker([&] {
        // Called through the interface from a second thread, as a transfer would do it.
        static_cast<ChatmsgFileTransNotify&>(files).OnImagDownloadOver(item);
        static_cast<ChatmsgFileTransNotify&>(files).OnRsvFileStartFailed(QStringLiteral("x.bin"), 0);
    });
    // After the join both reports have been made, but the UI thread has not yet processed events.
    // Unchanged state at this point therefore means that the reports were queued and not carried
    // out on the worker.
    worker.join();
    // Nothing was touched off the UI thread.
    EXPECT_TRUE(files.HasWaitingImages());
    EXPECT_TRUE(dlg->View().GetImagePath(51).empty());
    // Processing events on the UI thread delivers the queued reports; only now may the view and
    // the waiting list change.
    ASSERT_TRUE(PumpUntil([&] { return !files.HasWaitingImages(); }));
    EXPECT_EQ(dlg->View().GetImagePath(51), jpg.toStdString());
    PumpUntil([&] { return dlg->LastNotice().contains(QStringLiteral("x.bin")); });
    // The reported size was 0, and it is shown as 1.00KB.
    EXPECT_EQ(dlg->LastNotice(),
              chatmsg::FormatText(T("imgroup.dlgmsgview.startrecvfailed"), {QStringLiteral("x.bin"), "1.00KB"}));
}

// ---- file lines -------------------------------------------------------------------------

TEST_F(GroupFiles, FileLinesOfBothViews) {
    CDlgGroupMsg* dlg = Open();
    CDlgTempGroupMsg* tmp = OpenTemp();
    ASSERT_TRUE(dlg && tmp);
    CDlgGroupMsgView& w = dlg->View();
    CDlgTempGroupMsgView& t = tmp->View();
    // The text expected for a size of 0 in both views.
    const QString kb = QStringLiteral("1.00KB");

    // A finished send: the strip in both, a line only in the temporary view; a row in each.
    const QString workOk = chatmsg::FormatText(T("imgroup.dlgmsgview.sendfileok"), {QStringLiteral("a.txt"), kb});
    const QString tempOk = chatmsg::FormatText(T("chatmsg.dlgmsgview.sendfileok"), {QStringLiteral("a.txt"), kb});
    w.ShowSendFileOk(QStringLiteral("a.txt"), 0);
    t.ShowSendFileOk(QStringLiteral("a.txt"), 0);
    EXPECT_EQ(dlg->LastNotice(), workOk);
    EXPECT_EQ(tmp->LastNotice(), tempOk);
    EXPECT_FALSE(w.Viewer().toPlainText().contains(workOk));
    EXPECT_TRUE(t.Viewer().toPlainText().contains(tempOk));
    // Its title carries the time.
    EXPECT_FALSE(t.Viewer().toPlainText().contains(QStringLiteral("%s")));
    auto wrows = StoredOf(RES_MSG_GROUP, kGroup);
    auto trows = StoredOf(RES_MSG_TEMPGROUP, kTemp);
    ASSERT_EQ(wrows.size(), 1u);
    ASSERT_EQ(trows.size(), 1u);
    // The row holds the same text as the strip, wrapped in system marks so that it can be told
    // from what a user typed.
    EXPECT_EQ(Q(wrows[0].message), QStringLiteral("/:<sys>") + workOk + QStringLiteral("</sys>"));
    EXPECT_EQ(wrows[0].fromname, "Me");
    EXPECT_EQ(wrows[0].topictitle, "Team");
    EXPECT_EQ(Q(wrows[0].fontface), QStringLiteral("宋体"));
    EXPECT_EQ(trows[0].fromname, "Me");

    // A peer cancel with an unknown reason hides the strip (an empty text).
    t.ShowPeerCancelFile(QStringLiteral("b"), 10, 3);
    EXPECT_TRUE(tmp->LastNotice().isEmpty());
    t.ShowPeerCancelFile(QStringLiteral("b"), 0, 2);
    EXPECT_EQ(tmp->LastNotice(), chatmsg::FormatText(T("chatmsg.dlgmsgview.useroffline"), {QStringLiteral("b"), kb}));

    // A received file: the name after the last '/', the path kept, links under one key.
    const QString path = QStringLiteral("/home/me/in/sub/report.txt");
    // 2048 bytes are shown as 2.00KB. The line shows only the file name, while the full path is
    // kept for the link and in the history row.
    w.ShowReceiveFileOk(QStringLiteral("Wang"), path, 2048);
    const QString text = chatmsg::FormatText(T("imgroup.dlgmsgview.receivefileok"),
                                             {QStringLiteral("Wang"), QStringLiteral("report.txt"),
                                              QStringLiteral("2.00KB")});
    EXPECT_EQ(dlg->LastNotice(), text);
    EXPECT_TRUE(w.Viewer().toPlainText().contains(text));
    // LastKey is static and gives the key of the latest line, so it has to be read before another
    // line is added.
    EXPECT_EQ(w.FileLinkPath(CDlgGroupMsgView::LastKey()), path);
    wrows = StoredOf(RES_MSG_GROUP, kGroup);
    ASSERT_EQ(wrows.size(), 2u);
    EXPECT_EQ(Q(wrows[1].message),
              QStringLiteral("/:<sys>") + text + QStringLiteral("</sys>/:<fo>") + path + QStringLiteral("</fo>"));
    // A path with backslashes is cut after the last one, so the strip names x.doc without its
    // folder.
    t.ShowReceiveFileOk(QStringLiteral("Wang"), QStringLiteral("C:\\in\\x.doc"), 10);
    EXPECT_TRUE(tmp->LastNotice().contains(QStringLiteral("x.doc")));
    EXPECT_FALSE(tmp->LastNotice().contains(QStringLiteral("in\\")));
    trows = StoredOf(RES_MSG_TEMPGROUP, kTemp);
    ASSERT_EQ(trows.size(), 2u);
    // The sender's name stays empty in the temporary group's row for a received file, unlike its
    // row for a sent one, which says "Me".
    EXPECT_EQ(trows[1].fromname, "");

    // A refused receive in the work group names the group as sender.
    w.ShowRefuseReceive(QStringLiteral("r.bin"), 1);
    wrows = StoredOf(RES_MSG_GROUP, kGroup);
    ASSERT_EQ(wrows.size(), 3u);
    EXPECT_EQ(wrows[2].fromname, "Team");
    // Lines without a history row.
    w.ShowConnectFailed(QStringLiteral("c"), 1);
    w.ShowFileSendCancelled(QStringLiteral("c"), 1);
    t.ShowGetSendFile(QStringLiteral("c"), 1);
    t.ShowPeerAcceptFile(QStringLiteral("c"), 1);
    EXPECT_EQ(StoredOf(RES_MSG_GROUP, kGroup).size(), 3u);
    EXPECT_EQ(StoredOf(RES_MSG_TEMPGROUP, kTemp).size(), 2u);
    EXPECT_FALSE(t.HasPendingSendOffer());
    EXPECT_FALSE(t.HasPendingReceiveOffer());
}

// ---- real transfers ---------------------------------------------------------------------

TEST_F(GroupFiles, UploadReachesTheFileServerWhole) {
    CDlgGroupMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    std::string bytes(200000, '\0');
    // Multiplying by 7 makes neighbouring bytes differ and runs through all 256 values, zero
    // included, so text handling or a stop at a zero byte would spoil the comparison at the end.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7);
    WriteFile(folder.File("up.bin"), bytes);
    ASSERT_TRUE(dlg->SendGroupFile(Q(folder.File("up.bin"))));
    const uint32_t local = OnlyKey(dlg->FileList());
    ASSERT_NE(local, 0u);
    // The user confirms in the file list; the server answers with its store.
    qzui::SendMessageTo(dlg, chatmsg::kMsgFileSendUpload, local, 0);
    const auto req = Sent("UPLOAD_REQ");
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0].GetAttribUL("recipient"), kGroup);
    EXPECT_EQ(req[0].GetAttribUC("sendtype"), 2);
    EXPECT_EQ(req[0].GetAttribUC("filetype"), 1);
    CCmdPacket reply("XNS_FILE", "UPLOAD_REQ", 0, 100);
    // The server's own id for the file, under which the upload is looked up at the end. It is
    // unrelated to the local key.
    reply.PutAttribUL("fileid", 700);
    // The address key of an upload answer is spelled differently from the one Offer uses, so the
    // two packets cannot share their code.
    reply.PutAttrib("severip", "127.0.0.1");
    reply.PutAttribUL("serverport", server.Port());
    // Returns the list key to the window, which ties this answer to the waiting item.
    reply.PutAttribUL("localfileid", local);
    reply.PutAttribUC("sendtype", 2);
    reply.PutAttribUL("recipient", kGroup);
    // Goes in through the core's notification and not straight to the window, so finding the
    // window by group is tested too.
    core->Notify(CHATMSG_GROUP_CMDPACKET, &reply);
    const QString ok = chatmsg::FormatText(T("imgroup.dlgmsgview.sendfileok"),
                                           {QStringLiteral("up.bin"), GetFileSizeText(float(bytes.size()))});
    // The success text comes at the end of the transfer, so the stored file is compared only after
    // it has appeared.
    ASSERT_TRUE(PumpUntil([&] { return dlg->LastNotice() == ok; }, 15000));
    EXPECT_EQ(ReadFile(server.UploadPath(700)), bytes);
}

TEST_F(GroupFiles, OfferedFileAndPictureDownloadedFromTheFileServer) {
    CDlgGroupMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    const std::string bytes(50000, 'q');
    WriteFile(storeDir.File("doc"), bytes);
    CCmdPacket offer = Offer("notes.txt", "doc", uint32_t(bytes.size()), 901, kGroup);
    core->Notify(CHATMSG_GROUP_CMDPACKET, &offer);
    const uint32_t id = OnlyKey(dlg->FileList());
    ASSERT_NE(id, 0u);
    qzui::SendMessageTo(dlg, chatmsg::kMsgFileReceive, id, 0);
    std::u16string main;
    core->GetMainDir(main);
    QString inbox = QString::fromStdU16String(main);
    // Keeps the expected path right whether or not the core's folder ends in a slash.
    if (!inbox.endsWith(u'/')) inbox += u'/';
    const std::string target = (inbox + QStringLiteral("notes.txt")).toStdString();
    // The file name alone proves nothing, as the announcement of the offer already shows it. The
    // wait also asks for the link to the saved file, which the line for a finished download adds.
    ASSERT_TRUE(PumpUntil([&] { return dlg->LastNotice().contains(QStringLiteral("notes.txt")) &&
                                       dlg->View().FileLinkPath(CDlgGroupMsgView::LastKey()) == Q(target); },
                          15000));
    EXPECT_EQ(ReadFile(target), bytes);
    const auto rows = Stored();
    ASSERT_FALSE(rows.empty());
    EXPECT_TRUE(Q(rows.back().message).endsWith(QStringLiteral("/:<fo>") + Q(target) + QStringLiteral("</fo>")));

    // A line with a picture, then its picture from the store.
    QImage img(6, 6, QImage::Format_RGB32);
    img.fill(Qt::red);
    // The stored name has no extension to tell the format by, so it is given explicitly.
    img.save(Q(storeDir.File("pic")), "JPG");
    const std::string picBytes = ReadFile(storeDir.File("pic"));
    CCmdPacket line = Line("look /:<bo>pic1.jpg</bo>");
    core->Notify(CHATMSG_GROUP_CMDPACKET, &line);
    // The line comes before its picture, so the window must now hold a placeholder for the name
    // pic1.jpg; the offer below uses the same name to fill it.
    ASSERT_TRUE(dlg->Files().HasWaitingImages());
    const size_t items = dlg->FileList().Count();
    // File type 2 marks the offer as a picture: it is fetched without asking the user and gets no
    // item in the file list.
    CCmdPacket pic = Offer("pic1.jpg", "pic", uint32_t(picBytes.size()), 902, kGroup, 2);
    core->Notify(CHATMSG_GROUP_CMDPACKET, &pic);
    ASSERT_TRUE(PumpUntil([&] { return !dlg->Files().HasWaitingImages(); }, 15000));
    // No file-list item for a picture.
    EXPECT_EQ(dlg->FileList().Count(), items);
}

// Pictures beyond the ten that download at once wait under their placeholder until it is
// clicked: then the waiting one is fetched.
TEST_F(GroupFiles, ADeferredPictureIsFetchedWhenItsPlaceholderIsClicked) {
    CDlgGroupMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    QImage img(6, 6, QImage::Format_RGB32);
    img.fill(Qt::blue);
    img.save(Q(storeDir.File("pic")), "JPG");
    const std::string bytes = ReadFile(storeDir.File("pic"));
    std::string msg = "eleven";
    // Names d0.jpg to d10.jpg make eleven different entries, one more than may download at once.
    // The same name repeated would have been a single entry.
    for (int i = 0; i < 11; ++i) msg += " /:<bo>d" + std::to_string(i) + ".jpg</bo>";
    CCmdPacket line = Line(msg);
    core->Notify(CHATMSG_GROUP_CMDPACKET, &line);
    ASSERT_EQ(dlg->Files().WaitingImageIds().size(), 11u);
    for (uint32_t i = 0; i < 11; ++i) {
        // All eleven offers are served from one stored picture; the names and the file ids 950 to
        // 960 keep them apart.
        CCmdPacket pic = Offer("d" + std::to_string(i) + ".jpg", "pic", uint32_t(bytes.size()), 950 + i, kGroup, 2);
        core->Notify(CHATMSG_GROUP_CMDPACKET, &pic);
    }
    // Ten downloads finish and must not pull the eleventh along, so the count settles at 1.
    ASSERT_TRUE(PumpUntil([&] { return dlg->Files().WaitingImageIds().size() == 1; }, 15000));
    const auto& [name, id] = *dlg->Files().WaitingImageIds().begin();
    const std::string waiting = name;
    // The offers went out in rising order, so the one put off is the last.
    EXPECT_EQ(waiting, "d10.jpg");
    std::string found;
    // A click gives the window only the id of the place, so the name has to be found from that id.
    ASSERT_TRUE(dlg->FindWaitingImageName(id, found));
    EXPECT_EQ(found, waiting);
    // A click on another picture takes nothing; on the placeholder its download starts.
    EXPECT_FALSE(dlg->TakeWaitingDownload("d3.jpg"));
    ASSERT_TRUE(dlg->TakeWaitingDownload(waiting));
    // Taking the entry and starting the download are two steps. The same id is passed on, so the
    // picture lands in the place that was clicked.
    dlg->DownloadfileforNoInterface(waiting, id);
    ASSERT_TRUE(PumpUntil([&] { return !dlg->Files().HasWaitingImages(); }, 15000));
}

}  // namespace

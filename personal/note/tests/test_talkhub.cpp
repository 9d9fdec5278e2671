// The notes over talkhub signed in to the loopback messaging server: registration, uploads
// confirmed by the server, the download of what the server holds, a silent server that
// leaves an edit pending for the next run, and a message reminder delivered to its person.
#include "SessionFixture.h"
#include "note/NoteDB.h"
#include "note/NoteModule.h"
#include "note/NoteSet.h"
#include "note/NoteWnd.h"

namespace {

class NoteOverTalkhub : public thtest::SessionFixture {
protected:
    void SetUp() override {
        thtest::SessionFixture::SetUp();
        onHostMsg = [this](tagModuleMsg* m) {
            if (std::strcmp(m->target, "talkhub") == 0) return module->DealModuleMsg(m);
            if (std::strcmp(m->target, "note") == 0) return notes ? notes->DealModuleMsg(m) : 0;
            return 1;
        };
        RecordHost();
        PutStructure();
        ASSERT_EQ(SignIn(), 1);
        ASSERT_TRUE(SignedIn());
        StartNotes();
    }
    void TearDown() override {
        StopNotes();
        thtest::SessionFixture::TearDown();
    }
    void StartNotes() {
        notes = std::make_unique<CNoteModule>(&host);
        notes->Init();
        notes->ShowWnd(nullptr);
        notes->Start();
    }
    void StopNotes() {
        if (!notes) return;
        notes->Stop();
        notes->Close();
        notes.reset();
        CNoteDBManager::ReleaseInstance();
    }
    CNoteWnd* Panel() { return notes->Panel(); }
    std::u16string Save(const QString& title, const std::u16string& guid = u"", int isremind = 0) {
        stNoteInfo n;
        if (!guid.empty()) Panel()->Remind().GetNoteInfoByID(&n, guid);
        Panel()->OpenEditor(guid.empty() ? nullptr : &n);
        CNoteSet* e = Panel()->Editor();
        e->m_editTheme.setText(title);
        e->m_editContent.setPlainText(QStringLiteral("body"));
        if (isremind == 2) {
            e->m_checkRemind.click();
            e->OnMsgRemind();
        }
        e->OnSave();
        return e->m_note.strGUID;
    }
    int State(const std::u16string& guid) {
        stNoteInfo n;
        Panel()->Remind().GetNoteInfoByID(&n, guid);
        return n.strGUID.empty() ? -1 : n.state;
    }
    std::map<std::string, msgserver::NoteBook::Attribs> ServerNotes() {
        return service.WithNotes([this](msgserver::NoteBook& b) { return b.Notes(me.userid); });
    }
    static std::string Utf8(const std::u16string& s) { return QString::fromStdU16String(s).toStdString(); }

    std::unique_ptr<CNoteModule> notes;
};

}  // namespace

TEST_F(NoteOverTalkhub, NotesTravelThroughTalkhub) {

    // A saved note is stored pending, uploaded, and confirmed by the server.
    const std::u16string id = Save("first");
    EXPECT_TRUE(thtest::PumpUntil([&] { return State(id) == 1; }));
    EXPECT_EQ(ServerNotes().at(Utf8(id)).at("title"), "first");

    // What the server holds arrives with the first synchronisation; pending notes go up.
    service.WithNotes([this](msgserver::NoteBook& b) {
        b.Put(me.userid, {{"guid", "SRV"}, {"title", "from another session"}, {"content", "c"}});
        return 0;
    });
    Panel()->OnTimer(CNoteWnd::TIMER_SYNC);
    EXPECT_TRUE(thtest::PumpUntil([&] { return State(u"SRV") == 1; }));
    Panel()->OnTimer(CNoteWnd::TIMER_UPLOAD);
    uint32_t stamp = 0;
    EXPECT_TRUE(thtest::PumpUntil([&] {
        return CNoteDBManager::GetInstance()->GetTimeStamp(1, &stamp) && stamp != 0;
    }));

    // A silent server: the edit stays pending, and goes up with the next run.
    service.NoteSilence(true);
    Save("second", id);
    EXPECT_TRUE(service.WaitCount("NET_NOTE_INFO", 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(State(id), 0);
    service.NoteSilence(false);
    StopNotes();
    StartNotes();
    Panel()->OnTimer(CNoteWnd::TIMER_SYNC);
    EXPECT_TRUE(service.WaitCount("DOWNLOAD_NET_NOTE", 2));
    Panel()->OnTimer(CNoteWnd::TIMER_UPLOAD);
    EXPECT_TRUE(thtest::PumpUntil([&] { return State(id) == 1; }));
    EXPECT_EQ(ServerNotes().at(Utf8(id)).at("title"), "second");
}

TEST_F(NoteOverTalkhub, MessageReminderReachesItsPerson) {
    const std::u16string id = Save("meeting", u"", 2);
    ASSERT_TRUE(thtest::PumpUntil([&] { return State(id) == 1; }));
    EXPECT_EQ(ServerNotes().at(Utf8(id)).at("reminduser"), std::to_string(me.userid) + ",");
    host.SetImUser(host.User());  // the host's table answers talkhub's user records
    EXPECT_EQ(service.SendSmartNotices(me.userid, Utf8(id)), 1u);
    QString title;
    EXPECT_TRUE(thtest::PumpUntil([&] {
        for (const auto& s : host.Sent())
            if (s.msg.msgId == 2128 && s.hasNotice) title = s.notice.strTitle;
        return !title.isEmpty();
    }));
    EXPECT_EQ(title, QString::fromStdString(host.User().realname) + QStringLiteral("提醒:meeting"));
}

TEST_F(NoteOverTalkhub, DroppedDownloadKeepsTheStampAndLaterSavesPending) {
    service.WithNotes([this](msgserver::NoteBook& b) {
        b.Put(me.userid, {{"guid", "A"}, {"title", "a"}, {"content", "c"}});
        b.Put(me.userid, {{"guid", "B"}, {"title", "b"}, {"content", "c"}});
        return 0;
    });
    size_t conn = 0;
    ASSERT_TRUE(service.ConnOf(me.userid, conn));
    service.DropNotesAfter(1);
    Panel()->OnTimer(CNoteWnd::TIMER_SYNC);
    ASSERT_TRUE(thtest::PumpUntil([&] { return State(u"A") == 1; }));
    EXPECT_TRUE(im.WaitClosed(conn));
    QCoreApplication::processEvents();
    EXPECT_EQ(State(u"B"), -1);
    uint32_t stamp = 0;
    EXPECT_FALSE(CNoteDBManager::GetInstance()->GetTimeStamp(1, &stamp));
    // Saved after the drop: stays pending for the next run.
    const std::u16string id = Save("offline");
    QCoreApplication::processEvents();
    EXPECT_EQ(State(id), 0);
}

// Synchronisation against the server's notes: uploads, downloads, merges and confirmations,
// with the link up, silent or dropped, over several runs of the module.
#include <deque>

#include "NoteBook.h"
#include "NoteTestSupport.h"

namespace {

class SyncTest : public NoteTest {
protected:
    void SetUp() override {
        NoteTest::SetUp();
        host.SetInt(2034, 321);  // talkhub's stamp 2
        host.OnModuleMsg([this](tagModuleMsg* m) {
            if (m->msgId == 3028 && m->param2 && linkUp)
                for (CCmdPacket& p : book.Handle(77, *reinterpret_cast<const CCmdPacket*>(m->param2)))
                    pending.push_back(p);
            return 1;
        });
        Run();
    }
    // A new run of the module on the same folder: shown, started, its timers fired.
    void Run() {
        module.reset();
        CNoteDBManager::ReleaseInstance();
        pending.clear();
        module = std::make_unique<CNoteModule>(&host);
        module->ShowWnd(nullptr);
        module->Start();
    }
    CNoteWnd* Panel() { return module->Panel(); }
    // Delivers the server's answers; with a limit the link drops after that many.
    void Pump(size_t limit = SIZE_MAX) {
        for (size_t n = 0; !pending.empty() && n < limit; ++n) {
            CCmdPacket p = pending.front();
            pending.pop_front();
            Deliver(p);
        }
        pending.clear();
    }
    // The first synchronisation at 10 s, its answers, the upload pass 10 s later, its answers.
    void Synchronise() {
        Panel()->OnTimer(CNoteWnd::TIMER_SYNC);
        Pump();
        if (Panel()->TimerActive(CNoteWnd::TIMER_UPLOAD)) Panel()->OnTimer(CNoteWnd::TIMER_UPLOAD);
        Pump();
    }
    // Saves a note through the editor as the user does.
    std::u16string Save(const std::u16string& title, const std::u16string& guid = u"") {
        stNoteInfo n;
        if (!guid.empty()) {
            Panel()->Remind().GetNoteInfoByID(&n, guid);
            Panel()->OpenEditor(&n);
        } else {
            Panel()->OpenEditor(nullptr);
        }
        CNoteSet* e = Panel()->Editor();
        e->m_editTheme.setText(QString::fromStdU16String(title));
        e->m_editContent.setPlainText(QStringLiteral("body"));
        e->OnSave();
        return e->m_note.strGUID;
    }
    stNoteInfo Stored(const std::u16string& guid) {
        stNoteInfo n;
        Panel()->Remind().GetNoteInfoByID(&n, guid);
        return n;
    }
    std::vector<CCmdPacket> Sent(const char* cmd) const {
        std::vector<CCmdPacket> out;
        for (const CCmdPacket& p : Packets())
            if (p.GetCmd() == cmd) out.push_back(p);
        return out;
    }

    msgserver::NoteBook book;
    std::deque<CCmdPacket> pending;
    bool linkUp = true;
};

}  // namespace

TEST_F(SyncTest, FirstRunAsksWithTalkhubsStampThenWithTheServers) {
    book.Put(77, {{"guid", "S1"}, {"title", "from server"}, {"content", "x"}, {"noticetype", "0"}});
    Synchronise();
    auto downloads = Sent("DOWNLOAD_NET_NOTE");
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].GetAttribUL("updatetime"), 321u);
    EXPECT_EQ(downloads[0].GetFromUID(), 77u);
    EXPECT_EQ(downloads[0].GetToUID(), 77u);
    EXPECT_EQ(Stored(u"S1").theme, u"from server");
    EXPECT_EQ(Stored(u"S1").state, 1);
    EXPECT_EQ(Panel()->List()->count(), 1);

    Run();
    Synchronise();
    downloads = Sent("DOWNLOAD_NET_NOTE");
    ASSERT_EQ(downloads.size(), 2u);
    EXPECT_EQ(downloads[1].GetAttribUL("updatetime"), book.Clock());
}

TEST_F(SyncTest, LocalChangesWinUntilConfirmed) {
    Synchronise();
    const std::u16string id = Save(u"mine");
    EXPECT_EQ(Stored(id).state, 0);
    auto sent = Sent("NET_NOTE_INFO");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].GetAttribUL("state"), 1u);
    EXPECT_EQ(sent[0].GetAttrib("title"), "mine");
    Pump();
    EXPECT_EQ(Stored(id).state, 1);  // UPLOAD_NOTE_OK

    // Pending here: a server version and a server deletion leave it alone.
    linkUp = false;
    Save(u"edited", id);
    ASSERT_EQ(Stored(id).state, 0);
    stNoteInfo theirs = Note(id, 1, u"theirs");
    Deliver(NotePacket("NET_NOTE_INFO", theirs));
    EXPECT_EQ(Stored(id).theme, u"edited");
    theirs.state = 0;
    Deliver(NotePacket("NET_NOTE_INFO", theirs));
    EXPECT_EQ(Stored(id).theme, u"edited");
    EXPECT_EQ(Stored(id).state, 0);

    // Confirmed notes follow the server.
    stNoteInfo other = Note(u"O", 1, u"v1");
    Deliver(NotePacket("NET_NOTE_INFO", other));
    other.theme = u"v2";
    Deliver(NotePacket("NET_NOTE_INFO", other));
    EXPECT_EQ(Stored(u"O").theme, u"v2");
    other.state = 0;
    Deliver(NotePacket("NET_NOTE_INFO", other));
    EXPECT_TRUE(Stored(u"O").strGUID.empty());

    // The pending edit goes out with the next run's upload pass.
    linkUp = true;
    Run();
    Synchronise();
    EXPECT_EQ(Stored(id).state, 1);
    EXPECT_EQ(book.Notes(77).at(QString::fromStdU16String(id).toStdString()).at("title"), "edited");
}

TEST_F(SyncTest, OfflineDeletionGoesOutNextRun) {
    Synchronise();
    const std::u16string id = Save(u"to delete");
    Pump();
    linkUp = false;
    CNoteList* list = Panel()->List();
    ASSERT_EQ(list->count(), 1);
    list->ClickRow(0);
    list->OnLinkClicked(QStringLiteral("×"));
    EXPECT_EQ(Stored(id).state, 2);
    EXPECT_EQ(Sent("NET_NOTE_INFO").back().GetAttribUL("state"), 0u);

    linkUp = true;
    Run();
    EXPECT_EQ(Panel()->List()->count(), 0);  // hidden while pending
    const size_t before = Sent("NET_NOTE_INFO").size();
    Synchronise();
    const auto sent = Sent("NET_NOTE_INFO");
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back().GetAttribUL("state"), 0u);
    EXPECT_TRUE(Stored(id).strGUID.empty());
    EXPECT_TRUE(book.Notes(77).empty());
}

TEST_F(SyncTest, DroppedLinkAndUnconfirmedLaterSendsStayPending) {
    Synchronise();
    // Two sends of one note, only the first confirmed: the note stays pending.
    const std::u16string id = Save(u"one");
    CCmdPacket firstAnswer = pending.front();
    pending.clear();
    linkUp = false;
    Save(u"two", id);
    Deliver(firstAnswer);
    EXPECT_EQ(Stored(id).state, 0);
    EXPECT_EQ(Panel()->Outstanding(id), 1);

    // A link dropped after a save: no confirmation, pending for the next run.
    const std::u16string lost = Save(u"lost");
    EXPECT_EQ(Stored(lost).state, 0);

    linkUp = true;
    Run();
    Synchronise();
    EXPECT_EQ(Stored(id).state, 1);
    EXPECT_EQ(Stored(lost).state, 1);
    const auto notes = book.Notes(77);
    EXPECT_EQ(notes.at(QString::fromStdU16String(id).toStdString()).at("title"), "two");
    EXPECT_EQ(notes.count(QString::fromStdU16String(lost).toStdString()), 1u);
}

TEST_F(SyncTest, OfflineAtTenSecondsSendsNothingThisRun) {
    host.SetInt(1042, 0);
    Run();
    CNoteDBManager db;
    stNoteInfo pendingNote = Note(u"P", 0);
    db.SaveNoteInfo(&pendingNote);
    Panel()->OnTimer(CNoteWnd::TIMER_SYNC);
    EXPECT_FALSE(Panel()->TimerActive(CNoteWnd::TIMER_SYNC));
    EXPECT_FALSE(Panel()->TimerActive(CNoteWnd::TIMER_UPLOAD));
    EXPECT_TRUE(Packets().empty());
}

TEST_F(SyncTest, ConfirmationsAndOtherCommands) {
    Synchronise();
    // A confirmation of an unknown note moves only the stamp.
    CCmdPacket ok("XNS_NOTE", "UPLOAD_NOTE_OK", 77, 77);
    ok.PutAttribUL("updatetime", 9000);
    ok.PutAttrib("guid", "ghost");
    EXPECT_EQ(Deliver(ok), 1);
    uint32_t t = 0;
    CNoteDBManager::GetInstance()->GetTimeStamp(1, &t);
    EXPECT_EQ(t, 9000u);
    EXPECT_TRUE(Stored(u"ghost").strGUID.empty());
    // A confirmation for a note pending here from an earlier run settles it.
    CNoteDBManager db;
    stNoteInfo old = Note(u"old", 0);
    db.SaveNoteInfo(&old);
    ok.PutAttrib("guid", "old");
    Deliver(ok);
    EXPECT_EQ(Stored(u"old").state, 1);
    // Unknown commands are answered 1 and ignored.
    EXPECT_EQ(Deliver(CCmdPacket("XNS_NOTE", "WHATEVER", 77, 77)), 1);
    EXPECT_EQ(Deliver(CCmdPacket("XNS_NOTE", "", 77, 77)), 1);
}

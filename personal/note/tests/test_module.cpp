// The module on the recording host: slots, registration, the queue, Stop and unloading.
#include <dlfcn.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstring>
#include <QWidget>

#include "NoteTestSupport.h"

namespace {
// Takes CNoteModule through its life on a recording host: ShowWnd creates the panel, Start
// registers and launches the worker, Stop ends the worker and timers, and Close comes last.
// Messages given to PostModuleMsg cross the worker's queue and reach the panel through the Qt
// event loop, so a test has to pump events to see them. The worker is looked up by thread name,
// which also works for the module loaded with dlopen.
int QueueThreads() { return imkit::ThreadsNamed("note-queue"); }
bool QueueGone() { return imkit::NoThreadNamed("note-queue"); }
}  // namespace

TEST_F(NoteTest, SlotsAnswerAsTheModuleDoes) {
    EXPECT_EQ(module->Init(), 0);
    char buffer[8] = {};
    EXPECT_STREQ(module->GetName(buffer), "note");
    EXPECT_STREQ(buffer, "note");
    EXPECT_EQ(module->GetWnd(), nullptr);
    tagModuleMsg m{};
    m.msgId = 3029;
    EXPECT_EQ(module->DealModuleMsg(&m), 0);  // no panel yet
    EXPECT_EQ(module->DealModuleMsg(nullptr), 0);
    EXPECT_EQ(module->PostModuleMsg(nullptr), 0);
    int out = 42;
    EXPECT_EQ(module->Query(1, nullptr, &out), 1);
    // The result 1 does not mean that a value was written: out keeps its 42.
    EXPECT_EQ(out, 42);
    EXPECT_EQ(module->Set(1, nullptr, &out), 1);
    EXPECT_EQ(module->Set(1, nullptr, nullptr), 0);
    EXPECT_EQ(module->PreTranslateMessage(nullptr, nullptr), false);

    // The first ShowWnd leaves the panel hidden and filled; the second shows it.
    {
        // The inner scope closes this connection before the panel reads the stored note.
        CNoteDBManager db;
        stNoteInfo n = Note(u"x", 1);
        db.SaveNoteInfo(&n);
    }
    QWidget tab;
    module->ShowWnd(&tab);
    ASSERT_NE(module->Panel(), nullptr);
    EXPECT_EQ(module->GetWnd(), module->Panel());
    EXPECT_TRUE(module->Panel()->isHidden());
    EXPECT_EQ(module->Panel()->List()->count(), 1);
    module->ShowWnd(&tab);
    EXPECT_FALSE(module->Panel()->isHidden());
    EXPECT_EQ(module->Close(), 0);
}

TEST_F(NoteTest, StartRegistersAndTimesStopEndsEverything) {
    CNoteWnd* panel = Show();
    EXPECT_EQ(module->Start(), 0);
    ASSERT_EQ(Count(3027), 1);
    for (const auto& s : host.Sent())
        if (s.msg.msgId == 3027) {
            EXPECT_EQ(s.text1, u"note");
            EXPECT_EQ(s.text2, u"XNS_NOTE");
            EXPECT_STREQ(s.msg.source, "note");
            EXPECT_STREQ(s.msg.target, "talkhub");
        }
    EXPECT_TRUE(panel->TimerActive(CNoteWnd::TIMER_SYNC));
    EXPECT_TRUE(panel->TimerActive(CNoteWnd::TIMER_REMIND));
    EXPECT_TRUE(panel->TimerActive(CNoteWnd::TIMER_TODAY));
    EXPECT_TRUE(module->WorkerRunning());
    module->Start();  // no second worker
    // WorkerRunning would also be true with two workers, so the threads are counted.
    EXPECT_EQ(QueueThreads(), 1);

    panel->OnTimer(CNoteWnd::TIMER_SYNC);
    EXPECT_TRUE(panel->TimerActive(CNoteWnd::TIMER_UPLOAD));
    EXPECT_EQ(module->Stop(), 1);
    EXPECT_FALSE(module->WorkerRunning());
    for (int id = 1; id <= 4; ++id) EXPECT_FALSE(panel->TimerActive(id)) << id;
    // A pending upload pass does nothing after Stop.
    const size_t sent = Packets().size();
    CNoteDBManager db;
    // State 0 marks a note still to be uploaded, so a live upload pass would have something to
    // send.
    stNoteInfo pending = Note(u"p", 0);
    db.SaveNoteInfo(&pending);
    // The handler is called directly, since the stopped timer would no longer do it.
    panel->OnTimer(CNoteWnd::TIMER_UPLOAD);
    EXPECT_EQ(Packets().size(), sent);
}

TEST_F(NoteTest, QueuedRecordsLoseParameterTwoAndStopFreesTheRest) {
    CNoteWnd* panel = Show();
    module->Start();
    // 5130 with a parameter 2 would add the note; on the queue it arrives without it.
    stNoteInfo given = Note(u"given", 1);
    tagModuleMsg m{};
    m.msgId = 5130;
    std::strcpy(m.source, "QZ");
    // Points at a local; the queued record must not carry it, as the panel handles it later.
    m.param2 = reinterpret_cast<intptr_t>(&given);
    const uint64_t before = panel->handled;
    EXPECT_EQ(module->PostModuleMsg(&m), 1);
    // Waits at least a second, 2000 rounds of 500 µs, before giving up; the panel handles the
    // record only while this thread processes events.
    for (int i = 0; i < 2000 && panel->handled == before; ++i) {
        QCoreApplication::processEvents();
        usleep(500);
    }
    EXPECT_EQ(panel->handled, before + 1);
    EXPECT_EQ(panel->List()->count(), 0);
    EXPECT_TRUE(Packets().empty());
    module->Stop();
    // Records queued after Stop's worker is gone are freed by the next Stop (sanitizers).
    module->PostModuleMsg(&m);
    // Two records stay queued with no worker to take them; a leak would show only under a leak
    // checker, hence no assertion.
    module->PostModuleMsg(&m);
    module->Stop();
    SUCCEED();
}

TEST_F(NoteTest, LoadedLibraryJoinsItsWorkerBeforeUnload) {
    // Starting from zero makes the count of 1 below belong to the library's worker.
    EXPECT_EQ(QueueThreads(), 0);
    void* lib = dlopen(NOTE_SO, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    auto getModule = reinterpret_cast<PFN_GetModule>(dlsym(lib, "GetModule"));
    ASSERT_NE(getModule, nullptr);
    IQZModule* m = getModule(&host);
    imkit::FakeHost other;
    // A library hands out one module: a later call with another host gets the same pointer.
    EXPECT_EQ(getModule(&other), m);
    QWidget tab;
    m->Init();
    m->ShowWnd(&tab);
    ASSERT_NE(m->GetWnd(), nullptr);
    m->Start();
    EXPECT_EQ(QueueThreads(), 1);
    // Queries go to the first host only.
    const size_t asked = other.Queries().size();
    m->Stop();
    m->Close();
    // The thread must be gone before dlclose, or it would run on in unmapped code.
    EXPECT_TRUE(QueueGone());
    EXPECT_EQ(other.Queries().size(), asked);
    // Close leaves the window alive, and its destructor lies in the library, so it is deleted
    // before unloading.
    delete m->GetWnd();
    dlclose(lib);
    EXPECT_TRUE(QueueGone());
}

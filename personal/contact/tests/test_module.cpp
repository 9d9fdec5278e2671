// The module on a host that answers from its table.
#include <list>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "ContactTestSupport.h"

TEST_F(ContactTest, ModuleLifecycle) {
    // The name has seven letters, so with its terminator it fills these eight bytes exactly. The
    // x's show that GetName really writes into the buffer.
    char buffer[8] = "xxxxxxx";
    EXPECT_STREQ(module->GetName(buffer), "contact");
    EXPECT_EQ(std::string(buffer, 7), "contact");
    EXPECT_EQ(module->Init(), 0);

    tagModuleMsg early{};
    early.msgId = 3029;
    EXPECT_EQ(module->DealModuleMsg(&early), 0);  // no panel yet: dropped
    EXPECT_EQ(module->DealModuleMsg(nullptr), 0);

    EXPECT_EQ(module->GetWnd(), nullptr);
    // The first ShowWnd creates the panel and sends the update request. The second one must keep
    // both the panel and the number of packets.
    module->ShowWnd(nullptr);
    QWidget* panel = module->GetWnd();
    ASSERT_NE(panel, nullptr);
    module->ShowWnd(nullptr);
    EXPECT_EQ(module->GetWnd(), panel);
    ASSERT_EQ(Packets().size(), 1u);  // one update request
    EXPECT_EQ(Packets()[0].GetCmd(), "C2S_UPDATE_TIME");
    // Sender and receiver are both the user's own id.
    EXPECT_EQ(Packets()[0].GetFromUID(), 77u);
    EXPECT_EQ(Packets()[0].GetToUID(), 77u);

    module->Start();
    module->Start();
    // Message 3027 goes out on each Start, even if the module is already running.
    EXPECT_EQ(Count(3027), 2);
    const auto sent = host.Sent();
    for (const auto& s : sent)
        if (s.msg.msgId == 3027) {
            EXPECT_EQ(s.text1, u"contact");
            EXPECT_EQ(s.text2, u"XNS_QZ_CONTACT");
            EXPECT_STREQ(s.msg.target, "talkhub");
        }
    EXPECT_TRUE(module->WorkerRunning());
    // Stop returns only after the worker has ended, and a second Stop with no worker left gives
    // the same answer.
    EXPECT_EQ(module->Stop(), 1);
    EXPECT_FALSE(module->WorkerRunning());  // joined
    EXPECT_EQ(module->Stop(), 1);
    EXPECT_EQ(module->Set(1, nullptr, nullptr), 0);
    EXPECT_EQ(module->Close(), 0);
}

TEST_F(ContactTest, PostedMessagesArriveWithoutParameters) {
    CContactWnd* panel = Show();
    module->Start();
    // A queued 3029 and 4128 carry no pointer or id: they reach the panel and do nothing.
    tagContactInfo kept = Contact(5, 0, "kept");
    // With false the record keeps its given id 5, which the check at the end looks up. The tests
    // that pass true start from id 0 and use the id returned.
    Db().InsertContactInfo(&kept, false);
    tagModuleMsg m{};
    m.msgId = 3029;
    m.param2 = 12345;  // not a packet; must not be read
    EXPECT_EQ(module->PostModuleMsg(&m), 1);
    // The same object is changed and posted again, so PostModuleMsg must not hold on to the
    // caller's message.
    m.msgId = 4128;
    m.param1 = 5;
    EXPECT_EQ(module->PostModuleMsg(&m), 1);
    EXPECT_EQ(module->PostModuleMsg(nullptr), 0);
    // Read after posting, which relies on the panel handling the messages only once the loop below
    // runs this thread's events.
    const uint64_t before = panel->MessagesHandled();
    QElapsedTimer timer;
    timer.start();
    // Waits at most five seconds, so a lost message ends in a failed count and not in a test that
    // hangs.
    while (panel->MessagesHandled() < before + 2 && timer.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(panel->MessagesHandled(), before + 2);
    tagContactInfo c;
    // The 5 in param1 must not have reached the panel with the posted 4128; the contact is still
    // there.
    EXPECT_TRUE(Db().GetContactInfoByID(&c, 5));
    module->Stop();
}

TEST_F(ContactTest, StopFreesQueuedRecords) {
    Show();
    tagModuleMsg m{};
    m.msgId = 2139;
    for (int i = 0; i < 3; ++i) module->PostModuleMsg(&m);  // no worker: they stay queued
    EXPECT_EQ(module->Stop(), 1);                             // and are freed (sanitizer build checks)
}

TEST_F(ContactTest, Queries) {
    Show();
    tagContactInfo a = Contact(0, 0, "Zhang San", "13900000001");
    tagContactInfo b = Contact(0, 0, "Zhang San", "13900000002");
    // With true the database gives out the id and returns it. The two contacts share a name, so
    // the lookup by name must choose between them.
    const uint32_t idA = Db().InsertContactInfo(&a, true);
    Db().InsertContactInfo(&b, true);
    tagContactInfo orphan = Contact(0, 42, "Orphan");
    Db().InsertContactInfo(&orphan, true);

    // Query takes untyped pointers, so the type of each variable here must be the one its query id
    // expects; the compiler can't catch a mix-up.
    uint32_t group = 0, all = 0xFFFFFFFFu, id = 0, idOfA = idA;
    std::vector<tagContactTypeInfo*> groups;
    std::vector<tagContactInfo*> contacts;
    tagContactInfo one;
    std::list<tagContactInfo> found;
    std::u16string text;
    std::u16string key = u"Zhang";
    std::u16string mobile = u"13900000002";
    std::u16string name = u"Zhang San";
    // Group 9 has no name. The query still answers 1 and leaves the text empty.
    tagContactTypeInfo empty;
    empty.typeid_ = 9;

    // Queries 3025 to 3031 must give 0 if a pointer they need is null, and 1 with both in place.
    // 3025 needs no input. 3024 and 3032 lie just outside the range and give 0 even with good
    // pointers.
    struct Row {
        int id;
        void* in;
        void* out;
        int answer;
    } rows[] = {
        {3025, nullptr, nullptr, 0}, {3025, nullptr, &groups, 1},   {3026, nullptr, &text, 0},
        {3026, &empty, nullptr, 0},  {3026, &empty, &text, 1},      {3027, nullptr, &contacts, 0},
        {3027, &group, nullptr, 0},  {3027, &all, &contacts, 1},    {3028, &idOfA, nullptr, 0},
        {3028, &idOfA, &one, 1},       {3029, nullptr, &found, 0},    {3029, &key, &found, 1},
        {3030, &mobile, nullptr, 0}, {3030, &mobile, &one, 1},      {3031, &name, nullptr, 0},
        {3031, &name, &id, 1},       {3024, &group, &contacts, 0},  {3032, &group, &contacts, 0},
    };
    for (const Row& r : rows) EXPECT_EQ(module->Query(r.id, r.in, r.out), r.answer) << r.id;
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->typeid_, 0);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(contacts.size(), 2u);  // the orphan's group does not exist
    EXPECT_EQ(found.size(), 2u);
    // Queries 3028 and 3030 fill the same record one after the other, so it ends with the second
    // contact's number. Moving these rows would change the result.
    EXPECT_EQ(one.mobilephone, "13900000002");
    EXPECT_EQ(id, idA);  // the first of two with the name
    // The records in both lists belong to the caller and must be freed here.
    for (auto* g : groups) delete g;
    for (auto* c : contacts) delete c;
}

TEST_F(ContactTest, OfflineSendsOnlyTheUpdateRequest) {
    Show();
    host.SetInt(1042, 0);
    const size_t before = Packets().size();
    EXPECT_EQ(module->SendDeleteContactInfo(3), 0);
    // Checked right after the first refused send, while the list holds a single box.
    EXPECT_EQ(prompter.keys, std::vector<std::string>{"offline.do.waining"});
    EXPECT_EQ(module->SendAddContactInfo(Contact(0, 0, "x")), 0);
    EXPECT_EQ(module->SendAddContactType(tagContactTypeInfo{}), 0);
    EXPECT_EQ(module->SendDeleteContactType(3), 0);
    EXPECT_EQ(Packets().size(), before);
    // The update request is the exception: it goes out even while offline.
    EXPECT_EQ(module->SendUpdateTime(false), 1);
    ASSERT_EQ(Packets().size(), before + 1);
    EXPECT_EQ(Packets().back().GetCmd(), "C2S_UPDATE_TIME");
}

TEST_F(ContactTest, UpdateTimeStamp) {
    Show();
    // No stored stamp: talkhub's; with none from talkhub: 0; a full download: always 0.
    module->SendUpdateTime(false);
    EXPECT_EQ(Packets().back().GetAttrib("updatetime"), "0");
    host.SetInt(2033, 555);
    module->SendUpdateTime(false);
    EXPECT_EQ(Packets().back().GetAttrib("updatetime"), "555");
    // The host still answers 555, but a stamp stored in the database goes before it.
    Db().UpdateTimeStamp(1, 1700000000);
    module->SendUpdateTime(false);
    EXPECT_EQ(Packets().back().GetAttrib("updatetime"), "1700000000");
    module->SendUpdateTime(true);
    EXPECT_EQ(Packets().back().GetAttrib("updatetime"), "0");
}

TEST_F(ContactTest, SendersBuildTheirPackets) {
    Show();
    tagContactTypeInfo g;
    g.typenamechs = "a>b";
    ASSERT_EQ(module->SendAddContactType(g), 1);
    EXPECT_EQ(Packets().back().GetCmd(), "C2S_ADD_CONTACTTYPE_INFO");
    // A new group has no id yet and is sent with 0xFFFFFFFF, which is 4294967295 in decimal.
    EXPECT_EQ(Packets().back().GetAttrib("ultypeid"), "4294967295");
    module->SendDeleteContactInfo(12);
    EXPECT_EQ(Packets().back().GetAttrib("ulDeleteContactID"), "12");
    module->SendDeleteContactType(13);
    EXPECT_EQ(Packets().back().GetAttrib("ulDeleteContactTypeID"), "13");
    module->SendAddContactInfo(Contact(0, 4, "n"));
    EXPECT_EQ(Packets().back().GetCmd(), "C2S_ADD_CONTACT_INFO");
    // Every contact packet carries 100 attributes of its own, so a field added to the packet or
    // dropped from it shows here.
    EXPECT_EQ(Packets().back().Attribs().size(), 100u + 4u);  // xns, cmd, fromuid, touid
}

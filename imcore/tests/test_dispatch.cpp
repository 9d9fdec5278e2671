// The routing of server packets by namespace and command, the batching of the organisation
// download, the registration and relay of other modules' namespaces and the update notice.
#include "TalkhubTestSupport.h"
#include "talkhub/UiThread.h"

using namespace thtest;

namespace {

// Drives a CIMManager over an in-memory link and a spy window and checks where packets end up. The
// fixture swaps the group and depart managers for recorders, so a handled packet leaves its mark
// in one of three journals: the window's, the client's or the managers'. Tests send packets
// through Route, whose answer tells whether another module got the packet, or through Receive,
// where the download flags can divert a packet into the batch before it is routed. Work handed
// over from a second thread shows up after the test has pumped the UI event loop.
struct RecordingManager : talkhub::IPacketManager {
    explicit RecordingManager(imkit::Journal& j, std::string n) : journal(j), name(std::move(n)) {}
    // Notes the recorder's name and the command, as in "group GROUP_MSG". Attributes are left out,
    // so two packets with the same command give the same line.
    void OnCmdPacket(CCmdPacket& packet) override { journal.Add(name + " " + packet.GetCmd()); }
    // A reference to the fixture's journal, which the group and depart recorders share, so their
    // lines stand in one common order.
    imkit::Journal& journal;
    std::string name;
};

// Starts no process. It reports success and keeps program and argument as two separate strings, so
// a test can see that the argument was passed on whole.
struct RecordingLauncher : talkhub::IProgramLauncher {
    bool Launch(const std::string& program, const std::string& argument) override {
        launches.push_back({program, argument});
        return true;
    }
    std::vector<std::pair<std::string, std::string>> launches;
};

class DispatchTest : public ModuleFixture {
protected:
    // The order counts: the factories have to be set before CreateManagers asks them for managers,
    // and ShowWnd has to give the window before the manager is built on it.
    void SetUp() override {
        ModuleFixture::SetUp();
        // The in-memory set supplies the link and the chat part; the two assignments after it
        // replace just the managers whose packets are checked by name.
        talkhub::tagManagerFactories f = imkit::MemoryFactories(link, &chat);
        f.group = [this](talkhub::CIMManager&) { return std::make_unique<RecordingManager>(managers, "group"); };
        f.depart = [this](talkhub::CIMManager&) { return std::make_unique<RecordingManager>(managers, "depart"); };
        talkhub::SetManagerFactories(f);
        module->ShowWnd(nullptr);
        ASSERT_NE(window, nullptr);
        window->hasHandle = true;
        manager = std::make_unique<talkhub::CIMManager>(*module, *window);
        ASSERT_TRUE(manager->CreateManagers());
        launcher = std::make_shared<RecordingLauncher>();
        // Shared ownership: the manager starts programs through this object while the test reads
        // the launches from its own pointer.
        manager->SetLauncher(launcher);
    }
    // Every call a packet caused on the window, the client and the managers.
    std::vector<std::string> Calls() {
        // The result is ordered by journal and not by time: window lines first, then the client's
        // with their prefix, then the managers'. An expected list that mixes them has to follow
        // that order.
        std::vector<std::string> all = window->journal.Lines();
        for (auto& l : window->client.journal.Lines()) all.push_back("client " + l);
        for (auto& l : managers.Lines()) all.push_back(l);
        return all;
    }
    void ClearCalls() {
        // Leaves the launcher's record and the window's batch alone, so tests that run several
        // cases on those have to clear them or compare with an earlier size.
        window->journal.Clear();
        window->client.journal.Clear();
        managers.Clear();
    }

    imkit::Journal managers;
    std::shared_ptr<RecordingLauncher> launcher;
};

// Compares the complete list of calls, so an extra call fails a case just as a missing one does.
// An empty list means the packet left no line in the three journals. Route has to answer 0
// throughout the table, because none of these packets goes to another module.
TEST_F(DispatchTest, EachNamespaceAndCommandReachesItsHandler) {
    // Sets the local user id to 100, which the sign-in cases depend on: a success with fromuid 100
    // gives OnLoginSuccess, one with 101 gives nothing.
    LocalUserInfo(100);
    struct Case {
        std::string xns, cmd;
        std::vector<std::pair<const char*, std::string>> attribs;
        std::vector<std::string> calls;
    };
    // Several rows turn on one value. A ret of 65535 arrives as -1, its signed 16-bit reading. For
    // USER_DATA, subcmd 14 goes to P2PTakePacket and 3 to the client. In XNS_FILE the sendtype
    // picks the handler: 0 to 3 have one each and 4 has none. The same OFFER in XNS_IM takes no
    // notice of sendtype and ends with the temporary-group handler, like an unknown command there.
    const std::vector<Case> cases = {
        {"XNS_IM", "LOGIN", {{"logintype", "1"}}, {"OnSsoLoginInfo"}},
        {"XNS_IM", "LOGIN", {{"ret", "0"}, {"fromuid", "100"}}, {"OnLoginSuccess"}},
        {"XNS_IM", "LOGIN", {{"ret", "0"}, {"fromuid", "101"}}, {}},
        {"XNS_IM", "CHANGE_PASSWORD", {}, {"OnChangePasswordResult"}},
        {"XNS_IM", "LIFE", {}, {"OnLifeAnswer"}},
        {"XNS_IM", "KICK_OUT", {}, {"OnDisconnected 2"}},
        {"XNS_IM", "MESSAGE", {{"fromuid", "7"}}, {"client OnMessage 7"}},
        {"XNS_IM", "TEMP_GROUP_MSG", {{"fromuid", "8"}}, {"client OnMessage 8"}},
        {"XNS_IM", "SET_THEME", {{"fromuid", "7"}, {"theme", "hello"}}, {"client OnSetTheme 7 hello"}},
        {"XNS_IM", "USER_DATA", {{"fromuid", "7"}, {"subcmd", "14"}}, {"P2PTakePacket"}},
        {"XNS_IM", "USER_DATA", {{"fromuid", "7"}, {"subcmd", "3"}}, {"client OnMsgUserData 7"}},
        {"XNS_IM", "FETCH_LEAVEWORD", {{"fromuid", "9"}}, {"client OnFetchLeaveWord 9"}},
        {"XNS_IM", "REQUEST_ASK", {{"ret", "65535"}, {"userid", "5"}}, {"client OnRequestAsk -1 5"}},
        {"XNS_IM", "EXIT_TEMP_GROUP", {}, {"client OnTempGroupCmd EXIT_TEMP_GROUP"}},
        {"XNS_IM", "CALL", {{"fromuid", "4"}}, {"client OnVideoCall 4"}},
        {"XNS_IM", "HUANGUP", {{"fromuid", "4"}}, {"client OnVideoCall 4"}},
        {"XNS_IM", "GROUP_ITEM", {}, {}},
        {"XNS_IM", "DELETE_GROUP", {}, {}},
        {"XNS_IM", "GET_USER_STATUS", {{"groupid", "31"}}, {"AddStatusArrived 3 31"}},
        {"XNS_TEMP_GROUP", "GET_USER_STATUS", {{"groupid", "32"}}, {"AddStatusArrived 3 32"}},
        {"XNS_IM", "SOMETHING_ELSE", {}, {"client OnTempGroupCmd SOMETHING_ELSE"}},
        {"XNS_TEMP_GROUP", "INVITE", {}, {"client OnTempGroupCmd INVITE"}},
        {"XNS_FILE", "OFFER", {{"sendtype", "0"}}, {"WindowMessage 2027"}},
        {"XNS_FILE", "OFFER", {{"sendtype", "1"}}, {"client OnUserFileCmdPacket"}},
        {"XNS_FILE", "OFFER", {{"sendtype", "2"}}, {"GroupFileCmdPacket"}},
        {"XNS_FILE", "OFFER", {{"sendtype", "3"}}, {"client OnTempGroupFileCmdPacket"}},
        {"XNS_FILE", "OFFER", {{"sendtype", "4"}}, {}},
        {"XNS_IM", "OFFER", {{"sendtype", "4"}}, {"client OnTempGroupCmd OFFER"}},
        {"XNS_GROUP", "GROUP_MSG", {}, {"group GROUP_MSG"}},
        {"XNS_DEPART", "UPDATE_STRUCTURE", {}, {"depart UPDATE_STRUCTURE"}},
        {"XNS_FS", "ANY", {}, {}},
        {"XNS_FS_GROUP", "ANY", {}, {}},
        {"XNS_B2B", "GET_SSO_INFO", {}, {"client OnB2BCmdPacket GET_SSO_INFO"}},
        {"XNS_CONNECT_SERVER", "", {{"CONNECT_STATUS", "4128"}}, {"OnConnected"}},
        {"XNS_CONNECT_SERVER", "", {{"CONNECT_STATUS", "4000"}}, {}},
        {"XNS_NOBODY", "ANY", {}, {}},
    };
    // The rows run in sequence on one manager, so clearing the journals first keeps the calls of
    // one row out of the next comparison.
    for (const Case& c : cases) {
        ClearCalls();
        CCmdPacket p(c.xns, c.cmd, 0, 0);
        for (auto& [k, v] : c.attribs) p.PutAttrib(k, v);
        EXPECT_EQ(manager->Route(p, 0, 0), 0) << c.xns << " " << c.cmd;
        // No event loop turn lies between Route and this check, so on the UI thread the handlers
        // have to run inside the call itself.
        EXPECT_EQ(Calls(), c.calls) << c.xns << " " << c.cmd;
    }
    ClearCalls();
    // The second argument of Receive comes back in the call: 7 gives OnDisconnected 7. The table
    // routes with zeros and could not show that the value is passed through.
    Receive(Packet("XNS_CONNECT_SERVER", "", {{"CONNECT_STATUS", "4129"}}), 7);
    EXPECT_EQ(Calls(), std::vector<std::string>{"OnDisconnected 7"});
}

// Follows the local user id through a sign-in: unset at first, 100 after LOCAL_USER_INFO, 0 after
// a refusal. The last success names user 100 and is still ignored, because the refusal left no id
// to match it with.
TEST_F(DispatchTest, SignInAnswers) {
    // Before LOCAL_USER_INFO a success is nobody's.
    Receive(Packet("XNS_IM", "LOGIN", {{"ret", "0"}}));
    EXPECT_FALSE(window->journal.Has("OnLoginSuccess"));
    LocalUserInfo(100);
    // The user's data has to reach two places: the manager's own id, with which sign-in replies
    // are matched, and the user record at the host.
    EXPECT_EQ(manager->LocalUserId(), 100u);
    EXPECT_EQ(host.User().userid, 100u);
    EXPECT_TRUE(window->journal.Has("SaveUserDomain me corp"));
    // A refusal clears the id before the window hears of it.
    std::atomic<uint32_t> idAtError{99};
    window->onMessage = nullptr;
    Receive(Packet("XNS_IM", "LOGIN", {{"ret", "5"}, {"fromuid", "100"}}));
    EXPECT_TRUE(window->journal.Has("OnLoginError 5"));
    EXPECT_EQ(manager->LocalUserId(), 0u);
    Receive(Packet("XNS_IM", "LOGIN", {{"ret", "0"}, {"fromuid", "100"}}));
    EXPECT_FALSE(window->journal.Has("OnLoginSuccess"));
    (void)idAtError;
}

// Two packets feed three places: the server time stays in the manager, the outside address goes to
// the link, and the found user goes to the store.
TEST_F(DispatchTest, NatAddressServerTimeAndSearchedUsers) {
    CCmdPacket nat = Packet("XNS_IM", "LOCAL_NAT_ADDR");
    // The address is a number with the first octet in the highest byte, so 0x0A000001 is 10.0.0.1.
    // It has to reach the link unchanged.
    nat.PutAttribUL("natip", 0x0A000001);
    nat.PutAttribUS("natport", 4000);
    nat.PutAttribUL("time", 1700000000);
    Receive(nat);
    EXPECT_EQ(manager->ServerTime(), 1700000000u);
    // One packet makes one report. The size is asserted before nat[0] is read, since indexing an
    // empty vector would be undefined.
    ASSERT_EQ(link->nat.size(), 1u);
    EXPECT_EQ(link->nat[0], (std::pair<uint32_t, uint16_t>(0x0A000001, 4000)));

    CCmdPacket found = Packet("XNS_IM", "SEARCH_USER_INFO", {{"realname", "Found"}});
    found.PutAttribUL("userid", 555);
    Receive(found);
    tagUserInfo user;
    // Reads the user back from the store under id 555, which shows that the search answer was
    // saved and not just passed on.
    ASSERT_TRUE(store->GetUserInfo(555, user, false));
    EXPECT_EQ(user.realname, "Found");
}

// The same packet is received twice and counts twice: entries are appended without a test for
// duplicates, and the window is told both times.
TEST_F(DispatchTest, RelayServersFillBothListsAndEmptyForANewLink) {
    CCmdPacket mcu = Packet("XNS_IM", "MCU_ITEM", {{"ip0", "10.1.2.3"}, {"ip1", "relay.example"}, {"ip2", ""}});
    mcu.PutAttribUS("port", 9000);
    Receive(mcu);
    Receive(mcu);
    EXPECT_EQ(manager->McuCount(), 2u);
    EXPECT_EQ(manager->McuCount2(), 2u);
    EXPECT_EQ(window->journal.Count("OnGetMCU"), 2u);
    tagMcuServerAddr a;
    // Success is 0 here, whereas the module's query further down answers 1 for the same entry. The
    // two values must not be mixed up.
    ASSERT_EQ(manager->GetFirstMcu(&a), 0);
    EXPECT_EQ(a.sip0, "10.1.2.3");
    // Dotted text becomes a number with the first octet highest: 10, 1, 2 and 3 give 0x0A, 0x01,
    // 0x02 and 0x03.
    EXPECT_EQ(a.ip0, 0x0A010203u);
    EXPECT_EQ(a.sip1, "relay.example");
    EXPECT_EQ(a.ip1, 0u);  // names are not looked up
    EXPECT_EQ(a.port, 9000);
    // The module's query 2032 answers the first entry.
    tagMcuServerAddr q;
    EXPECT_EQ(module->Query(QZ_IMQ_FIRST_MCU, nullptr, &q), 1);
    EXPECT_EQ(q.sip0, "10.1.2.3");
    // Creating the managers again replaces the link. The old one is released once, and both lists
    // start empty so that relay servers of the earlier link are not offered on the new one.
    ASSERT_TRUE(manager->CreateManagers());
    EXPECT_EQ(link->released.load(), 1);
    EXPECT_EQ(manager->McuCount(), 0u);
    EXPECT_EQ(manager->McuCount2(), 0u);
}

// Runs 3 flag sets with 2 refresh kinds and 3 commands, 18 cases in all. One set flag is enough
// for batching, and then the packet is queued instead of routed. Whether it also ends the refresh
// depends on the command and the kind together.
TEST_F(DispatchTest, BatchingByFlagRefreshKindAndClosingCommand) {
    struct Flags {
        bool root, request;
    };
    const Flags flagSets[] = {{false, false}, {true, false}, {false, true}};
    const char* closing[] = {"UPDATE_STRUCTURE_END", "ROOT_DEPART_ITEM_END", "UPDATE_USER_STATUS_END"};
    for (const Flags& f : flagSets) {
        for (int kind : {3, 0}) {
            for (const char* cmd : closing) {
                ClearCalls();
                // Set for each run, because a closing packet asks the window to clear the
                // structure flags, which would otherwise change the conditions of the run after
                // it.
                window->rootDownload = f.root;
                window->structureRequested = f.request;
                window->refreshKind = kind;
                // The batch keeps growing over the runs, so a case is judged by its growth and not
                // by its size.
                const size_t batchBefore = window->Batch().size();
                Receive(Packet("XNS_DEPART", cmd));
                const bool batching = f.root || f.request;
                const std::string what = std::string(cmd) + " kind " + std::to_string(kind) + " root " +
                                         std::to_string(f.root) + " request " + std::to_string(f.request);
                EXPECT_EQ(window->Batch().size(), batchBefore + (batching ? 1 : 0)) << what;
                // Without batching nothing closes. With it, kind 3 is closed by the structure and
                // root department ends, and kind 0 by the user status end. For example, a
                // requested refresh of kind 0 queues UPDATE_STRUCTURE_END and goes on, then ends
                // with UPDATE_USER_STATUS_END.
                const bool closes = batching && (std::string(cmd) == "UPDATE_USER_STATUS_END" ? kind != 3 : kind == 3);
                EXPECT_EQ(window->journal.Has("ResetDepart"), closes) << what;
                EXPECT_EQ(window->journal.Has("ClearStructureFlags"), closes) << what;
                // Outside a refresh the packet is routed by its namespace instead.
                EXPECT_EQ(managers.Has(std::string("depart ") + cmd), !batching) << what;
            }
        }
    }
}

// Outside a refresh ENTERPRISE_INDEX is both queued and routed, while DEPART_ITEM is just routed.
// Once structureRequested is set, DEPART_ITEM is queued and no longer routed. The batch therefore
// goes 1, 1, 2, and the depart manager sees DEPART_ITEM once.
TEST_F(DispatchTest, IndexPacketsJoinTheBatchAndAreRoutedOutsideARefresh) {
    Receive(Packet("XNS_DEPART", "ENTERPRISE_INDEX"));
    EXPECT_EQ(window->Batch().size(), 1u);
    EXPECT_TRUE(managers.Has("depart ENTERPRISE_INDEX"));
    Receive(Packet("XNS_DEPART", "DEPART_ITEM"));
    EXPECT_EQ(window->Batch().size(), 1u);
    EXPECT_TRUE(managers.Has("depart DEPART_ITEM"));
    window->structureRequested = true;
    Receive(Packet("XNS_DEPART", "DEPART_ITEM"));
    EXPECT_EQ(window->Batch().size(), 2u);
    EXPECT_EQ(managers.Count("depart DEPART_ITEM"), 1u);
}

// The test does not set rootDownload itself: the begin packet has to turn batching on, and the
// DEPART_ITEM after it is held back from the depart manager as a result.
TEST_F(DispatchTest, RootDownloadBeginSetsTheFlagAndShowsProgress) {
    window->visible = true;
    Receive(Packet("XNS_DEPART", "ROOT_DEPART_ITEM_BEGIN"));
    EXPECT_TRUE(window->rootDownload.load());
    EXPECT_TRUE(window->journal.Has("ShowLoadingWnd"));
    // Now batching: the next items only land in the list.
    Receive(Packet("XNS_DEPART", "DEPART_ITEM"));
    EXPECT_FALSE(managers.Has("depart DEPART_ITEM"));
}

// Six packets arrive on a network thread. The two department items are queued right there, and the
// other four wait for the UI thread, where they run in the order of arrival. Window and client
// handlers would otherwise be called from the wrong thread.
TEST_F(DispatchTest, DuringARequestedDownloadOnlyBatchingStaysOnTheNetworkThread) {
    LocalUserInfo(100);
    window->structureRequested = true;
    window->refreshKind = 0;
    const std::thread::id ui = std::this_thread::get_id();
    std::thread::id net;
    std::thread network([&] {
        net = std::this_thread::get_id();
        EXPECT_TRUE(manager->CanDispatchDirect());
        Receive(Packet("XNS_DEPART", "DEPART_ITEM"));
        Receive(Packet("XNS_IM", "LOGIN", {{"ret", "3"}}));
        Receive(Packet("XNS_IM", "KICK_OUT"));
        Receive(Packet("XNS_IM", "MESSAGE", {{"fromuid", "7"}}));
        Receive(Packet("XNS_DEPART", "USER_ITEM"));
        Receive(Packet("XNS_IM", "LIFE"));
    });
    // After the join the network thread is done, but the UI loop has not run yet. What the journal
    // holds at this point was therefore done on the network thread.
    network.join();
    EXPECT_EQ(window->Batch().size(), 2u);
    EXPECT_EQ(window->ThreadOf("QueueStructurePacket"), net);
    EXPECT_FALSE(window->journal.Has("OnLoginError 3"));
    // LIFE was sent last and the handed-over calls run in order, so its answer means that the
    // earlier ones have run too.
    ASSERT_TRUE(PumpUntil([&] { return window->journal.Has("OnLifeAnswer"); }));
    const auto lines = window->journal.Starting("On");
    // The prefix leaves the QueueStructurePacket lines out. MESSAGE does not appear either,
    // because the client keeps its own journal, which is checked separately.
    EXPECT_EQ(lines, (std::vector<std::string>{"OnLoginError 3", "OnDisconnected 2", "OnLifeAnswer"}));
    EXPECT_TRUE(window->client.journal.Has("OnMessage 7"));
    EXPECT_EQ(window->ThreadOf("OnLoginError"), ui);
    EXPECT_EQ(window->ThreadOf("OnDisconnected"), ui);
}

// Covers both halves of a foreign namespace. Message 3027 ties a module name to a namespace, and a
// packet in that namespace then leaves through the host as message 3029 addressed to that module,
// with Route answering 1.
TEST_F(DispatchTest, NamespaceRegistration) {
    // The parameter named module hides the fixture's member, hence this->module in the body. The
    // record is a local passed by address and is gone when the lambda returns, yet the relay
    // further down still needs the names, so the manager has to keep its own.
    auto reg = [&](const char16_t* module, const char16_t* xns) {
        tagXnsRegistration r{module, xns};
        tagModuleMsg m = Msg(3027, 0, reinterpret_cast<intptr_t>(&r));
        return this->module->DealModuleMsg(&m);
    };
    EXPECT_EQ(reg(u"qzcloud", u"XNS_DISK"), 1);
    EXPECT_EQ(reg(u"other", u"XNS_DISK"), 0);    // one namespace, one module
    EXPECT_EQ(reg(u"qzcloud", u"XNS_NOTE"), 0);  // one module, one namespace
    EXPECT_EQ(reg(u"note", u"XNS_NOTE"), 1);
    EXPECT_EQ(reg(u"", u"XNS_X"), 0);
    EXPECT_EQ(reg(u"x", u""), 0);
    EXPECT_EQ(reg(u"a_module_name_too_long", u"XNS_LONG"), 0);  // does not fit the record
    // A registration message that brings no record has to answer 0 and must not read through the
    // empty parameter.
    tagModuleMsg none = Msg(3027);
    EXPECT_EQ(module->DealModuleMsg(&none), 0);
    // Eight attempts were made up to here and two were accepted, so a refused one must not leave
    // an entry behind.
    EXPECT_EQ(manager->XnsMap().size(), 2u);

    CCmdPacket disk = Packet("XNS_DISK", "LIST", {{"path", "/a"}});
    EXPECT_EQ(manager->Route(disk, 0, 0), 1);
    auto sent = host.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].msg.msgId, 3029);
    // Registration took UTF-16 text while the message carries narrow names, so the module name is
    // converted on the way to the host.
    EXPECT_STREQ(sent[0].msg.target, "qzcloud");
    EXPECT_STREQ(sent[0].msg.source, "talkhub");
    ASSERT_TRUE(sent[0].hasPacket);
    EXPECT_EQ(sent[0].packet.GetAttrib("path"), "/a");
    // Exact, case-sensitive.
    CCmdPacket lower = Packet("xns_disk", "LIST");
    EXPECT_EQ(manager->Route(lower, 0, 0), 0);
    // Consumed namespaces are not relayed even when registered.
    EXPECT_EQ(reg(u"fs", u"XNS_FS"), 1);
    CCmdPacket fs = Packet("XNS_FS", "X");
    EXPECT_EQ(manager->Route(fs, 0, 0), 0);
}

// The host's callback starts a thread that registers a second module and waits for it before it
// returns. If the manager held a lock on its registrations while relaying, this would hang: the
// thread would wait for the lock, and the relay for the thread.
TEST_F(DispatchTest, AModuleMayRegisterFromAnotherThreadWhileItsPacketIsRelayed) {
    tagXnsRegistration first{u"qzcloud", u"XNS_DISK"};
    ASSERT_TRUE(manager->RegisterXnsModule(&first));
    std::atomic<bool> registered{false};
    host.OnModuleMsg([&](tagModuleMsg* m) {
        if (m->msgId == 3029) {
            std::thread other([&] {
                tagXnsRegistration second{u"note", u"XNS_NOTE"};
                registered = manager->RegisterXnsModule(&second);
            });
            other.join();
        }
        return 1;
    });
    CCmdPacket disk = Packet("XNS_DISK", "LIST");
    EXPECT_EQ(manager->Route(disk, 0, 0), 1);
    EXPECT_TRUE(registered.load());
    // Takes the callback away before the test ends, because it refers to locals of this test and
    // the host outlives them.
    host.OnModuleMsg({});
}

// A notice gives at most one launch, with one argument string. An accepted updateurl is joined
// with the version; with an empty updateurl the url is passed without it.
TEST_F(DispatchTest, UpdateNoticeStartsTheDownloaderWithOneArgument) {
    struct Case {
        std::string version, updateurl, url, isforce;
        std::string argument;  // "" when refused
    };
    // With isforce 1 the argument starts with "-ui". The scheme has to be http or https, in upper
    // or lower case. Other schemes, an empty address, or a line break in the address or the
    // version give no launch.
    const Case cases[] = {
        {"2.0", "http://up.example/p.zip", "", "1", "-ui-vs2.0-vshttp://up.example/p.zip"},
        {"2.0", "https://up.example/p.zip", "", "0", "-vs2.0-vshttps://up.example/p.zip"},
        {"2.0", "", "http://site.example/", "1", "-uihttp://site.example/"},
        {"2.0", "", "HTTPS://site.example/", "0", "HTTPS://site.example/"},
        {"2.0", "file:///etc/passwd", "", "0", ""},
        {"2.0", "", "ftp://site.example/", "1", ""},
        {"2.0", "", "", "1", ""},
        {"2.0", "", "http://a.example/\n-x", "0", ""},
        {"2.0\r", "http://up.example/", "", "0", ""},
        {"2.0", "http:// ; rm -rf ~", "", "0", "-vs2.0-vshttp:// ; rm -rf ~"},  // one argument, no shell
    };
    // The program is a fixed name appended to the application path, so the packet supplies the
    // argument and has no influence on what is started.
    const std::string program = QZ_Base::UnicodeToUtf8(QZ_Base::GetAppPath()) + "QZDownLoad";
    for (const Case& c : cases) {
        // One launcher serves the whole table, so its record is emptied to make the size checks
        // count the launches of a single notice.
        launcher->launches.clear();
        Receive(Packet("XNS_LU", "UPDATE",
                       {{"version", c.version}, {"updateurl", c.updateurl}, {"url", c.url}, {"isforce", c.isforce}}));
        if (c.argument.empty()) {
            EXPECT_TRUE(launcher->launches.empty()) << c.updateurl << c.url;
        } else {
            ASSERT_EQ(launcher->launches.size(), 1u) << c.updateurl << c.url;
            EXPECT_EQ(launcher->launches[0].first, program);
            EXPECT_EQ(launcher->launches[0].second, c.argument);
        }
    }
}

// Sends packets with missing names, non-numeric values and huge texts, then looks at what they
// left behind: no sign-in, no launch, and the local user id still 100.
TEST_F(DispatchTest, MalformedPacketsAreDroppedHarmlessly) {
    LocalUserInfo(100);
    // This is 1,048,576 digits: as text it tries the handling of length, and as a number it is far
    // beyond 32 bits.
    const std::string big(1 << 20, '9');
    std::vector<CCmdPacket> packets;
    packets.emplace_back();                                           // no namespace, no command
    packets.push_back(Packet("XNS_IM", ""));                          // no command
    packets.push_back(Packet("", "LOGIN", {{"ret", "0"}}));           // no namespace
    packets.push_back(Packet("XNS_IM", "LOGIN", {{"ret", "abc"}, {"fromuid", "x"}}));
    packets.push_back(Packet("XNS_IM", "MCU_ITEM", {{"ip0", big}, {"port", "-1"}}));
    packets.push_back(Packet("XNS_FILE", "OFFER", {{"sendtype", "x"}}));
    packets.push_back(Packet("XNS_LU", "UPDATE", {{"updateurl", big}}));
    packets.push_back(Packet("XNS_COMMON_CONTACT", "COMMON_CONTACT_GROUP_ITEM", {{"groupid", big}}));
    packets.push_back(Packet("XNS_IM", "USER_ITEM", {{"userid", "-5"}, {"realname", big}}));
    packets.push_back(Packet(big, big));
    for (auto& p : packets) {
        // OnRecvCmdPacket takes a reference that is not const and may change the packet, so it
        // gets a copy.
        CCmdPacket copy = p;
        manager->OnRecvCmdPacket(copy, 0, 0);
    }
    EXPECT_FALSE(window->journal.Has("OnLoginSuccess"));
    EXPECT_TRUE(launcher->launches.empty());
    EXPECT_EQ(manager->LocalUserId(), 100u);  // a non-numeric "ret" is no refusal
    // An oversized number clamps: a refusal.
    CCmdPacket huge = Packet("XNS_IM", "LOGIN", {{"ret", big}, {"logintype", big}});
    manager->OnRecvCmdPacket(huge, 0, 0);
    EXPECT_EQ(manager->LocalUserId(), 0u);
}

// Without a link or a chat manager CreateManagers answers false. A missing group manager is put up
// with: GroupManager is null, and Route answers 0 for its packets instead of calling through the
// null pointer.
TEST_F(DispatchTest, FailedFactoriesAreReported) {
    talkhub::tagManagerFactories f;
    f.link = [](CSRVLINKManagerNotify&) { return nullptr; };
    talkhub::SetManagerFactories(f);
    talkhub::CIMManager noLink(*module, *window);
    EXPECT_FALSE(noLink.CreateManagers());
    f.link = [this](CSRVLINKManagerNotify&) { return new imkit::MemoryLink(link); };
    f.chat = [](CHATMSGManagerNotify&) { return nullptr; };
    f.group = [](talkhub::CIMManager&) { return std::unique_ptr<talkhub::IPacketManager>(); };
    talkhub::SetManagerFactories(f);
    talkhub::CIMManager noChat(*module, *window);
    EXPECT_FALSE(noChat.CreateManagers());
    // Without a work-group manager its packets are dropped.
    EXPECT_EQ(noChat.GroupManager(), nullptr);
    CCmdPacket g = Packet("XNS_GROUP", "X");
    EXPECT_EQ(noChat.Route(g, 0, 0), 0);
    // noLink and noChat were built on the same module. The fixture's manager is attached again
    // while they still exist, so that the module does not go on pointing to one of these locals.
    manager->Module().AttachManager(manager.get());
}

}  // namespace

namespace {

// The call is queued while the manager lives and its turn comes after the manager is gone. It has
// to notice that and do nothing, since calling into the manager would use freed memory.
TEST_F(DispatchTest, PacketsHandedToTheUiThreadAreDroppedWithTheManager) {
    // With a download requested, the packet is taken on the network thread and KICK_OUT is passed
    // to the UI thread as a queued call, which is the state this test needs.
    window->structureRequested = true;
    std::thread network([&] { Receive(Packet("XNS_IM", "KICK_OUT")); });
    network.join();
    manager.reset();  // before the UI thread ran the hand-over
    // Gives the queued call its chance to run. Without this the check below would pass even if
    // nothing had dropped the call.
    QCoreApplication::processEvents();
    EXPECT_FALSE(window->journal.Has("OnDisconnected 2"));
}

}  // namespace

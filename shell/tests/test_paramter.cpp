/*
 * Tests the parameter service on its own, without a host or an IM module: values go in through Set
 * and come back through Query, each chosen by an id, with an optional selector and an untyped
 * pointer to the data. Beyond plain storage the tests cover the permission string, which is
 * merged, parsed and then asked for by number, the single sign-on entries that turn an address
 * into a forward link, and the folder derived from account and server. Time comes from a clock the
 * test supplies, and several threads may use one service at once.
 */
#include "ImStoreFixture.h"
#include "ShellFixture.h"
#include "qzbase/CmdPacket.h"
#include "qzplatform/HiddenWindow.h"

using namespace shelltest;

namespace {
class Params : public ::testing::Test {
protected:
    void SetUp() override { App(); }
    // Stores just the two values the account's folder is derived from; no sign-in takes place and
    // the signed-in flag stays as it was. The copy is needed because Set takes a pointer to
    // non-const data.
    void SignInAs(const std::u16string& account, const std::u16string& server = u"im.example.test") {
        std::u16string a = account;
        param.Set(QZ_PARAM_ACCOUNT, nullptr, &a);
        tagServerInfo s;
        s.address = server;
        param.Set(QZ_PARAM_SERVER, nullptr, &s);
    }
    Folders folders;
    // Must stay above param, which is constructed with its address: members are built in order of
    // declaration and destroyed in reverse.
    tagSettingsRecord settings;
    CQZParamter param{&settings};
};
}  // namespace

TEST_F(Params, IdsTable) {
    std::u16string text = u"x";
    int n = 7;
    tagServerInfo server;
    server.address = u"10.0.0.1";
    server.port = 5300;
    server.proxyPassword = u"pw";
    // id, value to set (or null for query only)
    EXPECT_EQ(param.Set(QZ_PARAM_VERSION, nullptr, &text), 1);
    EXPECT_EQ(param.Set(QZ_PARAM_SERVER, nullptr, &server), 1);
    EXPECT_EQ(param.Set(QZ_PARAM_KNOWLEDGEWND, nullptr, &n), 1);
    EXPECT_EQ(param.Set(QZ_PARAM_LOGINKIND, nullptr, &n), 1);
    EXPECT_EQ(param.Set(QZ_PARAM_PASSWORD, nullptr, &text), 1);
    // An unknown id and a null data pointer both give 0, for Set and for Query alike; a known id
    // with data gives 1.
    EXPECT_EQ(param.Set(9999, nullptr, &n), 0);
    EXPECT_EQ(param.Set(QZ_PARAM_VERSION, nullptr, nullptr), 0);
    EXPECT_EQ(param.Query(QZ_PARAM_VERSION, nullptr, nullptr), 0);
    EXPECT_EQ(param.Query(9999, nullptr, &n), 0);

    // in is passed as the selector, which picks the permission number in the QZ_PARAM_PERMISSION
    // rows. The two rows wanting 7 read back the n stored above; the others show the values a
    // service has before anything is set.
    struct IntCase {
        int id;
        int in;
        int want;
    } ints[] = {{QZ_PARAM_STATUS, 0, QZ_STATUS_OFFLINE}, {QZ_PARAM_ONLINE, 0, 0},  {QZ_PARAM_KNOWLEDGEWND, 0, 7},
                {QZ_PARAM_LOGINKIND, 0, 7},             {QZ_PARAM_MICROBLOG, 0, 0}, {QZ_PARAM_MININEWS, 0, 0},
                {QZ_PARAM_RVS, 0, 0},                   {QZ_PARAM_PERMISSION, 1058, 1}, {QZ_PARAM_PERMISSION, 1059, 0},
                {QZ_PARAM_PERMISSION, 1234, 0},         {QZ_PARAM_MAINVISIBLE, 0, 0}};
    for (const IntCase& c : ints) {
        // -5 is no expected answer, so a want of 0 proves that the query really wrote its output.
        int in = c.in, out = -5;
        EXPECT_EQ(param.Query(c.id, &in, &out), 1) << c.id;
        EXPECT_EQ(out, c.want) << c.id << " " << c.in;
    }
    std::u16string v;
    param.Query(QZ_PARAM_VERSION, nullptr, &v);
    EXPECT_EQ(v, u"x");
    tagServerInfo back;
    param.Query(QZ_PARAM_SERVER, nullptr, &back);
    EXPECT_EQ(back.port, 5300);
    EXPECT_EQ(back.proxyPassword, u"pw");
    // A kind that has no answer leaves the output alone.
    int kind = 5;
    std::u16string untouched = u"keep";
    EXPECT_EQ(param.Query(QZ_PARAM_RVS, &kind, &untouched), 1);
    EXPECT_EQ(untouched, u"keep");
}

TEST_F(Params, MergeTable) {
    std::string ones(37, '1'), zeros(37, '0');
    // Overwrites characters in a copy of s and keeps its length, so that at(zeros, 3, "05") is 37
    // characters with a 5 at position 4.
    auto at = [](std::string s, size_t pos, const std::string& piece) { return s.replace(pos, piece.size(), piece); };
    struct Case {
        // An empty string on one side returns the other side unchanged. Otherwise the result is
        // built field by field: flags are joined by "or", while in number fields the larger value
        // wins unless one side is 0, which then wins. So "05" with "03" gives "05", but "05" with
        // "00" gives "00".
        std::string user, def, want;
    } cases[] = {
        {"", "", ""},
        {ones, "", ones},
        {"", zeros, zeros},
        {at(zeros, 0, "1"), at(zeros, 1, "1"), at(at(zeros, 0, "1"), 1, "1")},  // "1" on either side
        {at(zeros, 3, "05"), at(zeros, 3, "03"), at(zeros, 3, "05")},            // the larger number
        {at(zeros, 3, "00"), at(zeros, 3, "03"), at(zeros, 3, "00")},            // 0 from the user
        {at(zeros, 3, "05"), at(zeros, 3, "00"), at(zeros, 3, "00")},            // 0 from the default
        {at(zeros, 24, "120"), at(zeros, 24, "050"), at(zeros, 24, "120")},
        {at(zeros, 30, "5"), at(zeros, 30, "3"), at(zeros, 30, "5")},            // 30 and 31 are numbers
        {at(zeros, 31, "0"), at(zeros, 31, "3"), at(zeros, 31, "0")},
        {at(zeros, 30, "2"), at(zeros, 30, "7"), at(zeros, 30, "7")},
    };
    for (const Case& c : cases) EXPECT_EQ(CQZParamter::MergePermission(c.user, c.def), c.want) << c.user << "/" << c.def;
    // A short string reads its missing fields as 0 instead of past its end.
    EXPECT_EQ(CQZParamter::MergePermission("1", "01"), at(at(zeros, 0, "1"), 1, "1"));
}

TEST_F(Params, ParseTable) {
    std::string s(37, '0');
    s.replace(2, 1, "1");
    // Positions 3 and 4 form one number, read back as 12 under 1059, and positions 24 to 26 form
    // 250 under 1062. Positions 30 and 31 are separate digits, 3 for 1079 and 4 for 1080.
    s.replace(3, 2, "12");
    s.replace(24, 3, "250");
    s.replace(27, 1, "1");
    s.replace(30, 2, "34");
    s.replace(36, 1, "1");
    param.ParsePermission(s);
    // The parsed string counts once the service is signed in; before that an option such as 1081
    // can come from the account's file.
    param.SetIMSignedIn(true);
    struct Case {
        int id, want;
    } cases[] = {{1056, 0}, {1058, 1}, {1059, 12}, {1062, 250}, {1081, 1}, {1079, 3}, {1080, 4}, {1089, 1}, {1071, 0}};
    for (const Case& c : cases) {
        int id = c.id, out = -1;
        param.Query(QZ_PARAM_PERMISSION, &id, &out);
        EXPECT_EQ(out, c.want) << c.id;
    }
    // An empty string restores the defaults and does not clear everything: 1071 was 0 in the
    // string above and is 1 again here.
    param.ParsePermission("");
    int id = 1071, out = -1;
    param.Query(QZ_PARAM_PERMISSION, &id, &out);
    EXPECT_EQ(out, 1) << "the defaults again";
}

TEST_F(Params, TabListOnlineFlagAndUserRecord) {
    std::vector<tagTabPanel> out(1);
    out[0].name = u"caller's";
    // With no tabs stored the query still returns 1 but leaves the caller's vector as it was.
    EXPECT_EQ(param.Query(QZ_PARAM_TABLIST, nullptr, &out), 1);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].name, u"caller's");
    std::vector<tagTabPanel> tabs(2), empty;
    tabs[1].name = u"second";
    param.Set(QZ_PARAM_TABLIST, nullptr, &tabs);
    // An empty list does not replace a stored one, so the two tabs are still there afterwards.
    param.Set(QZ_PARAM_TABLIST, nullptr, &empty);
    param.Query(QZ_PARAM_TABLIST, nullptr, &out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].name, u"second");
    // The service writes through to the settings record it was given, as the online flag below
    // shows too.
    EXPECT_EQ(settings.tabList.size(), 2u);

    int one = 1, online = 0;
    param.Set(QZ_PARAM_ONLINE, nullptr, &one);
    EXPECT_EQ(settings.block.online, 1);
    tagUserInfo offline;
    offline.status = QZ_STATUS_OFFLINE;
    offline.account = "alice";
    // Storing a user record whose status is offline must not switch off the online flag set
    // before.
    param.Set(QZ_PARAM_USERINFO, nullptr, &offline);
    param.Query(QZ_PARAM_ONLINE, nullptr, &online);
    EXPECT_EQ(online, 1);
    tagUserInfo back;
    param.Query(QZ_PARAM_USERINFO, nullptr, &back);
    EXPECT_EQ(back.account, "alice");
}

TEST_F(Params, SingleSignOnEntriesAndExpiryOnTheInjectedClock) {
    imstore::LogCapture log;
    uint64_t now = 1000;
    param.SetClock([&] { return now; });
    int renewals = 0;
    // Only the third host callback is filled in; it counts the renewals that the service asks the
    // host for.
    param.SetHost({{}, {}, [&] { ++renewals; }, {}});
    auto entry = [](const char* domain, const char* host, int kind, uint64_t expiry, const char* cookie) {
        tagSsoInfo e;
        e.domain = domain;
        e.host = host;
        e.kind = kind;
        e.expiry = expiry;
        e.cookie = cookie;
        e.forwardhtml = "http://sso.example.test/fw";
        return e;
    };
    tagSsoInfo any = entry(".example.test", "*", 0, 5000, "c=any");
    tagSsoInfo docs = entry("example.test", "docs", 0, 500, "c=docs");
    tagSsoInfo portal = entry("corp.test", "*", 1, 500, "c=portal");
    for (tagSsoInfo* e : {&any, &docs, &portal}) param.Set(QZ_PARAM_SSOINFO, nullptr, e);
    // Domain, host and kind equal those of docs, so this takes its place and the list stays at
    // three. Its expiry of 9000 lies ahead of the clock's 1000, while the old 500 was already
    // past.
    tagSsoInfo replaced = entry("example.test", "docs", 0, 9000, "c=docs2");
    param.Set(QZ_PARAM_SSOINFO, nullptr, &replaced);
    std::vector<tagSsoInfo> list;
    param.Query(QZ_PARAM_SSOINFO, nullptr, &list);
    ASSERT_EQ(list.size(), 3u);
    // The entry with a named host stands first although the "*" entry was set before it. The docs
    // address matches both, and the first row below shows that the named host is used.
    EXPECT_EQ(list[0].cookie, "c=docs2");

    qzplat::CHiddenWindow caller(QStringLiteral("caller"));
    std::vector<std::u16string> renewed;
    // The renewal notice reaches the caller's window as a message whose last argument points to
    // the domain; the handler keeps a copy of the text.
    caller.SetHandler([&](uint32_t msg, uintptr_t, intptr_t l) -> intptr_t {
        if (msg == QZ_BROADCAST_SSORENEW) renewed.push_back(reinterpret_cast<const char16_t*>(l));
        return 0;
    });
    // A match builds the forward page, "?", the cookie, "&url=" and the address asked for. An
    // address outside the known domains, or an empty one, comes back unchanged.
    struct Case {
        std::u16string in, want;
    } cases[] = {
        {u"http://docs.example.test/a", u"http://sso.example.test/fw?c=docs2&url=http://docs.example.test/a"},
        {u"http://wiki.example.test/b", u"http://sso.example.test/fw?c=any&url=http://wiki.example.test/b"},
        {u"http://other.test/c", u"http://other.test/c"},
        {u"", u""},
    };
    for (const Case& c : cases) {
        std::u16string url = c.in;
        param.Query(QZ_PARAM_SSOURL, &caller, &url);
        EXPECT_EQ(url, c.want);
    }
    // Lets a posted notice arrive, without which the empty list would prove nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(renewed.empty()) << "nothing expired yet";
    now = 6000;  // "any" expired; the portal entry too
    std::u16string url = u"http://wiki.example.test/b";
    // At 6000 the entry that expires at 5000 is out of date. Being of kind 0, it is reported to
    // the window passed as the selector, through the event loop, hence the wait.
    param.Query(QZ_PARAM_SSOURL, &caller, &url);
    ASSERT_TRUE(PumpUntil([&] { return !renewed.empty(); }));
    EXPECT_EQ(renewed[0], u".example.test");
    url = u"http://www.corp.test/";
    // A kind 1 entry goes to the host callback instead, at once and without a caller window.
    param.Query(QZ_PARAM_SSOURL, nullptr, &url);
    EXPECT_EQ(renewals, 1);
    // Far beyond 32 bits of milliseconds the comparison still holds.
    now = (uint64_t(1) << 33);
    // Still valid by 10, so no second renewal may follow. An expiry cut to 32 bits would be 10 and
    // look long past.
    tagSsoInfo late = entry("late.test", "*", 1, (uint64_t(1) << 33) + 10, "c=late");
    param.Set(QZ_PARAM_SSOINFO, nullptr, &late);
    url = u"http://a.late.test/";
    param.Query(QZ_PARAM_SSOURL, nullptr, &url);
    EXPECT_EQ(renewals, 1);
    EXPECT_TRUE(log.Contains("CheckOutSsoTime"));
    // The log may name the check that ran, but must not contain cookies, the address asked for or
    // the forward link.
    for (const char* secret : {"c=docs2", "c=any", "docs.example.test/a", "fw?"}) EXPECT_FALSE(log.Contains(secret)) << secret;
}

TEST_F(Params, UserFolderRenamesTheOldFolderOnce) {
    // The folder's suffix comes from this file, where the server address is the key:
    // im.example.test gives "corp", so bob's folder becomes bob@corp.
    WriteFile(folders.user / "conf/config.ini", "[Login]\nim.example.test=corp\n");
    WriteFile(folders.user / "Account/bob/Config.ini", "[Setting]\nAutoTop=0\n");
    SignInAs(u"bob");
    std::u16string folder;
    // The query is what does the renaming; the file in the old folder moves along with it.
    param.Query(QZ_PARAM_USERFOLDER, nullptr, &folder);
    EXPECT_EQ(folder, U16(folders.user / "Account/bob@corp/"));
    EXPECT_TRUE(std::filesystem::exists(folders.user / "Account/bob@corp/Config.ini"));
    EXPECT_FALSE(std::filesystem::exists(folders.user / "Account/bob"));
    // A new folder of the old name is left alone: the new one exists.
    std::filesystem::create_directories(folders.user / "Account/bob");
    param.Query(QZ_PARAM_USERFOLDER, nullptr, &folder);
    EXPECT_TRUE(std::filesystem::exists(folders.user / "Account/bob"));
}

TEST_F(Params, AnAccountThatIsNoFolderNameGivesNoFolder) {
    imstore::LogCapture log;
    for (std::u16string bad : {std::u16string(u"../x"), std::u16string(u"a/b"), std::u16string(u"a\\b"),
                               std::u16string(u".."), std::u16string(u"a\0b", 3), std::u16string()}) {
        SignInAs(bad);
        std::u16string folder = u"unchanged";
        // The query still returns 1 and empties the output, so a caller has to test for an empty
        // folder and not for the result.
        EXPECT_EQ(param.Query(QZ_PARAM_USERFOLDER, nullptr, &folder), 1);
        EXPECT_EQ(folder, u"");
    }
    EXPECT_TRUE(log.Contains("the account cannot name a folder"));
    EXPECT_TRUE(log.Contains("LoginUser is null!!!"));
    // A proper account is not enough: with an empty server address there is no folder either.
    SignInAs(u"carol", u"");
    std::u16string folder = u"x";
    param.Query(QZ_PARAM_USERFOLDER, nullptr, &folder);
    EXPECT_EQ(folder, u"") << "no server";
    EXPECT_FALSE(std::filesystem::exists(folders.root / "x"));
}

TEST_F(Params, ModuleThreadsAndTheUIThreadShareTheService) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                std::u16string a = u"user" + std::u16string(1, char16_t(u'0' + t));
                param.Set(QZ_PARAM_ACCOUNT, nullptr, &a);
                std::u16string back;
                param.Query(QZ_PARAM_ACCOUNT, nullptr, &back);
                // Another thread may have stored its own account in between, so only the length
                // can be checked: "user" and one digit make 5, whichever thread wrote last.
                EXPECT_EQ(back.size(), 5u);
                tagSsoInfo e;
                // i % 3 yields only d0, d1 and d2, so 2000 calls from four threads must end in
                // three entries. A lookup and insert that were not one step could leave
                // duplicates.
                e.domain = "d" + std::to_string(i % 3);
                param.Set(QZ_PARAM_SSOINFO, nullptr, &e);
            }
        });
    for (auto& t : threads) t.join();
    std::vector<tagSsoInfo> list;
    param.Query(QZ_PARAM_SSOINFO, nullptr, &list);
    EXPECT_EQ(list.size(), 3u);
}

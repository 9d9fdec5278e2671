// System parameters, file types with the extension map, counters and the sign-on hook.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <thread>

#include "KbFixture.h"
#include "qzbase/QZText.h"

using namespace kbfixture;

namespace {

class KbSysParam : public ::testing::Test {
protected:
    StoreEnv env;
    CDBProcess* store = env.Store();

    // Reads the extension list of the file type with AttType 6, where unknown extensions are
    // collected. It goes straight to the database, so it shows what was saved and not what the
    // store holds in memory.
    std::string CatchAllList() {
        CDBQuery q;
        if (!env.Raw(CDBProcess::kQz).SelectSql("SELECT FileExt FROM FileType WHERE AttType = 6;", q) || q.Eof())
            return "<none>";
        return q.GetStringField(0);
    }
    // Reads a saved total by name: "DocCount" or the number of a file kind.
    int64_t Total(const char* name) {
        return env.Count(CDBProcess::kQz, "SELECT TotalValue FROM Total WHERE TotalName = ?;", {name});
    }
};

// Linux keeps one entry per thread of the process in this folder. Names starting with a dot are
// not threads and are skipped. If the folder cannot be opened the answer is 0.
int ThreadCount() {
    int n = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* e = readdir(dir))
            if (e->d_name[0] != '.') ++n;
        closedir(dir);
    }
    return n;
}

// Records what the store hands over. It returns 7, while AutoSsoTran is expected to answer 1, so
// the hook's own result is seen not to be passed on.
struct RecordingSso : CSsoInfo {
    std::u16string url, target;
    int calls = 0;
    int SsoTran(std::u16string u, std::u16string t) override {
        url = u;
        target = t;
        ++calls;
        return 7;
    }
};

}  // namespace

TEST_F(KbSysParam, ParametersSaveLoadAndList) {
    std::u16string value;
    // The database already holds 5 for this name, so the default of 9 is not used. The next load
    // shows the default for an unknown name.
    store->LoadSysParam(u"DocLimit", value, u"9");
    EXPECT_EQ(value, u"5");
    store->LoadSysParam(u"NoSuchParam", value, u"dflt");
    EXPECT_EQ(value, u"dflt");

    // The arguments are type, name, value and ParamID.
    EXPECT_TRUE(store->SaveSysParam(u"3", u"TagTotalDay", u"45", u"037"));
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Sys WHERE ParamName = 'TagTotalDay';"), 1);
    store->LoadSysParam(u"TagTotalDay", value, u"");
    EXPECT_EQ(value, u"45");
    // The same name under another type is another row; a load finds the first.
    EXPECT_TRUE(store->SaveSysParam(u"2", u"TagTotalDay", u"it's 1", u"090"));
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Sys WHERE ParamName = 'TagTotalDay';"), 2);
    // A load takes no type, so with two rows of this name it still gives 45 from type 3, not the
    // value just saved under type 2.
    store->LoadSysParam(u"TagTotalDay", value, u"");
    EXPECT_EQ(value, u"45");
    // The type must be a number, otherwise the save is refused.
    EXPECT_FALSE(store->SaveSysParam(u"x", u"Bad", u"1", u"091"));

    // Starts with one blank entry. A size of 1 afterwards, holding the type 2 row, shows that the
    // call replaces the contents.
    std::vector<stUserInfo> users{stUserInfo{}};
    store->GetUserInfo(users);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].ParamName, u"TagTotalDay");
    EXPECT_EQ(users[0].ParamValue, u"it's 1");
    store->GetUserAllInfo(users);
    ASSERT_EQ(users.size(), 12u);
    EXPECT_EQ(users[0].ParamName, u"TagTotalDay");  // ParamID "090" first
}

TEST_F(KbSysParam, FileTypesByExtension) {
    // The last piece of a list, written in capitals.
    ASSERT_TRUE(env.Raw(CDBProcess::kQz).ExecuteSql("UPDATE FileType SET FileExt = '.pdf,.ABC' WHERE FileTypeID = 5;"));
    // Looking up an unknown extension adds it to this list. The names below have known extensions
    // or none, so the list must read the same afterwards.
    const std::string before = CatchAllList();
    struct Case {
        const char16_t* name;
        const char16_t* type;
    } cases[] = {
        {u"REPORT.DOCX", u"2"}, {u"/home/u/sheet.xls", u"3"}, {u"x.pdf", u"5"}, {u"x.abc", u"5"},
        {u"name", u"1"},        {u"/a.b/README", u"1"},       {u"a.b/c", u"1"}, {u"x.dat", u"10"},
    };
    // No LoadFileType first: the map fills on first use.
    for (const Case& c : cases) {
        SCOPED_TRACE(N(c.name));
        // Case is ignored on both sides: REPORT.DOCX is found, and x.abc matches the stored
        // ".ABC". The extension comes from the last part of the path, so the dot in "a.b/c"
        // belongs to the folder and the name counts as having none.
        EXPECT_EQ(store->GetFileTypeIDEX(c.name), c.type);
    }
    EXPECT_EQ(CatchAllList(), before);

    EXPECT_EQ(store->IsFileCanOpenByQZ(u"/x/y.DOCX"), 1);
    EXPECT_EQ(store->IsFileCanOpenByQZ(u"y.odp"), 1);
    EXPECT_EQ(store->IsFileCanOpenByQZ(u"y.pdf"), 0);
}

TEST_F(KbSysParam, UnknownExtensionJoinsTheCatchAllOnce) {
    store->LoadFileType();
    // Type 10 is the catch-all. The first lookup adds the extension in lower case and the second
    // finds it there, so ".qqq" stands in the list once.
    EXPECT_EQ(store->GetFileTypeIDEX(u"a.QQQ"), u"10");
    EXPECT_EQ(store->GetFileTypeIDEX(u"b.qqq"), u"10");
    // ".do" is not ".doc": whole entries are compared.
    EXPECT_EQ(store->GetFileTypeIDEX(u"c.do"), u"10");
    EXPECT_EQ(CatchAllList(), ".dat,.qqq,.do");

    // Four threads meeting one new extension.
    std::vector<std::thread> threads;
    std::vector<std::u16string> seen(4);
    // The index is captured by value because the loop goes on changing i while the threads run.
    // Each thread writes its own element of a vector sized beforehand, so no lock is needed.
    for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { seen[i] = store->GetFileTypeIDEX(u"f.zzz"); });
    for (auto& t : threads) t.join();
    for (const auto& s : seen) EXPECT_EQ(s, u"10");
    // All four threads met ".zzz" as new, yet it was added once: looking up and adding must act as
    // one step between threads.
    EXPECT_EQ(CatchAllList(), ".dat,.qqq,.do,.zzz");

    // A fresh store reads the list back.
    CDBProcess::ReleaseInstance();
    // The fixture's store pointer belonged to the released instance, so the rest of the test uses
    // this one.
    CDBProcess* again = env.Store();
    EXPECT_EQ(again->GetFileTypeIDEX(u"x.zzz"), u"10");
    EXPECT_EQ(CatchAllList(), ".dat,.qqq,.do,.zzz");
}

// Without a row of AttType 6 there is nowhere to put an unknown extension. The answer is "0", also
// on the second try, while known extensions still resolve.
TEST_F(KbSysParam, NoCatchAllGivesZero) {
    ASSERT_TRUE(env.Raw(CDBProcess::kQz).ExecuteSql("DELETE FROM FileType WHERE AttType = 6;"));
    EXPECT_EQ(store->GetFileTypeIDEX(u"a.newone"), u"0");
    EXPECT_EQ(store->GetFileTypeIDEX(u"b.newone"), u"0");
    EXPECT_EQ(store->IsFileCanOpenByQZ(u"b.newone"), 0);
    EXPECT_EQ(store->GetFileTypeIDEX(u"a.doc"), u"2");
}

TEST_F(KbSysParam, CountersFollowTheLibrary) {
    Library lib(env, "lib",
                {"a/", "a/x.doc", "a/p.png", "a/s.mp3", "a/z.zip", "a/q.unknownext", "a/README", "a/k.lnk"});
    // Outside the library: not counted.
    std::u16string loose = store->InsertFolder(u"loose", u"0", u"0", kbfixture::U(env.FilesRoot()), u"0", u"0", u"");
    store->InsertFileToDB(u"y.doc", u"Noqz", u"2", loose, u"", u"", u"", u"1", u"1", u"0");
    store->MoveDocToRecycleByDocID(lib.DocId("a/p.png"));
    store->MoveDocToRecycleByDocID(lib.DocId("a/x.doc"));
    // Called directly instead of through UpdateTotalFileData, so the totals can be read as soon as
    // it returns.
    EXPECT_EQ(CDBProcess::StartUpdateTotal(store), 0u);
    // Of the seven library files two are recycled, and README and k.lnk do not count either, which
    // leaves three.
    EXPECT_EQ(Total("DocCount"), 3);  // s.mp3, z.zip, q.unknownext
    EXPECT_EQ(store->GetCtrlFileNumNewFunc(), 3);
    // The recycled x.doc has left its kind, unlike the recycled picture on the next line.
    EXPECT_EQ(Total("1"), 0);
    EXPECT_EQ(Total("2"), 1);  // the recycled picture stays in its kind
    EXPECT_EQ(Total("3"), 1);
    EXPECT_EQ(Total("4"), 1);
    EXPECT_EQ(Total("6"), 1);
    std::u16string live;
    store->GetDocCountByTypeID(u"1", live);
    EXPECT_EQ(live, u"1");
    // An id that is not a number gives "0", overwriting the "1" left in the variable by the call
    // before.
    store->GetDocCountByTypeID(u"bad", live);
    EXPECT_EQ(live, u"0");

    std::vector<stTypeFileCountInfo> counts;
    store->GetTypeFileCountInfo(counts);
    // The second call on the same vector must replace the list: ten entries, not twenty.
    store->GetTypeFileCountInfo(counts);
    ASSERT_EQ(counts.size(), 10u);
    EXPECT_EQ(counts[1].AttType, 2);
    EXPECT_EQ(counts[1].Count, u"1");
}

// Three threads make 120 requests without waiting for any to finish, while files are being added.
// Requests must merge into one running worker, and the last count must still include the last
// file.
TEST_F(KbSysParam, BurstOfRequestsRunsOneWorkerAndEndsAtTheLiveCounts) {
    Library lib(env, "lib", {"a/", "a/one.txt"});
    // Taken before the requesters start, so the limit below covers just the threads this test
    // causes.
    const int threadsBefore = ThreadCount();
    std::atomic<int> maxThreads{0};
    std::vector<std::thread> requesters;
    for (int t = 0; t < 3; ++t)
        requesters.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i) {
                // The first thread adds a file at i = 0, 4, ... 36, which is ten files. With
                // one.txt that makes the 11 expected at the end.
                if (t == 0 && i % 4 == 0) lib.AddFile("a/f" + std::to_string(i) + ".txt");
                store->UpdateTotalFileData();
                int now = ThreadCount();
                int seen = maxThreads.load();
                // Raises the shared maximum. A failed exchange loads the current value into seen,
                // so the loop ends once this thread has stored its number or another has stored
                // one at least as high.
                while (now > seen && !maxThreads.compare_exchange_weak(seen, now)) {
                }
            }
        });
    for (auto& r : requesters) r.join();
    // Joining the requesters does not end the worker, which may still be counting, so wait before
    // reading the totals.
    store->WaitUpdateTotal();
    // The three requesters and one worker at most.
    EXPECT_LE(maxThreads.load(), threadsBefore + 3 + 1);
    EXPECT_EQ(Total("DocCount"), 11);
    EXPECT_EQ(Total("1"), 11);
}

// Reads the count while another thread keeps recounting. A recount that cleared its data before
// filling it again would show up as a wrong number.
TEST_F(KbSysParam, ReadersNeverSeeTheLibraryEmpty) {
    Library lib(env, "lib", {"a/", "a/one.txt", "a/two.doc"});
    store->GenMonitorFolder();
    std::atomic<bool> done{false};
    std::thread requester([&] {
        // Waiting after each request makes the recounts run one after another instead of merging
        // into a few.
        for (int i = 0; i < 60; ++i) {
            store->UpdateTotalFileData();
            store->WaitUpdateTotal();
        }
        done = true;
    });
    int empty = 0, reads = 0;
    // Goes on until the requester is done and at least 50 reads were made, so a quick requester
    // cannot leave the check with hardly any.
    while (!done || reads < 50) {
        std::u16string count;
        store->GetDocCountByTypeID(u"1", count);
        // The library holds two documents throughout, so a partly filled count of 1 is a failure
        // as well as 0.
        if (count != u"2") ++empty;
        ++reads;
    }
    requester.join();
    EXPECT_EQ(empty, 0) << "of " << reads << " reads";
}

TEST_F(KbSysParam, SignOnHook) {
    // With no hook set the call answers 0 and does nothing.
    EXPECT_EQ(store->AutoSsoTran(u"https://a.invalid/", u"https://a.invalid/"), 0);
    RecordingSso sso;
    store->SetSsoPanram(&sso);
    EXPECT_EQ(store->AutoSsoTran(u"https://a.invalid/x", u"https://a.invalid/y"), 1);
    EXPECT_EQ(sso.calls, 1);
    EXPECT_EQ(sso.url, u"https://a.invalid/x");
    EXPECT_EQ(sso.target, u"https://a.invalid/y");
    // The store was given the address of a local object, so it must be taken back before that
    // object goes out of scope.
    store->SetSsoPanram(nullptr);
    EXPECT_EQ(store->AutoSsoTran(u"u", u"u"), 0);
    EXPECT_EQ(sso.calls, 1);
}

TEST_F(KbSysParam, SeedingContentKeepsExistingRows) {
    Library lib(env, "lib", {"a/", "a/one.txt", "a/two.txt"});
    // Deletes one row first and marks the remaining one, so "kept" ends up on one.txt alone.
    ASSERT_TRUE(env.Raw(CDBProcess::kContent)
                    .ExecuteSql("DELETE FROM DocContent WHERE DocName = 'two.txt';"
                                "UPDATE DocContent SET Content = 'kept';"));
    // Must add a row for the document that lacks one and leave the marked row as it is. The new
    // row starts with the document's name as its content.
    store->LoadData();
    EXPECT_EQ(env.Count(CDBProcess::kContent, "SELECT COUNT(*) FROM DocContent;"), 2);
    EXPECT_EQ(env.Count(CDBProcess::kContent, "SELECT COUNT(*) FROM DocContent WHERE Content = 'kept';"), 1);
    EXPECT_EQ(env.Count(CDBProcess::kContent,
                        "SELECT COUNT(*) FROM DocContent WHERE DocName = 'two.txt' AND Content = 'two.txt';"),
              1);
}

// The UI thread, the counter worker and the tagging thread on the store at once: files,
// folders and parameters, tags (new names made by both threads at once), marks, remarks and
// document text, document words, and folder imports from a worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "KbFixture.h"
#include "global/FileProcess.h"

using namespace kbfixture;

namespace {

// Runs three workers of 120 rounds each against one store, first at once and then one after
// another on a second fresh store, and requires both to leave the same contents. Prepare makes the
// marks and import files and gathers the ids, Workers wraps the calls of each thread in a closure
// over the store, and Digest turns the tables into sorted text that can be compared. The names a
// round writes come from its round number, so the interleaving of the threads should not show in
// the result. Prepare has to finish before a worker starts.
const int kRounds = 120;

// Ids are kept as text, the form the store calls take; marks holds two mark ids joined by a comma.
// Prepare fills the struct by position, so the order of the members matters.
struct Ids {
    std::u16string ui, tagging, renamed, marks;
    std::string imports;  // folders imp0, imp1, ... to import
};

// The three threads' calls; each returns false when a call gave a failure result.
std::vector<Worker> Workers(CDBProcess* store, const Ids& ids) {
    // The ids are captured by copy because both callers pass the temporary that Prepare returned,
    // which is gone by the time the workers run.
    Worker ui = [store, ids](int r, std::vector<std::string>& notes) {
        auto fail = [&](const std::string& what) { return notes.push_back(what), false; };
        std::u16string name = U("ui" + std::to_string(r) + ".txt");
        int doc =
            store->InsertFileToDB(name, u"Noqz", store->GetFileTypeIDEX(name), ids.ui, u"", u"", u"", u"1", u"1", u"0");
        if (doc <= 0) return notes.push_back("insert " + N(name)), false;
        std::u16string id = U(std::to_string(doc));
        // A name the tagging thread makes too, in the same rounds.
        if (r % 2 == 0) {
            // Rounds 0, 2, 4 and 6 give shared0 to shared3 and round 8 starts again at shared0.
            // The tagging worker uses the same formula, so either thread may be the one that
            // creates a name.
            std::u16string type;
            if (store->SaveDocTag(id, U("shared" + std::to_string(r / 2 % 4)), type, u"") != 1) return fail("tag ui");
            if (store->UpdateDocTagListByDocID(id) <= 0) return fail("tag list ui");
        }
        if (r % 4 == 1 && !store->UpdateDocRemark(U("remark " + std::to_string(r)), id)) return fail("remark");
        if (r % 6 == 0) store->RestoreDocByDocID(id);
        std::vector<stDocInfo> docs;
        // The document inserted above is in this folder, so an empty listing counts as a failure.
        store->GetFolderDocInfo(ids.ui, docs);
        if (docs.empty()) return notes.push_back("listing empty"), false;
        // Every round renames the same folder, so it ends as name119 in both runs.
        if (!store->UpdateOneFolderNameByFolderID(ids.renamed, U("name" + std::to_string(r)))) return false;
        std::u16string path;
        store->GetFolderPathByID(ids.ui, path, true);
        return !path.empty();
    };
    Worker counter = [store, ids](int r, std::vector<std::string>& notes) {
        // A quiet import from this worker, as the document shelf does.
        if (r % 40 == 0) {
            CFileProcess files;
            // Rounds 0, 40 and 80 import imp0, imp1 and imp2, the three folders Prepare writes.
            // More than 120 rounds would ask for an imp3 that is not there.
            std::string folder = ids.imports + "/imp" + std::to_string(r / 40);
            if (files.MonitorOneFolder(U(folder), true) != 1) return notes.push_back("import " + folder), false;
        }
        if (r % 2 == 0) store->UpdateTotalFileData();
        CDBProcess::StartUpdateTotal(store);
        // The other workers keep inserting meanwhile, so no exact count can be expected here, only
        // one that is not negative.
        return store->GetCtrlFileNumNewFunc() >= 0;
    };
    Worker tagging = [store, ids](int r, std::vector<std::string>& notes) {
        // The extensions run from e0 to e9, so twelve documents share each of them.
        std::u16string name = U("tag" + std::to_string(r) + ".e" + std::to_string(r % 10));
        int doc = store->InsertFileToDB(name, u"Noqz", store->GetFileTypeIDEX(name), ids.tagging, u"", u"", u"", u"1",
                                        u"1", u"0");
        if (doc <= 0) return notes.push_back("insert " + N(name)), false;
        std::u16string id = U(std::to_string(doc));
        std::u16string url = store->GetDocURLByDocID(id, true);
        if (url.empty()) return notes.push_back("no url"), false;
        if (!store->SaveSysParam(u"7", U("Seen" + std::to_string(r % 5)), U(std::to_string(r)), u"100") ||
            store->GetDocIDFromURL(url) != id)
            return notes.push_back("parameter or lookup"), false;
        // Every other document gets the tagging pass, as one unit per database.
        if (r % 2 == 1) return true;
        // Odd rounds have returned, so 60 documents get this far. Both units stay open to the end
        // of the round and are committed in reverse order, content first; an early return leaves
        // without either Commit.
        CDBProcess::CTransaction qz(store, CDBProcess::kQz);
        CDBProcess::CTransaction content(store, CDBProcess::kContent);
        // Round 10, for example, saves shared1 (10 / 2 % 4) and own3 (10 % 7).
        for (const std::string& tag : {"shared" + std::to_string(r / 2 % 4), "own" + std::to_string(r % 7)}) {
            std::u16string type;
            if (store->SaveDocTag(id, U(tag), type, u"") != 1) return notes.push_back("tag " + tag), false;
        }
        if (store->UpdateDocTagListByDocID(id) <= 0) return notes.push_back("tag list"), false;
        if (!store->SaveDocContent(url, U("文本 text " + std::to_string(r)), u"md5"))
            return notes.push_back("content"), false;
        // Only even rounds reach this line, so marks are saved in rounds 0, 6, 12 and so on, and
        // tags are removed below in rounds 0, 18, 36 up to 108.
        if (r % 3 == 0 && !store->SaveMarkInfo(id, ids.marks, U("marked " + std::to_string(r))))
            return notes.push_back("marks"), false;
        if (r % 9 == 0 && store->DeleteDocTagByDocID(id) <= 0) return notes.push_back("untag"), false;
        // The words of the document, as the analysis stores them, in a unit of their own.
        CDBProcess::CTransaction freq(store, CDBProcess::kFreq);
        for (const std::string& word : {"词" + std::to_string(r % 5), std::string("common")}) {
            // SaveWord signals success with 0, also for a word saved in an earlier round such as
            // common. It has to come first because SaveDocWord refuses a word that the dictionary
            // does not hold.
            if (store->SaveWord(U(word), 0, 0, 0) != 0) return notes.push_back("word"), false;
            if (!store->SaveDocWord(id, U(word), 0.25f, 0)) return notes.push_back("doc word " + word), false;
        }
        if (!freq.Commit()) return notes.push_back("commit words"), false;
        if (!store->SaveDocSegnStatus(id)) return notes.push_back("segmented"), false;
        return content.Commit() && qz.Commit();
    };
    // The order fixes the sequential run: all ui rounds, then the counter's, then the tagging
    // rounds.
    return {ui, counter, tagging};
}

// What the calls leave, independent of the order in which ids were given out.
std::string Digest(StoreEnv& env) {
    std::ostringstream out;
    auto rows = [&](CDBProcess::Database db, const char* sql) {
        std::vector<std::string> lines;
        CDBQuery q;
        if (env.Raw(db).SelectSql(sql, q))
            for (; !q.Eof(); q.NextRow()) {
                std::string line;
                for (int c = 0; c < q.FieldsCount(); ++c) line += q.GetStringField(c) + "|";
                lines.push_back(line);
            }
        // Sorting removes the influence of insertion order and puts equal rows next to each other,
        // which the check for a doubled shared3 at the end relies on.
        std::sort(lines.begin(), lines.end());
        for (auto& l : lines) out << l << "\n";
    };
    // The joins print names in place of document, folder, tag and word ids, since those depend on
    // which thread inserted first.
    rows(CDBProcess::kQz,
         "SELECT d.DocName, f.FolderName, d.Status, d.FileTypeID FROM Document d JOIN Folder f ON f.FolderID = "
         "d.FolderID;");
    rows(CDBProcess::kQz, "SELECT FolderName, FolderPath, ParentFolderID FROM Folder;");
    rows(CDBProcess::kQz, "SELECT ParamType, ParamName FROM Sys;");
    rows(CDBProcess::kQz, "SELECT TotalName, TotalValue FROM Total;");
    rows(CDBProcess::kContent, "SELECT DocName, Content, TagList, Remark FROM DocContent;");
    rows(CDBProcess::kQz, "SELECT TagName, TagTypeID, Remark FROM Tag;");
    rows(CDBProcess::kQz,
         "SELECT d.DocName, t.TagName FROM DocTag x JOIN Document d ON d.DocID = x.DocID "
         "JOIN Tag t ON t.TagID = x.TagID;");
    rows(CDBProcess::kQz,
         "SELECT d.DocName, m.MarkName, d.Remark FROM DocMark x JOIN Document d ON d.DocID = x.DocID "
         "JOIN Mark m ON m.MarkID = x.MarkID;");
    rows(CDBProcess::kFreq,
         "SELECT w.WordName, s.KeyStatus, s.KeyMatchRate, s.KeyAveOccurRate FROM Statistics s "
         "JOIN DictWord w ON w.WordID = s.KeyID;");
    rows(CDBProcess::kFreq, "SELECT w.WordName, d.OccurRate FROM DocWord d JOIN DictWord w ON w.WordID = d.WordID;");
    // The comparison yields 0 or 1; the times themselves would differ between the runs.
    rows(CDBProcess::kQz, "SELECT DocName, SegnTime <> '' FROM Document;");
    std::vector<std::string> dict;
    std::ifstream in(env.DbPath("dict.txt"), std::ios::binary);
    for (std::string line; std::getline(in, line);) dict.push_back(line);
    std::sort(dict.begin(), dict.end());
    for (auto& l : dict) out << l << "\n";
    // The catch-all list as a set of entries.
    CDBQuery q;
    // Order and repeats drop out: a list e1,e0,e1 is printed as e0,e1, with a comma after each
    // entry.
    std::set<std::string> exts;
    if (env.Raw(CDBProcess::kQz).SelectSql("SELECT FileExt FROM FileType WHERE AttType = 6;", q) && !q.Eof()) {
        std::stringstream list(q.GetStringField(0));
        for (std::string e; std::getline(list, e, ',');) exts.insert(e);
    }
    for (auto& e : exts) out << e << ",";
    // Without the temporary folder's name.
    std::string text = out.str();
    // Each environment has its own root and stored paths contain it. The loop ends because the
    // replacement does not contain the root.
    for (size_t at; (at = text.find(env.FilesRoot())) != std::string::npos;)
        text.replace(at, env.FilesRoot().size(), "<files>");
    return text;
}

Ids Prepare(StoreEnv& env, Library& lib) {
    int urgent = env.AddMark(u"urgent"), later = env.AddMark(u"later");
    std::string imports = env.FilesRoot() + "/imports";
    for (int i = 0; i < 3; ++i)
        for (const std::string& file : {"/a.txt", "/sub/b.txt", "/sub/deep/c.doc"}) {
            std::string path = imports + "/imp" + std::to_string(i) + file;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            // The temporary stream closes at the end of the statement, so the file is complete
            // before an import reads it. Its content is its own path, which makes every file
            // different.
            std::ofstream(path) << path;
        }
    return {lib.FolderId("ui/"), lib.FolderId("tagging/"), lib.FolderId("renamed/"),
            U(std::to_string(urgent) + "," + std::to_string(later)), imports};
}

}  // namespace

TEST(KbThreads, ThreeThreadsLeaveWhatTheSameCallsInSequenceLeave) {
    std::string together, alone;
    {
        StoreEnv env;
        Library lib(env, "lib", {"ui/", "tagging/", "renamed/"});
        imstore::LogCapture log;
        auto reports = RunTogether(Workers(env.Store(), Prepare(env, lib)), kRounds);
        for (size_t i = 0; i < reports.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(reports[i].calls, kRounds);
            // Some calls fail without leaving a note, so the list can be empty even when failures
            // were counted.
            EXPECT_EQ(reports[i].failures, 0) << (reports[i].notes.empty() ? "" : reports[i].notes[0]);
        }
        // The streamed part is evaluated only when the expectation fails, so front() is not called
        // on an empty list.
        EXPECT_TRUE(log.Errors().empty()) << log.Errors().front();
        CDBProcess::SetLearningPause(0);
        // The learning pass supplies the Statistics rows that Digest compares, so both runs do it
        // once after the last round and before the digest.
        env.Store()->DoSemaAnal();
        env.Store()->WaitUpdateTotal();
        // The counters as a last pass leaves them.
        CDBProcess::StartUpdateTotal(env.Store());
        together = Digest(env);
    }
    {
        StoreEnv env;
        Library lib(env, "lib", {"ui/", "tagging/", "renamed/"});
        auto workers = Workers(env.Store(), Prepare(env, lib));
        std::vector<std::string> notes;
        for (auto& w : workers)
            for (int r = 0; r < kRounds; ++r) ASSERT_TRUE(w(r, notes)) << notes.back();
        env.Store()->DoSemaAnal();
        // The pause is a static setting shared by all stores, so the 0 set in the first block also
        // held for the pass above; from here on it is 20.
        CDBProcess::SetLearningPause(20);
        env.Store()->WaitUpdateTotal();
        CDBProcess::StartUpdateTotal(env.Store());
        alone = Digest(env);
    }
    EXPECT_EQ(together, alone);
    // Two empty digests would be equal as well, so these checks look for rows that must exist. The
    // last tagging round, 119, makes tag119.e9.
    EXPECT_NE(together.find("tag119.e9"), std::string::npos);
    EXPECT_NE(together.find("c.doc|deep|0|"), std::string::npos);  // imported and counted
    EXPECT_NE(together.find("common|0.25|"), std::string::npos);
    // The shared names were made once each, by whichever thread came first.
    EXPECT_NE(together.find("shared3|1|Default TagType|\n"), std::string::npos);
    // A second shared3 row would sort directly after the first, so this text would then be found.
    EXPECT_EQ(together.find("shared3|1|Default TagType|\nshared3"), std::string::npos);
}

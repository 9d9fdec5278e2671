// The hand-over to the smart plug-in, against the stand-in smart.so beside the test program.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <thread>

#include "KbFixture.h"
#include "global/FileProcess.h"
#include "qzbase/QZPath.h"

using namespace kbfixture;

namespace {

class KbSmart : public ::testing::Test {
protected:
    StoreEnv env;
    CDBProcess* store = env.Store();
    std::u16string app = QZ_Base::GetAppPath();
    void* stub = nullptr;

    void SetUp() override {
        // The program folder of the test: the stub beside the test program.
        char exe[4096] = {};
        ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        std::string folder = std::string(exe, n > 0 ? n : 0);
        folder = folder.substr(0, folder.rfind('/') + 1);
        m_folder = folder;
        QZ_Base::SetAppPath(U(folder));
        stub = ::dlopen((folder + "smart.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!stub) stub = ::dlopen((folder + "smart.so").c_str(), RTLD_NOW);
        ASSERT_NE(stub, nullptr) << ::dlerror();
        Clear();
    }
    void TearDown() override { QZ_Base::SetAppPath(app); }
    std::string Log() { return reinterpret_cast<const char* (*)()>(::dlsym(stub, "SmartStubLog"))(); }
    void Clear() { reinterpret_cast<void (*)()>(::dlsym(stub, "SmartStubClear"))(); }
    // Runs SmartTagDoModal on a worker, pumping the UI thread's events until it returns.
    void RunTagging(CFileProcess::SmartTagArg* arg) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            CFileProcess::SmartTagDoModal(arg);
            done = true;
        });
        while (!done) {
            if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            else std::this_thread::yield();
        }
        worker.join();
    }
    std::string m_folder;
};

}  // namespace

TEST_F(KbSmart, AnalysisGetsTheDocumentAndCallsTheStoreBack) {
    Library lib(env, "lib", {"a/", "a/x.txt"});
    std::u16string doc = lib.DocId("a/x.txt");
    store->DoFileAnalysis(doc);
    EXPECT_EQ(Log(), "AnalysisFile(" + N(doc) + ",1,)\n");
    EXPECT_EQ(env.Count(CDBProcess::kContent, "SELECT COUNT(*) FROM DocContent WHERE Content = 'analysed text';"), 1);
    EXPECT_EQ(env.Count(CDBProcess::kQz, "SELECT COUNT(*) FROM Document WHERE SegnTime <> '';"), 1);
}

TEST_F(KbSmart, TaggingRunsOnTheUiThreadAndWaits) {
    RunTagging(new CFileProcess::SmartTagArg{1, u"42", u"a site"});
    std::string where = QCoreApplication::instance() ? "ui" : "worker";
    EXPECT_EQ(Log(), "DoModal(1,42,a site) on " + where + "\n");
}

// A missing library or a library without the export: the record is freed (the sanitizer
// build sees a leak otherwise) and nothing is called.
TEST_F(KbSmart, MissingLibraryOrExport) {
    for (const std::string& folder : {m_folder + "smart-none/", m_folder + "smart-noexports/"}) {
        SCOPED_TRACE(folder);
        QZ_Base::SetAppPath(U(folder));
        RunTagging(new CFileProcess::SmartTagArg{0, u"k", u"t"});
        store->DoFileAnalysis(u"1");
        EXPECT_EQ(Log(), "");
    }
    EXPECT_EQ(CFileProcess::SmartTagDoModal(nullptr), 0u);
}

// The main program analyses every document itself: those in the library when it takes the
// store, then each file that enters it or changes, once per pass; other programs never.
TEST_F(KbSmart, MainProgramAnalysesWhatEntersTheLibrary) {
    Library lib(env, "lib", {"a/", "a/x.txt", "a/y.txt"});
    const char* analysed = "SELECT COUNT(*) FROM DocContent WHERE Content = 'analysed text';";
    store->WaitAnalysis();
    EXPECT_EQ(Log(), "") << "a store of another program analyses nothing";

    ASSERT_EQ(CDBProcess::GetInstance(true), store);
    store->WaitAnalysis();
    const std::string x = "AnalysisFile(" + N(lib.DocId("a/x.txt")) + ",1,)\n";
    const std::string y = "AnalysisFile(" + N(lib.DocId("a/y.txt")) + ",1,)\n";
    EXPECT_EQ(Log(), x + y);
    EXPECT_EQ(env.Count(CDBProcess::kContent, analysed), 2);
    std::vector<stSearchRst> hits;
    store->SearchChar(u"analysed", hits);
    EXPECT_EQ(hits.size(), 2u);

    Clear();
    const std::u16string z = lib.AddFile("a/z.txt");
    store->WaitAnalysis();
    EXPECT_EQ(Log(), "AnalysisFile(" + N(z) + ",1,)\n") << "only the new file";

    // A file changed after its analysis is analysed again.
    Clear();
    ASSERT_TRUE(store->UpdateDocModifyTime(lib.DocId("a/x.txt"), u"2999-01-01 00:00:00"));
    store->WaitAnalysis();
    EXPECT_EQ(Log(), x) << "once: the stamp is older than the file's time, but a pass tries a document once";
}

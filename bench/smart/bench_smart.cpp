// The plug-in's analysis of a ~200 KB document (text file and docx) against reading the same
// text alone and segmenting it alone, in the same run. In bytes of text. And the store's
// search over 10,000 documents whose text the analysis wrote, against its plain statement.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <zip.h>

#include "Analysis.h"
#include "KbFixture.h"
#include "KbRawImport.h"
#include "OfficeReader.h"
#include "Readers.h"
#include "global/WordSegmenter.h"
#include "qzbase/QZText.h"

using namespace kbfixture;
using kbbench::BindText;
using kbbench::RawDb;

namespace {

// Since 7 and 10 have no common factor, the index runs through all ten words: 0, 7, 4, 1, 8 and so
// on. Every thirteenth word, the first included, ends a sentence and a line. The size is tested in
// UTF-8 bytes before each word, so the result is just past 204,800 bytes.
std::string Text() {
    static const char* words[] = {"知识", "管理", "系统", "Linux", "项目", "文档", "搜索", "标签", "服务器", "网络"};
    std::string text;
    for (int i = 0; text.size() < 200 * 1024; ++i) text += std::string(words[(i * 7) % 10]) + (i % 13 ? " " : "。\n");
    return text;
}

// The members are initialised in the order they are declared, and later ones use earlier ones: lib
// needs env, and txt needs both lib and text. Keep that order.
struct Docs {
    StoreEnv env;
    Library lib{env, "lib", {"a/"}};
    std::string text = Text();
    std::u16string txt = lib.AddFile("a/big.txt", " " + text);
    std::u16string docx;
    Docs() {
        // The text goes in without escaping, which works because none of the words contains an
        // ampersand or an angle bracket.
        std::string xml = "<w:document xmlns:w=\"w\"><w:body><w:p><w:r><w:t xml:space=\"preserve\"> " + text +
                          "</w:t></w:r></w:p></w:body></w:document>";
        // This adds the document to the library with an empty file; the archive then written to
        // the same path takes that file's place.
        docx = lib.AddFile("a/big.docx", "");
        std::string path = lib.Path("a/big.docx");
        int error = 0;
        zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        // libzip does not copy the buffer and reads it only in zip_close(), so xml must stay alive
        // and unchanged until then. The last argument of zip_source_buffer, 0, leaves the memory
        // with the string.
        zip_file_add(zip, "word/document.xml", zip_source_buffer(zip, xml.data(), xml.size(), 0), 0);
        zip_close(zip);
        smart::SetPauseFlag(0);
        smart::Segmenter();  // the lexicon loads once, outside the timings
    }
    // Clears the segmentation time of every document, so each round starts from unstamped rows
    // instead of the result of the round before.
    void Unstamp() { env.Raw(CDBProcess::kQz).ExecuteSql("UPDATE Document SET SegnTime = '';"); }
};

// Built on the first call. The benchmarks call it ahead of their loops, so making the files is not
// timed.
Docs& D() {
    static Docs docs;
    return docs;
}

void Analyse(benchmark::State& state, bool docx) {
    Docs& d = D();
    for (auto _ : state) {
        state.PauseTiming();
        d.Unstamp();
        state.ResumeTiming();
        if (smart::AnalysisFile(docx ? d.docx : d.txt, 0, u"") != 1) state.SkipWithError("not analysed");
    }
    // Counts the bytes of the text and not of the file, so the docx figures compare directly with
    // the text file's although the archive has another size.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.text.size()));
}

void BM_AnalysisFile_Text(benchmark::State& state) { Analyse(state, false); }
void BM_AnalysisFile_Docx(benchmark::State& state) { Analyse(state, true); }

void BM_ReadText_Alone(benchmark::State& state) {
    Docs& d = D();
    std::u16string path = QZ_Base::Utf8ToUnicode(d.lib.Path("a/big.txt"));
    for (auto _ : state) benchmark::DoNotOptimize(smart::ReadTextFile(path));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.text.size()));
}

void BM_ReadDocx_Alone(benchmark::State& state) {
    Docs& d = D();
    std::u16string path = QZ_Base::Utf8ToUnicode(d.lib.Path("a/big.docx"));
    for (auto _ : state) benchmark::DoNotOptimize(smart::ReadOfficePackage(path, smart::kWord));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.text.size()));
}

// Works on the string in memory: no file is read and nothing is stored.
void BM_Segment_Alone(benchmark::State& state) {
    Docs& d = D();
    for (auto _ : state) benchmark::DoNotOptimize(smart::Segmenter().Rates(d.text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.text.size()));
}

}  // namespace

// ---- the search over what the analysis wrote

constexpr int kSearchDocs = 10000;

// kSearchDocs small documents in 100 folders, each analysed by the plug-in (its text and
// words written to the store); "zephyr" in every hundredth, "harbour" in every third.
std::vector<std::string> SearchFolders() {
    std::vector<std::string> folders;
    for (int f = 0; f < 100; ++f) folders.push_back("f" + std::to_string(f) + "/");
    return folders;
}

struct Searched {
    StoreEnv env;
    Library lib{env, "lib", SearchFolders()};
    Searched() {
        static const char* words[] = {"知识", "管理", "项目", "文档", "lighthouse", "ferry", "budget", "report"};
        smart::SetPauseFlag(0);
        for (int d = 0; d < kSearchDocs; ++d) {
            std::string text;
            // As 3 and 8 have no common factor, the 24 words go three times through all eight, and
            // d only shifts the starting point. Every document therefore holds the same common
            // words.
            for (int w = 0; w < 24; ++w) text += std::string(words[(d + w * 3) % 8]) + " ";
            if (d % 3 == 0) text += "harbour ";
            // Of the 10,000 documents 100 contain "zephyr" and 3,334 contain "harbour". Both
            // appear in multiples of 300, which makes 34 documents.
            if (d % 100 == 0) text += "zephyr ";
            // Document 4217 becomes f17/d4217.txt. All documents with "zephyr" end up in f0,
            // because both go by d % 100.
            const std::u16string id = lib.AddFile("f" + std::to_string(d % 100) + "/d" + std::to_string(d) + ".txt", text);
            if (smart::AnalysisFile(id, 0, u"") != 1) {
                std::fprintf(stderr, "document %d was not analysed\n", d);
                // There is no benchmark state here to report an error to, and a store with
                // documents left out would distort both searches.
                std::abort();
            }
        }
    }
};

Searched& S() {
    static Searched searched;
    return searched;
}

// The benchmark argument is the number of words: 1 picks "zephyr", 2 picks "zephyr harbour". The
// plain statement's patterns must keep the same words in the same order.
const char* const kSearchWords[] = {"zephyr", "zephyr harbour"};

void BM_SearchChar_Analysed(benchmark::State& state) {
    CDBProcess* store = S().env.Store();
    const std::u16string text = QZ_Base::Utf8ToUnicode(kSearchWords[state.range(0) - 1]);
    size_t found = 0;
    for (auto _ : state) {
        std::vector<stSearchRst> hits;
        store->SearchChar(text, hits);
        found = hits.size();
        benchmark::DoNotOptimize(hits);
    }
    if (found == 0) state.SkipWithError("nothing found");
    state.counters["hits"] = static_cast<double>(found);
}

// The search's statement on a connection of its own: the LIKE over every row, then each hit's
// application id, folder and name.
void BM_SearchChar_PlainStatement(benchmark::State& state) {
    Searched& s = S();
    RawDb content(s.env.DbPath("content.db"));
    RawDb qz(s.env.DbPath("qz.db"));
    const int words = static_cast<int>(state.range(0));
    // "WHERE 1" is true for every row, so each word can be added as one more AND clause. COALESCE
    // is needed because joining a NULL with || gives NULL, and a document without, say, a remark
    // would never match.
    std::string sql = "SELECT DISTINCT DocID, DocName FROM DocContent WHERE 1";
    for (int i = 0; i < words; ++i)
        sql += " AND (COALESCE(DocName,'') || COALESCE(Content,'') || COALESCE(TagList,'') || COALESCE(Remark,'')) "
               "LIKE ?";
    sql += " ORDER BY DocName;";
    const char* patterns[] = {"%zephyr%", "%harbour%"};
    // Both statements are prepared once, outside the loop, so the timings cover binding and
    // stepping only.
    sqlite3_stmt* search = content.Prepare(sql.c_str());
    sqlite3_stmt* lookup = qz.Prepare("SELECT AppID, FolderID, DocName FROM Document WHERE DocID = ?;");
    int found = 0;
    for (auto _ : state) {
        for (int i = 0; i < words; ++i) BindText(search, i + 1, patterns[i]);
        found = 0;
        while (sqlite3_step(search) == SQLITE_ROW) {
            sqlite3_bind_int64(lookup, 1, sqlite3_column_int64(search, 0));
            if (sqlite3_step(lookup) == SQLITE_ROW) benchmark::DoNotOptimize(sqlite3_column_int(lookup, 0));
            // A statement that has been stepped must be reset before it takes a new binding;
            // without this the lookup for the next hit would fail to bind.
            sqlite3_reset(lookup);
            ++found;
        }
        // Ends this pass, so that the patterns can be bound again in the next iteration.
        sqlite3_reset(search);
    }
    // The statements are finalised while their connections, the two RawDb objects, are still in
    // scope.
    sqlite3_finalize(search);
    sqlite3_finalize(lookup);
    if (found == 0) state.SkipWithError("nothing found");
    state.counters["hits"] = found;
}

// DenseRange(1, 2) runs each search with one word and with two. The document sets are built on
// first use, so a filter that leaves out the searches also avoids making their 10,000 documents.
BENCHMARK(BM_SearchChar_Analysed)->DenseRange(1, 2)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchChar_PlainStatement)->DenseRange(1, 2)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalysisFile_Text)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalysisFile_Docx)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadText_Alone)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDocx_Alone)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Segment_Alone)->Iterations(3)->Unit(benchmark::kMillisecond);

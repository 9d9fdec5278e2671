// The plug-in's analysis of a ~200 KB document (text file and docx) against reading the same
// text alone and segmenting it alone, in the same run. In bytes of text.
#include <benchmark/benchmark.h>

#include <fstream>
#include <zip.h>

#include "Analysis.h"
#include "KbFixture.h"
#include "OfficeReader.h"
#include "Readers.h"
#include "global/WordSegmenter.h"
#include "qzbase/QZText.h"

using namespace kbfixture;

namespace {

std::string Text() {
    static const char* words[] = {"知识", "管理", "系统", "Linux", "项目", "文档", "搜索", "标签", "服务器", "网络"};
    std::string text;
    for (int i = 0; text.size() < 200 * 1024; ++i) text += std::string(words[(i * 7) % 10]) + (i % 13 ? " " : "。\n");
    return text;
}

struct Docs {
    StoreEnv env;
    Library lib{env, "lib", {"a/"}};
    std::string text = Text();
    std::u16string txt = lib.AddFile("a/big.txt", " " + text);
    std::u16string docx;
    Docs() {
        std::string xml = "<w:document xmlns:w=\"w\"><w:body><w:p><w:r><w:t xml:space=\"preserve\"> " + text +
                          "</w:t></w:r></w:p></w:body></w:document>";
        docx = lib.AddFile("a/big.docx", "");
        std::string path = lib.Path("a/big.docx");
        int error = 0;
        zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        zip_file_add(zip, "word/document.xml", zip_source_buffer(zip, xml.data(), xml.size(), 0), 0);
        zip_close(zip);
        smart::SetPauseFlag(0);
        smart::Segmenter();  // the lexicon loads once, outside the timings
    }
    void Unstamp() { env.Raw(CDBProcess::kQz).ExecuteSql("UPDATE Document SET SegnTime = '';"); }
};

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

void BM_Segment_Alone(benchmark::State& state) {
    Docs& d = D();
    for (auto _ : state) benchmark::DoNotOptimize(smart::Segmenter().Rates(d.text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * d.text.size()));
}

}  // namespace

BENCHMARK(BM_AnalysisFile_Text)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AnalysisFile_Docx)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadText_Alone)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadDocx_Alone)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Segment_Alone)->Iterations(3)->Unit(benchmark::kMillisecond);

// pagesave.so saving the 50-resource page, against the baseline of fetching the same 51 bodies
// from the same loopback server with one libcurl handle and writing their raw bytes to one file.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchRatio.h"
#include "GoldenSite.h"
#include "pagesave/PageSave.h"

namespace {

// Compares saving a page through a function loaded at run time with downloading the same bodies
// one by one into a flat file. A shared fixture, built on first use, starts the site, makes a
// temporary folder and looks the function up; both benchmarks check its ok flag before using the
// rest of it. Each writes its own file in that folder, and main passes the two timings to the
// ratio report.
struct Fixture {
    pagesave_golden::GoldenSite site;
    std::string dir;
    GetAndSaveMHTFn save = nullptr;
    bool ok = false;

    Fixture() {
        // libcurl reads these variables, and a proxy set there could take the loopback requests
        // away from the local server.
        for (const char* v : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(v);
        char tmpl[] = "/tmp/qzbenchpagesave.XXXXXX";
        if (!mkdtemp(tmpl) || !site.Start()) return;
        dir = tmpl;
        // RTLD_NOW makes an unresolved symbol fail here, not inside a timed loop. The handle stays
        // open because save points into the library.
        void* lib = dlopen(QZ_BIN "/pagesave.so", RTLD_NOW | RTLD_LOCAL);
        if (lib) save = reinterpret_cast<GetAndSaveMHTFn>(dlsym(lib, "GetAndSaveMHT"));
        curl_global_init(CURL_GLOBAL_ALL);
        ok = save != nullptr;
    }
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

Fixture& Shared() {
    static Fixture f;
    return f;
}

size_t ToFile(char* data, size_t size, size_t count, void* file) {
    // libcurl expects the number of bytes taken, while fwrite returns items. A short write gives a
    // smaller number, which makes curl_easy_perform fail.
    return std::fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

void BM_RawFetchAndWrite(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ok) return state.SkipWithError("no fixture");
    std::vector<std::string> urls = {f.site.Url("/fifty/index.html")};
    for (const std::string& p : f.site.Paths("/fifty/"))
        if (p != "/fifty/index.html") urls.push_back(f.site.Url(p));
    const std::string path = f.dir + "/raw.bin";
    // One handle serves all iterations, so libcurl can reuse its connection to the server.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    for (auto _ : state) {
        FILE* out = std::fopen(path.c_str(), "wb");
        for (const std::string& url : urls) {
            curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
            curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, ToFile);
            curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, out);
            if (curl_easy_perform(curl.get()) != CURLE_OK) state.SkipWithError("fetch failed");
        }
        std::fclose(out);
    }
    state.counters["parts"] = static_cast<double>(urls.size());
}

void BM_PageSave(benchmark::State& state) {
    Fixture& f = Shared();
    if (!f.ok) return state.SkipWithError("no fixture");
    const std::string url = f.site.Url("/fifty/index.html");
    const std::string path = f.dir + "/fifty.mht";
    for (auto _ : state) {
        f.save(nullptr, url.c_str(), path.c_str());
        if (::access(path.c_str(), F_OK) != 0) state.SkipWithError("no archive");
    }
}

}  // namespace

// MinTime becomes part of the reported name ("/min_time:0.500"), so a change here must be repeated
// in the names main gives to the ratio report.
BENCHMARK(BM_RawFetchAndWrite)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_PageSave)->Unit(benchmark::kMillisecond)->MinTime(0.5);

int main(int argc, char** argv) {
    return qzbench::RunWithRatios(
        argc, argv,
        {{"50-resource page as MHT : the 51 raw bodies to one file (time)", "BM_PageSave/min_time:0.500",
          {"BM_RawFetchAndWrite/min_time:0.500"}, "", "<= 2"}});
}

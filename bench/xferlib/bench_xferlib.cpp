// Server-store transfers of a 64 MiB file over loopback (download and upload through the
// file-server link against the loopback file server) against a plain socket copy of the
// same file in the same run: read the file, write it to a loopback TCP socket, write what
// arrives into a file.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "BenchTemp.h"
#include "PlainCopy.h"
#include "ServerStore.h"
#include "fileserver/FileServer.h"
#include "qzbase/QZText.h"
#include "testdispatch/TestDispatch.h"

namespace {

constexpr size_t kFileSize = 64u << 20;

struct Env {
    Env() {
        std::string tmpl = std::filesystem::temp_directory_path().string() + "/bench_xferlib-XXXXXX";
        dir = ::mkdtemp(tmpl.data());
        qzbench::TempFolders::RemoveAtExit(dir);  // the environment itself is never destroyed
        std::string bytes(kFileSize, '\0');
        std::mt19937 rng(1);
        for (auto& c : bytes) c = static_cast<char>(rng());
        std::ofstream(dir + "/src.bin", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        std::filesystem::create_directory(dir + "/store");
        std::filesystem::copy_file(dir + "/src.bin", dir + "/store/src.bin");
        loop.Install();
    }
    ~Env() { std::filesystem::remove_all(dir); }
    std::string dir;
    testdispatch::Loop loop;
};

Env& E() {
    static Env* env = new Env;
    return *env;
}

class Ends : public CUploadSessionNotify, public CDownloadSessionNotify {
public:
    void OnUploadSessionEnded(uint32_t, bool ok, uint32_t) override { Done(ok); }
    void OnDownloadSessionEnded(uint32_t, bool ok, uint32_t) override { Done(ok); }
    // False also when no end came within a minute: the run reports it instead of hanging.
    bool Wait() {
        std::unique_lock<std::mutex> l(m_lock);
        if (!m_cond.wait_for(l, std::chrono::minutes(1), [&] { return m_done; })) return false;
        m_done = false;
        return m_ok;
    }

private:
    void Done(bool ok) {
        std::lock_guard<std::mutex> g(m_lock);
        m_done = true;
        m_ok = ok;
        m_cond.notify_all();
    }
    std::mutex m_lock;
    std::condition_variable m_cond;
    bool m_done = false;
    bool m_ok = false;
};

tagFileTransItem Item(uint16_t port, uint32_t id) {
    tagFileTransItem item;
    item.fileName = "src.bin";
    item.serverFilePath = "src.bin";
    item.size = kFileSize;
    item.fileId = id;
    item.serverAddress = "127.0.0.1";
    item.serverPort = port;
    return item;
}

// Every case writes its copy where none is: an earlier copy goes first, outside the timing.
void Fresh(benchmark::State& state, const std::string& path) {
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
}

void BM_PlainSocketCopy(benchmark::State& state) {
    Env& env = E();
    for (auto _ : state) {
        Fresh(state, env.dir + "/copy.bin");
        qzbench::PlainSocketCopy(env.dir + "/src.bin", env.dir + "/copy.bin");
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kFileSize));
}

void BM_Download(benchmark::State& state) {
    Env& env = E();
    fileserver::FileServer server(env.dir + "/store", {}, false);
    Ends ends;
    const std::u16string save = QZ_Base::Utf8ToUnicode(env.dir + "/down.bin");
    uint32_t id = 1;
    for (auto _ : state) {
        Fresh(state, env.dir + "/down.bin");
        std::unique_ptr<CFileDownloadSession> s;
        env.loop.Run([&] {
            s = std::make_unique<CFileDownloadSession>(ends, tagHostParamInfo{}, QZ_Base::Utf8ToUnicode(env.dir));
            s->Create();
            s->SetItem(Item(server.Port(), id++), 1);
            s->Start(save);
        });
        const bool ok = ends.Wait();
        env.loop.Run([&] { s.reset(); });
        if (!ok) {
            state.SkipWithError("download failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

void BM_Upload(benchmark::State& state) {
    Env& env = E();
    // The server keeps four requests in flight with the uploader, as a store tuned for
    // throughput does; the uploader answers each as it comes.
    fileserver::Script script;
    script.requestsAhead = 4;
    fileserver::FileServer server(env.dir + "/store", script, false);
    Ends ends;
    uint32_t id = 100;
    for (auto _ : state) {
        std::unique_ptr<CFileUploadSession> s;
        env.loop.Run([&] {
            s = std::make_unique<CFileUploadSession>(ends, tagHostParamInfo{});
            s->Create(QZ_Base::Utf8ToUnicode(env.dir + "/src.bin"));
            s->SetItem(Item(server.Port(), id++), 1);
            s->Start();
        });
        const bool ok = ends.Wait();
        env.loop.Run([&] { s.reset(); });
        if (!ok) {
            state.SkipWithError("upload failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileSize));
}

BENCHMARK(BM_PlainSocketCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Download)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Upload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

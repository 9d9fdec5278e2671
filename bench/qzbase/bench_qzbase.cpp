// Packet encode/decode and text conversion throughput, each with a baseline in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "BenchRatio.h"
#include "qzbase/CmdPacket.h"
#include "qzbase/QZText.h"

namespace {

// Measures the throughput of packet encoding with decoding and of UTF-8 and UTF-16 conversion,
// each beside a plain copy or widening of the same data. The inputs are built before the timed
// loops, and a baseline calls the same builder as the code it is compared with, so the sizes
// agree. Only the packet pair enters the ratio report in main; the conversions just report bytes
// per second.
CCmdPacket MakePacket() {
    CCmdPacket p("XNS_IM", "MESSAGE", 100001, 100002);
    // The multiplier varies the value lengths, from "value-0" to "value-118785" at i = 15.
    for (int i = 0; i < 16; ++i) p.PutAttrib("attr" + std::to_string(i), "value-" + std::to_string(i * 7919));
    std::string block(1024, 'x');
    p.PutAttribDT(block.data(), static_cast<int>(block.size()));
    return p;
}

void BM_PacketEncodeDecode(benchmark::State& state) {
    CCmdPacket p = MakePacket();
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<char> data = p.GetData();
        CCmdPacket q(data.data(), static_cast<int>(data.size()));
        benchmark::DoNotOptimize(q);
        // SetBytesProcessed wants the total over all iterations, so the sizes are summed up.
        bytes += data.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_PacketEncodeDecode);

// Baseline: copy the same bytes twice (out and back in), as encode and decode each copy once.
void BM_BaselineCopy(benchmark::State& state) {
    std::vector<char> wire = MakePacket().GetData();
    size_t bytes = 0;
    for (auto _ : state) {
        std::vector<char> out(wire.size());
        std::memcpy(out.data(), wire.data(), wire.size());
        std::vector<char> back(out.begin(), out.end());
        // Keeps the compiler from dropping copies whose result nobody reads.
        benchmark::DoNotOptimize(back.data());
        bytes += wire.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_BaselineCopy);

// Appends whole phrases of 25 bytes, so the text may run past n but never ends inside a character.
// For n = 65,536 it takes 2,622 phrases, which is 65,550 bytes.
std::string MixedUtf8(size_t n) {
    std::string s;
    while (s.size() < n) s += "Hello, \xE4\xBD\xA0\xE5\xA5\xBD world \xF0\x9F\x98\x80 ";
    return s;
}

void BM_Utf8ToUtf16(benchmark::State& state) {
    std::string s = MixedUtf8(64 * 1024);
    for (auto _ : state) benchmark::DoNotOptimize(QZ_Base::Utf8ToUnicode(s));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_Utf8ToUtf16);

void BM_Utf16ToUtf8(benchmark::State& state) {
    std::u16string w = QZ_Base::Utf8ToUnicode(MixedUtf8(64 * 1024));
    for (auto _ : state) benchmark::DoNotOptimize(QZ_Base::UnicodeToUtf8(w));
    // Counts the UTF-16 input at two bytes a unit: 19 units a phrase, so 99,636 bytes per
    // iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * w.size() * 2));
}
BENCHMARK(BM_Utf16ToUtf8);

// Baseline: widening every byte to 16 bits, the least work a conversion can do.
void BM_BaselineWiden(benchmark::State& state) {
    std::string s = MixedUtf8(64 * 1024);
    for (auto _ : state) {
        // Each byte becomes one unit without any decoding, so the result has more units than a
        // real conversion gives.
        std::u16string w(s.begin(), s.end());
        benchmark::DoNotOptimize(w.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * s.size()));
}
BENCHMARK(BM_BaselineWiden);

}  // namespace

int main(int argc, char** argv) {
    return qzbench::RunWithRatios(
        argc, argv,
        {{"packet encode + decode : copying the bytes (time)", "BM_PacketEncodeDecode", {"BM_BaselineCopy"}, "",
          "<= 10"}});
}

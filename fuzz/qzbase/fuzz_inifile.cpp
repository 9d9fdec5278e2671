// Settings files as found on disk: any bytes are read, one key is written, and then the
// written value reads back while every other value reads as before.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qzbase/IniFile.h"

namespace {

// Each input overwrites one settings file in a temporary folder made once per process and removed
// at exit. The probes are read before the write and again after it through the same CIniFile
// object, so a write that disturbs a probed entry aborts. An empty path here means the folder is
// not made yet.
std::filesystem::path g_folder;

void RemoveFolder() {
    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
}

struct Probe {
    const char16_t* section;
    const char16_t* key;
};
// No probe may name FuzzKey in Config, or the write below would itself change a compared value.
constexpr Probe kProbes[] = {{u"Config", u"UserPath"}, {u"Config", u"SkinSet"}, {u"Setting", u"Name"},
                             {u"config", u"LANGSET"},  {u"", u"x"},            {u"Network", u"Port"}};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qzfuzz-ini-XXXXXX";
    // mkdtemp fills in the X characters in place, so afterwards the string holds the real folder
    // name.
    if (!mkdtemp(pattern.data())) std::abort();
    g_folder = pattern;
    std::atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_folder.empty()) LLVMFuzzerInitialize(nullptr, nullptr);
    const std::filesystem::path file = g_folder / "settings.ini";
    {
        // The inner block closes the stream, which flushes the bytes before CIniFile is given the
        // path.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    CIniFile ini(file.u16string());
    std::u16string before[std::size(kProbes)];
    for (size_t i = 0; i < std::size(kProbes); ++i) {
        before[i] = ini.GetStringKeyValue(kProbes[i].key, kProbes[i].section, u"(none)");
        if (before[i].size() > CIniFile::kMaxText) std::abort();
        (void)ini.GetIntKeyValue(kProbes[i].key, kProbes[i].section, -1);
        (void)ini.GetBoolKeyValue(kProbes[i].key, kProbes[i].section, true);
    }
    // A refused write is no failure; the comparisons are then skipped.
    if (ini.SetStringKey(u"fuzzvalue", u"FuzzKey", u"Config")) {
        if (ini.GetStringKeyValue(u"FuzzKey", u"Config") != u"fuzzvalue") std::abort();
        for (size_t i = 0; i < std::size(kProbes); ++i)
            if (ini.GetStringKeyValue(kProbes[i].key, kProbes[i].section, u"(none)") != before[i]) std::abort();
    }
    return 0;
}

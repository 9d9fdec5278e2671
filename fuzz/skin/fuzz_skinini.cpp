// skin.ini as found on disk: any bytes through the settings reader. Loading must not crash,
// the paths are always set, and a colour never has bits above the blue byte.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "qzbase/QZPath.h"
#include "skin/SkinExp.h"

namespace {

// Empty until the initializer has run, which the target uses as its test for set-up.
std::filesystem::path g_folder;

// Runs at exit, where a thrown exception would end in terminate, so the error code overload is
// used and failure is ignored.
void RemoveFolder() {
    std::error_code ec;
    std::filesystem::remove_all(g_folder, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qzfuzz-skinini-XXXXXX";
    // mkdtemp overwrites the X's in place, so pattern holds the real folder name afterwards. Each
    // process gets its own folder and cannot overwrite another's skin.ini.
    if (!mkdtemp(pattern.data())) std::abort();
    g_folder = pattern;
    std::filesystem::create_directories(g_folder / "Res" / "tabsheet");
    QZ_Base::SetAppPath(g_folder.u16string() + u"/");
    QZ_Base::SetUserFilesPath(g_folder.u16string());
    std::atexit(RemoveFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Covers a driver that calls the target without the initialize hook.
    if (g_folder.empty()) LLVMFuzzerInitialize(nullptr, nullptr);
    {
        // The block closes the stream, so all bytes are flushed before Load reads the file.
        std::ofstream out(g_folder / "Res" / "tabsheet" / "skin.ini", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    skin::CSkin s;
    // One object loads all three sections in turn, so the checks must also hold on a reload over
    // earlier values.
    for (const char* section : {"default", "DEFAULT", ""}) {
        if (s.Load(QString::fromLatin1(section)) != 1) std::abort();
        if (s.m_strSkinPath.isEmpty() || s.m_strSettingXml.isEmpty()) std::abort();
        // A COLORREF keeps its colour in the low 24 bits: 0x00FFFFFF passes and 0x01000000 aborts.
        for (COLORREF c : {s.m_clrMainBk, s.m_clrStyleTop, s.m_clrPenOFTabSheet, s.m_clrOfficeBoderColor})
            if (c > 0xFFFFFFu) std::abort();
        if (s.m_nTabIconTop < 0 || s.m_nIMTabTopEdge < 0) std::abort();
    }
    // The whole input also goes straight to the value parsers, which reaches them without valid
    // ini syntax around it.
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    if (s.ParseColor(text) > 0xFFFFFFu) std::abort();
    if (skin::CSkin::ToInt(text) < 0) std::abort();
    return 0;
}

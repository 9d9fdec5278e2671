// Office packages as found on disk: any bytes give a text or none, within the caps.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "OfficeReader.h"
#include "qzbase/QZText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/qz_smart_fuzz_" + std::to_string(::getpid()) + ".docx";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    const std::u16string name = QZ_Base::Utf8ToUnicode(path);
    for (smart::DocType type : {smart::kWord, smart::kExcel, smart::kPowerPoint})
        (void)smart::ReadOfficePackage(name, type);
    std::remove(path.c_str());
    return 0;
}

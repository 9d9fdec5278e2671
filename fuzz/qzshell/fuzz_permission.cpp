// libFuzzer target for what the shell reads from the server's sign-in reply and from the
// command line: the two permission strings (split at the first NUL) and a command line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "qzshell/QZApp.h"
#include "qzshell/QZParamter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    size_t cut = bytes.find('\0');
    std::string user = bytes.substr(0, cut);
    std::string def = cut == std::string::npos ? std::string() : bytes.substr(cut + 1);
    std::string merged = CQZParamter::MergePermission(user, def);
    if (!user.empty() && !def.empty() && merged.size() < 37) __builtin_trap();
    static tagSettingsRecord settings;
    static CQZParamter param(&settings);
    param.ParsePermission(merged);
    int id = 1062, value = 0;
    param.Query(QZ_PARAM_PERMISSION, &id, &value);

    static CQZApp* app = new CQZApp;
    std::u16string line;
    for (unsigned char c : user) line += char16_t(c);
    app->InitCommandLine(line);
    return 0;
}

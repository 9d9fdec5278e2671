// The attribute dialogs as a test double: each export records its arguments (the parent as
// its address, "-" without one) and the skin's modal-dialog flag it saw, and returns at once.
#include <mutex>
#include <string>

#include "skin/SkinExp.h"

namespace {

std::mutex g_lock;
std::string g_log;
std::string g_flags;

std::string T(const char16_t* text) {
    if (!text) return "<null>";
    std::string out;
    for (; *text; ++text) {
        char16_t c = *text;
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

void Record(const std::string& line) {
    skin::CSkin* skin = skin::SkinExp::GetSkin();
    std::lock_guard<std::mutex> hold(g_lock);
    g_log += line + "\n";
    g_flags += skin ? std::to_string(skin->m_nModalDlg) : std::string("-");
}

std::string Parent(void* parent) { return parent ? std::to_string(reinterpret_cast<unsigned long long>(parent)) : "-"; }

}  // namespace

extern "C" int DoModal(const char16_t* path, int kind, void* parent) {
    Record("DoModal(" + T(path) + "," + std::to_string(kind) + "," + Parent(parent) + ")");
    return 1;
}

extern "C" int SDoModal(const char16_t* id, int kind, void* parent) {
    Record("SDoModal(" + T(id) + "," + std::to_string(kind) + "," + Parent(parent) + ")");
    return 1;
}

extern "C" int FDoModal(const char16_t* folder, void* parent) {
    Record("FDoModal(" + T(folder) + "," + Parent(parent) + ")");
    return 1;
}

// For the tests: what was called, and a fresh start.
extern "C" const char* QzAttribStubLog() {
    static std::string copy;
    std::lock_guard<std::mutex> hold(g_lock);
    copy = g_log;
    return copy.c_str();
}

// The modal-dialog flag of each call, one character a call ("-" without a skin).
extern "C" const char* QzAttribStubFlags() {
    static std::string copy;
    std::lock_guard<std::mutex> hold(g_lock);
    copy = g_flags;
    return copy.c_str();
}

extern "C" void QzAttribStubReset() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_log.clear();
    g_flags.clear();
}

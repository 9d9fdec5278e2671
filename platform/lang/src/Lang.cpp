/*
 * Looks up texts by key in a table held in memory and copies them into the caller's buffer. The
 * first lookup reads the default file unless LoadStrTable has filled the table before. g_lock
 * guards the table and its loaded flag, and the copy is made under it.
 */
#include "lang/Lang.h"

#include <dlfcn.h>

#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

namespace {

std::mutex g_lock;
std::map<std::string, std::string> g_table;
bool g_loaded = false;

// Takes no lock. Lines without '=' or with an empty key are skipped, and a repeated key keeps its
// last text.
bool ReadTable(const std::string& path, std::map<std::string, std::string>& table) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        std::string text;
        for (size_t i = eq + 1; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'n') {
                text += '\n';
                ++i;
            } else {
                text += line[i];
            }
        }
        table[line.substr(0, eq)] = text;
    }
    return true;
}

// The caller holds g_lock. The flag is set before reading, so a missing file is not tried again at
// every lookup.
void EnsureLoaded() {
    if (g_loaded) return;
    g_loaded = true;
    ReadTable(lang::DefaultStrTablePath(), g_table);
}

}  // namespace

int GetStrByStr(const char* key, char* buffer, int size) {
    if (!key || !buffer || size < 1) return 0;
    std::lock_guard<std::mutex> guard(g_lock);
    EnsureLoaded();
    auto it = g_table.find(key);
    if (it == g_table.end()) {
        buffer[0] = '\0';
        return 0;
    }
    // The cut counts bytes and may split a UTF-8 character.
    const size_t n = std::min(it->second.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, it->second.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

namespace lang {

bool LoadStrTable(const std::string& path) {
    // Reading into a local table keeps file access outside the lock.
    std::map<std::string, std::string> table;
    const bool ok = ReadTable(path, table);
    std::lock_guard<std::mutex> guard(g_lock);
    g_table = std::move(table);
    g_loaded = true;
    return ok;
}

std::string DefaultStrTablePath() {
    Dl_info info{};
    std::string folder = ".";
    // Finds the module that contains this function: /opt/a/libx.so gives /opt/a/lang/strtable.txt.
    if (dladdr(reinterpret_cast<void*>(&DefaultStrTablePath), &info) && info.dli_fname) {
        folder = info.dli_fname;
        const size_t slash = folder.rfind('/');
        folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash);
    }
    return folder + "/lang/strtable.txt";
}

}  // namespace lang

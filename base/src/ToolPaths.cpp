/*
 * Reads the paths of outside tools from an ini file and keeps one process-wide set of them under a
 * lock, handed in and out by copy.
 */
#include "qzbase/ToolPaths.h"

#include <mutex>

#include "qzbase/IniFile.h"

namespace QZ_Base {

namespace {

std::mutex g_lock;
tagToolPaths g_paths;

}  // namespace

tagToolPaths ReadToolPaths(const std::u16string& iniPath) {
    tagToolPaths paths;
    CIniFile ini(iniPath);
    for (auto [key, value] : {std::pair{u"OfficeFolder", &paths.officeFolder},
                              std::pair{u"OfficeProgram", &paths.officeProgram},
                              std::pair{u"DictFolder", &paths.dictFolder}}) {
        std::u16string read = ini.GetWholeStringKeyValue(key, u"Setting", u"");
        // An empty read leaves the value that tagToolPaths starts with, so callers need no check
        // of their own.
        if (!read.empty()) *value = read;
    }
    return paths;
}

tagToolPaths GetToolPaths() {
    std::lock_guard<std::mutex> hold(g_lock);
    return g_paths;
}

void SetToolPaths(const tagToolPaths& paths) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_paths = paths;
}

}  // namespace QZ_Base

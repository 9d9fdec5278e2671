#pragma once
// The outside programs and data the client uses: the office kit's program folder (documents
// in tabs), the office program run to read old office files, and the word splitter's
// dictionary folder. Each is a setting of [Setting] in conf/config.ini (OfficeFolder,
// OfficeProgram, DictFolder) read at start; one missing or empty keeps its default.
#include <string>

namespace QZ_Base {

struct tagToolPaths {
    std::u16string officeFolder = u"/usr/lib/libreoffice/program";
    std::u16string officeProgram = u"/usr/bin/soffice";
    std::u16string dictFolder = u"/usr/share/friso/dict/UTF-8/";
};

// The paths of the file at iniPath, the defaults where it has none.
tagToolPaths ReadToolPaths(const std::u16string& iniPath);
// What the process uses; the defaults until set.
tagToolPaths GetToolPaths();
void SetToolPaths(const tagToolPaths& paths);

}  // namespace QZ_Base

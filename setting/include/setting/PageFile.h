#pragma once
// setting.xml: the pages of other libraries. Root "setting", children "Node" with the
// attributes NodeName (the caption) and OriValue (the library). A library is loaded only
// when OriValue is a bare file name listed in settingpages.txt of the program folder.
#include <QString>

#include <string>
#include <vector>

class QWidget;

namespace setting {

struct tagPageNode {
    QString name;
    QString library;  // OriValue as written
};

// The nodes of an XML text (empty when it is not well-formed or has another root).
std::vector<tagPageNode> ParsePageFile(const char* data, size_t size);
std::vector<tagPageNode> ReadPageFile(const QString& path);

// Missing or empty setting.xml: backup.xml of its folder copied over it, at most three
// attempts. False when there is still nothing to read.
bool RestorePageFile(const QString& path);

// The library file for OriValue: a bare name ("x.dll" becomes "x.so") that the allow-list
// names; empty for anything else (a folder part, "..", an absolute path, an unlisted name).
QString PageLibraryName(const QString& oriValue, const QStringList& allowed);
// The names of settingpages.txt (one a line, blanks and "#" lines skipped).
QStringList AllowedPageLibraries(const QString& programFolder);

// The library loaded from the program folder (once, kept for the process) and its page
// made for the dialog; null when the library, its export or the window is missing.
QWidget* MakeLibraryPage(const QString& programFolder, const QString& file, QWidget* dialog);

// setting.xml of the user-data folder.
QString PageFilePath();

}  // namespace setting

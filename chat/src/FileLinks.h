#pragma once
// The file links of the chat views: open a received file, show it in its folder, save a
// copy of it elsewhere.
#include <QString>

class QWidget;

namespace chatmsg {

enum FileLinkAction : int { kFileOpen = 1, kFileOpenFolder = 2, kFileSaveAs = 3 };

// Open: a missing file is reported. Open folder: the folder shows the file when it exists,
// else the folder part of the path opens. Save as: a save dialog named after the file
// (its extension kept), then a copy; cancelling does nothing. Other actions do nothing.
void RunFileLink(QWidget* parent, int action, const QString& path);

}  // namespace chatmsg

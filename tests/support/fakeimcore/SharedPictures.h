#pragma once
// The file side of the tests' chat windows while the file transfers are not there: every
// uploaded picture is copied into a folder both clients share, and a picture a window waits
// for arrives (copied into its picture cache) once its file is in that folder. Files and
// offers go nowhere.
#include <QString>

#include <memory>

#include "ChatmsgFileTrans.h"

namespace fakeimcore {

class SharedFolderFileTrans : public CChatmsgFileTransBase {
public:
    SharedFolderFileTrans(CDlgMsg& window, QString folder);
    void UploadImage(const QString& path) override;
    // Hands over the pictures that are there.
    void OnProgressTimer() override;

private:
    CDlgMsg& m_window;
    QString m_folder;
};

// Every window made from now on gets this file side (an empty folder restores the default).
void UseSharedPictureFolder(const QString& folder);

}  // namespace fakeimcore

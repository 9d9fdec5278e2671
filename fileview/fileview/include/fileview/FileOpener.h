#pragma once
// What the file-information windows ask of the desktop: open a file or an address, show a
// file in its folder, and the icon of a file by its name. Tests install an opener of their
// own that records the requests.
#include <QIcon>
#include <QString>
#include <QUrl>

class IFileOpener {
public:
    virtual ~IFileOpener() = default;
    // The desktop's program for the file or address.
    virtual bool OpenUrl(const QUrl& url) = 0;
    // The file selected in a file-manager window; the folder itself when that cannot be.
    virtual bool OpenFolder(const QString& filePath) = 0;
    // The icon of a file of that name (by its extension); may be null.
    virtual QIcon FileIcon(const QString& name) = 0;

    // The opener in use; Set(nullptr) restores the desktop's.
    static IFileOpener& Get();
    static void Set(IFileOpener* opener);
};

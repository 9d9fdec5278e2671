#pragma once
// The desktop's part in the document commands: opening a file with its program and
// showing it in the file manager. Tests put a recording one in place.
#include <QString>

namespace kbshared {

class IShelfDesktop {
public:
    virtual ~IShelfDesktop() = default;
    virtual bool OpenFile(const QString& path) = 0;
    // The file selected in the file manager (FileManager1 ShowItems over D-Bus), else its
    // folder opened.
    virtual bool ShowInFolder(const QString& path) = 0;
    // A web address in the default browser (the caller checked its scheme).
    virtual bool OpenUrl(const QString& address);
};

// The desktop in use; Set(nullptr) restores the default.
IShelfDesktop& Desktop();
void SetDesktop(IShelfDesktop* desktop);

}  // namespace kbshared

#pragma once
// The file-information window behind the shelf views' pop-up: the host's CFileViewShow
// (only closed) or one the panel made (deleted with this object).
#include <memory>

#include "docshelf/ShelfState.h"
#include "fileview/FileViewShow.h"
#include "fileview/MainFileInfoDlg.h"

namespace docshelf {

class CFileViewInfo : public CInfoWindow {
public:
    // The host's window, kept.
    explicit CFileViewInfo(CFileViewShow* host) : m_view(host) {}
    // A window of the panel's own.
    CFileViewInfo() : m_own(std::make_unique<CFileViewShow>()), m_view(m_own.get()) {}

    void CreateWnd(QWidget* parent) override { m_view->CreateWnd(parent); }
    void DestroyWnd() override { m_view->DestroyWnd(); }
    bool IsPtInDlg() override { return m_view->IsPtInDlg(); }
    void SetCloseFileViewRsvMsgWnd(QObject* receiver) override { m_view->SetCloseFileViewRsvMsgWnd(receiver); }
    void SetDlgPosition(int x, int y, int width, int height) override { m_view->SetDlgPosition(x, y, width, height); }
    void SetFileOpenRsvMsgWnd(QObject* receiver) override { m_view->SetFileOpenRsvMsgWnd(receiver); }
    void SetShowInfo(int kind, const QString& id, const QString& path) override { m_view->SetShowInfo(kind, id, path); }
    void ShowWnd() override { m_view->ShowWnd(nullptr); }

private:
    std::unique_ptr<CFileViewShow> m_own;
    CFileViewShow* m_view;
};

// The binding of the panels of docshelf.so and label.so.
inline InfoWindowBinding FileViewBinding() {
    return {[](CFileViewShow* host) -> CInfoWindow* { return new CFileViewInfo(host); },
            []() -> CInfoWindow* { return new CFileViewInfo; }};
}

}  // namespace docshelf

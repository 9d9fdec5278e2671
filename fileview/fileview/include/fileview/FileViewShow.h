#pragma once
// The facade of the file-information window: a panel creates the window (as a pop-up or as
// a child), places and shows it for a document, site, tag or search, and hears of open
// requests and of the close. UI thread only.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class CMainFileInfoDlg;

class CFileViewShow {
public:
    static constexpr int kDefaultWidth = 263;
    static constexpr int kDefaultHeight = 430;
    static constexpr int kChildCtrlId = 1011;

    CFileViewShow();
    virtual ~CFileViewShow();
    CFileViewShow(const CFileViewShow&) = delete;
    CFileViewShow& operator=(const CFileViewShow&) = delete;

    int InitLog();
    void ReleaseDll() {}
    // A child of parent, or a frameless always-on-top tool window without one; nothing
    // when the window exists.
    void CreateWnd(QWidget* parent);
    void ShowWnd(QWidget* ignored);
    // kind 0 document, 1 document with a tag's documents, 2 tag, 3 site, 4 search.
    void SetShowInfo(int kind, const QString& id, const QString& text);
    // A width or height of 0 gives 263 x 430.
    void SetDlgPosition(int x, int y, int cx, int cy);
    // Whether the cursor is inside the window (always while a box, dialog or menu of it is up).
    bool IsPtInDlg();
    int IsWndShowing() const { return m_bShowing ? 1 : 0; }
    void CloseWnd();
    void DestroyWnd();
    void SetFileOpenRsvMsgWnd(QObject* wnd);
    void SetCloseFileViewRsvMsgWnd(QObject* wnd);
    void SetMainDlgHasTitle(bool hasTitle);

    bool HasWindow() const;
    // The frame (null once a parent destroyed it).
    CMainFileInfoDlg* Frame() const { return m_pFrame.data(); }

private:
    QPointer<CMainFileInfoDlg> m_pFrame;
    bool m_bShowing = false;
    bool m_bWindow = false;
};

#pragma once
// The file-information frame: the attributes page above and the related-items page or the
// documents-of-a-tag page below, or the documents of a tag alone, by mode (0 to 4).
#include <QPointer>
#include <QString>

#include "fileview/FileViewDlg.h"
#include "fileview/SmartAccDlg.h"
#include "fileview/TagFileDlg.h"
#include "qzui/QZWndModel.h"

class CMainFileInfoDlg : public CQZWndModel {
    Q_OBJECT
public:
    static constexpr int kTitleBand = 25;
    static constexpr int kUpperHeight = 220;

    explicit CMainFileInfoDlg(QWidget* parent = nullptr);
    ~CMainFileInfoDlg() override;

    void SetRsvMsgWnd(QObject* wnd) { m_pCloseRsv = wnd; }
    void SetFileOpenRsvMsgWnd(QObject* wnd) { m_pFileOpenRsv = wnd; }
    QObject* FileOpenRsvMsgWnd() const { return m_pFileOpenRsv.data(); }
    void SetDlgShowInfo(int kind, const QString& id, const QString& text);

    int Mode() const { return m_nMode; }
    void SetMode(int mode) { m_nMode = mode; }
    const QString& IdText() const { return m_strID; }
    bool IsBusy() const { return m_bBusy; }
    void SetBusy(bool busy) { m_bBusy = busy; }
    bool HasTitle() const { return m_bHasTitle; }

    // The pages' rectangles for a client size (the upper, the lower and the tag page alone).
    QRect UpperRect(QSize client) const;
    QRect LowerRect(QSize client) const;
    QRect AloneRect(QSize client) const;

    CTagFileDlg m_TagFileDlg;
    CFileViewDlg m_FileViewDlg;
    CSmartAccDlg m_SmartAccDlg;

    void OnBnClickedSysClose() override;

protected:
    int OnCreate() override;
    bool OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) override;
    bool event(QEvent* e) override;
    void DrawBackGround(QPainter* dc, QRect& rect) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void OnRefeshShow();
    void LayoutPages();

    QPointer<QObject> m_pFileOpenRsv;
    bool m_bBusy = false;
    int m_nMode = 0;
    QString m_strID;
    QPointer<QObject> m_pCloseRsv;
};

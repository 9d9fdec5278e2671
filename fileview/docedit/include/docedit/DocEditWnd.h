#pragma once
// One document tab: the title bar (icon, name, close / maximise / restore), the document
// frame over the framer control, and the document's information panel at the right.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>

#include "skin/FramerControl.h"

class CFileViewShow;
class PngButton;

// The layout kinds of the editing windows.
enum QZ_LAYOUT : int32_t { QL_TITLEONLY = 1, QL_REDRAWINFO = 2, QL_NOINFO = 3, QL_DEFAULT = 4, QL_FULLSCREEN = 5 };

class COfficeTitle : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCloseId = 10401, kMaxId = 10402, kRestoreId = 10403;
    explicit COfficeTitle(QWidget* parent = nullptr);
    ~COfficeTitle() override;

    void SetRevMsgWnd(QObject* receiver) { m_pRevWnd = receiver; }
    void SetTitle(const QString& text);
    const QString& Title() const { return m_strTitle; }
    PngButton* Button(int id) const;

    bool m_bFullScreen = false;
    bool m_bCollapsed = false;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    PngButton* MakeButton(int id);
    void Post(uint32_t msg, intptr_t lParam);

    QString m_strTitle;
    PngButton* m_pClose = nullptr;
    PngButton* m_pMax = nullptr;
    PngButton* m_pRestore = nullptr;
    QObject* m_pRevWnd = nullptr;
};

class COLEWnd : public QDialog {
    Q_OBJECT
public:
    explicit COLEWnd(QWidget* parent = nullptr);
    ~COLEWnd() override;

    // Saves when the document has unsaved changes, asking for a name for a new document;
    // the modify time is recorded after a save that worked. False when the save failed.
    bool SaveFile();
    // A new empty document of a kind (0 text, 1 sheet, 2 slides, 3 drawing, 4 project).
    bool CreateNewFile(int kind);
    void SetMenuButtonEnable(int command, bool enable);
    int GetOfficeVer() const { return m_nOfficeVer; }
    // The framer's unsaved-changes flag (false when it cannot say).
    bool IsDirty();

    int m_nOfficeVer = 0;
    bool m_bOpened = true;
    bool m_bUntitled = false;  // a new document: the first save asks for a name
    QString m_strDocID, m_strDocName, m_strFilePath, m_strSavePath;
    QString m_strDefaultExt;
    C_FramerControl m_framer;

    // Where a new document's first save goes (tests answer it; empty cancels).
    static std::function<QString(QWidget* parent, const QString& filter, const QString& defaultExt)>& SaveAsPrompt();

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void reject() override {}
};

class CDocEditWnd : public QWidget {
    Q_OBJECT
public:
    explicit CDocEditWnd(QWidget* parent = nullptr);
    ~CDocEditWnd() override;

    // Makes the title bar (receiver: the editing main window), the frame and the panel.
    bool Create(QObject* editMainWnd);
    void SetMainDlgWnd(QObject* mainDlg) { m_pMainDlg = mainDlg; }
    void ApplyLayout();

    static int32_t m_qlLayout;

    QString m_strDocID, m_strDocName, m_strFilePath;
    int32_t m_nSavedLayout = QL_DEFAULT;
    bool m_bLoaded = false;

    COfficeTitle* Title() const { return m_pTitle; }
    COLEWnd* Frame() const { return m_pOle; }
    CFileViewShow* Panel() const { return m_pPanel.get(); }
    QWidget* PanelWindow() const;

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void OnDocEditLoadFile();
    void OnRefesh();
    void OnFullScreen(intptr_t lParam);
    void OnOfficeRestore(intptr_t lParam);

    COfficeTitle* m_pTitle = nullptr;
    COLEWnd* m_pOle = nullptr;
    std::unique_ptr<CFileViewShow> m_pPanel;
    QObject* m_pMainDlg = nullptr;
};

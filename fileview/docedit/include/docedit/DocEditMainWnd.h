#pragma once
// Office documents in tabs inside the client's main window: one editing window per open
// document, each with a title bar, the document frame and the document's information panel.
// The shell posts 1247 (a fileview::CFileOpenEvent: id, name and path) to open a document;
// the window posts 1245 (last tab closed), 1249 (refresh) and 1250 (full screen) back to the
// shell's main window.
#include <QString>
#include <QWidget>

#include <cstdint>

class CTabSheet;
class CDocEditWnd;

namespace docedit {
constexpr uint32_t WM_DE_LASTCLOSED = 1245;   // to the shell: the last tab was closed
constexpr uint32_t WM_DE_LAYOUT = 1246;       // lParam: the new layout kind
constexpr uint32_t WM_DE_LOADFILE = 1247;     // open a document (CFileOpenEvent) / load it
constexpr uint32_t WM_DE_CLOSE = 1248;        // close the current tab
constexpr uint32_t WM_DE_REFRESH = 1249;      // re-apply the layout
constexpr uint32_t WM_DE_FULLSCREEN = 1250;   // lParam 0 enter, 1 leave
constexpr uint32_t WM_DE_RESTORE = 1251;      // lParam 0 expand the title bar, 1 collapse it
}  // namespace docedit

class CDocEditMainWnd : public QWidget {
    Q_OBJECT
public:
    explicit CDocEditMainWnd(QWidget* parent = nullptr);
    ~CDocEditMainWnd() override;

    // The shell's main window, which receives 1245, 1249 and 1250.
    void SetMainDlgWnd(QObject* mainDlg) { m_pMainDlg = mainDlg; }
    QObject* MainDlgWnd() const { return m_pMainDlg; }
    // Selects the tab of the document id, or opens a new tab for it.
    void OpenOfficeFile(const QString& id, const QString& name, const QString& path);

    CTabSheet* Tabs() const { return m_pTab; }
    int TabCount() const;
    CDocEditWnd* Tab(int index) const;
    CDocEditWnd* CurrentTab() const;

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void OnOfficeClose();
    void PostToCurrent(uint32_t msg, intptr_t lParam = 0);

    CTabSheet* m_pTab = nullptr;
    QObject* m_pMainDlg = nullptr;
};

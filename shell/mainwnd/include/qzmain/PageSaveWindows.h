#pragma once
// The page-saving windows: the save-page dialog (a page address fetched into an archive),
// the drop-save window (text pasted or dropped into an editor, saved as an archive), the
// folder-choice dialog over the library's monitored folders, and the main window's side of
// them.
#include <QPointer>
#include <QString>
#include <QTextEdit>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "qzui/QZDlgEx.h"

class CDBProcess;
class CXPButton;
class QMenu;
namespace qzui {
class IPageDocument;
}
class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;

namespace qzmain {

// The document of the browser window in front. Other programs' browsers cannot be reached on
// this desktop: the browser is one of the program's own web views, the one given or else the
// shown view of the active window.
class CSelectHtml {
public:
    // view: a page document (an HTML view) of the program's own.
    explicit CSelectHtml(QWidget* view = nullptr);
    virtual ~CSelectHtml();
    // The browser's document window, 0 when there is none.
    virtual quintptr FindDocumentWindow();
    // 0 with the document's address, -1 without a browser window, -2 without a document.
    virtual int GetURL(QString& url);
    // The document's title, empty when there is none.
    virtual QString GetTitle();
    // Copies the document's selection to the clipboard: 0, or 255 without a browser window
    // and 254 without a document.
    virtual int CopySelection();

    // The view of the document window; null when none is found.
    qzui::IPageDocument* DocumentView();

private:
    QPointer<QWidget> m_view;
    bool m_given = false;
};

// A page that another program's browser handed over with its command: its title, address
// and, for a selection, the selection's HTML.
class CHandedPage : public CSelectHtml {
public:
    CHandedPage(QString title, QString url, QString selection = QString());
    quintptr FindDocumentWindow() override { return m_url.isEmpty() ? 0 : 1; }
    int GetURL(QString& url) override;
    QString GetTitle() override { return m_title; }
    int CopySelection() override;

private:
    QString m_title, m_url, m_selection;
};

// Puts HTML on the clipboard (with its plain text), as a browser's Copy does.
void CopyHtmlToClipboard(const QString& html);

// Asks a Yes/No question (true for Yes) or tells a message; message boxes by default.
struct tagSavePrompts {
    std::function<bool(const QString& text)> ask;
    std::function<void(const QString& text)> tell;
};
tagSavePrompts DefaultSavePrompts();

// The store's monitored folders (none without a store).
std::vector<QString> MonitoredFolders(CDBProcess* store);

// The folder choice: the monitored folders as roots, sub-folders read when a node opens.
class CSeSavePathDlg : public qz::UI::Dialogs::CQZDlgEx {
    Q_OBJECT
public:
    enum : int { kModeDropSave = 1, kModePageSave = 2 };
    // On OK the chosen path is written into *target.
    CSeSavePathDlg(QWidget* parent, CDBProcess* store, int mode, QString startPath, QString* target);
    ~CSeSavePathDlg() override;

    // The monitored folders shown as roots; the store's by default.
    std::function<std::vector<QString>()> roots;

    QTreeWidget* Tree() const { return m_tree; }
    QString ChosenPath() const { return m_strPath; }
    QString PathOf(QTreeWidgetItem* item) const;
    // Replaces a node's children with its visible sub-folders, each with one placeholder.
    void FillChildren(QTreeWidgetItem* item);
    void OnOK();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void DoOwnDraw(QPainter* dc, QRect rect) override;

private:
    QTreeWidgetItem* AddFolder(QTreeWidgetItem* parent, const QString& path, const QString& text);
    void AddPlaceholder(QTreeWidgetItem* item);
    void OpenAtStart();

    CDBProcess* m_store;
    int m_nMode;
    QString m_strPath;
    QString* m_target;
    QTreeWidget* m_tree = nullptr;
    CXPButton* m_btnOk = nullptr;
    CXPButton* m_btnCancel = nullptr;
    uint16_t m_nCount = 0;
    std::map<uint16_t, QString> m_paths;
};

// Saves the foreground browser page into the chosen folder.
class CHTMLSaveContent : public qz::UI::Dialogs::CQZDlgEx {
    Q_OBJECT
public:
    CHTMLSaveContent(QWidget* parent, CDBProcess* store, CSelectHtml* browser);
    ~CHTMLSaveContent() override;

    QString m_strFolder;  // set by the creator, written by the folder choice
    tagSavePrompts prompts;
    // Fetches the address into the archive path; true when complete. The archive writer by default.
    std::function<bool(const QString& url, const QString& path)> fetch;
    // Runs the folder choice modally; a real dialog by default.
    std::function<void(CSeSavePathDlg&)> runFolderChoice;

    QLineEdit* NameBox() const { return m_editName; }
    QLineEdit* FolderBox() const { return m_editFolder; }
    void OnBrowse();
    void OnOK();

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;

private:
    CDBProcess* m_store;
    CSelectHtml* m_browser;
    QLineEdit* m_editName = nullptr;
    QLineEdit* m_editFolder = nullptr;
};

// The drop-save window's editor: rich text pasted or dropped.
class CHTMLEditView : public QTextEdit {
    Q_OBJECT
public:
    explicit CHTMLEditView(QWidget* parent = nullptr);
    // The body's text and its HTML.
    QString OuterText() const;
    QString OuterHtml() const;
    void PasteClipboard();  // select all, paste
};

class CDropSaveDlg : public qz::UI::Dialogs::CQZDlgEx {
    Q_OBJECT
public:
    enum : int { kNameTimer = 126, kFirstNameMs = 500, kNextNameMs = 1500 };
    enum : uint32_t { kMsgPaste = 1068, kMsgDone = 1062 };
    CDropSaveDlg(QWidget* parent, CDBProcess* store);
    ~CDropSaveDlg() override;

    QString m_strFolder;
    tagSavePrompts prompts;
    // Writes an archive of the HTML; true when complete. The archive writer by default.
    std::function<bool(const QString& html, const QString& path)> write;
    std::function<void(CSeSavePathDlg&)> runFolderChoice;
    // Starts timer 126 with an interval; a QTimer by default.
    std::function<void(int ms)> startNameTimer;

    CHTMLEditView* Editor() const { return m_edit; }
    QLineEdit* NameBox() const { return m_editName; }
    QLineEdit* FolderBox() const { return m_editFolder; }
    // Timer 126: proposes a name from the editor while the name box is empty.
    void OnNameTimer();
    void OnSave();
    void OnBrowse();

protected:
    int OnCreate() override;
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    bool OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void Done();

    CDBProcess* m_store;
    CHTMLEditView* m_edit = nullptr;
    QLineEdit* m_editName = nullptr;
    QLineEdit* m_editFolder = nullptr;
    CXPButton* m_btnSave = nullptr;
    CXPButton* m_btnCancel = nullptr;
    CXPButton* m_btnBrowse = nullptr;
    QTimer* m_timer = nullptr;
};

// The main window's side: 1056 runs the save-page dialog, 1057 and text dragged over the
// header show the drop-save window, which is taken down on its 1062.
class CPageSaveHost {
public:
    CPageSaveHost(QWidget* mainWindow, std::function<CDBProcess*()> store, std::function<QString()> documentsFolder);
    ~CPageSaveHost();

    // The document in front (the browser), or the given page.
    void SavePage();
    void SavePage(CSelectHtml& page);
    // 1057's answer: 255 or 254 when no selection could be copied; 0 with the window shown.
    int SaveSelection();
    int SaveSelection(CSelectHtml& page);
    // The page commands of the program's own web views: save the page, and save the
    // selection when there is one. Added to every view's menu while this host lives.
    void AddPageMenuEntries(QMenu& menu, QWidget& view, qzui::IPageDocument& page);
    void InstallPageMenu();
    // Creates the window when needed (folder: the documents folder), shows it at `at`.
    CDropSaveDlg* ShowDropSave(const QPoint& at);
    void OnDropSaveDone();
    CDropSaveDlg* DropSave() const { return m_drop; }

    std::unique_ptr<CSelectHtml> browser;
    std::function<void(CHTMLSaveContent&)> runSavePage;  // DoModal by default

private:
    QWidget* m_main;
    std::function<CDBProcess*()> m_store;
    std::function<QString()> m_docs;
    QPointer<CDropSaveDlg> m_drop;
    bool m_menuInstalled = false;
};

}  // namespace qzmain

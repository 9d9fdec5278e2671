#pragma once
// The knowledge page's search panel: the words of the search box are searched in the
// library on a worker, and the hits of the latest search fill the list on the UI thread.
// On a hit the user opens, copies, renames or deletes the file.
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "global/DBRecords.h"

class CEditEx;
class IQZApp;
class CFileViewShow;
class CSearchListCtrl;
class CTranBtn;
class QLineEdit;
class QTreeWidgetItem;
namespace kbshared {
class CRenameBox;
}
namespace qzshell {
class CPluginCall;
}

class CSearchPanel : public QWidget {
    Q_OBJECT
public:
    enum : int { kPanelId = 1009, kEditId = 10030, kListId = 1202, kRenameId = 1050, kSearchBtnId = 10031,
                 kCrossBtnId = 10032 };
    enum Column : int { kName = 0, kDocId = 1, kPath = 2 };
    // Posted to the parent: a search started, the panel restored.
    enum : uint32_t { kMsgSearchStarted = 1032, kMsgRestored = 1033 };

    explicit CSearchPanel(QWidget* parent = nullptr);
    ~CSearchPanel() override;

    CEditEx* SearchEdit() const { return m_pEdit; }
    CSearchListCtrl* List() const { return m_pList; }
    // The rename box over the current row.
    bool IsRenaming() const;
    QLineEdit* RenameEdit() const;
    // Enter (true) or the box losing the focus.
    void CommitRename(bool enter);

    // Starts a search of the box's text; its request number.
    int Search();
    int LastRequest() const { return m_nRequest; }
    // The request whose hits the list shows, 0 before the first.
    int FilledRequest() const { return m_nFilled; }

    // The rows of the hits: files that exist and sites; a file out of reach is left out
    // and its document kept.
    static void FillRows(CSearchListCtrl* list, const std::vector<stSearchRst>& hits);

    enum : int { kPopupDelayMs = 500, kKeepAliveMs = 3000 };
    // The process's one file-information window (the panel makes one of its own on first
    // use when none is given); files opened from it go to openReceiver.
    void SetFileView(std::shared_ptr<CFileViewShow> view, QObject* openReceiver);
    const std::shared_ptr<CFileViewShow>& FileView() const { return m_fileView; }
    // A click on a row (1040): a site opens at once, a file's pop-up follows; resting on a
    // row (1845) brings the pop-up of any row.
    void OnClickRow();
    void OnHoverRow();
    // Timer 125: the pop-up of the current row; timer 124: its keep-alive.
    void OnPopupTimer();
    void OnKeepAlive();
    bool IsPopupTimerActive() const { return m_popupTimer.isActive(); }
    bool IsKeepAliveActive() const { return m_keepAlive.isActive(); }
    // Opens a site favourite's address with the desktop (web and ftp addresses only), in
    // its single-sign-on form when a host is given.
    bool OpenSite(const QString& siteId);
    // The host whose "QZ" query 1039 rewrites site addresses; the caller is its main window.
    void SetHost(IQZApp* host, QObject* mainWindow) {
        m_host = host;
        m_hostCaller = mainWindow;
    }

    // The cross-search button: the pop-up in its cross-search mode beside the panel, down to
    // the bottom of the panel's window.
    void OnCrossSearch();

    // The cancel icon or Escape: the page takes its search area back.
    void Restore();

    // The folder of the buttons' pictures (the program's own by default).
    void SetProgramFolder(const QString& folder);
    // The host's plug-in calls (attributes); without them the attribute command does nothing.
    void SetPluginCall(std::shared_ptr<const qzshell::CPluginCall> calls) { m_calls = std::move(calls); }

    // The list's commands on its current row.
    void OnOpen();
    void OnDefaultOpen();
    void OnAttributes();
    void OnShowInFolder();
    // Automatic tagging of the row's document, run on the UI thread after the command.
    void OnSmartTag();
    void OnRename();
    void OnCopy();
    void OnDelete();
    // The row's kind from the library: 1 file, 2 site, else neither.
    int RowKind(QTreeWidgetItem* row) const;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void OnHits(int request, std::vector<stSearchRst> hits);
    QTreeWidgetItem* CurrentRow() const;
    void RemoveMissing(QTreeWidgetItem* row);

    void ClosePopup();
    void LoadButtonPictures(const QString& folder);

    QString m_strProgramFolder;
    std::shared_ptr<const qzshell::CPluginCall> m_calls;
    IQZApp* m_host = nullptr;
    QPointer<QObject> m_hostCaller;
    QTimer m_popupTimer;
    QTimer m_keepAlive;
    bool m_bPopupSuppressed = false;
    std::shared_ptr<CFileViewShow> m_fileView;
    QPointer<QObject> m_openReceiver;
    CEditEx* m_pEdit = nullptr;
    CTranBtn* m_btnSearch = nullptr;
    CTranBtn* m_btnCross = nullptr;
    CSearchListCtrl* m_pList = nullptr;
    std::unique_ptr<kbshared::CRenameBox> m_rename;
    int m_nRequest = 0;
    int m_nFilled = 0;
    std::mutex m_threadsLock;
    std::vector<std::thread> m_threads;
    // Cleared when the panel goes: late workers then hand nothing back.
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};

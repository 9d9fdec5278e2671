#pragma once
// The network-disk window: a toolbar of tab buttons from the skin, a search box, the capacity
// bar and the pages (own disk, three share pages, the task list) over one stacked widget, and
// the offline page in front of them while the user is signed out. It is the disk controller's
// view and prompt.
#include <QBasicTimer>
#include <QIcon>
#include <QStackedWidget>

#include <functional>
#include <memory>
#include <vector>

#include "DiskControls.h"
#include "DlgDiskPanes.h"
#include "DlgHistory.h"
#include "DlgPages.h"
#include "DlgRwgl.h"
#include "DlgSharePages.h"
#include "ShareCtrl.h"
#include "qzcloud/Delegate.h"
#include "qzcloud/DiskCtrl.h"
#include "qzui/QZDlgModel.h"
#include "qzui/Splitters.h"
#include "qzui/controls/ProgressCtrlX.h"
#include "qzui/controls/SearchEdit.h"

class CQZCloudDB;
class QZCloudSeverMsgRouter;

class CDlgDisk : public qz::UI::Dialogs::CQZDlgModel, public IDiskView, public IDiskPrompt, public CEditFilterNotify {
    Q_OBJECT
public:
    static constexpr int IDD = 2002;
    static constexpr int IDC_CAPACITY = 2000, IDC_SPLITTER = 2007, IDC_CAPTEXT = 2008, IDC_SEARCH = 2034,
                         IDC_SEARCHBTN = 2035;
    static constexpr uint32_t WM_LAYOUT = 2024, WM_COPYSHARE = 2025, WM_SHOWSHARE = 1147, WM_CALLOVER = 3037;
    static constexpr int kSkinSource = 6;
    enum Page { kOwnDisk = 0, kColleagues = 1, kDepartments = 2, kGroups = 3, kTasks = 4 };
    // The host's signed-in flag ("QZ" 1042).
    using OnlineFn = std::function<bool()>;

    CDlgDisk(CDiskCtrl& ctrl, QZCloudSeverMsgRouter* router, CQZCloudDB* db, QWidget* parent = nullptr);
    // The share controller (its host can be replaced, as the tests do).
    CShareCtrl& Shares() { return *m_shares; }
    ~CDlgDisk() override;

    // Questions go here instead of message boxes (tests and embedding hosts).
    void SetPrompt(IDiskPrompt* prompt) { m_prompt = prompt ? prompt : this; }
    void SetOnline(OnlineFn online) { m_online = std::move(online); }
    // The synchronisation service whose sign-in rule the offline page's refresh applies.
    void SetSyncService(ISyncService* sync) { m_sync = sync; }

    void SelectPage(int page, int viewMode);
    void SetOfflineMode(bool offline);
    void EndSearch();
    void ShowFileHistory(uint32_t fileId);
    void ShowFolderLog(uint32_t folderId);
    // A toolbar command (1000 to 1010).
    bool Command(int id) { return OnCommand(id, 0); }
    // The window's message handlers (2024, 2025, 1147, 3037); true when handled.
    bool Message(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
        return OnMessage(msg, wParam, lParam, result);
    }
    // The UI-thread call-over list that message 3037 runs; other threads post their work.
    CDelegateList& CallOverList() { return m_callOver; }
    // Runs work on the UI thread: at once there, posted from any other thread.
    void PostToUi(std::function<void()> work);

    int CurrentPage() const { return m_page; }
    bool Offline() const { return m_offline; }
    bool SearchActive() const { return m_searchActive; }
    int ViewMode() const { return m_left->ViewMode(); }
    void SetViewMode(int mode) { m_left->SwitchView(mode); }

    CDlgRwgl* TaskList() const { return m_rwgl; }
    // The colleague, department and group share pages (show types 1 to 3).
    CDlgSharePage* SharePage(int showType) const {
        return showType >= 1 && showType <= 3 ? m_sharePages[showType - 1] : nullptr;
    }
    // The version and folder-log dialogs, made on first use.
    CDlgFileHistory* FileHistory() const { return m_history.get(); }
    CDlgFolderLog* FolderLog() const { return m_folderLog.get(); }
    CDlgLogout* OfflinePage() const { return m_logout; }
    CDlgAddToDisk* AddToDisk() const { return m_addToDisk.get(); }
    // Message 2025: copies a shared item into a folder of the own disk.
    void CopyShareToDisk(uint32_t folderId, int index);
    QStackedWidget* Pages() const { return m_pages; }
    CEditFilter* SearchBox() const { return m_search; }
    CPngRButton* SearchButton() const { return m_searchBtn; }
    CProgressCtrlX* CapacityBar() const { return m_capacity; }
    CHyperLink* CapacityText() const { return m_capText; }
    const std::vector<CPngRButton*>& Toolbar() const { return m_toolbar; }
    CHXSplitter* Splitter() const { return m_splitter; }
    CDlgDiskLeft* LeftPane() const { return m_left; }
    CDlgDiskRight* RightPane() const { return m_right; }
    const QList<QIcon>& TreeIcons() const { return m_treeIcons; }
    const QList<QIcon>& MenuIcons() const { return m_menuIcons; }
    QString DefaultSearchText() const;

    // IDiskView
    void ShowCapacity(const tagCloudDiskInfo& info) override;
    int TreeViewMode() override { return m_left->ViewMode(); }
    void SetTreeViewMode(int mode) override { m_left->SwitchView(mode); }
    void UpdateFolderItem(uint32_t parentId, const std::u16string& name, uint32_t id, bool present,
                          uint8_t type) override;
    void RefillFolderChildren() override { m_left->RefillFolderChildren(); }
    intptr_t InsertFolderItem(intptr_t parentItem, const std::u16string& name, uint32_t id) override;
    void SelectFolder(uint32_t folderId) override { m_left->SelectFolder(folderId); }
    void RefreshFolderImage(uint32_t folderId) override { m_left->RefreshFolderImage(folderId); }
    void ClearItemList() override { m_right->ClearItemList(); }
    void AddItemRow(const std::u16string& name, const std::u16string& size, const std::u16string& time, uint32_t data,
                    bool uploading, bool folder) override;
    void UpdateFolderRow(const std::u16string& name, const std::u16string& time, int index, bool present,
                         bool edit) override;
    void UpdateFileRow(const std::u16string& name, const std::u16string& size, const std::u16string& time, int index,
                       bool present) override;
    void RemoveUploadingRow(uint32_t fileId) override { m_right->RemoveUploadingRow(fileId); }
    void RemoveRowByIndex(int index) override { m_right->RemoveRowByIndex(index); }
    void EndSearchAndShowPanes() override;
    void ClearSearchList() override { m_right->ClearSearchList(); }
    void AddSearchRow(const std::u16string& name, const std::u16string& size, const std::u16string& time, int index,
                      bool folder) override;
    void SetSearchMode(bool on) override { m_right->SetSearchMode(on); }
    bool InSearchMode() override { return m_right->InSearchMode(); }
    void ClearRecycleList() override { m_right->ClearRecycleList(); }
    void AddRecycleRow(const std::u16string& name, const std::u16string& size, const std::u16string& time, uint32_t id,
                       bool folder) override;
    void ShowRecycle() override { m_right->SetViewMode(2); }
    bool PostUploadNext(uint32_t folderId) override {
        return m_right->Message(CDlgDiskRight::WM_UPLOADNEXT, 0, intptr_t(folderId));
    }
    void SetClipboard(const std::string& format, const std::string& data) override;
    std::optional<std::string> GetClipboard(const std::string& format) override;
    void ClearClipboard(const std::string& format) override;
    void AddUploadRow(const std::u16string& name, const std::u16string& progress, uint32_t ch) override;
    void AddDownloadRow(const std::u16string& name, const std::u16string& progress, uint32_t ch) override;
    bool RemoveTransferRow(uint32_t channel, bool& wasDownload) override;
    void AddFinishedRow(const std::u16string& name, const std::u16string& size, uint32_t fileId) override;
    void SetFinishedCount(int count) override;
    void SetTimer(int id, int ms) override;

    // IDiskPrompt
    int MessageBox(const std::u16string& text, const std::u16string& caption, int buttons) override;
    std::u16string SaveFileDialog(const std::u16string& name, const std::u16string& filter, int& filterIndex) override;
    std::u16string FolderDialog() override;
    bool SyncReminder() override;
    bool SyncFolderDialog(std::vector<tagCloudItemInfo>& folders) override;

    // CEditFilterNotify
    void OnEditTextChange(QString text) override;
    void OnEditReturn() override {}
    void OnEditEscape() override;
    void OnEditArrowUp() override {}
    void OnEditArrowDown() override {}

    // The router's window list: 0 file server down, 1 file not found.
    bool OnRouterError(tagCloudNotify* notify);
    // The open-file dialog of the upload command; empty on Cancel.
    using FilePicker = std::function<QStringList(QWidget*)>;
    void SetFilePicker(FilePicker picker) { m_pickFiles = std::move(picker); }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    bool OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) override;
    bool PreTranslateMessage(QObject* target, QKeyEvent* e) override;
    void DrawBkgnd(QPainter* dc) override;
    void DoSize(int sized) override;
    void timerEvent(QTimerEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;

private:
    void BuildImages();
    void BuildToolbar();
    void Layout();
    void EndSearchIfFocused();
    void Refuse(bool onSharePage);
    bool SearchesShares() const;
    int ButtonIndexOfPage(int page) const;

    CDiskCtrl& m_ctrl;
    QZCloudSeverMsgRouter* m_router;
    std::unique_ptr<IShareEnv> m_shareEnv;
    std::unique_ptr<CShareCtrl> m_shares;
    class WindowSharePane;
    std::unique_ptr<WindowSharePane> m_sharePane;
    int m_shareToken = 0;
    CQZCloudDB* m_db;
    IDiskPrompt* m_prompt = this;
    OnlineFn m_online;
    ISyncService* m_sync = nullptr;
    FilePicker m_pickFiles;
    CDelegateList m_callOver;

    QStackedWidget* m_pages;
    QWidget* m_ownDisk;
    CDlgDiskLeft* m_left = nullptr;
    CDlgDiskRight* m_right = nullptr;
    CHXSplitter* m_splitter;
    CDlgRwgl* m_rwgl;
    CDlgSharePage* m_sharePages[3] = {nullptr, nullptr, nullptr};
    CDlgLogout* m_logout;
    CProgressCtrlX* m_capacity;
    CHyperLink* m_capText;
    CEditFilter* m_search;
    CPngRButton* m_searchBtn;
    std::vector<stPngInfo> m_toolbarRecords;
    std::vector<CPngRButton*> m_toolbar;
    QFont m_toolbarFont;
    QList<QIcon> m_menuIcons, m_treeIcons;
    QBasicTimer m_reminder;
    int m_page = 0;
    bool m_searchActive = false;
    bool m_offline = false;
    int m_errorToken = 0;
    std::unique_ptr<CDlgFileHistory> m_history;
    std::unique_ptr<CDlgFolderLog> m_folderLog;
    std::unique_ptr<CDlgAddToDisk> m_addToDisk;
    // Shows a log dialog for a new request and returns the router's tag of the dialog.
    uint32_t OpenLogDialog(CDlgDiskLog& dlg);
};

#pragma once
// The version list of a file and the log of a folder: modeless dialogs of the disk window
// that receive their rows from the router (2025 to 2028) and save or restore versions
// through the disk controller.
#include <QTreeWidget>

#include <vector>

#include "DiskControls.h"
#include "DlgDiskPanes.h"
#include "qzcloud/CloudRecords.h"
#include "qzcloud/QZCloudSeverMsgRouter.h"
#include "qzui/QZDlgEx.h"

class CDiskCtrl;
class CHyperLink;
class CXPButton;
class IDiskPrompt;

// What both dialogs share: the list of records, the selection, download, restore and menu.
class CDlgDiskLog : public qz::UI::Dialogs::CQZDlgEx, public IDiskLogWindow {
    Q_OBJECT
public:
    static constexpr int IDC_DOWNLOAD = 2062, IDC_RESTORE = 2063;
    static constexpr uint32_t WM_FILEENTRY = 2025, WM_FILEEND = 2026, WM_FOLDERENTRY = 2027, WM_FOLDEREND = 2028;

    CDlgDiskLog(unsigned templateId, CDiskCtrl& ctrl, IDiskPrompt* prompt, QWidget* parent);
    ~CDlgDiskLog() override;

    // IDiskLogWindow: the router's rows for this dialog, carried to the UI thread when they
    // arrive elsewhere.
    void OnLogMessage(int msg, intptr_t wParam, const void* lParam) final;
    virtual void ResetList();
    // A click on a row selects its record; a double click downloads it.
    void ClickRow(int row);
    void Download();
    void Restore();
    // The row menu's entries (1 "另存为", 2 "还原") and its command.
    PaneMenuEntry MenuEntry(int command) const;
    void ShowRowMenu(int row, const QPoint& at);
    void SetMenuIcons(const QList<QIcon>& icons) { m_menuIcons = icons; }
    void SetMenuTracker(PaneMenuTracker tracker) { m_tracker = std::move(tracker); }
    bool Command(int id) { return OnCommand(id, 0); }
    // The router's tag under which the dialog receives its rows (0 while not registered).
    uint32_t Tag() const { return m_tag; }
    void SetTag(uint32_t tag) { m_tag = tag; }

    CFileDropListCtrl* List() const { return m_list; }
    const tagCloudItemInfo& Selected() const { return m_selected; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    // Frame, list and buttons; the derived dialog names the title and columns.
    void BuildFrame(const QString& title, const QStringList& headings, const std::vector<int>& widths);
    // Rebuilds the rows from the records received, numbered from the count down to 1.
    void Rebuild(std::vector<tagCloudItemInfo>& received);
    virtual QStringList RowTexts(const tagCloudItemInfo& record, int number) const = 0;
    // Restore of the selected record once it was asked for.
    virtual void RestoreSelected() = 0;
    virtual bool FolderRestorable() const { return true; }
    // One row record (2025, 2027; null for the end messages) on the UI thread.
    virtual void Receive(int msg, const tagCloudItemInfo* record) = 0;
    int Message(const char16_t* text, int buttons);
    // A file record is selected; otherwise the user is told what to select.
    bool FileSelected();

    CDiskCtrl& m_ctrl;
    IDiskPrompt* m_prompt;
    CFileDropListCtrl* m_list = nullptr;
    CXPButton* m_ok = nullptr;
    CXPButton* m_restore = nullptr;
    CXPButton* m_download = nullptr;
    tagCloudItemInfo m_selected;
    std::vector<tagCloudItemInfo> m_records;  // one per row
    QList<QIcon> m_menuIcons;
    PaneMenuTracker m_tracker;
    uint32_t m_tag = 0;
};

class CDlgFileHistory : public CDlgDiskLog {
    Q_OBJECT
public:
    static constexpr int IDD = 2021, IDC_LIST = 2048, IDC_STATUS = 2061;
    CDlgFileHistory(CDiskCtrl& ctrl, IDiskPrompt* prompt, QWidget* parent = nullptr);
    void SetFileId(uint32_t id) { m_fileId = id; }
    uint32_t FileId() const { return m_fileId; }

protected:
    bool OnInitDialog() override;
    QStringList RowTexts(const tagCloudItemInfo& record, int number) const override;
    void RestoreSelected() override;
    void Receive(int msg, const tagCloudItemInfo* record) override;

private:
    uint32_t m_fileId = 0;
    std::vector<tagCloudItemInfo> m_received;
    CHyperLink* m_status = nullptr;
};

class CDlgFolderLog : public CDlgDiskLog {
    Q_OBJECT
public:
    static constexpr int IDD = 2022, IDC_LIST = 2064;
    CDlgFolderLog(CDiskCtrl& ctrl, IDiskPrompt* prompt, QWidget* parent = nullptr);
    void ResetList() override;
    // The newest version of the chain the id belongs to, from the file entries received.
    uint32_t NewestVersion(uint32_t id) const;

protected:
    bool OnInitDialog() override;
    QStringList RowTexts(const tagCloudItemInfo& record, int number) const override;
    void RestoreSelected() override;
    bool FolderRestorable() const override { return false; }
    void Receive(int msg, const tagCloudItemInfo* record) override;

private:
    std::vector<tagCloudItemInfo> m_received;
    std::vector<tagCloudItemInfo> m_files;
};

#pragma once
// The small dialogs of the own disk: the folder picker of "转到我的网盘", the binding of a
// top-level folder to a local folder (and the confirmation of its cancelling) and the
// management of the synchronised folders' local places.
#include <QLabel>
#include <QLineEdit>
#include <QTreeWidget>

#include <cstdint>
#include <functional>
#include <vector>

#include "qzcloud/CloudRecords.h"
#include "qzui/QZDlgEx.h"

class CXPButton;
class IDiskPrompt;

// What the bind dialog reports to the folder tree (message 2029).
struct SyncFolderChoice {
    uint32_t folderId = 0;
    std::u16string localParent;
};

// The folder picker: OK sends 2025 to the disk window with the folder chosen last.
class CDlgAddToDisk : public qz::UI::Dialogs::CQZDlgEx {
    Q_OBJECT
public:
    static constexpr int IDD = 2011, IDC_TREE = 2049;
    static constexpr int kFolderRole = Qt::UserRole;
    // Receives the chosen folder id and the share index (message 2025).
    using Report = std::function<void(uint32_t folderId, int shareIndex)>;
    CDlgAddToDisk(Report report, QWidget* parent = nullptr);

    QTreeWidgetItem* InsertFolderItem(QTreeWidgetItem* parent, const QString& name, uint32_t folderId);
    void ClearFolders();
    void SetShareIndex(int index) { m_shareIndex = index; }
    // A click on a tree item chooses its folder.
    void ClickItem(QTreeWidgetItem* item);
    bool Command(int id) { return OnCommand(id, 0); }
    uint32_t ChosenFolder() const { return m_chosen; }
    QTreeWidget* Tree() const { return m_tree; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // The tree and the buttons within the dialog's size (it is shown at another size than
    // the one it was made with).
    void Place();

    Report m_report;
    QTreeWidget* m_tree;
    QTreeWidgetItem* m_root;
    CXPButton* m_ok = nullptr;
    CXPButton* m_cancel = nullptr;
    uint32_t m_chosen = 0;
    int m_shareIndex = 0;
};

// Binds a top-level folder to a local parent folder (mode 1) or confirms the cancelling of
// the binding (mode 0); OK reports to the owner.
class CDlgAddToSyn : public qz::UI::Dialogs::CQZDlgEx {
    Q_OBJECT
public:
    static constexpr int IDD = 2015, IDC_PATH = 2052, IDC_BROWSE = 2053;
    static constexpr uint32_t WM_SYNCCHOICE = 2029;
    // The owner's handler of 2029: the choice and the mode (1 bind, 0 cancel).
    using Report = std::function<void(const SyncFolderChoice&, int mode)>;
    CDlgAddToSyn(IDiskPrompt* prompt, Report report, QWidget* parent = nullptr);

    void SetMode(const QString& title, int mode);
    void SetLocalPath(const QString& path, bool editable);
    void SetFolderName(const QString& name) { m_folderName = name; }
    void SetFolderId(uint32_t id) { m_folderId = id; }
    void SetPrompt(IDiskPrompt* prompt) { m_prompt = prompt; }
    bool Command(int id) { return OnCommand(id, 0); }
    int Mode() const { return m_mode; }
    QString Title() const { return m_title; }
    QString LocalPath() const { return m_localParent; }
    QLineEdit* PathEdit() const { return m_edit; }

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;

private:
    void Ok();
    void Browse();

    IDiskPrompt* m_prompt;
    Report m_report;
    CXPButton* m_ok = nullptr;
    CXPButton* m_cancel = nullptr;
    CXPButton* m_browse = nullptr;
    QLineEdit* m_edit = nullptr;
    QLabel* m_text = nullptr;
    QString m_localParent, m_title, m_folderName;
    uint32_t m_folderId = 0;
    int m_mode = 1;
};

// The synchronised folders with a mark whether their local copy exists; Browse moves the
// selected folder's local place. The caller compares the list it gets back.
class CDlgSetSyncFolder : public qz::UI::Dialogs::CQZDlgEx {
    Q_OBJECT
public:
    static constexpr int IDD = 2016, IDC_LIST = 2048, IDC_EDIT = 2055, IDC_BROWSE = 2053;
    static constexpr int kFolderRole = Qt::UserRole;
    CDlgSetSyncFolder(IDiskPrompt* prompt, QWidget* parent = nullptr);

    void SetFolders(const std::vector<tagCloudItemInfo>& folders) { m_folders = folders; }
    void GetFolders(std::vector<tagCloudItemInfo>& out) const { out = m_folders; }
    bool Command(int id) { return OnCommand(id, 0); }
    QTreeWidget* List() const { return m_list; }
    CXPButton* BrowseButton() const { return m_browse; }
    QLineEdit* PathEdit() const { return m_edit; }
    // Whether the folder's local copy exists (the icon of its row).
    static bool LocalCopyExists(const tagCloudItemInfo& folder);

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;

private:
    void Browse();

    IDiskPrompt* m_prompt;
    std::vector<tagCloudItemInfo> m_folders;
    QTreeWidget* m_list = nullptr;
    CXPButton* m_ok = nullptr;
    CXPButton* m_cancel = nullptr;
    CXPButton* m_browse = nullptr;
    QLineEdit* m_edit = nullptr;
};

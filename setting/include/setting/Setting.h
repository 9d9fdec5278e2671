#pragma once
// The settings dialog: one non-modal dialog on the UI thread, made by the first DoModal and
// kept for the process (closing hides it). A page list on the left in three categories,
// the chosen page on the right, OK, Cancel and Apply below.
#include <QPointer>
#include <QRect>
#include <QString>

#include <memory>
#include <vector>

#include "qzbase/IniFile.h"
#include "qzmodule/QZHostTypes.h"
#include "qzui/QZDlgEx.h"
#include "setting/SettingValues.h"

class CXPButton;
class QPushButton;

namespace setting {

class CSettingPage;

// One request of DoModal.
struct tagActivation {
    QWidget* host = nullptr;
    int group = 0;
    int page = 0;
    bool portal = false;
    bool community = false;
    bool online = false;
};

// One entry of the page list.
struct tagPageEntry {
    QString caption;
    QRect rect;
    int group = 0;
    int index = 0;
    QWidget* page = nullptr;
    bool listed = true;
};

// The built-in pages in creation order.
enum PageSlot {
    SLOT_USER, SLOT_CONTACT, SLOT_SOUND, SLOT_REPLY, SLOT_HOTKEY, SLOT_WARN, SLOT_GENERAL,
    SLOT_MONITOR, SLOT_LABEL, SLOT_FILE, SLOT_FACE_OWN, SLOT_FACE_PORTAL, SLOT_FACE_COMMUNITY,
    SLOT_COUNT
};

class CSetting : public qz::UI::Dialogs::CQZDlgEx {
    Q_OBJECT
public:
    enum { IDD = 207 };
    enum : int {
        IDC_BTN_OK = 1074, IDC_BTN_CANCEL = 1075, IDC_BTN_APPLY = 1076,
        IDC_BTN_PERSONAL = 1112, IDC_BTN_SYSUSE = 1113, IDC_BTN_INTERFACE = 1031,
    };
    static constexpr int kClientWidth = 560;
    static constexpr int kClientHeight = 460;

    // The state record stays the host's; it lives for the process.
    CSetting(tagSettingsBlock* state, std::vector<tagTabPanel>* tabs);
    ~CSetting() override;

    // The first opening: made, loaded, listed, laid out and shown on (group, page).
    void Open(const tagActivation& request);
    // A later request: the re-activation steps.
    void OnActive(const tagActivation& request);

    // Built-in pages: a page put in a slot before the first opening replaces the built-in one
    // (the dialog takes it over). Null for an empty slot.
    void SetPage(PageSlot slot, CSettingPage* page);
    CSettingPage* Page(PageSlot slot) const { return m_pages[slot]; }

    // What pages use.
    bool IsShown() const { return m_bShown; }
    void SetBtnAppleEnable(bool enable);
    bool IsApplyEnabled() const;
    CIniFile& Ini() { return m_ini; }
    CSettingValues& Values() { return m_values; }
    tagSettingsBlock* State() const { return m_state; }
    std::vector<tagTabPanel>* Tabs() const { return m_tabs; }

    // The page list and the current page.
    const std::vector<tagPageEntry>& Entries() const { return m_entries; }
    int CurrentGroup() const { return m_nGroup; }
    int CurrentIndex() const { return m_nIndex; }
    // The page shown now, or null.
    QWidget* VisiblePage() const;
    const tagSettingChange& ChangeRecord() const { return m_change; }

    void SetPanelVisible(int group, int index);
    // The first entry of the current group whose rectangle holds the point, or -1.
    int GetPageIndexByPoint(const QPoint& point) const;
    // True when the save went through.
    bool Save();
    void OnbtnOK();
    void OnBtnapply();
    void OnbtnCancel();
    // Selects a category with index 0.
    void SelectGroup(int group);

    QWidget* ButtonWidget(int id) const;

protected:
    int OnCreate() override;
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    bool OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) override;
    void DoOwnDraw(QPainter* dc, QRect rect) override;
    void OnLButtonDown(const QPoint& client, const QPoint& screen) override;
    void closeEvent(QCloseEvent* e) override;
    bool event(QEvent* e) override;
    // Enter on a personal page acts as OK.
    bool PreTranslateMessage(QObject* target, QKeyEvent* e) override;

private:
    void ApplyRequest(const tagActivation& request, bool first);
    void RedrawData();
    void LoadSysParam();
    void initTabPage();
    void initXML(int top);
    void LayoutGroup(int group);
    void LoadButtonSkin();
    void ShowAndRaise();
    void PostToHost(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    void SendToHost(uint32_t msg, uintptr_t wParam, intptr_t lParam);
    void CreatePages();

    tagSettingsBlock* m_state;
    std::vector<tagTabPanel>* m_tabs;
    QPointer<QWidget> m_host;
    bool m_bPortal = false, m_bCommunity = false, m_bOnline = false;
    bool m_bShown = false;
    bool m_bHostTopmost = false;
    int m_nGroup = 0, m_nIndex = 0;
    CSettingPage* m_pages[SLOT_COUNT] = {};
    std::vector<tagPageEntry> m_entries;
    // One unpainted button over each drawn entry of the page list: what a screen reader finds
    // of the list; a click or a press selects the page.
    std::vector<QPushButton*> m_entryButtons;
    void UpdateEntryButtons();
    std::vector<QPointer<QWidget>> m_filePages;  // pages of other libraries, kept
    CIniFile m_ini;
    CSettingValues m_values;
    tagSettingChange m_change;
    CXPButton* m_btnPersonal = nullptr;
    CXPButton* m_btnSysUse = nullptr;
    CXPButton* m_btnInterface = nullptr;
    QPushButton* m_btnOK = nullptr;
    QPushButton* m_btnCancel = nullptr;
    QPushButton* m_btnApply = nullptr;
};

// The one dialog of the process (null before the first DoModal).
CSetting* SettingDialog();
// The entries' work, also called by tests without the library loader.
int OpenSettings(QWidget* host, tagSettingsBlock* state, std::vector<tagTabPanel>* tabs, int group, int page,
                 bool portal, bool online);
void RepaintSettings();
// Deletes the dialog (tests; the library keeps it for the process).
void DestroySettings();

}  // namespace setting

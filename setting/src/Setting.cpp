/*
 * Runs the settings dialog, a single modeless window with groups of entries on the left and one
 * page on the right. OpenSettings either creates it through Open or reuses it through OnActive.
 * Both reload the values and fill the pages (RedrawData), rebuild the entries (initTabPage), place
 * the group buttons (LayoutGroup) and show a page (SetPanelVisible), in that order. Painting, hit
 * testing and the entry buttons share the selection in m_nGroup and m_nIndex. Save runs the
 * changed pages and reports them to the host through m_change. Closing only hides the dialog;
 * DestroySettings deletes it.
 */
#include "setting/Setting.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

#include "global/DBProcess.h"
#include "qzbase/AppLog.h"
#include "qzbase/QZPath.h"
#include "qzui/Caption.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/XPButton.h"
#include "setting/DlgWarnSetting.h"
#include "setting/FaceLayout.h"
#include "setting/FilePathsPage.h"
#include "setting/MarkMng.h"
#include "setting/MonitorCtrl.h"
#include "setting/PageFile.h"
#include "setting/PageSound.h"
#include "setting/QZSetting.h"
#include "setting/QuikReply.h"
#include "setting/RegHotKey.h"
#include "setting/SettingCommon.h"
#include "setting/SettingPage.h"
#include "setting/UserSetting.h"

namespace setting {

namespace {

// One built-in entry. The index is its place within the group and sets both its vertical position
// and the number by which it is selected; the slot picks its page from m_pages.
struct BuiltIn {
    int group;
    int index;
    const char* key;
    PageSlot slot;
};

// The built-in list in list order.
constexpr BuiltIn kBuiltIn[] = {
    {0, 0, "setting.settingdlg.myinformation", SLOT_USER},
    {0, 1, "setting.settingdlg.contact", SLOT_CONTACT},
    {1, 0, "setting.settingdlg.usesetting", SLOT_GENERAL},
    {1, 1, "setting.settingdlg.hotkeysetting", SLOT_HOTKEY},
    {1, 2, "setting.settingdlg.soundsetting", SLOT_SOUND},
    {1, 3, "setting.settingdlg.quickreply", SLOT_REPLY},
    {1, 4, "setting.settingdlg.temppath", SLOT_FILE},
    {1, 5, "setting.settingdlg.knowledgepath", SLOT_MONITOR},
    {1, 6, "setting.settingdlg.labelmanage", SLOT_LABEL},
    {1, 7, "setting.warn.setting", SLOT_WARN},
    {2, 0, "setting.settingdlg.personalui", SLOT_FACE_OWN},
    {2, 1, "setting.settingdlg.orgui", SLOT_FACE_PORTAL},
    {2, 2, "setting.settingdlg.zoneui", SLOT_FACE_COMMUNITY},
};

// The category button 1112 in client coordinates.
const QRect kPersonalButton(5, 30, 141, 25);

// Falls back when the skin colour does not convert to a valid QColor.
QColor Skin(COLORREF c, QColor fallback) {
    const QColor q = QZColorToQColor(c);
    return q.isValid() ? q : fallback;
}

// The one dialog instance. OpenSettings sets it, and it stays set while the dialog is merely
// hidden, so the next opening reuses the same object.
CSetting* g_dialog = nullptr;

// A button that draws nothing: the dialog draws the entry beneath it.
class EntryButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    // DoOwnDraw paints the entry, while the button supplies the click, the checked state and the
    // accessible name.
    void paintEvent(QPaintEvent*) override {}
};

}  // namespace

CSetting::CSetting(tagSettingsBlock* state, std::vector<tagTabPanel>* tabs)
    : CQZDlgEx(IDD, nullptr), m_state(state), m_tabs(tabs) {
    SetHitFlag(false);
}

CSetting::~CSetting() {
    Log().info("CSetting::OnDestroy");
    if (g_dialog == this) g_dialog = nullptr;
}

// Takes over the page and deletes the one it replaces; with a slot out of range nothing happens
// and the page stays with the caller. Entries pick up their page in initTabPage, so a page set
// later is reached through them only after that has run again.
void CSetting::SetPage(PageSlot slot, CSettingPage* page) {
    if (slot < 0 || slot >= SLOT_COUNT) return;
    if (m_pages[slot] && m_pages[slot] != page) delete m_pages[slot];
    m_pages[slot] = page;
    if (page) {
        page->setParent(this);
        page->hide();
    }
}

// Builds the pages and buttons but shows no page; the selection is made later by Open.
int CSetting::OnCreate() {
    Log().info("CSetting::OnCreate");
    CQZDlgEx::OnCreate();
    // The size has to be set before CreatePages, because pages may read the host's width in their
    // constructors, as CRegHotKey does for its columns.
    resize(kClientWidth, kClientHeight);
    LoadSysParam();
    CreatePages();

    m_btnPersonal = new CXPButton(this);
    m_btnSysUse = new CXPButton(this);
    m_btnInterface = new CXPButton(this);
    const uint32_t style = qzui::WS_CHILD | qzui::WS_VISIBLE;
    // All three group buttons start on the same rectangle; LayoutGroup moves them apart
    // vertically.
    m_btnPersonal->Create(LangText("setting.settingdlg.personalinfo"), style, kPersonalButton, this, IDC_BTN_PERSONAL);
    m_btnSysUse->Create(LangText("setting.settingdlg.sysuse"), style, kPersonalButton, this, IDC_BTN_SYSUSE);
    m_btnInterface->Create(LangText("setting.settingdlg.userinterface"), style, kPersonalButton, this,
                           IDC_BTN_INTERFACE);
    for (CXPButton* b : {m_btnPersonal, m_btnSysUse, m_btnInterface}) {
        QFont f = b->font();
        f.setBold(true);
        b->setFont(f);
    }
    auto make = [this](int id, int x) {
        auto* b = new QPushButton(this);
        // The buttons are 80 wide and start 270, 180 and 90 from the right edge, which leaves gaps
        // of 10.
        b->setGeometry(x, kClientHeight - 33, 80, 26);
        qzui::SetDlgCtrlID(b, id);
        qzui::SendCommandOnClick(b);
        return b;
    };
    m_btnOK = make(IDC_BTN_OK, kClientWidth - 270);
    m_btnCancel = make(IDC_BTN_CANCEL, kClientWidth - 180);
    m_btnApply = make(IDC_BTN_APPLY, kClientWidth - 90);
    m_btnApply->setEnabled(false);
    return 0;
}

void CSetting::CreatePages() {
    for (int s = 0; s < SLOT_COUNT; ++s) {
        // A page already put in place by SetPage is kept.
        if (m_pages[s]) continue;
        CSettingPage* page = nullptr;
        if (s == SLOT_SOUND) page = new CPageSound(this);
        else if (s == SLOT_WARN) page = new CDlgWarnSetting(this);
        else if (s == SLOT_HOTKEY) page = new CRegHotKey(this);
        else if (s == SLOT_REPLY) page = new CQuikReply(this);
        else if (s == SLOT_GENERAL) page = new CQZSetting(this);
        else if (s == SLOT_FILE) page = new CPageFile(this);
        else if (s == SLOT_LABEL) page = new CMarkMng(this);
        else if (s == SLOT_MONITOR) page = new CMonitorCtrl(this);
        else if (s == SLOT_USER) page = new CUserSetting(this);
        else if (s == SLOT_CONTACT) page = new CUserContact(this);
        else if (s == SLOT_FACE_OWN) page = new CFaceQZ(this);
        else if (s == SLOT_FACE_PORTAL) page = new CFaceYrb(this);
        else if (s == SLOT_FACE_COMMUNITY) page = new CFaceTolvex(this);
        else page = new CPendingPage(this);
        m_pages[s] = page;
    }
}

bool CSetting::OnInitDialog() {
    Log().info("CSetting::OnInitDialog");
    CQZDlgEx::OnInitDialog();
    SetTitleImage(257);
    // The host's state is recorded before the message below, which may change it; closeEvent
    // passes the recorded state back.
    m_bHostTopmost = m_host && (m_host->windowFlags() & Qt::WindowStaysOnTopHint);
    SendToHost(WM_SETTING_TOPMOST, 0, 0);
    // Above a host kept on top (as the host has just set itself), or the host would cover it:
    // the dialog has no parent.
    setWindowFlag(Qt::WindowStaysOnTopHint, m_host && (m_host->windowFlags() & Qt::WindowStaysOnTopHint));
    setWindowTitle(LangText("setting.settingdlg.title"));
    LoadButtonSkin();
    // In Qt, changing window flags hides a window, so these calls belong before the show in Open.
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    setWindowFlag(Qt::WindowSystemMenuHint, true);
    return true;
}

void CSetting::LoadButtonSkin() {
    Log().info("CSetting::LoadButtonSkin");
    if (m_btnOK) m_btnOK->setText(LangText("idtextok"));
    if (m_btnCancel) m_btnCancel->setText(LangText("idtextcancel"));
    if (m_btnApply) m_btnApply->setText(LangText("idbtnapply"));
}

// The portal and community switches are taken from the first request only; later activations
// update just the host and the online state.
void CSetting::ApplyRequest(const tagActivation& request, bool first) {
    m_host = request.host;
    m_bOnline = request.online;
    if (first) {
        m_bPortal = request.portal;
        m_bCommunity = request.community;
    }
}

// The request is applied first because the steps after it read its fields: OnInitDialog uses
// m_host, RedrawData uses m_bCommunity, and initTabPage uses m_bOnline and m_bPortal.
void CSetting::Open(const tagActivation& request) {
    Log().info("CAppThread::DoModal");
    ApplyRequest(request, true);
    m_nGroup = request.group;
    m_nIndex = request.page;
    Create();
    RedrawData();
    initTabPage();
    LayoutGroup(m_nGroup);
    // Looks the page up in m_entries, so initTabPage must have run.
    SetPanelVisible(m_nGroup, m_nIndex);
    show();
    // Until this is set, DoOwnDraw paints the backgrounds but no entries.
    m_bShown = true;
    // Centred after show, when frameGeometry can include the window frame.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        move(r.topLeft());
    }
    PostToHost(WM_SETTING_TOPMOST, 1, 1);
}

void CSetting::ShowAndRaise() {
    show();
    m_bShown = true;
    // This rectangle is the entry column. With a height of 400 it covers rows 26 to 359, the same
    // area DoOwnDraw fills down to C - 41.
    update(QRect(2, 26, 148, height() - 66));
    PostToHost(WM_SETTING_TOPMOST, 1, 1);
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
}

// Serves a dialog that already exists: values and entries are rebuilt for the new request before
// the requested page is shown.
void CSetting::OnActive(const tagActivation& request) {
    Log().info("CAppThread::OnActive");
    ApplyRequest(request, false);
    int index = request.page;
    if (index == -1) {
        index = int(m_entries.size()) - 1;
        if (request.portal) --index;
        if (request.community) --index;
    }
    // Keeps DoOwnDraw from painting entries while the list is being rebuilt.
    m_bShown = false;
    // An index above 20 opens the first page of group 0 instead and brings the dialog to the
    // front.
    if (index > 20) {
        RedrawData();
        initTabPage();
        m_nGroup = 0;
        m_nIndex = 0;
        LayoutGroup(0);
        SetPanelVisible(0, 0);
        ShowAndRaise();
        update();
        return;
    }
    m_nGroup = request.group;
    m_nIndex = index;
    RedrawData();
    initTabPage();
    LayoutGroup(m_nGroup);
    SetPanelVisible(m_nGroup, m_nIndex);
    update(QRect(2, 26, 148, height() - 66));
    // A dialog that is already on screen is refreshed in place, without the steps in ShowAndRaise.
    if (isHidden() || isMinimized()) ShowAndRaise();
    m_bShown = true;
    update();
}

// Fills m_values from the state block first and then from the name and value pairs in the
// database. Without a database object LoadLibraryParams still runs, with an empty list.
void CSetting::LoadSysParam() {
    Log().info("CSetting::LoadSysParam");
    if (m_state) LoadUserFields(m_values, *m_state);
    std::vector<std::pair<std::u16string, std::u16string>> params;
    if (CDBProcess* store = CDBProcess::GetInstance(false)) {
        std::vector<stUserInfo> rows;
        store->GetUserAllInfo(rows);
        for (const stUserInfo& r : rows) params.emplace_back(r.ParamName, r.ParamValue);
    }
    LoadLibraryParams(m_values, params);
}

// Overwrites m_values from the stored settings and then lets the pages fill themselves from it, so
// loading has to be complete before the first Fill.
void CSetting::RedrawData() {
    Log().info("CSetting::RedrawData");
    LoadSysParam();
    const std::u16string account = m_state ? m_state->userFolder : std::u16string();
    // Without an account the ini path is empty; otherwise it follows the account's folder, which
    // may differ from one opening to the next.
    m_ini.SetPath(account.empty() ? std::u16string() : AccountConfigPath(account));
    QString program = QString::fromStdU16String(QZ_Base::GetAppPath());
    if (program.endsWith(u'/')) program.chop(1);
    LoadValues(m_values, m_ini, account, program);
    // Set after LoadValues, so the actual autostart entry decides and not a loaded value.
    m_values.autoStart = AutostartEntryExists();
    // Pages fill in the host's order; the ones not drawn yet have nothing to fill.
    const PageSlot order[] = {SLOT_USER,  SLOT_CONTACT, SLOT_GENERAL, SLOT_HOTKEY,   SLOT_LABEL,
                              SLOT_SOUND, SLOT_REPLY,   SLOT_MONITOR, SLOT_FILE,     SLOT_FACE_OWN,
                              SLOT_FACE_PORTAL};
    for (PageSlot s : order)
        if (m_pages[s]) m_pages[s]->Fill();
    // The community page is filled only if the first request enabled it, whereas the portal page
    // is in the list above regardless.
    if (m_bCommunity && m_pages[SLOT_FACE_COMMUNITY]) m_pages[SLOT_FACE_COMMUNITY]->Fill();
    if (m_pages[SLOT_WARN]) m_pages[SLOT_WARN]->Fill();
}

// Rebuilds m_entries from scratch, with a rectangle for each entry. The personal button ends at D
// = 55. Online, the other two buttons can sit below it, so O is 60 and P is 85; offline it is
// hidden and they move up to 30 and 60.
void CSetting::initTabPage() {
    Log().info("CSetting::initTabPage");
    m_entries.clear();
    const int L = kPersonalButton.left(), R = kPersonalButton.right() + 1;
    const int T = kPersonalButton.top(), D = kPersonalButton.bottom() + 1;
    const bool S = m_bOnline;
    const int O = S ? D + 5 : T;
    const int P = S ? D + 30 : D + 5;
    auto add = [&](const BuiltIn& b, int top) {
        tagPageEntry e;
        e.caption = LangText(b.key);
        // QRect built from two points includes both corners, hence the - 1 and the + 19: the entry
        // is 141 wide and 20 high.
        e.rect = QRect(QPoint(L, top), QPoint(R - 1, top + 19));
        e.group = b.group;
        e.index = b.index;
        e.page = m_pages[b.slot];
        // Offline, the personal entries still exist but are neither drawn nor clickable.
        e.listed = b.group != 0 || S;
        m_entries.push_back(e);
    };
    for (const BuiltIn& b : kBuiltIn) {
        // Rows are 25 apart. Online, group 0 starts at 60 and group 1 at 85, just below its own
        // button, which covers 60 to 84.
        if (b.group == 0) add(b, D + 5 + 25 * b.index);
        else if (b.group == 1) add(b, O + 25 + 25 * b.index);
    }
    initXML(O);
    for (const BuiltIn& b : kBuiltIn) {
        if (b.group != 2) continue;
        // A skipped entry leaves its row empty: without the portal the community entry keeps index
        // 2 and its position.
        if (b.index == 1 && !m_bPortal) continue;
        if (b.index == 2 && !m_bCommunity) continue;
        add(b, P + 25 + 25 * b.index);
    }
}

// Adds entries to group 1 for pages that come from libraries named in the page file. Nothing is
// added if RestorePageFile fails.
void CSetting::initXML(int top) {
    Log().info("CSetting::initXML");
    const QString path = PageFilePath();
    if (!RestorePageFile(path)) return;
    QString program = QString::fromStdU16String(QZ_Base::GetAppPath());
    const QStringList allowed = AllowedPageLibraries(program);
    // Numbers start at 10, clear of the built-in indexes 0 to 7 in this group. Online, the first
    // one lies at 60 + 25 + 250 = 335.
    int index = 10;
    for (const tagPageNode& node : ReadPageFile(path)) {
        const QString file = PageLibraryName(node.library, allowed);
        if (file.isEmpty()) continue;
        // A library's page is made once and kept with its library.
        QWidget* page = nullptr;
        // Library file and node name together identify a page, so one library can serve several
        // nodes. A page deleted elsewhere reads as null through its QPointer and is made again.
        for (const QPointer<QWidget>& p : m_filePages)
            if (p && p->property("qzPageLibrary").toString() == file + u'|' + node.name) page = p;
        if (!page) {
            page = MakeLibraryPage(program, file, this);
            if (!page) continue;
            page->setProperty("qzPageLibrary", file + u'|' + node.name);
            // Hidden until SetPanelVisible selects it.
            page->hide();
            m_filePages.emplace_back(page);
        }
        tagPageEntry e;
        e.caption = node.name;
        const int y = top + 25 + 25 * index;
        e.rect = QRect(kPersonalButton.left(), y, kPersonalButton.width(), 20);
        e.group = 1;
        // Advances only for pages that were made, so skipped nodes leave no gaps.
        e.index = index++;
        e.page = page;
        e.listed = true;
        m_entries.push_back(e);
    }
}

// Moves the group buttons so that the chosen group's entries have room below its button; buttons
// of later groups drop to the bottom. Does nothing before OnCreate has made the buttons.
void CSetting::LayoutGroup(int group) {
    if (!m_btnPersonal) return;
    const int C = height();
    const int T = kPersonalButton.top(), D = kPersonalButton.bottom() + 1;
    const bool S = m_bOnline;
    auto place = [](CXPButton* b, int top) { b->move(b->x(), top); };
    if (group == 0) {
        place(m_btnSysUse, C - 90);
        // The button is 25 high, so at C - 65 it ends exactly where the bottom band starts, at C -
        // 40.
        place(m_btnInterface, C - 65);
    } else if (group == 1) {
        place(m_btnSysUse, S ? D + 5 : T);
        place(m_btnInterface, C - 65);
    } else {
        place(m_btnSysUse, S ? D + 3 : T);
        place(m_btnInterface, S ? D + 30 : D + 5);
    }
    m_btnPersonal->setVisible(S);
}

// Shows the page for this group and index and hides the others. If no entry matches, or the entry
// has no page, no page is shown, but the selection is still recorded.
void CSetting::SetPanelVisible(int group, int index) {
    Log().info("CSetting::SetPanelVisible(%d, %d)", group, index);
    QWidget* shown = nullptr;
    for (const tagPageEntry& e : m_entries)
        if (e.group == group && e.index == index && e.page) shown = e.page;
    for (const tagPageEntry& e : m_entries) {
        if (!e.page) continue;
        if (e.page == shown) {
            e.page->setGeometry(150, 26, width() - 154, 342);
            e.page->show();
        } else {
            e.page->hide();
        }
    }
    // Also hides pages that have no entry at the moment, such as the portal page when the portal
    // is off.
    for (int s = 0; s < SLOT_COUNT; ++s)
        if (m_pages[s] && m_pages[s] != shown) m_pages[s]->hide();
    m_nGroup = group;
    m_nIndex = index;
    // Comes after the selection is stored, because the buttons take their checked state from it.
    UpdateEntryButtons();
}

// Keeps one button per entry, so button i belongs to m_entries[i]. Buttons are reused when the
// list is rebuilt, and the surplus is deleted from the end.
void CSetting::UpdateEntryButtons() {
    while (m_entryButtons.size() > m_entries.size()) {
        delete m_entryButtons.back();
        m_entryButtons.pop_back();
    }
    while (m_entryButtons.size() < m_entries.size()) {
        auto* b = new EntryButton(this);
        b->setFlat(true);
        b->setCheckable(true);
        // A click on an entry leaves the keyboard focus where it is.
        b->setFocusPolicy(Qt::NoFocus);
        // The handler captures the position and not the entry, since m_entries is rebuilt while
        // the button lives on; the entry is looked up at each click.
        const size_t at = m_entryButtons.size();
        connect(b, &QPushButton::clicked, this, [this, at] {
            if (at >= m_entries.size()) return;
            SetPanelVisible(m_entries[at].group, m_entries[at].index);
            update(QRect(2, 26, 148, height() - 66));
        });
        m_entryButtons.push_back(b);
    }
    for (size_t i = 0; i < m_entries.size(); ++i) {
        const tagPageEntry& e = m_entries[i];
        QPushButton* b = m_entryButtons[i];
        b->setGeometry(e.rect);
        b->setAccessibleName(qzui::AccessibleName(e.caption, QString()));
        // A click toggles a checkable button by itself; this sets it back to match the real
        // selection.
        b->setChecked(e.group == m_nGroup && e.index == m_nIndex);
        b->setVisible(e.listed && e.group == m_nGroup);
    }
}

// isVisibleTo ignores whether the dialog itself is on screen, so the selected page is found even
// while the dialog is hidden.
QWidget* CSetting::VisiblePage() const {
    for (const tagPageEntry& e : m_entries)
        if (e.page && e.page->isVisibleTo(this)) return e.page;
    return nullptr;
}

void CSetting::SelectGroup(int group) {
    m_nGroup = group;
    m_nIndex = 0;
    LayoutGroup(group);
    SetPanelVisible(group, 0);
    update(QRect(2, 26, 148, height() - 66));
}

// Returns the entry's index within the current group, not its position in m_entries, or -1 if the
// point hits no listed entry.
int CSetting::GetPageIndexByPoint(const QPoint& point) const {
    Log().info("CSetting::GetPageIndexByPoint");
    for (const tagPageEntry& e : m_entries)
        if (e.group == m_nGroup && e.listed && e.rect.contains(point)) return e.index;
    return -1;
}

void CSetting::OnLButtonDown(const QPoint& client, const QPoint& screen) {
    Log().info("CSetting::OnLButtonDown");
    CQZDlgEx::OnLButtonDown(client, screen);
    const int index = GetPageIndexByPoint(client);
    // A press on the current entry changes nothing.
    if (index >= 0 && index != m_nIndex) {
        SetPanelVisible(m_nGroup, index);
        update(QRect(2, 26, 148, height() - 66));
    }
}

void CSetting::DoOwnDraw(QPainter* dc, QRect rect) {
    (void)rect;
    CQZSkin* skin = CQZSkin::GetInstance();
    const int C = height();
    // The left column ends at C - 41 and the 40-pixel bottom band begins at C - 40, so the two
    // meet without overlapping.
    dc->fillRect(QRect(QPoint(2, 26), QPoint(149, C - 41)), Skin(skin->m_clrSettingBkLeft, QColor(228, 240, 238)));
    dc->fillRect(QRect(QPoint(0, C - 40), QPoint(width() - 1, C - 1)), Skin(skin->m_clrDlgBottomBk, QColor(214, 228, 236)));
    if (!m_bShown) return;
    Log().info("CSetting::DrawPage");
    std::shared_ptr<QFont> font = skin->GetLangFontInfo(1, 1);
    if (font) dc->setFont(*font);
    for (const tagPageEntry& e : m_entries) {
        if (e.group != m_nGroup || !e.listed) continue;
        const bool current = e.index == m_nIndex;
        // The selected entry stands out from the pale list in a colour of the captions' own hue.
        dc->fillRect(e.rect, current ? QColor(178, 216, 208) : Skin(skin->m_clrNormalBack, QColor(245, 250, 249)));
        dc->setPen(QColor(10, 102, 91));
        dc->drawText(e.rect, Qt::AlignCenter | Qt::TextShowMnemonic, e.caption);
    }
}

QWidget* CSetting::ButtonWidget(int id) const { return qzui::GetDlgItem(this, id); }

void CSetting::SetBtnAppleEnable(bool enable) {
    if (enable) Log().info("CSetting::SetBtnAppleEnable");
    if (m_btnApply) m_btnApply->setEnabled(enable);
}

bool CSetting::IsApplyEnabled() const { return m_btnApply && m_btnApply->isEnabled(); }

// Returns false only if validation stops it; with no changes it still returns true. The slots and
// the flag positions are not in the same order, so the number passed to save below is what tells
// the host which page was saved.
bool CSetting::Save() {
    Log().info("CSetting::Save");
    // Validate returns true when there is a problem. Both pages are checked before anything is
    // saved, so a refusal leaves no page half done.
    if (m_pages[SLOT_USER] && m_pages[SLOT_USER]->Validate()) return false;
    if (m_pages[SLOT_CONTACT] && m_pages[SLOT_CONTACT]->Validate()) return false;
    m_change.flags.fill(0);
    bool ran = false;
    auto save = [&](PageSlot slot, int byte) {
        CSettingPage* p = m_pages[slot];
        if (!p || !p->IsChanged()) return;
        // A changed face has a flag of its own at position 1, next to flag 0 for the rest of the
        // user page.
        if (slot == SLOT_USER && p->IsFaceChanged()) {
            m_change.flags[1] = 1;
            p->ClearFaceChanged();
        }
        p->Save();
        m_change.flags[size_t(byte)] = 1;
        ran = true;
    };
    save(SLOT_USER, 0);
    save(SLOT_CONTACT, 2);
    save(SLOT_GENERAL, 7);
    save(SLOT_HOTKEY, 6);
    save(SLOT_LABEL, 10);
    save(SLOT_SOUND, 3);
    save(SLOT_REPLY, 4);
    // This page is saved without asking IsChanged; the result of its Save decides whether flag 9
    // is set.
    if (m_pages[SLOT_MONITOR] && m_pages[SLOT_MONITOR]->Save()) {
        m_change.flags[9] = 1;
        ran = true;
    }
    save(SLOT_FILE, 11);
    save(SLOT_WARN, 12);
    save(SLOT_FACE_OWN, 13);
    if (m_bPortal) save(SLOT_FACE_PORTAL, 14);
    if (m_bCommunity) save(SLOT_FACE_COMMUNITY, 15);
    SetBtnAppleEnable(false);
    // The host receives a pointer to m_change, whose flags are cleared by the next Save, so it has
    // to read them while handling the message.
    if (ran) SendToHost(WM_SETTING_CHANGED, reinterpret_cast<uintptr_t>(&m_change), 0);
    return true;
}

void CSetting::OnbtnOK() {
    Log().info("CSetting::OnbtnOK");
    const bool personalChanged = (m_pages[SLOT_USER] && m_pages[SLOT_USER]->IsChanged()) ||
                                 (m_pages[SLOT_CONTACT] && m_pages[SLOT_CONTACT]->IsChanged());
    // Changes to the user or contact page need a connection; without a state block the dialog
    // counts as offline. It stays open with nothing saved.
    if (personalChanged && (!m_state || m_state->online == 0)) {
        Prompter().Show(this, "offline.do.waining");
        return;
    }
    if (!Save()) return;
    hide();
    SetBtnAppleEnable(false);
    // The close is queued so that closeEvent runs after this handler has returned. It still runs
    // for the hidden window, and that is what notifies the host.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void CSetting::OnBtnapply() {
    Log().info("CSetting::OnBtnapply");
    if (Save()) SetBtnAppleEnable(false);
}

void CSetting::OnbtnCancel() {
    Log().info("CSetting::OnbtnCancel");
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

// Reached after OK as well as after Cancel. The event is ignored so that Qt does not close the
// window, which is only hidden.
void CSetting::closeEvent(QCloseEvent* e) {
    Log().info("CSetting::OnClose");
    // Closing is cancelling; after a save there is nothing left to undo.
    if (m_pages[SLOT_MONITOR]) m_pages[SLOT_MONITOR]->Cancel();
    // The last argument tells the host whether it was on top before the dialog was set up.
    SendToHost(WM_SETTING_TOPMOST, 0, m_bHostTopmost ? 1 : 0);
    // A modeless dialog ends by hiding; it is kept for the next opening.
    hide();
    e->ignore();
}

bool CSetting::OnCommand(int id, int code) {
    switch (id) {
    case IDC_BTN_OK: OnbtnOK(); return true;
    case IDC_BTN_CANCEL: OnbtnCancel(); return true;
    case IDC_BTN_APPLY: OnBtnapply(); return true;
    case IDC_BTN_PERSONAL: SelectGroup(0); return true;
    case IDC_BTN_SYSUSE: SelectGroup(1); return true;
    case IDC_BTN_INTERFACE: SelectGroup(2); return true;
    default: return CQZDlgEx::OnCommand(id, code);
    }
}

bool CSetting::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
    if (msg == WM_SETTING_REPAINT) {
        update();
        return true;
    }
    return CQZDlgEx::OnMessage(msg, wParam, lParam, result);
}

// Handles the message a page sends when one of its settings changes; returning true ends its
// delivery here.
bool CSetting::event(QEvent* e) {
    // Apply is enabled before the message reaches any handler, from whichever page it came.
    if (const qzplat::CMessageEvent* m = qzui::AsMessage(e); m && m->msg == WM_SETTING_ENABLEAPPLY) {
        Log().info("PreTranslateMessage NM_ALTERSET");
        SetBtnAppleEnable(true);
        return true;
    }
    return CQZDlgEx::event(e);
}

// Enter pressed anywhere inside the user or contact page acts as the OK button and is consumed. On
// other pages the key goes to the base class.
bool CSetting::PreTranslateMessage(QObject* target, QKeyEvent* e) {
    auto* w = qobject_cast<QWidget*>(target);
    const bool enter = e->type() == QEvent::KeyPress && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter);
    if (enter && w) {
        for (PageSlot s : {SLOT_USER, SLOT_CONTACT}) {
            QWidget* page = m_pages[s];
            if (page && (w == page || page->isAncestorOf(w))) {
                OnbtnOK();
                return true;
            }
        }
    }
    return CQZDlgEx::PreTranslateMessage(target, e);
}

void CSetting::PostToHost(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (m_host) qzui::PostMessageTo(m_host, msg, wParam, lParam);
}

void CSetting::SendToHost(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (m_host) qzui::SendMessageTo(m_host, msg, wParam, lParam);
}

CSetting* SettingDialog() { return g_dialog; }

// The first call creates the dialog; later calls reactivate it, and it then keeps the state block
// and tabs from the first call. The return value is 0 either way.
int OpenSettings(QWidget* host, tagSettingsBlock* state, std::vector<tagTabPanel>* tabs, int group, int page,
                 bool portal, bool online) {
    tagActivation request;
    request.host = host;
    request.group = group;
    request.page = page;
    request.portal = portal;
    request.community = state && state->microBlog != 0;
    request.online = online;
    if (g_dialog) {
        Log().info("PostThreadMessage WM_ACTIVE");
        g_dialog->OnActive(request);
        return 0;
    }
    Log().info("Create CWinThread");
    // Stored before Open runs, so SettingDialog already finds the dialog while it is being set up.
    g_dialog = new CSetting(state, tabs);
    g_dialog->Open(request);
    return 0;
}

void RepaintSettings() {
    if (g_dialog) qzui::PostMessageTo(g_dialog, WM_SETTING_REPAINT, 0, 0);
}

// Does no harm without a dialog, since deleting a null pointer has no effect. The next
// OpenSettings then builds a new one.
void DestroySettings() {
    delete g_dialog;
    g_dialog = nullptr;
}

}  // namespace setting

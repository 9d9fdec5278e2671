/*
 * Puts a row of small application buttons on an owner window and starts the program modules behind
 * them. The tab list's records of kind 4 feed both halves: LoadModule and ReLoadModule load their
 * libraries through Bind, and CreateButtons turns the same records into buttons, so the records
 * must be loaded before buttons are asked for. A click leaves as appClicked with the record's id,
 * and ModuleOfApp finds a module by that id. Off-line and on-line changes reach the loaded modules
 * through Deliver.
 */
#include "qzmain/AddAppCtrl.h"

#include "MainHelpers.h"

#include <QFileInfo>
#include <QWidget>

#include <cstring>

#include "qzbase/AppLog.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "qzmodule/QZModule.h"
#include "qzshell/QZApp.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/PngButton.h"

namespace qzmain {

namespace {
using namespace detail;
using qzshell::Log;
bool IsDll(const std::u16string& t) { return IsDllTarget(FromU16(t)); }
bool HasTarget(const std::vector<tagTabPanel>& list, const std::u16string& target) {
    for (const tagTabPanel& r : list)
        if (r.target == target) return true;
    return false;
}
}  // namespace

CAddAppCtrl::CAddAppCtrl(CQZApp& app, QWidget* owner) : m_app(app), m_owner(owner) {}

CAddAppCtrl::~CAddAppCtrl() {
    m_modules.clear();
    for (PngButton* b : m_buttons) delete b;
}

void CAddAppCtrl::Bind(tagTabPanel& r) {
    if (!IsDll(r.target)) return;
    const std::string name = CQZApp::TargetLibraryName(r.target);
    if (name.empty() || !CQZApp::IsAllowedModuleName(name)) {
        Log().error(u"CAddAppCtrl: %s is not a module of this program", r.target.c_str());
        return;
    }
    // Kept in the record even when the library yields no module, as Deliver tests it first. The
    // record comes by reference for this, so the handle lands in m_records and not in a copy.
    r.library = m_app.LoadLibraryByName(name);
    if (!r.library) return;
    IQZModule* module = m_app.ModuleOfLibrary(name);
    if (!module) return;
    // A module two records name is started once.
    const char* own = module->GetName(nullptr);
    if (!m_app.FindModule(QZ_Base::Utf8ToUnicode(own ? own : ""))) {
        module->Init();
        m_app.RegisterModule(module);
    }
    m_modules[r.id] = module;
}

void CAddAppCtrl::LoadModule() {
    Log().notice("CAddAppCtrl::LoadModule begin");
    std::vector<tagTabPanel> list;
    m_app.Paramter().Query(QZ_PARAM_TABLIST, nullptr, &list);
    // An empty answer leaves the records of an earlier load in place; a list that has entries but
    // none of kind 4 clears them.
    if (!list.empty()) {
        m_records.clear();
        for (const tagTabPanel& r : list)
            if (r.kind == 4 && !r.hidden) m_records.push_back(r);
    }
    for (tagTabPanel& r : m_records) Bind(r);
    Log().notice("CAddAppCtrl::LoadModule end");
}

void CAddAppCtrl::ReLoadModule() {
    Log().notice("CAddAppCtrl::ReLoadModule begin");
    // The copy tells old records from new by their target: records already there are neither bound
    // again nor removed, even when the new list lacks them. The second HasTarget test below drops
    // a target that the new list itself names twice.
    const std::vector<tagTabPanel> before = m_records;
    std::vector<tagTabPanel> list;
    m_app.Paramter().Query(QZ_PARAM_TABLIST, nullptr, &list);
    for (const tagTabPanel& r : list)
        if (r.kind == 4 && !r.hidden && !HasTarget(before, r.target) && !HasTarget(m_records, r.target))
            m_records.push_back(r);
    for (tagTabPanel& r : m_records)
        if (!HasTarget(before, r.target)) Bind(r);
    CreateButtons();
    Log().notice("CAddAppCtrl::ReLoadModule end");
}

int CAddAppCtrl::CreateButtons() {
    CQZSkin* skin = CQZSkin::GetInstance();
    if (!skin || m_records.empty() || !m_owner) return 0;
    // The positions advance for a record whose button already exists too, so a later button takes
    // the slot of its record's index. For index 2 the button spans 260 to 280 when appsAllowed is
    // 1, else 240 to 260.
    int x200 = 200, x180 = 180, x220 = 220;
    const QString program = FromU16(QZ_Base::GetAppPath());
    for (size_t i = 0; i < m_records.size(); ++i) {
        const tagTabPanel& r = m_records[i];
        bool exists = false;
        // The name decides whether a button counts as made: two records of one name share the
        // first one's button.
        for (const ButtonRecord& b : m_buttonRecords)
            if (b.tooltipKey == FromU16(r.name)) exists = true;
        if (!exists) {
            ButtonRecord b;
            b.appId = r.id;
            b.tooltipKey = FromU16(r.name);
            b.left = appsAllowed == 1 ? x200 : x180;
            b.top = kRowTop;
            b.right = appsAllowed == 1 ? x220 : x200;
            b.bottom = kRowTop + 18;
            const QString picture = TabPicture(r.home.empty() ? r.icon : u"Res/" + r.home);
            if (r.name.empty() || picture.isEmpty()) {
                b.normal = FromU16(QZ_Base::ResolvePath(program.toStdU16String(), u"Res/Disk/wp.png"));
                b.hover = b.pressed = FromU16(QZ_Base::ResolvePath(program.toStdU16String(), u"Res/Disk/wp_h.png"));
            } else {
                b.normal = b.hover = b.pressed = picture;
            }
            auto* button = new PngButton();
            const int controlId = kButtonFirst + int(i);
            button->Create(QString(), qzui::WS_CHILD | qzui::WS_VISIBLE | qzui::BS_OWNERDRAW,
                           Resolve(b, m_owner->size()), m_owner, controlId);
            m_controlToApp[controlId] = b.appId;
            button->SetBtnImages(b.normal, b.hover, b.pressed);
            button->SetBtnTextAlign(0);
            button->SetBtnTextFont(skin->GetLangFontInfo(1, 1));
            // A name that is no language key is shown as it is.
            if (!b.tooltipKey.isEmpty()) {
                const QString text = skin->GetLangTextInfo(b.tooltipKey);
                button->SetTooltipText(text.isEmpty() ? b.tooltipKey : text, 1);
            }
            button->SetBtnTextColor(0, 0x824504, 0x824504);
            const int appId = b.appId;
            // Each button reaches the bar's handler with its own application.
            QObject::disconnect(button, &QPushButton::clicked, nullptr, nullptr);
            connect(button, &QPushButton::clicked, this, [this, appId] { emit appClicked(appId); });
            // Pushed in pairs, so one index serves both vectors; LayoutButtons and
            // RefreshButtonImages depend on that.
            m_buttonRecords.push_back(b);
            m_buttons.push_back(button);
        }
        x200 += 30;
        x180 += 30;
        x220 += 30;
    }
    return 30;
}

// A negative coordinate counts back from the far edge of the client area: a left of -60 in a
// client 275 wide becomes 215.
QRect CAddAppCtrl::Resolve(const ButtonRecord& r, const QSize& client) {
    const int l = r.left < 0 ? client.width() + r.left : r.left;
    const int rr = r.right < 0 ? client.width() + r.right : r.right;
    const int t = r.top < 0 ? client.height() + r.top : r.top;
    const int b = r.bottom < 0 ? client.height() + r.bottom : r.bottom;
    return QRect(l, t, rr - l, b - t);
}

void CAddAppCtrl::LayoutButtons() {
    if (!m_owner) return;
    for (size_t i = 0; i < m_buttons.size() && i < m_buttonRecords.size(); ++i)
        m_buttons[i]->setGeometry(Resolve(m_buttonRecords[i], m_owner->size()));
}

void CAddAppCtrl::RefreshButtonImages() {
    const std::u16string program = QZ_Base::GetAppPath();
    for (size_t i = 0; i < m_buttonRecords.size() && i < m_buttons.size(); ++i) {
        ButtonRecord& b = m_buttonRecords[i];
        if (!QFileInfo(b.normal).isFile())
            b.normal = FromU16(QZ_Base::ResolvePath(program, u"Res/maindlg/icon_index1_db_nor.png"));
        b.hover = b.pressed = b.normal;
        if (b.appId <= 0) continue;
        PngButton* button = m_buttons[i];
        button->hide();
        button->SetBtnImages(b.normal, b.hover, b.pressed);
        button->update();
        button->show();
    }
}

// Returns 0 for a control that is not one of these buttons; ShowModule then does nothing unless a
// bound record carries id 0.
int CAddAppCtrl::GetAppIdOfButton(int controlId) const {
    auto it = m_controlToApp.find(controlId);
    return it == m_controlToApp.end() ? 0 : it->second;
}

IQZModule* CAddAppCtrl::ModuleOfApp(int appId) const {
    auto it = m_modules.find(appId);
    return it == m_modules.end() ? nullptr : it->second;
}

void CAddAppCtrl::ShowModule(int controlId) {
    if (IQZModule* m = ModuleOfApp(GetAppIdOfButton(controlId))) m->Start();
}

void CAddAppCtrl::Deliver(int id) {
    for (const tagTabPanel& r : m_records) {
        if (!r.library) continue;
        const std::string name = CQZApp::TargetLibraryName(r.target);
        IQZModule* m = name.empty() ? nullptr : m_app.ModuleOfLibrary(name);
        // A module without a window is left out. The message below lives on the stack and is
        // cleared first, so the fields not set here are zero.
        if (!m || !m->GetWnd()) continue;
        tagModuleMsg msg;
        std::memset(&msg, 0, sizeof msg);
        msg.msgId = id;
        msg.sync = 1;
        m->DealModuleMsg(&msg);
    }
}

void CAddAppCtrl::NotifyOffline() {
    if (m_offlineNotified) return;
    m_offlineNotified = true;
    Deliver(1);
}

// The flag pairs the two notices: a first on-line presence, or a repeated one of the same kind,
// reaches no module.
void CAddAppCtrl::NotifyOnline() {
    if (!m_offlineNotified) return;
    m_offlineNotified = false;
    Deliver(2);
}

}  // namespace qzmain

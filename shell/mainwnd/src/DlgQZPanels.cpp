// The main window's tab panels, application bar and index, addresses, main menu, settings
// and skin changes.
#include <QCursor>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>

#include "MainHelpers.h"

#include "qzbase/AppLog.h"
#include "qzbase/IniFile.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "qzmain/DlgQZ.h"
#include "qzmain/PluginDialog.h"
#include "qzmain/ShellDialogs.h"
#include "qzmain/WebParts.h"
#include "qzmain/WebPanelApi.h"
#include "qzmodule/QZHostIds.h"
#include "qzmodule/QZPlugin.h"
#include "qzshell/DlgSetting.h"
#include "qzshell/QZApp.h"
#include "qzui/DialogCodes.h"
#include "qzui/QZSkin.h"

namespace qzmain {

namespace {
using namespace detail;
using qzshell::Log;
}  // namespace

// The pointer is kept as well as passed on, because OnHelp() reads m_web later. Panel slots can be
// null and are skipped.
void CDlgQZ::SetWebPanel(IWebPanel* web) {
    m_web = web;
    for (CTabPanelCtrl* p : m_tabPanels)
        if (p) p->SetWebPanel(web);
}

// ---- application index ----

QString CDlgQZ::CountCaption(int count) { return QString::number(count >= 100 ? 99 : count); }

// Rebuilds the row of application buttons from the stored list. An empty list returns before
// anything is deleted, so the earlier buttons stay. Otherwise the buttons, the id and control
// pairs and the items are dropped together, because they refer to each other by position and
// control number.
void CDlgQZ::BuildAppIndexItems() {
    std::vector<tagEnterpriseNotice> list;
    m_app.Paramter().Query(QZ_PARAM_APPINDEX, nullptr, &list);
    if (list.empty()) return;
    for (PngButton* b : m_appButtons) delete b;
    m_appButtons.clear();
    m_appControls.clear();
    m_appItems.clear();
    const std::u16string data = QZ_Base::GetUserFilesPath();
    const std::u16string program = QZ_Base::GetAppPath();
    const int W = width();
    // k moves each entry further left from the right edge. The first entry spans W - 112 to W - 78
    // and the second, with k at 70, spans W - 147 to W - 113, so entries are 34 wide with a gap of
    // 1.
    int k = 35;
    for (const tagEnterpriseNotice& r : list) {
        AppIndexItem item;
        item.id = int(r.app_id);
        const QString icon = r.app_icon.empty() ? QString()
                                                : FromU16(QZ_Base::ResolvePath(data, u"Res/" + QZ_Base::Utf8ToUnicode(r.app_icon)));
        // The entry's own icon is used only when that file exists on disk; otherwise the image
        // from the program folder takes its place.
        item.image = !icon.isEmpty() && QFileInfo(icon).isFile()
                         ? icon
                         : FromU16(QZ_Base::ResolvePath(program, u"Res/maindlg/icon_index1_db_nor.png"));
        item.left = W - k - 77;
        item.top = 74;
        item.right = W - k - 43;
        item.bottom = 90;
        item.tooltip = FromUtf8(r.app_name);
        m_appItems.push_back(item);
        k += 35;
    }
    CQZSkin* skin = CQZSkin::GetInstance();
    for (size_t i = 0; i < m_appItems.size(); ++i) {
        const AppIndexItem& item = m_appItems[i];
        // An entry without a positive id gets no button but keeps its place, so i still matches
        // m_appItems. With ids 5, 0 and 8 the control numbers are 10103 and 10105.
        if (item.id <= 0) continue;
        auto* b = new PngButton();
        const int control = 10103 + int(i);
        b->Create(item.caption, qzui::WS_CHILD | qzui::WS_VISIBLE | qzui::BS_OWNERDRAW,
                  QRect(item.left, item.top, item.right - item.left, item.bottom - item.top), this, control);
        // Each button reaches its own handler, whatever its position.
        QObject::disconnect(b, &QPushButton::clicked, nullptr, nullptr);
        // The handler captures an index rather than a reference to the item, so
        // OnAppIndexClicked() can check it against the list as it is at the time of the click.
        const int position = int(i);
        connect(b, &QPushButton::clicked, this, [this, position] { OnAppIndexClicked(position); });
        m_appControls.emplace_back(item.id, control);
        b->SetBtnImages(item.image, item.image, item.image);
        b->SetBtnTextAlign(item.align);
        if (skin) {
            b->SetBtnTextFont(skin->GetLangFontInfo(1, 1));
            // The name is first tried as a language key and is shown unchanged when no text is
            // found for it.
            const QString text = skin->GetLangTextInfo(item.tooltip);
            b->SetTooltipText(text.isEmpty() ? item.tooltip : text, 1);
        }
        b->setText(item.caption);
        m_appButtons.push_back(b);
    }
}

// Changes images in place. Entries are matched by id, so one that is new in the stored list gets
// no button here, and an item that is no longer listed keeps its image. Adding or removing buttons
// takes BuildAppIndexItems().
void CDlgQZ::RefreshAppIndexIcons() {
    std::vector<tagEnterpriseNotice> list;
    m_app.Paramter().Query(QZ_PARAM_APPINDEX, nullptr, &list);
    const std::u16string data = QZ_Base::GetUserFilesPath();
    const std::u16string program = QZ_Base::GetAppPath();
    for (const tagEnterpriseNotice& r : list)
        for (AppIndexItem& item : m_appItems) {
            if (item.id != int(r.app_id)) continue;
            const QString icon = r.app_icon.empty()
                                     ? QString()
                                     : FromU16(QZ_Base::ResolvePath(data, u"Res/" + QZ_Base::Utf8ToUnicode(r.app_icon)));
            item.image = !icon.isEmpty() && QFileInfo(icon).isFile()
                             ? icon
                             : FromU16(QZ_Base::ResolvePath(program, u"Res/maindlg/icon_index1_db_nor.png"));
        }
    for (const AppIndexItem& item : m_appItems)
        if (PngButton* b = AppIndexButton(item.id)) {
            b->hide();
            b->SetBtnImages(item.image, item.image, item.image);
            b->update();
            b->show();
        }
    if (m_appBar) m_appBar->RefreshButtonImages();
}

// Goes from the item id to a control number through m_appControls, then looks for the button with
// that number. Null means that the id has no button, which callers must expect.
PngButton* CDlgQZ::AppIndexButton(int itemId) const {
    for (const auto& [id, control] : m_appControls)
        if (id == itemId)
            for (PngButton* b : m_appButtons)
                if (qzui::GetDlgCtrlID(b) == control) return b;
    return nullptr;
}

void CDlgQZ::RedrawAppIndexCount(int id, int count) {
    PngButton* b = AppIndexButton(id);
    if (!b) {
        // Not built yet: every stored count is tried again in two seconds.
        KillTimer(TIMER_APPCOUNT);
        // The timer is ended and set anew, so several misses in a row share one wait, counted from
        // the last of them.
        SetTimer(TIMER_APPCOUNT, 2000, true);
        return;
    }
    // The caption stops at 99: counts of 100 and 250 both show as 99.
    b->setText(CountCaption(count));
    if (b->isVisible()) b->update();
}

// The position only yields the id. The address is then looked up by that id in a freshly read
// list, whose order or content may differ from when the buttons were built. The use is counted
// even when no address is found.
void CDlgQZ::OnAppIndexClicked(int position) {
    if (position < 0 || position >= int(m_appItems.size())) return;
    const int id = m_appItems[size_t(position)].id;
    std::vector<tagEnterpriseNotice> list;
    m_app.Paramter().Query(QZ_PARAM_APPINDEX, nullptr, &list);
    for (const tagEnterpriseNotice& r : list)
        if (int(r.app_id) == id && !r.app_url.empty()) {
            OpenPath(QZ_Base::Utf8ToUnicode(r.app_url));
            break;
        }
    CountUse(m_app, QStringLiteral("APP_%1").arg(id));
}

void CDlgQZ::OnLogoCommand() {
    std::u16string logo;
    m_app.Paramter().Query(QZ_PARAM_LOGOURL, nullptr, &logo);
    if (!logo.empty()) OpenUrl(FromU16(logo));
    // The click is counted whether or not a logo address is stored.
    CountUse(m_app, QStringLiteral("APPCOUNT_1"));
}

// The first record of kind 4 with this id decides. A web address is opened and the method returns,
// so no module starts and APPCOUNT_2 is not counted. In the other cases, including no matching
// record, the application bar is asked for the module; without a bar or a module only the count
// happens.
void CDlgQZ::OnAppBarClicked(int appId) {
    std::vector<tagTabPanel> list;
    m_app.Paramter().Query(QZ_PARAM_TABLIST, nullptr, &list);
    for (const tagTabPanel& r : list) {
        if (r.kind != 4 || r.id != appId) continue;
        // Web addresses (http and https) open as addresses; anything else names a module.
        if (IsWebAddress(FromU16(r.target))) {
            OpenPath(r.target);
            return;
        }
        break;
    }
    if (IQZModule* m = m_appBar ? m_appBar->ModuleOfApp(appId) : nullptr) m->Start();
    CountUse(m_app, QStringLiteral("APPCOUNT_2"));
}

// ---- addresses ----

int CDlgQZ::OpenPath(const std::u16string& text) {
    // Only empty text gives 0. A result of 1 means that the text was handled, not that anything
    // opened: a refused address gives 1 as well.
    if (text.empty()) return 0;
    // Qt stacks override cursors, so a return added between here and restoreOverrideCursor() would
    // leave the wait cursor on.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const QString t = FromU16(text);
    if (t.startsWith(QLatin1String("\\\\"))) {
        // \\server\share opens in the file manager.
        QString rest = t.mid(2);
        // For example, \\srv\docs\a.txt becomes srv/docs/a.txt, which splits into the host srv and
        // the path /docs/a.txt. Text of two backslashes alone leaves the host empty and is refused
        // below.
        rest.replace(u'\\', u'/');
        QUrl url;
        url.setScheme(QStringLiteral("smb"));
        url.setHost(rest.section(u'/', 0, 0));
        url.setPath(u'/' + rest.section(u'/', 1));
        if (url.host().isEmpty() || !url.isValid()) Log().notice("CDlgQZ::OpenPath refused a network path");
        else if (m_env.openUrl) m_env.openUrl(url);
    } else {
        OpenUrl(t);
    }
    QGuiApplication::restoreOverrideCursor();
    return 1;
}

// Decides by the scheme before anything else. Text without one, such as a bare host name, has an
// empty scheme and is refused. The result is also false when no opener is set.
bool CDlgQZ::OpenUrl(const QString& address) {
    const QUrl given(address.trimmed());
    const QString scheme = given.scheme().toLower();
    // Mail and ftp addresses open as they are: the signed-on form is for the portal's web pages.
    if (scheme == QLatin1String("mailto") || scheme == QLatin1String("ftp")) return OpenAddress(address);
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        Log().notice("CDlgQZ::OpenUrl refused an address of scheme %s", scheme.toUtf8().constData());
        return false;
    }
    // The signed-on form carries a session: never logged.
    std::u16string sso = address.trimmed().toStdU16String();
    // The query receives the plain address in sso and may replace it. If it leaves the text alone,
    // the plain address is what opens.
    m_app.Paramter().Query(QZ_PARAM_SSOURL, this, &sso);
    const QUrl url(FromU16(sso));
    // The text may have changed since the first scheme test, so it is tested again before it is
    // opened.
    if (!IsWebAddress(url.toString())) return false;
    return m_env.openUrl && m_env.openUrl(url);
}

// Tries the given program first and then the general opener. That fallback takes only web
// addresses and uses the address as given, without the signed-on form that OpenUrl() asks for.
bool CDlgQZ::OpenUrlInIE(const QString& address, const QString& program) {
    if (address.isEmpty()) return false;
    // One argument, no shell between.
    if (!program.isEmpty() && m_env.launcher && m_env.launcher->StartDetached(program, {address})) return true;
    // This point is also reached when no program name or no launcher was given.
    Log().notice("CDlgQZ::OpenUrlInIE could not start the browser program");
    const QUrl url(address);
    return IsWebAddress(address) && m_env.openUrl && m_env.openUrl(url);
}

void CDlgQZ::OnHelp() {
    // The user's configuration, else the product's.
    const QString help = ReadProductInfo().help;
    // Going through OpenUrl() applies its scheme checks and the signed-on form to the help address
    // too.
    if (!help.isEmpty()) OpenUrl(help);
    update();
    if (m_web && m_web->Window() && m_web->Window()->isVisible()) m_web->Window()->update();
}

// ---- main menu and settings ----

std::vector<MenuItem> CDlgQZ::CurrentMainMenu() const {
    // The menu is worked out anew at each call, so a change of login kind or permission shows the
    // next time it opens.
    const bool portal = QueryInt(QZ_PARAM_LOGINKIND, 0) == 1;
    return MainMenu(m_app.m_oem, portal, Permission(1086) != 0, QueryInt(QZ_PARAM_KNOWLEDGEWND, 0));
}

QMenu* CDlgQZ::ShowMainMenu() {
    QWidget* button = qzui::GetDlgItem(this, 10066);
    // The menu opens 15 right and 10 down from the button's top left corner, or at the mouse
    // pointer when the button does not exist.
    const QPoint at = button ? button->mapToGlobal(QPoint(15, 10)) : QCursor::pos();
    return TrackMenu(CurrentMainMenu(), at);
}

void CDlgQZ::OnSettingShow(int page, int subPage) {
    Log().notice("CDlgQZ::OnSettingShow(%d, %d)", page, subPage);
    // The refresh has to come before the dialog opens, because doModal receives pointers into this
    // record.
    m_app.RefreshSettingsRecord();
    if (m_tabPanels[1] && m_tabPanels[1]->Records().empty()) m_tabPanels[1]->InitTab(true, false);
    // The cast turns off type checking, so PFN_SettingDoModal must match the library's function
    // exactly. Without the symbol the method ends and no dialog appears.
    auto doModal = reinterpret_cast<PFN_SettingDoModal>(m_app.LibrarySymbol("setting", "DoModal"));
    if (!doModal) return;
    tagSettingsRecord& rec = m_app.SettingsRecord();
    // The scope object lives until the method returns, so it spans the whole dialog call.
    CPluginDialogScope modal;
    doModal(this, &rec.block, &rec.tabList, page, subPage, m_app.m_secondPageEnabled ? 1 : 0, 1,
            m_app.LoginState().State() == 0 ? 1 : 0);
}

void CDlgQZ::OnNetworkShow() {
    Log().notice("CDlgQZ::OnNetworkShow(%d, %d)", 0, 0);
    m_app.RefreshSettingsRecord();
    // The library stays loaded: the windows it made may outlive the call.
    if (!m_app.LoadLibraryByName("setting")) {
        Log().error("Load setting.dll failed : %d", -1);
        return;
    }
    auto net = reinterpret_cast<PFN_SettingNetDoModal>(m_app.LibrarySymbol("setting", "NetDoModal"));
    if (!net) return;
    CPluginDialogScope modal;
    net(this, &m_app.SettingsRecord().block);
}

// ---- settings refresh and skin ----

void CDlgQZ::OnAppRefresh(const tagSettingChange* change) {
    if (!change) return;
    // The local copy keeps the flags the same for all steps below, even if the caller's record
    // changes meanwhile.
    const tagSettingChange c = *change;
    const auto any = [&c](std::initializer_list<int> flags) {
        for (int f : flags)
            if (c.flags[size_t(f)]) return true;
        return false;
    };
    // This comes before the sign-in test, so it also runs while nobody is signed in, and before
    // the tray and topmost steps, which read m_showTray and m_autoTop.
    if (any({13, 10, 9, 7, 5})) m_app.InitConfig();
    if (!m_bSignedIn) return;
    if (c.flags[0]) SetUserLabels();
    if (c.flags[1]) SetUserFace();
    if (c.flags[6]) {
        Log().notice("CDlgQZ::OnAppRefresh hot keys changed");
        InitRegHotKey();
    }
    tagSettingChange copy = c;
    // The flags are split over two messages: 0 to 2 go out as user settings and 3 to 15 as the
    // others. With flags 1 and 7 set, both are sent.
    if (any({0, 1, 2})) m_app.MessagePro().PostMessageToIM(QZ_IM_SETTINGS_USER, 0, reinterpret_cast<intptr_t>(&copy));
    if (any({3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}))
        m_app.MessagePro().PostMessageToIM(QZ_IM_SETTINGS_OTHER, 0, reinterpret_cast<intptr_t>(&copy));
    if (any({13, 10, 9, 7})) {
        if (m_app.m_showTray) {
            // The tray object is made on first need, and Add() runs only while the icon is not
            // added, so repeated refreshes just renew the icon and tooltip.
            if (!m_tray && m_env.makeTray) m_tray = m_env.makeTray();
            if (m_tray) {
                if (!m_tray->IsAdded()) m_tray->Add(this, 149, WM_QZ_TRAYCALLBACK);
                m_tray->SetIcon(149);
                SetTooltip();
            }
        } else {
            RemoveTray();
        }
        if (bool(windowFlags() & Qt::WindowStaysOnTopHint) != m_app.m_autoTop) {
            // Changing the flag hides a shown window.
            const bool shown = isVisible();
            setWindowFlag(Qt::WindowStaysOnTopHint, m_app.m_autoTop);
            if (shown) show();
        }
        if (m_tabPanels[0]) qzui::PostMessageTo(m_tabPanels[0], WM_QZ_SETTINGS_CHANGED, 0, m_tabPanels[0]->isVisible());
    }
    if (c.flags[14] && m_tabPanels[1]) qzui::PostMessageTo(m_tabPanels[1], WM_QZ_SETTINGS_CHANGED, 0, m_tabPanels[1]->isVisible());
    if (c.flags[15] && m_tabPanels[2]) qzui::PostMessageTo(m_tabPanels[2], WM_QZ_SETTINGS_CHANGED, 0, m_tabPanels[2]->isVisible());
    // Modules are told after every refresh of a signed-in user, whichever flags are set.
    m_app.BroadcastModuleMsg(QZ_BROADCAST_SETTINGS, 0, 0);
}

void CDlgQZ::OnSkinSelect() {
    // The value -1 stands for no choice, so a cancelled dialog ends at the test below with nothing
    // changed.
    int chosen = -1;
    if (m_env.runSkinDialog) {
        chosen = m_env.runSkinDialog(this, m_app);
    } else {
        CDlgSkinSet dlg(this, &m_app);
        if (dlg.exec() == IDOK) chosen = dlg.GetSkin();
    }
    int current = 0;
    m_app.Paramter().Query(QZ_PARAM_SKIN, nullptr, &current);
    if (chosen < 0 || chosen == current) return;
    // The order matters: the skin object switches first, so that ChangeSkin() works with the new
    // skin, and the number is stored before the modules hear of the change.
    CQZSkin::GetInstance()->ChangeSkin(QString(), chosen, -1);
    ChangeSkin();
    m_app.Paramter().Set(QZ_PARAM_SKIN, nullptr, &chosen);
    m_app.BroadcastModuleMsg(QZ_BROADCAST_SKINCHANGED, chosen, 0);
}

void CDlgQZ::FreeResource() {
    CQZDlgModel::FreeResource();
    // The arrays keep their size and hold null entries afterwards, so a second call finds nothing
    // to free in them.
    for (auto& b : m_pageBtn) b.reset();
    for (auto& b : m_layoutBtn) b.reset();
}

// Passes the change on to the settings library, the modules, the tab panels and the web panel
// before the current page is shown again and the window repaints. A missing library function,
// panel or web part is skipped. CQZSkin must already hold the new skin, as in OnSkinSelect().
void CDlgQZ::ChangeSkin() {
    if (auto f = reinterpret_cast<PFN_SettingChangeSkin>(m_app.LibrarySymbol("setting", "ChangeSkin"))) f();
    m_app.BroadcastSkinChanged();
    for (CTabPanelCtrl* p : m_tabPanels)
        if (p) p->ChangeSkin();
    if (m_webPanel)
        if (const WebParts* web = LoadWebParts()) web->changeWebPanelSkin(m_webPanel);
    ChangeTabShow(m_nCurPage, false);
    update();
}

}  // namespace qzmain

/*
 * Draws a strip of tab buttons and decides which panel, module window or web page fills the area
 * beside it. The tab list comes from the application's parameters and is filtered by kind into
 * records. Buttons, layout text and panel map all use a record's position as index, so they have
 * to be rebuilt together. Refresh messages lead to InitTab and clicks to OnTabButton; both go
 * through PageChanged, which switches windows and lets SetPanelSize place them. m_cur is the tab
 * the layout follows, m_sel the one a refresh returns to.
 */
#include "qzmain/TabPanelCtrl.h"

#include "MainHelpers.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWindow>

#include "qzbase/AppLog.h"
#include "qzbase/IniFile.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "qzmain/WebPanelApi.h"
#include "qzmodule/QZHostIds.h"
#include "qzmodule/QZPlugin.h"
#include "qzshell/QZApp.h"
#include "qzui/Caption.h"
#include "qzui/QZSkin.h"
#include "qzui/QZColor.h"
#include "qzui/WndMsg.h"
#include "qzui/XPImage.h"
#include "skin/SkinExp.h"

namespace qzmain {

namespace {
using namespace detail;
using qzshell::Log;

// What a tab shows when its panel's library could not be loaded.
QWidget* UnloadedPanel(QWidget* parent, const QString& tab, const QString& library) {
    QString text = CQZSkin::GetInstance()->GetLangTextInfo(QStringLiteral("qz.tabpanel.loadfailed"));
    // A missing text may come back empty or as the key itself; both cases get the English text. A
    // translation has to keep %1 for the tab and %2 for the library.
    if (text.isEmpty() || text == QLatin1String("qz.tabpanel.loadfailed")) text = QStringLiteral("%1 could not be loaded (%2).");
    auto* label = new QLabel(text.arg(tab, library), parent);
    label->setObjectName(QStringLiteral("unloadedPanel"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    label->setAutoFillBackground(true);
    qzui::NameControl(label, label->text());
    return label;
}

QColor TabColour() {
    skin::CSkin* skin = skin::SkinExp::GetSkin();
    QColor c = skin ? QZColorToQColor(skin->m_clrTabCtrlBk) : QColor();
    // Without a skin, or with an invalid colour, the strip gets a fixed light blue.
    return c.isValid() ? c : QColor(0xE8, 0xF1, 0xFB);
}
}  // namespace

// Turns a tab's target into an address, or into nothing when it is refused. Web addresses need a
// host; other text must be a relative path, taken from the program folder. So "web\help.htm"
// becomes the file web/help.htm there, while "..\x.htm", "/x.htm" and "C:x.htm" are refused.
std::optional<QUrl> WebTabAddress(const QString& target, const QString& programFolder) {
    const QString t = target.trimmed();
    if (t.isEmpty()) return std::nullopt;
    const QUrl url(t);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        if (url.host().isEmpty()) return std::nullopt;
        return url;
    }
    // Anything with a scheme of its own (javascript:, file:, ...) is refused; a one-letter
    // "scheme" is a drive letter, refused as an absolute path.
    if (!scheme.isEmpty() || t.contains(u':')) return std::nullopt;
    QString rel = t;
    rel.replace(u'\\', u'/');
    if (rel.startsWith(u'/')) return std::nullopt;
    // Tested part by part once the backslashes are turned, so "a..b" passes and "a/../b" does not.
    // It has to come before cleanPath, which would fold the ".." away.
    for (const QString& part : rel.split(u'/', Qt::SkipEmptyParts))
        if (part == QLatin1String("..")) return std::nullopt;
    return QUrl::fromLocalFile(QDir(programFolder).filePath(QDir::cleanPath(rel)));
}

CTabPanelCtrl::CTabPanelCtrl(CQZApp& app, QWidget* mainWnd, int kind)
    : QWidget(mainWnd), m_app(app), m_main(mainWnd), m_kind(kind) {
    // Lets mouseMoveEvent change the cursor at the edges while no button is held.
    setMouseTracking(true);
}

CTabPanelCtrl::~CTabPanelCtrl() = default;

std::vector<QToolButton*> CTabPanelCtrl::Buttons() const {
    std::vector<QToolButton*> out;
    for (const Button& b : m_buttons) out.push_back(b.button);
    return out;
}

// Searches by tab index, not by place in the strip: tabs that are not shown have no button, so the
// two numbers can differ.
QToolButton* CTabPanelCtrl::ButtonOfIndex(int index) const {
    for (const Button& b : m_buttons)
        if (b.index == index) return b.button;
    return nullptr;
}

void CTabPanelCtrl::OnAppRefresh(bool visible) {
    Log().notice("CTabPanelCtrl::OnAppRefresh");
    m_visible = visible;
    // A page that has not shown yet makes its buttons and panels when it first shows; one
    // with a module's tab makes them now, for the module starts with its page.
    if (!visible && !m_initialised && !HasModuleTab()) return;
    InitTab(true, visible);
}

// Reads the parameter list itself, because m_records is still empty before the first InitTab,
// which is when OnAppRefresh needs the answer.
bool CTabPanelCtrl::HasModuleTab() const {
    std::vector<tagTabPanel> list;
    m_app.Paramter().Query(QZ_PARAM_TABLIST, nullptr, &list);
    for (const tagTabPanel& r : list) {
        if (r.kind != m_kind || r.hidden) continue;
        const QString target = FromU16(r.target);
        if (target.compare(QLatin1String("im.dll"), Qt::CaseInsensitive) == 0) return true;
        const std::string name = CQZApp::TargetLibraryName(r.target);
        if (!name.empty() && CQZApp::IsAllowedModuleName(name)) return true;
    }
    return false;
}

void CTabPanelCtrl::InitTab(bool reload, bool visible) {
    Log().notice("CTabPanelCtrl::InitTab(%d, %d)", int(reload), int(visible));
    m_initialised = true;
    // The records have to be loaded before the buttons are drawn, since each button carries its
    // record's position.
    InitWnd();
    Log().notice("DrawTabButton");
    DrawTabButton();
    // A page that is not visible still gets its buttons, but its panels are hidden and no tab is
    // opened.
    if (m_buttons.empty() || !visible) {
        PageChanged(-1);
        return;
    }
    int first = -1;
    for (size_t i = 0; i < m_records.size(); ++i)
        if (m_records[i].shown) {
            first = int(i);
            break;
        }
    if (!reload) PageChanged(first < 0 ? 0 : first);
    bool replaced = false;
    // The earlier selection survives a refresh as long as its tab exists and is shown. If 3 was
    // selected and just records 0 to 2 remain, the first shown one takes over.
    if (m_sel < 0 || m_sel >= int(m_records.size()) || !m_records[size_t(m_sel)].shown) {
        m_sel = first < 0 ? 0 : first;
        replaced = true;
    }
    // Must be set before PageChanged, whose call to SetPanelSize looks up the current tab by
    // m_cur.
    m_cur = m_sel;
    PageChanged(m_sel);
    SetActiveButton(replaced || !reload ? m_buttons.front().index : m_sel);
    update();
    Log().notice("InitTab End");
}

void CTabPanelCtrl::InitWnd() {
    Log().notice("CTabPanelCtrl::InitWnd");
    skin::CSkin* skin = skin::SkinExp::GetSkin();
    LoadTabInfo(skin ? skin->m_strTabPanelXml : QString());
    // Both maps are rebuilt from the fresh records. If record 1 is not shown, the layout text
    // reads like "*,0--im.dll*,2--CTagPanel": indexes keep their gaps and are not closed up.
    m_layout.clear();
    m_isPanel.clear();
    for (size_t i = 0; i < m_records.size(); ++i) {
        const tagTabPanel& r = m_records[i];
        // A record whose isPanel is neither 0 nor 1 gets no entry, and PageChanged then returns
        // early for its tab.
        if (!r.shown || (r.isPanel != 0 && r.isPanel != 1)) continue;
        m_layout += QStringLiteral("*,%1--").arg(int(i)) + FromU16(r.target);
        m_isPanel[int(i)] = r.isPanel == 1;
    }
}

void CTabPanelCtrl::LoadTabInfo(const QString& layoutName) {
    Log().notice(u"CTabPanelCtrl::LoadTabInfo(%s, %d)", layoutName.toStdU16String().c_str(), m_kind);
    std::vector<tagTabPanel> list;
    m_app.Paramter().Query(QZ_PARAM_TABLIST, nullptr, &list);
    // An empty answer leaves the present records and their windows in place.
    if (list.empty()) return;
    SortList(list, false);
    // Windows made earlier stay with their records.
    std::vector<tagTabPanel> old = std::move(m_records);
    m_records.clear();
    for (const tagTabPanel& r : list) {
        if (r.kind != m_kind || r.hidden) continue;
        m_records.push_back(r);
        // Id and target must both match before a window is taken over, so a tab that was given
        // another target does not keep the old target's window.
        for (const tagTabPanel& o : old)
            if (o.id == r.id && o.target == r.target && o.window) {
                m_records.back().window = o.window;
                m_records.back().library = o.library;
                break;
            }
    }
    // The whole list goes back in its sorted order, records of other kinds included.
    m_app.Paramter().Set(QZ_PARAM_TABLIST, nullptr, &list);
    // Runs after the old windows were taken over, because it skips records that already have one.
    LoadPanels();
}

// A bubble sort that compares neighbours of the same kind, so a record moves within its run of
// equal kind and does not cross into another. With ascending false, sort ids 1, 3, 2 become 3, 2,
// 1. Equal ids keep their order because only a strict difference swaps, which is also what lets
// the loop end.
void CTabPanelCtrl::SortList(std::vector<tagTabPanel>& list, bool ascending) {
    Log().notice("CTabPanelCtrl::SortList");
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (size_t i = 1; i < list.size(); ++i) {
            tagTabPanel& a = list[i - 1];
            tagTabPanel& b = list[i];
            if (a.kind != b.kind) continue;
            if (ascending ? b.sortId < a.sortId : b.sortId > a.sortId) {
                std::swap(a, b);
                swapped = true;
            }
        }
    }
}

// The window tells whether the module was started. Without one it goes through Init, ShowWnd,
// RegisterModule and Start in this order; with one it is returned as it stands, so a repeated call
// does not start it twice.
QWidget* CTabPanelCtrl::PanelOfModule(const std::string& name) {
    IQZModule* module = m_app.ModuleOfLibrary(name);
    if (!module) return nullptr;
    if (!module->GetWnd()) {
        module->Init();
        module->ShowWnd(m_main);
        m_app.RegisterModule(module);
        module->Start();
    }
    return module->GetWnd();
}

// Loads the library first and then asks it for its panel. The library handle is handed back even
// if the entry point is missing and the result is null.
QWidget* CTabPanelCtrl::PanelOfPlugin(const std::string& name, void** library) {
    *library = m_app.LoadLibraryByName(name);
    // The cast is not checked by the compiler: a plug-in's GetPluginDef must have exactly this
    // function type.
    auto def = reinterpret_cast<PFN_GetPluginDef>(m_app.LibrarySymbol(name, "GetPluginDef"));
    return def ? def(m_main, m_main, m_fileView) : nullptr;
}

void CTabPanelCtrl::LoadPanels() {
    for (tagTabPanel& r : m_records) {
        const QString target = FromU16(r.target);
        if (m_kind == 1) {
            // The search bar is made once for kind 1 and kept. If the factory returns null, the
            // next load tries again.
            if (!m_search && m_knowledge.makeSearch && (m_search = m_knowledge.makeSearch(m_main))) {
                qzui::SetDlgCtrlID(m_search, 1009);
                m_search->show();
                m_search->raise();
            }
            // This target names a built-in widget, not a library. It is made once, kept in m_tag
            // and assigned to the record again on each load, since PageChanged works through the
            // records' windows.
            if (target.compare(QLatin1String("CTagPanel"), Qt::CaseInsensitive) == 0) {
                if (!m_tag && m_knowledge.makeTag && (m_tag = m_knowledge.makeTag(m_main))) {
                    qzui::SetDlgCtrlID(m_tag, 1012);
                    m_tag->hide();
                }
                r.window = m_tag;
                continue;
            }
        }
        if (!IsDllTarget(target) || r.window) continue;
        // A plug-in's panel is made when its tab is first shown: a panel the person never
        // opens loads nothing (the browser panel would bring the web engine). The IM module
        // and the other modules start with the page.
        const std::string name = CQZApp::TargetLibraryName(r.target);
        const bool module = target.compare(QLatin1String("im.dll"), Qt::CaseInsensitive) == 0 ||
                            (!name.empty() && CQZApp::IsAllowedModuleName(name));
        // A target that gives no library name also goes to MakePanel now, which makes no window
        // but logs it when the page loads, not just when someone clicks the tab.
        if (module || name.empty()) MakePanel(r);
    }
}

// Does nothing for a record that has a window, so PageChanged can call it each time a tab is
// shown.
void CTabPanelCtrl::MakePanel(tagTabPanel& r) {
    const QString target = FromU16(r.target);
    if (r.window || !IsDllTarget(target)) return;
    // The IM module comes from the application itself. Without it the record stays without a
    // window, and no failure label is made.
    if (target.compare(QLatin1String("im.dll"), Qt::CaseInsensitive) == 0) {
        IQZModule* im = m_app.IMModule();
        if (!im) return;
        if (!im->GetWnd()) im->ShowWnd(m_main);
        r.window = im->GetWnd();
        return;
    }
    const std::string name = CQZApp::TargetLibraryName(r.target);
    if (name.empty()) {
        Log().error(u"CTabPanelCtrl::LoadPanels: %s is not a panel of this program", r.target.c_str());
        return;
    }
    // Names on the allowed list are driven through the module interface; the rest are treated as
    // plug-ins with a GetPluginDef entry.
    if (CQZApp::IsAllowedModuleName(name)) {
        r.library = m_app.LoadLibraryByName(name);
        r.window = PanelOfModule(name);
    } else {
        r.window = PanelOfPlugin(name, &r.library);
    }
    if (!r.window) {
        // The tab stays, and says why it shows nothing.
        Log().error("CTabPanelCtrl::LoadPanels: the panel of %s.so could not be loaded", name.c_str());
        // The label now counts as the record's window, so loading is not tried again while the
        // record keeps it.
        r.window = UnloadedPanel(m_main, FromU16(r.name), QString::fromStdString(name + ".so"));
    }
    // Stays hidden until PageChanged shows the chosen tab.
    if (r.window) r.window->hide();
}

bool CTabPanelCtrl::DrawTabButton() {
    Log().notice("CTabPanelCtrl::DrawTabButton");
    for (Button& b : m_buttons) delete b.button;
    m_buttons.clear();
    m_active = -1;
    const std::u16string dataFolder = QZ_Base::GetUserFilesPath();
    int k = 0;
    for (size_t i = 0; i < m_records.size(); ++i) {
        const tagTabPanel& r = m_records[i];
        if (!r.shown) continue;
        // The first shown tab without an icon ends the drawing: buttons made so far stay, and the
        // tabs after it get none.
        if (r.icon.empty()) return false;
        const QString icon = TabPicture(r.icon);
        auto* b = new QToolButton(this);
        // The id holds the record's position, not the button's place in the strip.
        qzui::SetDlgCtrlID(b, kButtonFirst + int(i));
        // k counts buttons and i counts records, so tabs that are not shown leave no hole: with
        // records 0 and 2 shown, the buttons sit at 0 and 39.
        b->setGeometry(1, 39 * k, 28, 28);
        b->setIcon(qz::Drawing::XPImage::IconFromFile(icon));
        b->setIconSize(QSize(24, 24));
        b->setAutoRaise(true);
        b->setToolTip(FromU16(r.name));
        qzui::NameControl(b, FromU16(r.name));
        Log().notice(u"CTabPanelCtrl::DrawTabButton   SetTooltipText BtnName : %s", r.name.c_str());
        const int index = int(i);
        // Every button reaches the handler with its own tab.
        connect(b, &QToolButton::clicked, this, [this, index] { OnTabButton(index); });
        b->show();
        m_buttons.push_back({b, index});
        if (k == 0) SetActiveButton(index);
        ++k;
    }
    return true;
}

// Restyles all the buttons, so the one that was active before loses its highlight. An index
// without a button clears them all.
void CTabPanelCtrl::SetActiveButton(int index) {
    m_active = index;
    const QString on = QStringLiteral("QToolButton{background:%1;border:none;}").arg(TabColour().darker(115).name());
    for (Button& b : m_buttons) b.button->setStyleSheet(b.index == index ? on : QStringLiteral("QToolButton{border:none;}"));
}

void CTabPanelCtrl::OnTabButton(int index) {
    Log().notice("CTabPanelCtrl::OnTabButton(%d)", kButtonFirst + index);
    if (index < 0 || index >= int(m_records.size())) return;
    // Set before PageChanged because the layout depends on it; m_sel follows once the page has
    // changed.
    m_cur = index;
    SetActiveButton(index);
    UpdateTab();
    PageChanged(m_cur);
    m_sel = m_cur;
    // Choosing a tab brings a search bar that message 1032 stretched back to its normal height, so
    // the tab's content gets its room again.
    if (m_kind == 1 && m_searchHeight != kSearchBarHeight) SetSearchBarHeight(kSearchBarHeight);
    CountUse(index);
}

// Counts under the prefix of the page's kind plus the tab index: tab 2 of kind 3 is INTEAPP_SNS_2.
// Other kinds are logged and not counted.
void CTabPanelCtrl::CountUse(int index) {
    const char* prefix = m_kind == 1 ? "INTEAPP_DOCSHELF_%1" : m_kind == 2 ? "INTEAPP_QZ_%1" : m_kind == 3 ? "INTEAPP_SNS_%1" : nullptr;
    if (!prefix) {
        Log().notice("类型不存在, 无法统计");
        return;
    }
    const QString key = QString::fromLatin1(prefix).arg(index);
    detail::CountUse(m_app, key);
    Log().notice(u"门户集成 : %s", key.toStdU16String().c_str());
}

// Cuts a target back out of the text that InitWnd builds. In "*,0--a.dll*,1--b.dll" index 0 gives
// "a.dll", up to the next "*,", and index 1 gives "b.dll", up to the end. The "--" keeps 1 from
// matching 10. A target must not contain "*," itself, or it would be cut short.
QString CTabPanelCtrl::TargetOfIndex(const QString& layout, int index) {
    const QString piece = QStringLiteral("*,%1--").arg(index);
    const qsizetype at = layout.indexOf(piece);
    if (at < 0) return {};
    const qsizetype from = at + piece.size();
    const qsizetype end = layout.indexOf(QLatin1String("*,"), from);
    return layout.mid(from, end < 0 ? -1 : end - from);
}

// Needs a loaded library, so built-in panels and the IM window are passed over. RefreshWindow is
// optional: a library without it is left as it is.
void CTabPanelCtrl::RefreshPlugin(tagTabPanel& r) {
    if (!r.library || FromU16(r.target).compare(QLatin1String("im.dll"), Qt::CaseInsensitive) == 0) return;
    const std::string name = CQZApp::TargetLibraryName(r.target);
    if (name.empty()) return;
    if (auto refresh = reinterpret_cast<PFN_RefreshWindow>(m_app.LibrarySymbol(name, "RefreshWindow"))) refresh();
}

// Index -1 hides the panels, the web window and the search bar. Other indexes show one tab's
// content: panels are matched by target text, and other tabs are opened as an address in the web
// panel.
void CTabPanelCtrl::PageChanged(int index) {
    Log().notice("CTabPanelCtrl::PageChanged(%d)", index);
    QWidget* web = m_web ? m_web->Window() : nullptr;
    if (index == -1) {
        Log().notice("hide all panel");
        for (tagTabPanel& r : m_records)
            if (r.window) r.window->hide();
        if (web) web->hide();
        if (m_search) m_search->hide();
        return;
    }
    if (m_search) m_search->show();
    const QString target = TargetOfIndex(m_layout, index);
    auto it = m_isPanel.find(index);
    // No entry means that InitWnd left this tab out; the panels on screen stay as they are.
    if (it == m_isPanel.end()) return;
    if (it->second) {
        if (web) web->hide();
        // Plug-in panels left out by LoadPanels are made here, before the loop that shows them.
        for (tagTabPanel& r : m_records)
            if (FromU16(r.target) == target) MakePanel(r);
        for (tagTabPanel& r : m_records) {
            if (!r.window) continue;
            if (FromU16(r.target) != target) {
                r.window->hide();
                continue;
            }
            r.window->show();
            r.window->raise();
            // The tag panel is refreshed through its own callback, the others through their
            // library.
            if (m_tag && r.window == m_tag) {
                if (m_knowledge.refreshTag) m_knowledge.refreshTag(m_tag);
            } else {
                RefreshPlugin(r);
            }
        }
    } else {
        for (tagTabPanel& r : m_records)
            if (r.window) r.window->hide();
        // The panels are already hidden at this point, so a refused address leaves the area empty
        // instead of showing the last tab's content under the new button.
        const std::optional<QUrl> url = WebTabAddress(target, FromU16(QZ_Base::GetAppPath()));
        if (!url) {
            Log().error("CTabPanelCtrl::PageChanged refused the address of tab %d", index);
            if (web) web->hide();
            return;
        }
        const bool community = m_kind == 3;
        // The first page may be what makes the web panel: its window is asked for after.
        if (m_web) m_web->SetBarHidden(community);
        web = m_web ? m_web->Window() : nullptr;
        if (web) {
            web->hide();
            // Changing the parent hides a widget in Qt, so show has to come after it.
            if (m_main && web->parentWidget() != m_main) web->setParent(m_main);
            web->show();
            web->raise();
        }
        if (m_web) {
            if (community) m_web->OpenSnsUrl(url->toString());
            else m_web->OpenUrl(url->toString());
        }
        // Sent whether or not there is a web panel, so a listener still learns of the address.
        emit webTabOpened(url->toString(), community);
    }
    SetPanelSize();
}

void CTabPanelCtrl::SetSearchBarHeight(int h) {
    m_searchHeight = h;
    SetPanelSize();
}

// Places content to the right of the button column, in the main window's coordinates. For kind 1
// the search bar lies on top: with the strip at top 100, 500 high, and a bar of 40, a panel starts
// at 141 and is 458 high, which leaves a line free above and below.
void CTabPanelCtrl::SetPanelSize() {
    if (!m_main) return;
    const QRect R(mapTo(m_main, QPoint(0, 0)), size());
    const int W = m_main->width();
    auto it = m_isPanel.find(m_cur);
    const bool panelTab = it != m_isPanel.end() && it->second;
    const int S = m_kind == 1 ? m_searchHeight : 0;
    const auto placeSearch = [&](int h) {
        if (m_kind == 1 && m_search) m_search->setGeometry(R.left() + 30, R.top(), W - 33, h);
    };
    if (panelTab) {
        int s = S;
        for (tagTabPanel& r : m_records) {
            if (!r.window) continue;
            // isVisibleTo leaves the main window's own state out, so the layout also works while
            // that window is hidden.
            if (!r.window->isVisibleTo(m_main)) {
                r.window->setGeometry(0, 0, 0, 0);
                continue;
            }
            // A first flag of '1' gives the panel the bar's room as well: s drops to 0, and the
            // bar is placed after the loop so that it gets that height too.
            if (m_kind == 1 && !r.flags.empty() && r.flags[0] == u'1') s = 0;
            r.window->setGeometry(R.left() + 30, R.top() + (m_kind == 1 ? s + 1 : 0), W - 33,
                                  R.height() - (m_kind == 1 ? s + 2 : 0));
        }
        placeSearch(s);
    } else {
        placeSearch(S);
    }
    // The web window is placed just for a web tab. Its window is asked for again here, as it may
    // not have existed earlier.
    if (!panelTab && m_web && m_web->Window() && m_web->Window()->isVisibleTo(m_main)) {
        if (m_kind == 1) m_web->Window()->setGeometry(R.left() + 30, R.top() + S + 1, W - 33, R.height() - S - 2);
        else m_web->Window()->setGeometry(R.left() + 30, R.top(), W - 33, R.height());
    }
}

void CTabPanelCtrl::ChangeSkin() {
    Log().notice("CTabPanelCtrl:: changeskin()");
    for (Button& b : m_buttons) SetActiveButton(b.index);
    update();
}

void CTabPanelCtrl::ClickCurrentTab() {
    // The button's own click, without moving the pointer.
    if (QToolButton* b = ButtonOfIndex(m_cur)) b->click();
}

void CTabPanelCtrl::NavigateHome() {
    if (m_cur < 0 || m_cur >= int(m_records.size())) return;
    m_home = FromU16(m_records[size_t(m_cur)].home);
    if (m_main && !m_home.isEmpty()) {
        std::u16string home = m_home.toStdU16String();
        // The message carries a pointer to a local string, so the receiver has to copy it before
        // the call returns.
        qzui::SendMessageTo(m_main, QZ_WND_OPENPATH, 0, reinterpret_cast<intptr_t>(&home));
    }
}

void CTabPanelCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), TabColour());
    // Laying out on paint as well means that a plain update() is enough to place the panels again,
    // even when the strip keeps its size.
    SetPanelSize();
}

void CTabPanelCtrl::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    SetPanelSize();
}

// The border is 3 pixels wide. Left and right are tested first, so a corner counts as a side: (1,
// 1) gives HTLEFT, not HTTOP.
int CTabPanelCtrl::EdgeAt(const QPoint& p) const {
    if (p.x() < 3) return qzui::HTLEFT;
    if (p.x() >= width() - 3) return qzui::HTRIGHT;
    if (p.y() < 3) return qzui::HTTOP;
    if (p.y() >= height() - 3) return qzui::HTBOTTOM;
    return qzui::HTCLIENT;
}

void CTabPanelCtrl::mouseMoveEvent(QMouseEvent* e) {
    const int edge = EdgeAt(e->position().toPoint());
    // The sizing cursor appears at the two edges that mousePressEvent sizes by; top and bottom
    // drag the window and keep the arrow.
    setCursor(edge == qzui::HTLEFT || edge == qzui::HTRIGHT ? Qt::SizeHorCursor : Qt::ArrowCursor);
    QWidget::mouseMoveEvent(e);
}

void CTabPanelCtrl::mousePressEvent(QMouseEvent* e) {
    // windowHandle is null until the main window has a native window; the press then goes to the
    // base class.
    QWindow* w = m_main ? m_main->window()->windowHandle() : nullptr;
    if (e->button() != Qt::LeftButton || !w) return QWidget::mousePressEvent(e);
    const int edge = EdgeAt(e->position().toPoint());
    // The edges size the main window, the rest drags it.
    if (edge == qzui::HTLEFT) w->startSystemResize(Qt::LeftEdge);
    else if (edge == qzui::HTRIGHT) w->startSystemResize(Qt::RightEdge);
    else w->startSystemMove();
}

bool CTabPanelCtrl::event(QEvent* e) {
    // Messages from the rest of the program arrive as events. Those handled here return true, and
    // the rest fall through to QWidget.
    if (const qzplat::CMessageEvent* m = qzui::AsMessage(e)) {
        switch (m->msg) {
        case 1026:
            // lParam says whether the page is visible.
            OnAppRefresh(m->lParam != 0);
            return true;
        case 1032:
            // Stretches the search bar over the strip's whole height, and 1033 undoes it. Without
            // a search bar, which LoadPanels makes for kind 1, both count as handled and change
            // nothing.
            if (m_search) SetSearchBarHeight(height());
            return true;
        case 1033:
            if (m_search) SetSearchBarHeight(kSearchBarHeight);
            return true;
        case 1034:
            NavigateHome();
            return true;
        case 1036:
            ClickCurrentTab();
            return true;
        default:
            break;
        }
    }
    return QWidget::event(e);
}

}  // namespace qzmain

/*
 * Holds the tray icon wrapper, the timer tables for presence and message kinds, and the builders
 * of the tray, status and main menus. A timer id leads through TrayTimer() to its table row, and
 * TrayIconPicture() turns an icon number into the picture the wrapper shows. The menu functions
 * only return lists of text keys and command numbers; showing them and acting on a choice is left
 * to the caller.
 */
#include "qzmain/MainTray.h"

#include <QFileInfo>

#include "qzui/XPImage.h"
#include "skin/TrayPos.h"

namespace qzmain {

namespace {
// Indexed by presence 0 to 4, so the order of the rows matters, as it does in kPresenceKeys.
const TrayTimerInfo kPresence[] = {{100, 149, "CDlgQZ::ImTimer(EN_ON)"},
                                   {101, 144, "CDlgQZ::ImTimer(EN_LEAVE)"},
                                   {102, 142, "CDlgQZ::ImTimer(EN_BUSY)"},
                                   {103, 255, "CDlgQZ::ImTimer(EN_HIDE)"},
                                   {104, 139, "CDlgQZ::ImTimer(EN_OFFLINE)"}};
// Indexed by kind, not by timer: timer 111 stands third, so kind 2 gives 111 and kind 3 gives 107.
const TrayTimerInfo kKinds[] = {{105, 145, "CDlgQZ::ImTimer(EN_MAN)"},     {106, 140, "CDlgQZ::ImTimer(EN_WOM)"},
                                {111, 257, "CDlgQZ::ImTimer(EN_GROUP)"},   {107, 146, "CDlgQZ::ImTimer(EN_MULTI)"},
                                {108, 141, "CDlgQZ::ImTimer(EN_BROAD)"},   {109, 147, "CDlgQZ::ImTimer(EN_OFFLINEMSG)"},
                                {110, 153, "CDlgQZ::ImTimer(EN_SMS)"}};
const char* const kPresenceKeys[] = {"state.online", "state.leave", "state.busy", "state.hide", "state.offline"};

// Until Add() is called, and again after Remove(), changes of icon and tooltip are dropped, not
// stored for later.
class CSystemTrayIcon : public ITrayIcon {
public:
    explicit CSystemTrayIcon(QString appFolder) : m_folder(std::move(appFolder)) {}
    void Add(QObject* owner, int icon, uint32_t callback) override {
        m_tray.SetNotifyIconInfo(owner, 1, callback, TrayIconPicture(m_folder, icon));
        m_added = true;
    }
    void SetIcon(int icon) override {
        if (m_added) m_tray.SetIcon(TrayIconPicture(m_folder, icon));
    }
    void SetTooltip(const QString& text) override {
        if (m_added) m_tray.SetTooltipText(text);
    }
    void Remove() override {
        m_tray.RemoveIcon();
        m_added = false;
    }
    bool IsAdded() const override { return m_added; }
    // An added icon is still out of reach on a desktop without a system tray, so both conditions
    // are needed.
    bool IsReachable() const override { return m_added && m_tray.HasSystemTray(); }

private:
    QString m_folder;
    CMsgTrayPos m_tray;
    bool m_added = false;
};
}  // namespace

std::unique_ptr<ITrayIcon> CreateSystemTrayIcon(const QString& appFolder) {
    return std::make_unique<CSystemTrayIcon>(appFolder);
}

// Number 149 reads Res/tray/149.png below the program folder; a missing file gives a null icon.
QIcon TrayIconPicture(const QString& appFolder, int icon) {
    const QString path = appFolder + QStringLiteral("/Res/tray/%1.png").arg(icon);
    return QFileInfo::exists(path) ? qz::Drawing::XPImage::IconFromFile(path) : QIcon();
}

// Null for a presence outside 0 to 4, so the result must be checked before use.
const TrayTimerInfo* PresenceTimer(int presence) {
    return presence >= 0 && presence <= 4 ? &kPresence[presence] : nullptr;
}

const TrayTimerInfo* KindTimer(int kind) { return kind >= 0 && kind <= 6 ? &kKinds[kind] : nullptr; }

// The ids do not overlap between the two tables, so the search order does not affect the result.
const TrayTimerInfo* TrayTimer(int id) {
    for (const auto& t : kPresence)
        if (t.timer == id) return &t;
    for (const auto& t : kKinds)
        if (t.timer == id) return &t;
    return nullptr;
}

// The range covers exactly the timers of kKinds; a row with an id outside it would need this test
// changed too.
bool IsKindTimer(int id) { return id >= 105 && id <= 111; }

// Out of range gives an empty string, not null.
const char* PresenceTextKey(int presence) { return presence >= 0 && presence <= 4 ? kPresenceKeys[presence] : ""; }

// Without a sign-in the menu shrinks to changing user, exit and, if the sign-in window exists,
// showing or hiding it.
std::vector<MenuItem> TrayMenu(bool signedIn, bool allowHidden, bool mainVisible, bool logonExists,
                               bool logonMinimised) {
    std::vector<MenuItem> m;
    const auto add = [&m](const char* key, int cmd) { m.push_back({QString::fromLatin1(key), cmd, -1}); };
    if (signedIn) {
        add("qz.menu.user settings", 32786);
        add("qz.menu.system settings", 32787);
        add("qz.menu.ui settings", 32789);
        m.push_back({});
        add("qz.menu.online", 32781);
        add("qz.menu.leave", 32779);
        add("qz.menu.busy", 32780);
        if (allowHidden) add("qz.menu.hide", 33003);
        add("qz.menu.offline", 33002);
        m.push_back({});
        add("qz.menu.change user", 33005);
        // One command serves both texts, so its handler has to look at the window's state itself.
        add(mainVisible ? "qz.hidemainwnd" : "qz.showmainwnd", 32809);
        add("qz.menu.exit", 32810);
        return m;
    }
    add("qz.menu.change user", 33005);
    // The test is turned round here: a minimised window offers "show".
    if (logonExists) add(logonMinimised ? "qz.showmainwnd" : "qz.hidemainwnd", 32809);
    add("qz.menu.exit", 32810);
    return m;
}

// Entry 0 is left out, so an empty or one-entry list gives an empty menu.
std::vector<MenuItem> StatusMenu(const std::vector<PresenceEntry>& entries, bool allowHidden,
                                 const QString& hiddenText) {
    std::vector<MenuItem> m;
    for (size_t i = 1; i < entries.size(); ++i) {
        if (!allowHidden && entries[i].text == hiddenText) continue;
        // The command follows the index in entries, not the menu position, so it stays the same
        // when the hidden entry is dropped. With six entries and the hidden one at 4, the commands
        // are 10094, 10095, 10096 and 10098, and the last, at position 3, gets image 4.
        MenuItem item{entries[i].text, int(10093 + i), 0};
        m.push_back(item);
    }
    // Images by menu position; without the hidden entry positions 3 and later skip one.
    for (size_t pos = 0; pos < m.size(); ++pos) m[pos].image = int(pos) + (!allowHidden && pos >= 3 ? 1 : 0);
    return m;
}

}  // namespace qzmain

namespace qzmain {

// Leaves out about and help for oem, the password change for a portal sign-in, and the knowledge
// entry when not allowed. That entry keeps command 10085 whether its text says show or hide.
std::vector<MenuItem> MainMenu(bool oem, bool portalSignIn, bool knowledgeAllowed, int knowledgeShown) {
    std::vector<MenuItem> items{{QStringLiteral("qz.menu.userfeedback"), 10083}};
    if (!oem) {
        items.push_back({QStringLiteral("qz.menu.about"), 10086});
        items.push_back({QStringLiteral("qz.menu.help"), 10087});
    }
    items.push_back({});
    items.push_back({QStringLiteral("qz.menu.user settings"), 10088});
    items.push_back({QStringLiteral("qz.menu.system settings"), 10089});
    items.push_back({QStringLiteral("qz.menu.ui settings"), 10090});
    items.push_back({});
    if (!portalSignIn) items.push_back({QStringLiteral("qz.menu.change password"), 10092});
    if (knowledgeAllowed)
        items.push_back({knowledgeShown == 1 ? QStringLiteral("qz.menu.hidervs") : QStringLiteral("qz.menu.showrvs"), 10085});
    items.push_back({QStringLiteral("qz.menu.change user"), 10084});
    items.push_back({QStringLiteral("qz.menu.exit"), 10091});
    return items;
}

}  // namespace qzmain

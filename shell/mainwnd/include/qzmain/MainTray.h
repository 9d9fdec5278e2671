#pragma once
// The tray icon of the main window behind an interface (the offscreen platform has no
// notification area, so tests put a recording icon in its place), the presence and
// message-kind tables of the tray timers, and the tray and status menus as item lists.
#include <QIcon>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QObject;

namespace qzmain {

class ITrayIcon {
public:
    virtual ~ITrayIcon() = default;
    // Puts the icon into the notification area with an icon id and the owner's callback.
    virtual void Add(QObject* owner, int iconResource, uint32_t callbackMessage) = 0;
    virtual void SetIcon(int iconResource) = 0;
    virtual void SetTooltip(const QString& text) = 0;
    virtual void Remove() = 0;
    virtual bool IsAdded() const = 0;
    // Added and shown in a notification area a person can reach.
    virtual bool IsReachable() const { return IsAdded(); }
};

// The real icon, over the skin library's tray object; pictures from Res/tray/<id>.png.
std::unique_ptr<ITrayIcon> CreateSystemTrayIcon(const QString& appFolder);
// The picture of an icon resource (null when it has none).
QIcon TrayIconPicture(const QString& appFolder, int iconResource);

// Tray timers 100-111.
constexpr int kTrayTimerFirst = 100, kTrayTimerLast = 111;
constexpr int kTrayFlashFrame = 143;
struct TrayTimerInfo {
    int timer;
    int icon;
    const char* logName;
};
// Presence 0-4: its timer, icon and log name; null for other values.
const TrayTimerInfo* PresenceTimer(int presence);
// Message kind 0-6.
const TrayTimerInfo* KindTimer(int kind);
// Timer id 100-111; null for others.
const TrayTimerInfo* TrayTimer(int id);
bool IsKindTimer(int id);
// The status text key of a presence ("" for other values).
const char* PresenceTextKey(int presence);

struct MenuItem {
    QString key;         // language key; empty for a separator
    int command = 0;
    int image = -1;      // status menu: image index
};
// The tray menu before and after sign-in.
std::vector<MenuItem> TrayMenu(bool signedIn, bool allowHidden, bool mainVisible, bool logonExists,
                               bool logonMinimised);
// The main menu: oem leaves out about and help, a portal sign-in the password change; the
// knowledge item only with permission 1086 (its text by parameter 1090).
std::vector<MenuItem> MainMenu(bool oem, bool portalSignIn, bool knowledgeAllowed, int knowledgeShown);
// The status menu over the skin's presence entries (entry 0 unused): the texts given.
struct PresenceEntry {
    QString text;
    QString image;
};
std::vector<MenuItem> StatusMenu(const std::vector<PresenceEntry>& entries, bool allowHidden,
                                 const QString& hiddenText);

}  // namespace qzmain

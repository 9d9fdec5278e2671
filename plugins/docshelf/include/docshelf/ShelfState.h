#pragma once
// Library-wide state of the document shelf: the panel, the host's windows, the file
// information pop-up in use (with whether the shelf made it itself) and the logger.
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

#include "qzbase/AppLog.h"
#include "docshelf/DocShelfFrame.h"
#include "plugincommon/PanelSlot.h"
#include "qzplatform/HiddenWindow.h"

class CFileViewShow;

namespace docshelf {

class CDOCSHELFBkCtrl;

// Messages of the shelf's windows.
enum : uint32_t {
    WM_DOC_OPEN_IN_EDITOR = 1247,  // to the main window: a fileview::CFileOpenEvent, posted
    WM_INFO_CLOSED = 1345,         // from the pop-up: the user closed it
    WM_SHOW_SETTINGS = 1448,       // to the owner: (page, sub-page), sent
};

// The file information pop-up as the shelf uses it; the host's object or the shelf's own
// comes behind it (InfoWindowBinding).
class CInfoWindow : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual void CreateWnd(QWidget* parent) = 0;
    virtual void DestroyWnd() = 0;
    virtual bool IsPtInDlg() = 0;
    virtual void SetCloseFileViewRsvMsgWnd(QObject* receiver) = 0;
    virtual void SetDlgPosition(int x, int y, int width, int height) = 0;
    virtual void SetFileOpenRsvMsgWnd(QObject* receiver) = 0;
    virtual void SetShowInfo(int kind, const QString& id, const QString& path) = 0;
    virtual void ShowWnd() = 0;
};

// How the shelf reaches the pop-up: `wrapHost` turns the host's object into a CInfoWindow
// (kept by the shelf, never deleted as the host's window), `makeOwn` makes one the shelf
// owns. Without them no pop-up is shown.
struct InfoWindowBinding {
    std::function<CInfoWindow*(CFileViewShow*)> wrapHost;
    std::function<CInfoWindow*()> makeOwn;
};
void SetInfoWindowBinding(InfoWindowBinding binding);
const InfoWindowBinding& GetInfoWindowBinding();

// The open-in-editor request to the main window: its own copies of the texts.

struct ShelfState {
    plugincommon::CPanelSlot<CDOCSHELFBkCtrl> panel;  // gone with its parent too
    QPointer<QWidget> parent;
    QPointer<QWidget> owner;
    CFileViewShow* hostView = nullptr;       // as the host handed it over
    std::unique_ptr<CInfoWindow> hostInfo;   // the host's object behind CInfoWindow
    QPointer<CInfoWindow> info;              // the pop-up in use
    bool infoOwned = false;                  // true: the shelf made `info` and deletes it
    CAppLog log;
};
ShelfState& State();
CAppLog& Log();

// The pop-up in use, made by the shelf when there is none (null without a binding).
CInfoWindow* InfoWindowOrOwn(QObject* closedReceiver);
// Closes the pop-up; the shelf's own object is deleted, the host's only closed.
void CloseInfoWindow();

// Keeps the host's windows and its pop-up (behind the binding's wrapper) for the panel made
// now; a panel plug-in built on these views calls it from its GetPluginDef.
void BindHostWindows(QWidget* parent, QWidget* owner, CFileViewShow* fileView);

// The exports' work (docshelf.so's entries call these).
QWidget* PluginDef(QWidget* parent, QWidget* owner, CFileViewShow* fileView);
void RefreshPanel();
void DestroyPanel();

// A language text, or the key when the skin has none.
QString Text(const char* key);

}  // namespace docshelf

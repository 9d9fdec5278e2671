// Library-wide state, the exports' work and the pop-up's ownership rule.
#include "docshelf/ShelfState.h"

#include "docshelf/DocShelfFrame.h"
#include "docshelf/QZPanel.h"
#include "qzui/QZSkin.h"

namespace docshelf {

namespace {
InfoWindowBinding& Binding() {
    // Created at first use, so it can be set from other static initialisers regardless of their
    // order.
    static InfoWindowBinding binding;
    return binding;
}
}  // namespace

void SetInfoWindowBinding(InfoWindowBinding binding) { Binding() = std::move(binding); }
const InfoWindowBinding& GetInfoWindowBinding() { return Binding(); }

ShelfState& State() {
    static ShelfState state;
    return state;
}

CAppLog& Log() {
    // The log is bound at its first use, so messages may be written before BindHostWindows has
    // run.
    CAppLog& log = State().log;
    if (!log.IsBound()) log.inilog("docshelf");
    return log;
}

// Prefers the window already known and otherwise makes one through the binding. The result is null
// if no maker is bound or the maker returns null, so callers must check it. The receiver is the
// object that is told when the window closes.
CInfoWindow* InfoWindowOrOwn(QObject* closedReceiver) {
    ShelfState& s = State();
    if (s.info) {
        // The host's window is made again after every closing, and tells this view of the next.
        if (!s.infoOwned) {
            s.info->CreateWnd(nullptr);
            s.info->SetCloseFileViewRsvMsgWnd(closedReceiver);
        }
        return s.info;
    }
    if (!Binding().makeOwn) {
        Log().info("docshelf: no file information window to show");
        return nullptr;
    }
    CInfoWindow* own = Binding().makeOwn();
    if (!own) return nullptr;
    s.info = own;
    // This mark makes CloseInfoWindow delete the window. A host's window is merely destroyed there
    // and its object kept for the next showing.
    s.infoOwned = true;
    own->SetFileOpenRsvMsgWnd(s.parent.data());
    own->CreateWnd(nullptr);
    own->SetCloseFileViewRsvMsgWnd(closedReceiver);
    return own;
}

void CloseInfoWindow() {
    ShelfState& s = State();
    if (!s.info) return;
    s.info->DestroyWnd();
    if (s.infoOwned) {
        delete s.info.data();
        s.info = nullptr;
        s.infoOwned = false;
    }
}

void BindHostWindows(QWidget* parent, QWidget* owner, CFileViewShow* fileView) {
    ShelfState& s = State();
    Log();
    s.parent = parent;
    s.owner = owner;
    // The wrapper is made again only for a different file view or when there is none yet; binding
    // the same host twice keeps it.
    if (s.hostView != fileView || !s.hostInfo) {
        s.hostInfo.reset();
        s.hostView = fileView;
        if (fileView && Binding().wrapHost) s.hostInfo.reset(Binding().wrapHost(fileView));
    }
    // A window of our own that is still open keeps its place. Otherwise info is pointed at the
    // current wrapper, which matters after the reset above has deleted the one it pointed to.
    if (!s.info || !s.infoOwned) {
        s.info = s.hostInfo.get();
        s.infoOwned = false;
    }
}

QWidget* PluginDef(QWidget* parent, QWidget* owner, CFileViewShow* fileView) {
    return State().panel.Get(parent, owner, fileView, [](QWidget* parent, QWidget* owner, CFileViewShow* fileView) {
        // Binding comes before the control is built, so its constructor already finds parent,
        // owner and information window in the state.
        BindHostWindows(parent, owner, fileView);
        return new CDOCSHELFBkCtrl(parent);
    });
}

void RefreshPanel() {
    State().panel.Refresh([](CDOCSHELFBkCtrl& panel) {
        // Showing the selected button's items again refills the list without changing the
        // selection.
        CDOCSHELFList& list = panel.List();
        list.ShowButtonItems(list.SelectedIndex(), false);
    });
}

void DestroyPanel() {
    State().panel.Destroy([](CDOCSHELFBkCtrl&) { CloseInfoWindow(); });
}

// Falls back to the key itself when there is no skin or its text is empty, so
// Text("docshelf.copy") then gives "docshelf.copy" and not a blank caption.
QString Text(const char* key) {
    QString k = QString::fromLatin1(key);
    if (CQZSkin* skin = CQZSkin::GetInstance()) {
        QString t = skin->GetLangTextInfo(k);
        if (!t.isEmpty()) return t;
    }
    return k;
}

}  // namespace docshelf

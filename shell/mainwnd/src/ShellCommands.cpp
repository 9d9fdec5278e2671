// The shell-command intake: the areas' passes, the dispatch of their commands and the main
// window's handlers.
#include "qzmain/ShellCommands.h"

#include "qzbase/ShareMemName.h"
#include "qzmain/MainParts.h"
#include "qzmain/PageSaveWindows.h"

#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

#include "fileview/FileViewShow.h"
#include "fileview/MainFileInfoDlg.h"
#include "global/DBProcess.h"
#include "global/DBRecords.h"
#include "qzbase/QZSystem.h"
#include "qzbase/QZText.h"
#include "qzshell/PluginCall.h"
#include "skin/SkinExp.h"

#include "MainHelpers.h"

namespace qzmain {

// The position in this table is the command number. Entry 0 is the trigger, 1 to 4 are handled one
// by one in DispatchShellCommand, and from 5 on the number is added to kMsgWebAddSite: entry 8
// becomes kMsgWebAddSite + 3. Reordering the names therefore needs the same change in the message
// numbers.
const char16_t* const kShellCommandAreas[11] = {
    u"GETTAG",      u"QZATTRIB",  u"SMARTASS",  u"SMARTTAG", u"ADDMONITOR", u"WEBMENUTOOLBARADDSITE",
    u"WEBMENUTOOLBARQZATTRIB", u"WEBMENUTOOLBARSMARTASS", u"WEBMENUTOOLBARSAVEALL", u"WEBMENUTOOLBARSAVESEL",
    u"WEBMENUTOOLBARSMARTTAG"};

using qzshell::Log;

namespace {
std::string U8(const std::u16string& s) { return QZ_Base::UnicodeToUtf8(s); }
QString Q(const std::u16string& s) { return QString::fromStdU16String(s); }
}  // namespace

std::optional<std::u16string> CutCommandPrefix(const std::u16string& text) {
    const std::u16string prefix = kShellCommandPrefix;
    // A text shorter than the prefix fails this comparison too. The prefix alone is a valid
    // command with an empty payload, which differs from nullopt.
    if (text.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return text.substr(prefix.size());
}

// Returns exactly count fields, so callers may index them without a check. With S for the
// separator and a count of 3, "aSbScSd" gives "a", "b" and "cSd", while "a" gives "a" and two
// empty fields.
std::vector<std::u16string> SplitCommandFields(const std::u16string& payload, size_t count) {
    const std::u16string sep = kShellFieldSeparator;
    std::vector<std::u16string> fields;
    size_t at = 0;
    while (fields.size() + 1 < count) {
        const size_t end = at == std::u16string::npos ? std::u16string::npos : payload.find(sep, at);
        if (end == std::u16string::npos) {
            fields.push_back(at == std::u16string::npos ? std::u16string() : payload.substr(at));
            // npos marks the payload as used up; the remaining turns then add empty fields.
            at = std::u16string::npos;
            continue;
        }
        fields.push_back(payload.substr(at, end - at));
        at = end + sep.size();
    }
    // The last field takes the rest as it is, separators included, so a page selection that
    // contains one is not cut.
    if (count) fields.push_back(at == std::u16string::npos ? std::u16string() : payload.substr(at));
    return fields;
}

bool IsTrustedArea(uid_t owner, mode_t mode, uid_t self) {
    // The area must belong to this user, and neither group nor others may have write permission:
    // modes 0600 and 0644 pass, 0660 does not.
    return owner == self && (mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool ReadTrustedArea(const std::u16string& name, std::u16string& text) {
    text.clear();
    // The areas are POSIX shared memory, which Linux keeps under /dev/shm.
    struct stat st {};
    const std::string object = QZ_Base::ShareMemObjectName(U8(name));
    if (object.empty()) return false;
    const std::string file = "/dev/shm" + object;
    // lstat looks at the entry itself and does not follow a link, so a symbolic link fails the
    // test for a regular file.
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (!IsTrustedArea(st.st_uid, st.st_mode, ::geteuid())) {
        Log().error("ReadShareMemCommand: %s is not the user's own area; ignored", U8(name).c_str());
        return false;
    }
    return QZ_Base::ReadDataFromShareMem(name, true, text);
}

std::vector<tagShellCommand> ReadShareMemCommands(const ShellAreaReader& read) {
    std::vector<tagShellCommand> found;
    std::u16string trigger;
    // The other areas are looked at only when the trigger holds text, so an idle pass costs one
    // read.
    if (!read(kShellCommandAreas[0], trigger) || trigger.empty()) return found;
    for (int n = 1; n <= kShellCommandCount; ++n) {
        std::u16string text;
        // Commands are collected by number. Two that wait in the same pass run in table order,
        // whichever was written first.
        if (read(kShellCommandAreas[n], text) && !text.empty()) found.push_back({n, std::move(text)});
    }
    return found;
}

bool IsDocOrFolderInMonitor(CDBProcess& store, int kind, const std::u16string& path) {
    Log().notice("CDlgQZ::IsDocOrFolderInMonitor(%d, %s)", kind, U8(path).c_str());
    if (kind == 0) {
        // Both an empty answer and "0" mean that the store has no document for this path.
        const std::u16string id = store.GetDocIDFromURL(path);
        return !id.empty() && id != u"0";
    }
    if (kind == 1) return store.IsFolderInMonitorPath(path);
    return true;
}

namespace {
std::u16string ParentOf(const std::u16string& path) {
    const size_t slash = path.find_last_of(u'/');
    if (slash == std::u16string::npos) return std::u16string();
    // "/a/b" gives "/a" and "/a" gives "/", as cutting at index 0 would leave an empty string. A
    // text without a slash has no parent.
    return slash == 0 ? std::u16string(u"/") : path.substr(0, slash);
}
bool Exists(const std::u16string& path) { return !path.empty() && QFileInfo::exists(Q(path)); }
}  // namespace

// Turns a command into the message for the main window, or into nothing. It runs on the watch
// thread and may add a document to the store on the way.
std::optional<tagShellRequest> DispatchShellCommand(CDBProcess& store, int number, const std::u16string& payload) {
    const std::u16string& path = payload;
    // Commands 1 to 3 name a file or folder and are dropped when it does not exist. The others
    // pass without this test, as their payload may be page data.
    if (number >= 1 && number <= 3 && !Exists(path)) return std::nullopt;
    const std::u16string parent = ParentOf(path);
    const auto inLibrary = [&] { return IsDocOrFolderInMonitor(store, 0, path); };
    const auto parentMonitored = [&] { return IsDocOrFolderInMonitor(store, 1, parent); };
    switch (number) {
    case 1:
        if (inLibrary()) return tagShellRequest{kMsgAttrib, 1, path};
        if (parentMonitored()) {
            // For "/docs/a.pdf" with "/docs" monitored but the file not yet known, the record is
            // made first, so that the handler can look it up. If "/docs" is not monitored either,
            // the request changes to one for adding that folder.
            store.InsertOrUpdateDocByUrl(path);
            return tagShellRequest{kMsgAttrib, 1, path};
        }
        return tagShellRequest{kMsgAddMonitor, 1, parent};
    case 2:
        if (inLibrary()) return tagShellRequest{kMsgSmartAss, 0, path};
        if (parentMonitored()) {
            store.InsertOrUpdateDocByUrl(path);
            // The last value sets posted, so Hand does not wait for this handler, unlike for a
            // document that was known before.
            return tagShellRequest{kMsgSmartAss, 0, path, true};
        }
        return tagShellRequest{kMsgAddMonitor, 1, parent};
    case 3:
        if (QFileInfo(Q(path)).isDir()) {
            // A wParam of 0 makes ShowSmartTag look up a folder ID, and 1 a document ID.
            if (IsDocOrFolderInMonitor(store, 1, path)) return tagShellRequest{kMsgSmartTag, 0, path};
            return tagShellRequest{kMsgAddMonitor, 1, path};
        }
        if (inLibrary()) return tagShellRequest{kMsgSmartTag, 1, path};
        if (parentMonitored()) {
            store.InsertOrUpdateDocByUrl(path);
            return tagShellRequest{kMsgSmartTag, 1, path};
        }
        return tagShellRequest{kMsgAddMonitor, 1, parent};
    // With 0 ShowAddMonitor opens nothing for a folder that is already monitored. The requests
    // above that fall back to adding a folder pass 1, which skips that test.
    case 4: return tagShellRequest{kMsgAddMonitor, 0, path};
    default:
        if (number >= 5 && number <= kShellCommandCount)
            return tagShellRequest{uint32_t(kMsgWebAddSite + (number - 5)), 0, payload};
        return std::nullopt;
    }
}

// ---- the watch thread

CShellCommandWatch::CShellCommandWatch(QObject* receiver, Handler handler, std::function<CDBProcess*()> store,
                                       ShellAreaReader read, Delays delays)
    : m_receiver(receiver), m_handler(std::move(handler)), m_store(std::move(store)), m_read(std::move(read)),
      m_delays(delays) {}

CShellCommandWatch::~CShellCommandWatch() { Stop(); }

void CShellCommandWatch::Start() {
    // A second Start while the thread exists does nothing; assigning over a joinable std::thread
    // would end the program.
    if (m_thread.joinable()) return;
    m_stop = false;
    m_thread = std::thread([this] { Run(); });
}

void CShellCommandWatch::Stop() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Set under the lock that Pause waits with. Otherwise the change could fall between its
        // test and its sleep, and the wake-up would be lost for the length of the pause.
        m_stop = true;
        // Stop may run on the receiver's own thread, where a queued handler cannot start while
        // join blocks. Ending the wait in Hand from here prevents that deadlock.
        if (m_waiting) m_waiting();
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
}

bool CShellCommandWatch::Pause(std::chrono::milliseconds d) {
    // Returns true after the full time and false as soon as a stop is asked for, which Run takes
    // as the sign to leave.
    std::unique_lock<std::mutex> g(m_lock);
    m_wake.wait_for(g, d, [this] { return m_stop.load(); });
    return !m_stop;
}

void CShellCommandWatch::Hand(const tagShellRequest& request) {
    // The handler may run after this watch is gone (a receiver that outlives it): it only
    // touches what it shares.
    struct Sync {
        std::mutex lock;
        std::condition_variable done;
        bool finished = false;
    };
    // Shared by this call and the queued handler, so whichever ends last frees it.
    auto sync = std::make_shared<Sync>();
    const bool posted = request.posted;
    // The handler is copied into the call, which runs on the receiver's thread from its event
    // loop.
    const bool ok = QMetaObject::invokeMethod(
        m_receiver.data(),
        [sync, handler = m_handler, request, posted] {
            if (handler) handler(request);
            if (posted) return;
            {
                std::lock_guard<std::mutex> g(sync->lock);
                sync->finished = true;
            }
            sync->done.notify_all();
        },
        Qt::QueuedConnection);
    // If the call could not be queued, nothing would ever report back, so waiting is left out here
    // just as for posted requests.
    if (!ok || posted) return;
    // The handler's dialogs may take long; the wait ends with them or with the watch.
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Stop calls this while it holds m_lock, and it takes the sync lock inside. The order is
        // m_lock first; Hand keeps to it by not asking for m_lock while it holds the sync lock.
        m_waiting = [sync] {
            {
                std::lock_guard<std::mutex> h(sync->lock);
                sync->finished = true;
            }
            sync->done.notify_all();
        };
    }
    // Stop may have run before m_waiting was set and found nothing to call. Testing m_stop again
    // catches that case, as the flag is set before Stop looks at m_waiting.
    if (m_stop) m_waiting();
    {
        std::unique_lock<std::mutex> g(sync->lock);
        // The condition also covers a handler that finished before this wait began.
        sync->done.wait(g, [&] { return sync->finished; });
    }
    std::lock_guard<std::mutex> g(m_lock);
    m_waiting = nullptr;
}

void CShellCommandWatch::Run() {
    Log().notice("CDlgQZ::StartWatchAttrib");
    if (!Pause(m_delays.start)) return;
    while (!m_stop) {
        const std::vector<tagShellCommand> pass = ReadShareMemCommands(m_read);
        if (pass.empty()) {
            if (!Pause(m_delays.idle)) return;
            continue;
        }
        for (const tagShellCommand& c : pass) {
            if (m_stop) return;
            const std::optional<std::u16string> payload = CutCommandPrefix(c.text);
            // Text without the command prefix is skipped, and the rest of the pass goes on.
            if (!payload) continue;
            // The store is asked for anew at each command and may be missing; the command is then
            // dropped and not kept for later.
            CDBProcess* store = m_store ? m_store() : nullptr;
            if (!store) continue;
            // Since Hand waits for requests that are not posted, their dialogs come up one after
            // another and not on top of each other.
            if (std::optional<tagShellRequest> r = DispatchShellCommand(*store, c.number, *payload); r && m_receiver)
                Hand(*r);
        }
        if (!Pause(m_delays.afterCommand)) return;
    }
}

// ---- the handlers

CShellCommandHandlers::CShellCommandHandlers(QWidget* mainWindow, std::shared_ptr<const qzshell::CPluginCall> calls,
                                             std::function<CDBProcess*()> store)
    : QObject(mainWindow), m_main(mainWindow), m_calls(std::move(calls)), m_store(std::move(store)) {
    m_infoTimer.setInterval(kInfoTimerMs);
    connect(&m_infoTimer, &QTimer::timeout, this, [this] { OnInfoTimer(); });
}

CShellCommandHandlers::~CShellCommandHandlers() {
    // The view was made by the loaded parts, so it is handed back to them and not simply dropped.
    if (const MainParts* parts = m_info ? LoadMainParts() : nullptr) parts->destroyFileView(m_info.get());
}

void CShellCommandHandlers::Handle(const tagShellRequest& r) {
    switch (r.msg) {
    case kMsgAttrib: return ShowQZAttrib(r.wParam, r.text);
    case kMsgSmartTag: return ShowSmartTag(r.wParam, r.text);
    case kMsgSmartAss: return ShowSmartAss(r.text);
    case kMsgAddMonitor: return ShowAddMonitor(r.wParam, r.text);
    case kMsgWebAddSite: return ShowAddSite(r.text);
    case kMsgWebAttrib: {
        Log().notice("CDlgQZ::ShowWebMenuToolbarQZAttrib");
        // The page arrives as text, while the windows want a site ID. SiteOf finds it or adds the
        // site, and an ID of 0 ends the command without a window.
        const int id = SiteOf(r.text);
        if (id > 0 && m_calls) m_calls->SiteAttributes(QString::number(id), m_main);
        return;
    }
    case kMsgWebSmartAss: {
        Log().notice("CDlgQZ::ShowWebMenuToolbarSmartAss");
        const int id = SiteOf(r.text);
        if (id > 0) ShowInfo(3, QString::number(id).toStdU16String(), std::u16string(), true);
        return;
    }
    case kMsgWebSmartTag: {
        Log().notice("CDlgQZ::ShowWebMenuToolbarSmartTag");
        const int id = SiteOf(r.text);
        if (id > 0) qzshell::CPluginCall::SmartTag(this, 1, QString::number(id));
        return;
    }
    case kMsgWebSaveAll:
    case kMsgWebSaveSel: {
        const bool all = r.msg == kMsgWebSaveAll;
        if (!m_pages) {
            Log().notice(all ? "CDlgQZ::ShowWebMenuToolbarSaveAll!" : "CDlgQZ::ShowWebMenuToolbarSaveSel");
            return;
        }
        // The fixed text asks for the document in front; a browser that hands its page over
        // sends its title, address and selection.
        if (r.text.empty() || r.text == kShellFixedPageText) {
            // Without an argument the host uses its own browser object, which looks for the
            // document in front.
            if (all) m_pages->SavePage();
            else m_pages->SaveSelection();
            return;
        }
        const std::vector<std::u16string> f = SplitCommandFields(r.text, all ? 2 : 3);
        // Both index uses hold, since SplitCommandFields fills missing fields with empty strings.
        // The page may live on the stack: SavePage reads it while its dialog runs, and
        // SaveSelection is done with it once the text is on the clipboard.
        CHandedPage page(Q(f[0]), Q(f[1]), all ? QString() : Q(f[2]));
        if (all) m_pages->SavePage(page);
        else m_pages->SaveSelection(page);
        return;
    }
    default: return;
    }
}

void CShellCommandHandlers::ShowQZAttrib(uint32_t kind, const std::u16string& text) {
    Log().notice("CDlgQZ::ShowQZAttrib");
    if (!m_calls) return;
    // Kind 1 carries a path that must still exist, and kind 2 a site ID. Other kinds do nothing.
    if (kind == 1 && Exists(text)) m_calls->FileAttributes(Q(text), m_main);
    else if (kind == 2) m_calls->SiteAttributes(Q(text), m_main);
}

void CShellCommandHandlers::ShowSmartTag(uint32_t kind, const std::u16string& text) {
    Log().notice("CDlgQZ::ShowSmartTag");
    CDBProcess* store = m_store ? m_store() : nullptr;
    if (text.empty() || !store) return;
    const std::u16string id = kind != 0 ? store->GetDocIDFromURL(text) : store->GetFolderIDFromURL(text);
    qzshell::CPluginCall::SmartTag(this, int(kind), Q(id));
}

void CShellCommandHandlers::ShowSmartAss(const std::u16string& path) {
    Log().notice("CDlgQZ::ShowSmartAss");
    CDBProcess* store = m_store ? m_store() : nullptr;
    if (!Exists(path) || !store) return;
    ShowInfo(0, store->GetDocIDFromURL(path), path, false);
}

void CShellCommandHandlers::ShowAddMonitor(uint32_t always, const std::u16string& text) {
    Log().notice("CDlgQZ::ShowAddMonitor");
    CDBProcess* store = m_store ? m_store() : nullptr;
    if (!store || !m_calls) return;
    std::u16string folder = text;
    // A file is replaced by the folder that holds it, because folders are what can be monitored.
    if (!QFileInfo(Q(folder)).isDir()) folder = ParentOf(folder);
    if (always != 0 || !store->IsFolderInMonitorPath(folder)) m_calls->FolderAttributes(Q(folder), m_main);
}

void CShellCommandHandlers::ShowAddSite(const std::u16string& payload) {
    Log().notice("CDlgQZ::ShowWebMenuToolbarAddSite");
    const std::vector<std::u16string> f = SplitCommandFields(payload, 3);
    if (m_calls) m_calls->AddSite(m_main, Q(f[0]), Q(f[1]), Q(f[2]));
}

// Gives the ID of the site with the address in the second field and adds the site if the store
// does not know it. Returns 0 without a store, or when the answer to the adding does not start
// with a number.
int CShellCommandHandlers::SiteOf(const std::u16string& payload) {
    CDBProcess* store = m_store ? m_store() : nullptr;
    if (!store) return 0;
    const std::vector<std::u16string> f = SplitCommandFields(payload, 2);
    stSiteInfo site;
    store->GetSiteRecByURL(f[1], site);
    if (site.DocID > 0) return site.DocID;
    const std::u16string id = store->AddSite(f[0], f[1], u"0", 2, 1, 1);
    return std::atoi(U8(id).c_str());
}

// The window is 265 wide and about nine tenths of the screen high. With a height of 1080 and the
// cursor at (800, 700) a file gives (800, 600) and a height of 972. A site gives (535, 52), so
// that window ends to the left of the cursor.
QRect CShellCommandHandlers::InfoRect(const QPoint& cursor, int screenHeight, bool site) {
    const int height = screenHeight - int(screenHeight * 0.1);
    if (site) return QRect(cursor.x() - 265, int(cursor.y() - screenHeight * 0.6), 265, height);
    return QRect(cursor.x(), cursor.y() - 100, 265, height);
}

void CShellCommandHandlers::ShowInfo(int kind, const std::u16string& id, const std::u16string& path, bool site) {
    const QPoint cursor = QCursor::pos();
    QScreen* screen = QGuiApplication::screenAt(cursor);
    // The cursor can lie outside the known screens; the primary one then sets the height, and 768
    // is used if there is none.
    if (!screen) screen = QGuiApplication::primaryScreen();
    const int h = screen ? screen->geometry().height() : 768;
    const MainParts* parts = LoadMainParts();
    if (!parts) return;
    // One view serves files and sites. It is made on first need and used again until OnInfoTimer
    // removes it.
    if (!m_info) {
        m_info.reset(parts->makeFileView());
        parts->setFileViewReceivers(m_info.get(), m_main, m_main);
    }
    parts->showFileView(m_info.get(), InfoRect(cursor, h, site), kind, Q(id), Q(path));
    // Starting a running timer begins its interval anew, so a view just shown again gets the full
    // time.
    m_infoTimer.start();
}

void CShellCommandHandlers::OnInfoTimer() {
    skin::CSkin* skin = skin::SkinExp::GetSkin();
    const MainParts* parts = m_info ? LoadMainParts() : nullptr;
    if (parts && (parts->fileViewInUse(m_info.get()) || (skin && skin->m_nModalDlg))) return;  // runs again in 3 s
    m_infoTimer.stop();
    // Reached when the view is no longer in use and no modal dialog is counted. The parts destroy
    // it before m_info forgets it, and the next ShowInfo makes a new one.
    if (parts) parts->destroyFileView(m_info.get());
    m_info.reset();
}

}  // namespace qzmain

// setting_winshots <output folder> <program folder>: the settings dialog signed in and out,
// the network dialog, the sounds and notices pages, a list while a cell is edited and a list
// with a locked row.
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QLabel>
#include <QProgressBar>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QKeyEvent>

#include <functional>
#include <memory>

#include "WinShots.h"
#include "global/DBProcess.h"
#include "global/FileProcess.h"
#include "global/MonitorImport.h"
#include "setting/DlgChangePic.h"
#include "setting/DlgNetwork.h"
#include "setting/DlgWarnSetting.h"
#include "setting/FaceLayout.h"
#include "setting/MonitorCtrl.h"
#include "setting/ListCtrls.h"
#include "setting/PageSound.h"
#include "setting/QuikReply.h"
#include "setting/RegHotKey.h"
#include "skin/SmallControls.h"
#include "setting/Setting.h"
#include "setting/SettingCommon.h"
#include "skin/TabSheet.h"

namespace {

using winshots::Shot;

// The host state of every dialog shot, an account folder in a temporary directory; kept for
// the program's run.
struct HostState {
    // The folder and its files are deleted when this object is destroyed, so it has to outlive the
    // dialog that works in it.
    QTemporaryDir dir;
    tagSettingsBlock state;
    std::vector<tagTabPanel> tabs;
};

// `before` writes files into the account folder; `after` works on the open dialog.
std::unique_ptr<QWidget> Dialog(bool online, int group, int index,
                                const std::function<void(const QString&, std::vector<tagTabPanel>&)>& before = {},
                                const std::function<void(setting::CSetting&)>& after = {}) {
    // The dialog is handed plain pointers to the state and the tabs, so these must stay alive
    // after this function returns. Each host is allocated by itself, so the vector can grow for a
    // later shot without moving the ones already in use.
    static std::vector<std::unique_ptr<HostState>> hosts;
    hosts.push_back(std::make_unique<HostState>());
    HostState& h = *hosts.back();
    // The default sounds of the program folder the shots are drawn from.
    QZ_Base::SetAppPath((CQZSkin::GetInstance()->m_strAppPath + u'/').toStdU16String());
    h.state.online = online ? 1 : 0;
    h.state.user.realname = "Zhang San";
    h.state.user.depart = "Head office / Development";
    h.state.user.position = "Engineer";
    // Stored form: the doubled ampersand is shown as a single one.
    h.state.user.signature = "Code && coffee";
    h.state.user.mobile = "13800000000";
    h.state.user.email = "zhang@example.test";
    h.state.user.nativeplace = "Hangzhou";
    // Days counted from 1 January 1892, which gives 30 October 1987.
    h.state.user.birthday = 35000;
    h.state.perm1071 = h.state.perm1072 = h.state.perm1073 = h.state.perm1074 = 1;
    // The trailing slash is needed because file names are appended directly to this folder.
    h.state.userFolder = (h.dir.path() + u'/').toStdU16String();
    // Runs before the dialog is constructed, so the files it writes and the tabs it adds are in
    // place when the pages are filled.
    if (before) before(h.dir.path() + u'/', h.tabs);
    auto dialog = std::make_unique<setting::CSetting>(&h.state, &h.tabs);
    setting::tagActivation request;
    request.group = group;
    request.page = index;
    request.online = online;
    dialog->Open(request);
    // Lets the opened dialog handle its pending events before `after` works on its controls; the
    // second call does the same for whatever `after` has changed.
    QCoreApplication::processEvents();
    if (after) {
        after(*dialog);
        QCoreApplication::processEvents();
    }
    return dialog;
}

std::unique_ptr<QWidget> Network() {
    auto dlg = std::make_unique<setting::CDlgNetwork>(nullptr, nullptr);
    // The controls are reached only after Create, and the proxy type is chosen before the proxy's
    // fields are filled.
    dlg->Create();
    dlg->Edit(setting::CDlgNetwork::IDC_SERVER)->setText(QStringLiteral("im.example.test"));
    dlg->ProxyTypeList()->setCurrentIndex(1);
    dlg->Edit(setting::CDlgNetwork::IDC_PROXY)->setText(QStringLiteral("proxy.example.test"));
    dlg->Edit(setting::CDlgNetwork::IDC_PROXYPORT)->setText(QStringLiteral("8080"));
    return dlg;
}

std::unique_ptr<QWidget> EditedList() {
    auto frame = std::make_unique<QWidget>();
    frame->resize(360, 200);
    // The frame owns the list and the list owns its rows, so deleting the returned frame frees
    // them all.
    auto* list = new setting::CListCtrlEx(frame.get());
    list->setGeometry(10, 10, 340, 180);
    list->setHeaderLabels({QStringLiteral("No."), QStringLiteral("Label"), QStringLiteral("Remark")});
    list->header()->resizeSection(0, 50);
    list->header()->resizeSection(1, 140);
    list->header()->resizeSection(2, 140);
    const char* rows[][3] = {{"1", "Projects", "work"}, {"2", "Reading", "evenings"}, {"3", "Travel", ""}};
    for (auto& r : rows)
        list->addTopLevelItem(new QTreeWidgetItem({QString::fromUtf8(r[0]), QString::fromUtf8(r[1]),
                                                  QString::fromUtf8(r[2])}));
    // The frame is shown and its events are handled before editing starts, so that the list has
    // its final geometry when the editor is placed over the cell.
    frame->show();
    QCoreApplication::processEvents();
    // Rows and columns count from 0, so this is the "Reading" cell: it is made current first and
    // then opened for editing.
    list->SetCurrent(1, 1);
    list->EditSubItem(1, 1);
    return frame;
}

std::unique_ptr<QWidget> LockedList() {
    auto frame = std::make_unique<QWidget>();
    frame->resize(360, 200);
    auto* list = new setting::CListCtrlCool(frame.get());
    list->setGeometry(10, 10, 340, 180);
    list->setHeaderLabels({QStringLiteral("Tab"), QStringLiteral("Shown")});
    list->header()->resizeSection(0, 200);
    const char* rows[][2] = {{"Messages", "yes"}, {"Knowledge", "yes"}, {"Network disk", "no"}};
    for (auto& r : rows) list->addTopLevelItem(new QTreeWidgetItem({QString::fromUtf8(r[0]), QString::fromUtf8(r[1])}));
    // Key 0 marks the first row, "Messages", as locked.
    list->m_mapLocked[0] = true;
    // Another row is made current, so the locked one is not drawn as the selected row.
    list->setCurrentItem(list->topLevelItem(2));
    return frame;
}

// Replaces a file that already exists. The parent folder must be there, since QFile does not
// create it, and a file that cannot be opened is passed over without a message.
void WriteAccountFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(bytes);
}

// The hot keys page with the capture-screen cell being edited: Ctrl + Shift + F5 pressed.
void EditHotKey(setting::CSetting& d) {
    // The cast is unchecked; the slot has to hold the hot keys page.
    auto* page = static_cast<setting::CRegHotKey*>(d.Page(setting::SLOT_HOTKEY));
    setting::CListCtrlEx* list = page->List();
    list->SetCurrent(2, 1);
    // Editor() below is used only after this call has begun the editing of that cell.
    list->EditSubItem(2, 1);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);
    // sendEvent delivers the key at once and does not take ownership, so the event can live on the
    // stack. It goes straight to the editor and does not depend on which window has the focus.
    QCoreApplication::sendEvent(list->Editor(), &press);
}

// The client's own tabs, one hidden and one locked, the second row current.
void OwnTabs(const QString&, std::vector<tagTabPanel>& tabs) {
    const char* names[] = {"Messages", "Knowledge", "Network disk", "Address book", "Notes"};
    // The ids run upwards from 100 to 104 while the sort numbers run down from 5 to 1, so the two
    // orders are opposite. "Network disk" is the hidden tab and "Messages" the forced one.
    for (int i = 0; i < 5; ++i) {
        tagTabPanel t;
        t.id = 100 + i;
        t.name = QString::fromUtf8(names[i]).toStdU16String();
        t.kind = 1;
        t.hidden = i == 2 ? 1 : 0;
        t.forced = i == 0 ? 1 : 0;
        t.sortId = 5 - i;
        tabs.push_back(t);
    }
}

void SelectSecondTab(setting::CSetting& d) {
    auto* page = static_cast<setting::CFaceLayout*>(d.Page(setting::SLOT_FACE_OWN));
    // The click handler is called directly with row 1 and column 2, and the same row is then made
    // the current item, since the call alone stands for no real mouse click on the list.
    page->OnRowClicked(1, 2);
    page->List()->setCurrentItem(page->List()->topLevelItem(1));
}

// A wide face picture in the account folder, named by the account's settings.
void FaceAndRecord(const QString& folder, std::vector<tagTabPanel>&) {
    // At 160 x 120 the picture is wider than high, so it does not fill the square face box: it is
    // drawn 129 x 96 and moved 16 down.
    QImage face(160, 120, QImage::Format_RGB32);
    face.fill(QColor(70, 140, 180));
    QPainter p(&face);
    p.setBrush(QColor(250, 220, 180));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(80, 52), 30, 34);
    // Painting has to be finished before the image is saved.
    p.end();
    face.save(folder + QStringLiteral("face.jpg"), "JPG", 95);
    // The settings file names the picture by its path in this shot's own folder. It is written by
    // the `before` step, so the page finds both when it is filled.
    WriteAccountFile(folder + QStringLiteral("config.ini"),
                     ("[Setting]\nUserFace=" + folder + QStringLiteral("face.jpg") + u'\n').toUtf8());
}

// The chooser with a wide picture and its crop square moved off the centre.
std::unique_ptr<QWidget> Chooser() {
    // Static, so the folder and the picture in it remain after this function has returned and the
    // dialog is still in use.
    static QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    QImage picture(480, 320, QImage::Format_RGB32);
    QPainter p(&picture);
    QLinearGradient sky(0, 0, 0, 320);
    sky.setColorAt(0, QColor(120, 180, 230));
    sky.setColorAt(1, QColor(230, 240, 250));
    // A new QImage has undefined pixels; the gradient covers the whole area, so none of them
    // remain.
    p.fillRect(picture.rect(), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 130, 70));
    p.drawRect(0, 230, 480, 90);
    p.setBrush(QColor(250, 210, 90));
    p.drawEllipse(QPoint(300, 120), 60, 60);
    p.end();
    picture.save(folder + QStringLiteral("landscape.png"));
    auto dlg = std::make_unique<setting::CDlgChangePic>(nullptr, folder);
    // The picture is named before Create, and the crop square is read only after it, once there is
    // a square to move.
    dlg->SetPicturePath(folder + QStringLiteral("landscape.png"));
    dlg->Create();
    setting::tagSquare crop = dlg->Crop();
    // Opposite edges move by the same amount, 40 to the right and 20 up, so the square keeps its
    // size and stays a square.
    crop = {crop.l + 40, crop.t - 20, crop.r + 40, crop.b - 20};
    dlg->SetCrop(crop);
    return dlg;
}

// A library of the shot's own over a small tree: "Projects" monitored, "Reports" partly
// monitored, "Archive" excluded by the filter list, a hidden ".cache" left out.
void MonitoredTree(const QString& folder, std::vector<tagTabPanel>&) {
    const QString user = folder + QStringLiteral("user");
    const QString app = CQZSkin::GetInstance()->m_strAppPath;
    // mkpath creates the missing parents too; the copies below need these folders to exist.
    QDir().mkpath(user + QStringLiteral("/db"));
    QDir().mkpath(user + QStringLiteral("/conf/mpath"));
    for (const char* db : {"qz.db", "content.db", "Freq.db"})
        QFile::copy(app + QStringLiteral("/db/") + QLatin1String(db), user + QStringLiteral("/db/") + QLatin1String(db));
    QFile::copy(app + QStringLiteral("/conf/mpath/mpathinfo.xml"), user + QStringLiteral("/conf/mpath/mpathinfo.xml"));
    // A copied file takes over the permissions of its source, so a copy from a read-only program
    // folder could not be written to without this.
    QFile(user + QStringLiteral("/conf/mpath/mpathinfo.xml"))
        .setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The path is set first, then the old store is released and a new one is fetched. In any other
    // order the store could still work on the library of an earlier shot.
    QZ_Base::SetUserFilesPath(user.toStdU16String());
    CDBProcess::ReleaseInstance();
    CDBProcess* store = CDBProcess::GetInstance(false);
    // The provider set below is called after this function has returned and reads this variable
    // without capturing it, so it has to be static. A later call replaces the value for every user
    // of it.
    static QString tree;
    tree = folder + QStringLiteral("tree");
    for (const char* d : {"Desktop/Archive", "Desktop/Photos", "Desktop/Projects/2024", "Desktop/Projects/2025",
                          "Desktop/Reports/Quarterly", "Desktop/.cache", "Documents/Letters", "Documents/Invoices"})
        QDir().mkpath(tree + u'/' + QLatin1String(d));
    // The folders holding these files were made by the loop above, as WriteAccountFile creates
    // none.
    for (const char* f : {"Desktop/Projects/plan.txt", "Desktop/Projects/2024/notes.txt", "Desktop/Reports/q1.txt"})
        WriteAccountFile(tree + u'/' + QLatin1String(f), "text");
    CFileProcess files;
    files.MonitorOneFolder((tree + QStringLiteral("/Desktop/Projects")).toStdU16String(), true);
    files.MonitorOneFolder((tree + QStringLiteral("/Desktop/Reports")).toStdU16String(), true);
    // The folder's id is looked up by its path, so the folder must already be in the library,
    // which the call above sees to. Status "1" then sets "Reports" apart from "Projects", which
    // keeps what monitoring gave it.
    store->SetOneFolderMonitorStatus(store->GetFolderIDFromURL((tree + QStringLiteral("/Desktop/Reports")).toStdU16String()),
                                     u"1");
    store->InsertFiterInfo2XML({{(tree + QStringLiteral("/Desktop/Archive")).toStdU16String(), 1},
                                {(tree + QStringLiteral("/Documents/Invoices")).toStdU16String(), 0}});
    store->WaitUpdateTotal();
    // Replaces the machine's own folders with this tree, so the shot does not depend on who takes
    // it. The captions are looked up when the provider is called, in the language in use by then.
    setting::SetFolderRootProvider([] {
        return std::vector<setting::FolderRoot>{
            {setting::LangText("setting.foldermanager.mydesktop"), tree + QStringLiteral("/Desktop"), false},
            {setting::LangText("setting.foldermanager.mydocument"), tree + QStringLiteral("/Documents"), false},
            {QStringLiteral("/"), QStringLiteral("/"), true}};
    });
}

// The desktop opened and "Projects" chosen.
void OpenProjects(setting::CSetting& d) {
    auto* page = static_cast<setting::CMonitorCtrl*>(d.Page(setting::SLOT_MONITOR));
    setting::CFolderManager* tab = page->Folders();
    // "Desktop" is the first root the provider returns, hence index 0.
    QTreeWidgetItem* desktop = tab->Tree()->topLevelItem(0);
    // Expanded before its children are counted, so that children added on opening are found by the
    // loop.
    desktop->setExpanded(true);
    // The folder is looked for by its caption, so its place among the others does not matter;
    // without a match nothing is chosen.
    for (int i = 0; i < desktop->childCount(); ++i)
        if (desktop->child(i)->text(0) == QLatin1String("Projects")) {
            desktop->child(i)->setExpanded(true);
            // The page's handler is called directly, in place of a mouse click on the item.
            tab->OnClickItem(desktop->child(i));
        }
}

void FilterTab(setting::CSetting& d) {
    // Tab 1 is the second one, the filter list; the folders are on tab 0.
    static_cast<setting::CMonitorCtrl*>(d.Page(setting::SLOT_MONITOR))->Tabs()->SetCurSel(1);
}

// The import window part-way through a folder.
std::unique_ptr<QWidget> ImportWindow() {
    // No import is run: the label and the progress bar are set by hand, so the picture is the same
    // each time. The title's text has a printf-style %s, which QString::arg does not fill in,
    // hence the replace.
    auto window = std::make_unique<CMonitorImport>();
    window->setWindowTitle(setting::LangText("setting.foldermanager.scanning")
                               .replace(QLatin1String("%s"), QStringLiteral("/home/zhang/Documents/Projects")));
    window->m_label->setText(QStringLiteral("/home/zhang/Documents/Projects/2024/Quarterly reports"));
    window->m_progress->setValue(40);
    return window;
}

// Each shot pairs a name with a function, so building this list opens no window. The numbers
// passed to Dialog are the group and the page in it. Store paths and environment variables set by
// one shot belong to the whole process and remain for the later ones, so a shot that depends on
// them has to set its own.
std::vector<Shot> Shots() {
    return {{"setting_signedin", [] { return Dialog(true, 0, 0, FaceAndRecord); }},
            {"setting_contact", [] { return Dialog(true, 0, 1, FaceAndRecord); }},
            {"setting_signedout_sounds", [] { return Dialog(false, 1, 2); }},
            {"setting_notices", [] { return Dialog(true, 1, 7); }},
            {"setting_labels",
             [] {
                 // This runs before the dialog exists, so the store it fetches already points at
                 // the copied library when the labels page reads it.
                 return Dialog(true, 1, 6, [](const QString& folder, std::vector<tagTabPanel>&) {
                     // A library of the shot's own: the four built-in labels and two more.
                     const QString user = folder + QStringLiteral("user");
                     QDir().mkpath(user + QStringLiteral("/db"));
                     QFile::copy(CQZSkin::GetInstance()->m_strAppPath + QStringLiteral("/db/qz.db"),
                                 user + QStringLiteral("/db/qz.db"));
                     QZ_Base::SetUserFilesPath(user.toStdU16String());
                     CDBProcess::ReleaseInstance();
                     CDBProcess* store = CDBProcess::GetInstance(false);
                     // The ids go on after the four built-in labels, so the new ones are "5" and
                     // "6".
                     store->InsertMark(u"Projects", u"5");
                     store->InsertMark(u"Reading list", u"6");
                 });
             }},
            {"setting_filepaths",
             [] {
                 return Dialog(true, 1, 4, [](const QString& folder, std::vector<tagTabPanel>&) {
                     // ComConfig.ini of the shot's own, not the machine's.
                     qputenv("QZ_COMMON_DOCS", (folder + QStringLiteral("common")).toLocal8Bit());
                     // Both levels are created here, since WriteAccountFile needs the folder to
                     // exist.
                     QDir().mkpath(folder + QStringLiteral("common/QZ Files"));
                     WriteAccountFile(folder + QStringLiteral("common/QZ Files/ComConfig.ini"),
                                      "[Config]\nUserPath=/home/zhang/QZ Files/data\n");
                 });
             }},
            {"setting_general",
             [] {
                 return Dialog(true, 1, 0, [](const QString& folder, std::vector<tagTabPanel>&) {
                     // Values that differ from the defaults: minimizing instead of closing, and 30
                     // recent contacts, which is inside the range of 1 to 50 and so is shown as it
                     // stands.
                     WriteAccountFile(folder + QStringLiteral("config.ini"),
                                      "[Setting]\nAutoHide=0\nIsExit=2\niRecentContactCount=30\n");
                 });
             }},
            {"setting_interface", [] { return Dialog(true, 2, 0); }},
            {"setting_monitor_folders", [] { return Dialog(true, 1, 5, MonitoredTree, OpenProjects); }},
            {"setting_monitor_filters", [] { return Dialog(true, 1, 5, MonitoredTree, FilterTab); }},
            {"setting_monitor_import", ImportWindow},
            {"setting_hotkeys", [] { return Dialog(true, 1, 1, {}, EditHotKey); }},
            {"setting_quickreplies",
             [] {
                 return Dialog(true, 1, 3, [](const QString& folder, std::vector<tagTabPanel>&) {
                     // Three replies, one of them long, to show how the list deals with texts of
                     // different length.
                     WriteAccountFile(folder + QStringLiteral("quik_replyEx.xml"),
                                      "<?xml version=\"1.0\" ?><Log><QuikReply>I agree.</QuikReply>"
                                      "<QuikReply>Thank you!</QuikReply><QuikReply>I am in a meeting, "
                                      "I will call back.</QuikReply></Log>");
                     // The page also shows a setting that is kept in the account's settings file
                     // and not among the replies, so both files are written.
                     WriteAccountFile(folder + QStringLiteral("config.ini"), "[Setting]\niResetStatusTime=15\n");
                 });
             }},
            {"setting_tablayout", [] { return Dialog(true, 2, 0, OwnTabs, SelectSecondTab); }},
            {"setting_facechooser", Chooser},
            {"setting_network", Network},
            {"setting_list_editing", EditedList},
            {"setting_list_locked", LockedList}};
}

}  // namespace

// Shots is passed without being called, so the list is built only when Run asks for it.
int main(int argc, char** argv) { return winshots::Run(argc, argv, QString(), Shots); }

// setting_winshots <output folder> <program folder>: the settings dialog signed in and out,
// the network dialog, the sounds and notices pages, a list while a cell is edited and a list
// with a locked row.
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QTemporaryDir>

#include <memory>

#include "WinShots.h"
#include "setting/DlgNetwork.h"
#include "setting/DlgWarnSetting.h"
#include "setting/ListCtrls.h"
#include "setting/PageSound.h"
#include "setting/Setting.h"

namespace {

using winshots::Shot;

// The host state of every dialog shot, an account folder in a temporary directory; kept for
// the program's run.
struct HostState {
    QTemporaryDir dir;
    tagSettingsBlock state;
    std::vector<tagTabPanel> tabs;
};

std::unique_ptr<QWidget> Dialog(bool online, int group, int index) {
    static std::vector<std::unique_ptr<HostState>> hosts;
    hosts.push_back(std::make_unique<HostState>());
    HostState& h = *hosts.back();
    // The default sounds of the program folder the shots are drawn from.
    QZ_Base::SetAppPath((CQZSkin::GetInstance()->m_strAppPath + u'/').toStdU16String());
    h.state.online = online ? 1 : 0;
    h.state.user.realname = "Zhang San";
    h.state.userFolder = (h.dir.path() + u'/').toStdU16String();
    auto dialog = std::make_unique<setting::CSetting>(&h.state, &h.tabs);
    setting::tagActivation request;
    request.group = group;
    request.page = index;
    request.online = online;
    dialog->Open(request);
    QCoreApplication::processEvents();
    return dialog;
}

std::unique_ptr<QWidget> Network() {
    auto dlg = std::make_unique<setting::CDlgNetwork>(nullptr, nullptr);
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
    frame->show();
    QCoreApplication::processEvents();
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
    list->m_mapLocked[0] = true;
    list->setCurrentItem(list->topLevelItem(2));
    return frame;
}

std::vector<Shot> Shots() {
    return {{"setting_signedin", [] { return Dialog(true, 0, 0); }},
            {"setting_signedout_sounds", [] { return Dialog(false, 1, 2); }},
            {"setting_notices", [] { return Dialog(true, 1, 7); }},
            {"setting_interface", [] { return Dialog(true, 2, 0); }},
            {"setting_network", Network},
            {"setting_list_editing", EditedList},
            {"setting_list_locked", LockedList}};
}

}  // namespace

int main(int argc, char** argv) { return winshots::Run(argc, argv, QString(), Shots); }

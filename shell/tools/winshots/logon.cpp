// qz_winshots_logon <output folder> <program folder>: renders the sign-in dialog (idle, signing
// in, its status menu) and the language, skin and data-move dialogs, one PNG each.
#include <QMenu>

#include <memory>
#include <vector>

#include "WinShots.h"
#include "qzbase/QZPath.h"
#include "qzshell/DlgLogon.h"
#include "qzshell/DlgMoveData.h"
#include "qzshell/DlgSetting.h"
#include "qzshell/QZApp.h"

namespace {

using winshots::Shot;

CQZApp& Host() {
    static CQZApp* app = [] {
        auto* a = new CQZApp();
        tagServerInfo server;
        server.address = u"im.example.test";
        a->Set("QZ", QZ_PARAM_SERVER, nullptr, &server);
        return a;
    }();
    return *app;
}

std::unique_ptr<CDlgLogon> Logon() {
    auto dlg = std::make_unique<CDlgLogon>(nullptr, &Host());
    CDlgLogon::Timing t;
    t.accountsMs = 60000;  // no saved accounts to load in a shot
    dlg->SetTiming(t);
    dlg->Create();
    dlg->AccountBox()->setEditText(QStringLiteral("alice"));
    dlg->PasswordEdit()->setText(QStringLiteral("secret"));
    dlg->RememberBox()->setChecked(true);
    return dlg;
}

std::vector<Shot> Shots() {
    return {
        {"logon_idle", [] { return Logon(); }},
        {"logon_signing",
         [] {
             auto dlg = Logon();
             dlg->OnBnClickedBlogon();  // no IM module here: it stays signing in
             return dlg;
         }},
        {"logon_statusmenu",
         [] {
             static std::unique_ptr<CDlgLogon> owner = Logon();
             std::unique_ptr<QWidget> menu(owner->BuildStatusMenu().release());
             menu->setParent(nullptr, Qt::Popup);
             menu->adjustSize();
             return menu;
         }},
        {"langset",
         [] {
             auto dlg = std::make_unique<CDlgLangSet>(nullptr, &Host());
             dlg->Create();
             return dlg;
         }},
        {"skinset",
         [] {
             auto dlg = std::make_unique<CDlgSkinSet>(nullptr, &Host());
             dlg->Create();
             return dlg;
         }},
        {"movedata",
         [] {
             auto dlg = std::make_unique<CDlgMoveData>();
             dlg->SetPath(u"/home/alice/.local/share/QZ", u"/data/alice/QZ");
             return dlg;
         }},
    };
}

}  // namespace

int main(int argc, char** argv) { return winshots::Run(argc, argv, QString(), Shots); }

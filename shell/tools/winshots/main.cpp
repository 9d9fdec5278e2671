// qz_winshots_shell <output folder> <program folder>: the signed-in main window, signed in
// through the test IM module (QZ_MODULE_DIR), once as it opens and once with the signature
// edit open.
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "../../mainwnd/tests/StandInLogon.h"
#include "WinShots.h"
#include "qzmain/DlgQZ.h"
#include "qzmain/MainTray.h"

namespace {

class NoTray : public qzmain::ITrayIcon {
public:
    void Add(QObject*, int, uint32_t) override { m_added = true; }
    void SetIcon(int) override {}
    void SetTooltip(const QString&) override {}
    void Remove() override { m_added = false; }
    bool IsAdded() const override { return m_added; }

private:
    bool m_added = false;
};

CQZApp& Host() {
    static CQZApp* app = [] {
        auto* a = new CQZApp;
        return a;
    }();
    return *app;
}

std::unique_ptr<QWidget> SignedIn(bool editOpen) {
    qzmain::MainEnv env;
    env.logon = qzmaintest::StandInLogon(QRect(40, 40, 275, 620));
    env.makeTray = [] { return std::make_unique<NoTray>(); };
    CQZApp& app = Host();
    tagUserInfo user;
    user.realname = "Alice Chen";
    user.signature = "Ship it & smile";
    app.Paramter().Set(QZ_PARAM_USERINFO, nullptr, &user);
    auto dlg = std::make_unique<qzmain::CDlgQZ>(app, env);
    app.SetMainWindow(dlg.get());
    dlg->Create();
    dlg->setGeometry(40, 40, 275, 620);
    if (editOpen) {
        int perm = 1;
        (void)perm;
        dlg->BeginSignatureEdit();
    }
    return dlg;
}

std::vector<winshots::Shot> Shots() {
    return {{"mainwindow", [] { return SignedIn(false); }}, {"mainwindow-signature", [] { return SignedIn(true); }}};
}

}  // namespace

int main(int argc, char** argv) { return winshots::Run(argc, argv, QString(), Shots); }

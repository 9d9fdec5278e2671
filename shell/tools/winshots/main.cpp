// qz_winshots_shell <output folder> <program folder>: the signed-in main window, signed in
// through the test IM module (QZ_MODULE_DIR), once as it opens and once with the signature
// edit open.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#include "../../mainwnd/tests/StandInLogon.h"
#include "qzbase/CmdPacket.h"
#include "qzbase/QZPath.h"
#include "qzmain/DlgQZ.h"
#include "qzmain/MainTray.h"
#include "qzui/QZSkin.h"

namespace {

bool Save(QWidget& w, const QString& out, const char* name) {
    QCoreApplication::processEvents();
    const QString path = out + u'/' + QString::fromLatin1(name) + QStringLiteral(".png");
    if (!w.grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <output folder> <program folder>\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    QTemporaryDir user;
    QZ_Base::SetUserFilesPath(user.path().toStdU16String());
    CQZSkin* skin = CQZSkin::GetInstance();
    skin->m_strAppPath = QDir::cleanPath(QString::fromLocal8Bit(argv[2]));
    skin->LoadSkin();

    {
        CQZApp app;
        qzmain::MainEnv env;
        env.logon = qzmaintest::StandInLogon(QRect(40, 40, 275, 620));
        // Without a notification area (offscreen) the icon does nothing.
        env.makeTray = [skin] { return qzmain::CreateSystemTrayIcon(skin->m_strAppPath); };
        qzmain::CDlgQZ dlg(app, env);
        app.SetMainWindow(&dlg);
        dlg.Create();
        // The card of a signed-in user who may edit the signature.
        CCmdPacket reply;
        reply.PutAttrib("userpermission", std::string(17, '1') + "1" + std::string(19, '1'));
        app.Paramter().Set(QZ_PARAM_LOGINREPLY, nullptr, &reply);
        tagUserInfo user;
        user.realname = "Alice Chen";
        user.signature = "Ship it & smile";
        app.Paramter().Set(QZ_PARAM_USERINFO, nullptr, &user);
        dlg.RefreshUserCard();
        dlg.setGeometry(40, 40, 275, 620);
        dlg.show();
        bool ok = Save(dlg, out, "mainwindow");
        dlg.BeginSignatureEdit();
        ok = ok && Save(dlg, out, "mainwindow-signature");
        dlg.JoinWorkers();
        if (IQZModule* im = app.IMModule()) im->Stop();
        app.UnloadIM();
        app.UnloadOtherModules();
        if (!ok) return 1;
    }
    CQZSkin::UnLoadSkin();
    std::printf("2 windows written to %s\n", qPrintable(out));
    return 0;
}

// The main window signed in through the test IM module (QZ_MODULE_DIR) with the default
// skin: prints its resident memory once the window is shown, then ends.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include "StandInLogon.h"
#include "qzbase/QZPath.h"
#include "qzmain/DlgQZ.h"
#include "qzui/QZSkin.h"

namespace {
long ResidentKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    if (argc != 2) return 2;
    QTemporaryDir user;
    QZ_Base::SetUserFilesPath(user.path().toStdU16String());
    CQZSkin* skin = CQZSkin::GetInstance();
    skin->m_strAppPath = QString::fromLocal8Bit(argv[1]);
    skin->LoadSkin();
    CQZApp app;
    qzmain::MainEnv env;
    env.logon = qzmaintest::StandInLogon();
    // Without a notification area (offscreen) the icon does nothing.
    env.makeTray = [skin] { return qzmain::CreateSystemTrayIcon(skin->m_strAppPath); };
    qzmain::CDlgQZ dlg(app, env);
    app.SetMainWindow(&dlg);
    dlg.Create();
    dlg.show();
    QCoreApplication::processEvents();
    std::printf("%s rss_kb %ld\n", dlg.SignedIn() ? "signedin" : "failed", ResidentKb());
    std::fflush(stdout);
    if (IQZModule* im = app.IMModule()) im->Stop();
    app.UnloadIM();
    app.UnloadOtherModules();
    return dlg.SignedIn() ? 0 : 1;
}

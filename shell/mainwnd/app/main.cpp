// The main program: the start-up sequence, the main window as the main loop, the shutdown.
#include <QApplication>

#include "qzbase/QZPath.h"
#include "qzmain/DlgQZ.h"
#include "qzshell/QZApp.h"

int main(int argc, char** argv) {
    QApplication qapp(argc, argv);
    qapp.setQuitOnLastWindowClosed(false);
    CQZApp app;
    CQZAppHooks hooks;
    hooks.createMainWindow = [](CQZApp& host) -> std::unique_ptr<IQZMainWindow> {
        const QString folder = QString::fromStdU16String(QZ_Base::GetAppPath());
        return std::make_unique<qzmain::CDlgQZ>(host, qzmain::DefaultMainEnv(folder));
    };
    app.SetHooks(hooks);
    app.SetArgumentMemory(argc, argv);
    app.InitInstance(QCoreApplication::arguments());
    if (app.Refused()) return 0;
    return app.ExitInstance();
}

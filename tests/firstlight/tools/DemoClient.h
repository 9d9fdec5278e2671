#pragma once
// The client as build/bin/qz runs it (start-up, main window as the main loop, the real IM
// module from the program folder), inside a program of the demo tools, with a driver object
// that watches the application's events. The folders come from the environment, as set by the
// process that starts this one.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <functional>
#include <memory>

#include "qzbase/QZPath.h"
#include "qzmain/DlgQZ.h"
#include "qzshell/QZApp.h"

namespace democlient {

// Runs the client with its program folder; the driver is installed as an application-wide
// event filter before the start-up. Returns false when the start-up was refused.
inline bool RunClient(const QString& programFolder, QObject& driver, CQZApp*& app) {
    qApp->setQuitOnLastWindowClosed(false);
    QZ_Base::SetAppPath((programFolder + u'/').toStdU16String());
    qApp->installEventFilter(&driver);
    CQZApp host;
    app = &host;
    CQZAppHooks hooks;
    hooks.createMainWindow = [programFolder](CQZApp& h) -> std::unique_ptr<IQZMainWindow> {
        return std::make_unique<qzmain::CDlgQZ>(h, qzmain::DefaultMainEnv(programFolder));
    };
    host.SetHooks(hooks);
    host.InitInstance({QCoreApplication::applicationFilePath()});
    const bool refused = host.Refused();
    if (!refused) host.ExitInstance();
    qApp->removeEventFilter(&driver);
    app = nullptr;
    return !refused;
}

inline bool WriteText(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// Folders of one client under root, its configuration naming the connection server, and the
// environment that points the client at them (offscreen; the session bus `bus`, with the key
// store the client keeps its store keys in, else an address where nothing listens).
inline QProcessEnvironment PrepareFolders(const QString& root, uint16_t c2nPort, const QString& programFolder,
                                          const QString& bus = QString()) {
    WriteText(root + "/docs/QZ Files/ComConfig.ini", "[Config]\nUserPath=" + (root + "/data").toUtf8() + "\n");
    WriteText(root + "/data/conf/config.ini",
              "[Setting]\nServerIP=127.0.0.1\nServerPort=" + QByteArray::number(c2nPort) + "\n");
    QDir().mkpath(root + "/runtime");
    QFile::setPermissions(root + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("QT_QPA_PLATFORM", "offscreen");
    e.insert("QZ_COMMON_DOCS", root + "/docs");
    e.insert("QZ_MODULE_DIR", programFolder);
    e.insert("HOME", root);
    e.insert("XDG_RUNTIME_DIR", root + "/runtime");
    e.insert("XDG_CONFIG_HOME", root + "/config");
    e.insert("XDG_DATA_HOME", root + "/share");
    e.insert("DBUS_SESSION_BUS_ADDRESS", bus.isEmpty() ? "unix:path=" + root + "/no-bus" : bus);
    return e;
}

}  // namespace democlient

/*
 * Owns the disk window for the cloud module and turns the module's calls into window operations.
 * The window is built once and kept hidden; showing, closing and the offline switch do nothing
 * until it exists. Closing only hides it, so its state survives until the host is destroyed.
 */
#include "DiskWindowHost.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>

#include "DlgDisk.h"
#include "qzcloud/FileSyncApp.h"
#include "qzcloud/QZCloudDB.h"
#include "qzcloud/QZCloudSeverMsgRouter.h"
#include "qzmodule/QZHostIds.h"
#include "qzmodule/QZModule.h"

CDiskWindowHost::CDiskWindowHost(CDiskCtrl& ctrl, IQZApp* host) : m_ctrl(ctrl), m_host(host) {}

CDiskWindowHost::~CDiskWindowHost() = default;

void CDiskWindowHost::CreateDiskWindow() {
    if (m_window) return;
    m_window = std::make_unique<CDlgDisk>(m_ctrl, QZCloudSeverMsgRouter::GetInstance(), CQZCloudDB::GetInstance());
    // The online state is asked afresh at each call; the answer starts at 0, so a missing host
    // counts as offline.
    m_window->SetOnline([host = m_host] {
        int online = 0;
        if (host) host->Query(QZ_HOST_NAME, QZ_PARAM_ONLINE, nullptr, &online);
        return online != 0;
    });
    m_window->SetSyncService(CFileSyncApp::GetInstance());
    m_window->Create();
    m_ctrl.RefreshFromServer();
    m_window->hide();
}

void CDiskWindowHost::ShowDiskWindow(bool online) {
    if (!m_window) return;
    if (m_window->isMinimized())
        m_window->showNormal();
    else
        m_window->show();
    m_window->raise();
    m_window->activateWindow();
    if (QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen())
        m_window->move(screen->availableGeometry().center() - m_window->rect().center());
    // Only false acts here: showing with true does not end an offline mode set earlier.
    if (!online) m_window->SetOfflineMode(true);
}

void CDiskWindowHost::CloseDiskWindow() {
    if (m_window) m_window->hide();
}

void CDiskWindowHost::SetOffline(bool offline) {
    if (!m_window) return;
    CDlgDisk* window = m_window.get();
    // The caller may be on the worker thread, while widgets may be touched only on their own.
    window->PostToUi([window, offline] { window->SetOfflineMode(offline); });
}

void InstallDiskWindowFactory() {
    QZCloudMoudle::SetWindowFactory([](CDiskCtrl& ctrl) -> std::unique_ptr<IDiskWindow> {
        // A plain QCoreApplication cannot carry widgets, so no window is made for it.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return nullptr;
        QZCloudMoudle* module = QZCloudMoudle::Instance();
        return std::make_unique<CDiskWindowHost>(ctrl, module ? module->Host() : nullptr);
    });
}

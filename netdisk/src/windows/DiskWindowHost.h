#pragma once
// The module's disk window: makes the window on the UI thread and carries the module's calls
// there (messages 1 and 2 arrive on the module's worker thread).
#include <memory>

#include "qzcloud/QZCloudMoudle.h"

class CDlgDisk;

class CDiskWindowHost final : public IDiskWindow {
public:
    explicit CDiskWindowHost(CDiskCtrl& ctrl, IQZApp* host);
    ~CDiskWindowHost() override;
    void CreateDiskWindow() override;
    void ShowDiskWindow(bool online) override;
    void CloseDiskWindow() override;
    void SetOffline(bool offline) override;
    CDlgDisk* Window() const { return m_window.get(); }

private:
    CDiskCtrl& m_ctrl;
    IQZApp* m_host;
    std::unique_ptr<CDlgDisk> m_window;
};

// Installs the factory of the module's window; it makes none without an application of widgets.
void InstallDiskWindowFactory();

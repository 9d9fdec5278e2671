/*
 * Shows one folder in a read-only box and hands it to CFileProcess::MonitorOneFolder when OK is
 * pressed. SetFolder or the picker supplies m_folder, and ShowFolder carries it to the box and to
 * the state of the OK button. OnOK sets m_working and nothing clears it, which shuts out further
 * presses and cancelling.
 */
#include "DiskAddMonitor.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "AttribPresenter.h"
#include "global/FileProcess.h"
#include "plugincommon/DialogUnits.h"

namespace qzattrib {

using plugincommon::DluToPixels;

CDiskAddMonitor::CDiskAddMonitor(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Text("qzattrib.diskaddmonitor.title", QStringLiteral("添加监控目录")));
    setFixedSize(DluToPixels(0, 0, 235, 62).size());
    m_prompt = new QLabel(Text("qzattrib.diskaddmonitor.prompt",
                               QStringLiteral("文件不在QZ监控目录下，不能对其添加QZ属性，请确认是否添加监控。")),
                          this);
    m_prompt->setGeometry(DluToPixels(2, 4, 233, 20));
    m_prompt->setWordWrap(true);
    m_box = new QLineEdit(this);
    m_box->setObjectName(QStringLiteral("14000"));
    m_box->setReadOnly(true);
    m_box->setGeometry(DluToPixels(2, 25, 195, 15));
    m_browse = new QPushButton(Text("qzattrib.diskaddmonitor.browse", QStringLiteral("浏览")), this);
    m_browse->setGeometry(DluToPixels(200, 25, 29, 14));
    m_ok = new QPushButton(Text("idbtnok", QStringLiteral("确定")), this);
    m_ok->setGeometry(DluToPixels(56, 45, 50, 14));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(Text("idbtncancel", QStringLiteral("取消")), this);
    m_cancel->setGeometry(DluToPixels(126, 45, 50, 14));
    m_picker = [](QWidget* owner, const QString& start) { return QFileDialog::getExistingDirectory(owner, QString(), start); };
    connect(m_browse, &QPushButton::clicked, this, &CDiskAddMonitor::OnBrowse);
    connect(m_ok, &QPushButton::clicked, this, &CDiskAddMonitor::OnOK);
    connect(m_cancel, &QPushButton::clicked, this, &CDiskAddMonitor::reject);
    // Runs last because it uses m_box and m_ok; with no folder yet, OK starts disabled.
    ShowFolder();
}

void CDiskAddMonitor::SetFolder(const QString& folder, bool fixed) {
    m_folder = folder;
    m_fixed = fixed;
    if (fixed)
        m_prompt->setText(Text("qzattrib.diskaddmonitor.monitorpath", QStringLiteral("确认将以下目录添加为QZ监控目录：")));
    m_browse->setEnabled(!fixed);
    ShowFolder();
}

void CDiskAddMonitor::ShowFolder() {
    m_box->setText(m_folder);
    // An empty folder never reaches the import.
    m_ok->setEnabled(!m_folder.isEmpty());
}

void CDiskAddMonitor::OnBrowse() {
    if (m_fixed || m_working) return;
    QString picked = m_picker ? m_picker(this, m_folder) : QString();
    // An empty pick means the picker was cancelled, and the earlier folder stays.
    if (picked.isEmpty()) return;
    m_folder = picked;
    ShowFolder();
}

void CDiskAddMonitor::OnOK() {
    if (m_working || m_folder.isEmpty()) return;
    // Set before the import starts, so that OnOK, OnBrowse and reject() return at once from here
    // on; done() does not pass through reject() and still closes the dialog.
    m_working = true;
    CFileProcess files;
    files.MonitorOneFolder(m_folder.toStdU16String(), false);
    done(QDialog::Accepted);
}

void CDiskAddMonitor::reject() {
    // Escape and the window's close button reach reject() too, so this holds them off as well as
    // Cancel.
    if (m_working) return;
    QDialog::reject();
}

}  // namespace qzattrib

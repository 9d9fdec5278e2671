/*
 * Builds the two dialogs and carries the job's calls from the worker thread to them. Status,
 * progress and the end of the job travel as queued signals, so the worker goes on at once.
 * Questions and warnings run a modal box on the UI thread while the worker waits, so their answers
 * can be written straight into the worker's local variables. The blocking calls need a running
 * event loop in the UI thread and must come from another thread, or they would wait for
 * themselves.
 */
#include "Windows.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <QVBoxLayout>

namespace qzdl {

CDownloadProgressDlg::CDownloadProgressDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("QZ更新包下载"));
    // Added to the existing flags, since replacing them would drop the ones that make this a
    // dialog.
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    auto* layout = new QVBoxLayout(this);
    m_status = new QLabel(QStringLiteral("下载信息:"), this);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_cancel = new QPushButton(QStringLiteral("取消下载"), this);
    m_cancel->hide();
    layout->addWidget(m_status);
    layout->addWidget(m_bar);
    layout->addWidget(m_cancel, 0, Qt::AlignRight);
    setFixedSize(360, 130);
}

void CDownloadProgressDlg::SetStatus(const QString& text) { m_status->setText(text); }

void CDownloadProgressDlg::SetProgress(int value) {
    if (value == 1000) {
        m_status->setText(QStringLiteral("更新包解压完成!"));
        return;
    }
    // Values outside the range are pinned to its ends: 150 gives 100 and -5 gives 0.
    m_bar->setValue(std::clamp(value, 0, 100));
}

CProxyLoginDlg::CProxyLoginDlg(const QString& account, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("QZ"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("代理服务器需要登录，请输入代理账号和密码:"), this));
    auto* form = new QFormLayout;
    m_account = new QLineEdit(account, this);
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("账号:"), m_account);
    form->addRow(QStringLiteral("密码:"), m_password);
    // The form was made without a parent; adding it here hands it to the outer layout, which then
    // owns it.
    layout->addLayout(form);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    // These two connections decide what exec() returns, and AskProxyLogin takes the typed text
    // only for Accepted.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QString CProxyLoginDlg::Account() const { return m_account->text(); }
QString CProxyLoginDlg::Password() const { return m_password->text(); }

CQtJobUi::CQtJobUi(CDownloadProgressDlg* window) : m_window(window) {
    // Without a window the signals simply have no receiver here, so Status and Progress need no
    // null check of their own.
    if (m_window) {
        connect(this, &CQtJobUi::StatusChanged, m_window, &CDownloadProgressDlg::SetStatus, Qt::QueuedConnection);
        connect(this, &CQtJobUi::ProgressChanged, m_window, &CDownloadProgressDlg::SetProgress, Qt::QueuedConnection);
    }
}

void CQtJobUi::Status(const std::string& text) { emit StatusChanged(QString::fromStdString(text)); }
void CQtJobUi::Progress(int percent) { emit ProgressChanged(percent); }

// Returns true only for the Retry button; closing the box counts as Cancel. The lambda may write
// to the local by reference because this call does not return before the lambda has ended.
bool CQtJobUi::AskRetry(const std::string& text) {
    bool retry = false;
    QMetaObject::invokeMethod(qApp, [&] {
        retry = QMessageBox::warning(m_window, QStringLiteral("QZ"), QString::fromStdString(text),
                                     QMessageBox::Retry | QMessageBox::Cancel) == QMessageBox::Retry;
    }, Qt::BlockingQueuedConnection);
    return retry;
}

// Returns after the user has closed the box, so a Close() that follows cannot end the event loop
// under it.
void CQtJobUi::Warn(const std::string& text) {
    QMetaObject::invokeMethod(qApp, [&] {
        QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kNoticeCaption), QString::fromStdString(text),
                        QMessageBox::Ok, m_window);
        box.setWindowFlags(box.windowFlags() | Qt::WindowStaysOnTopHint);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
    }, Qt::BlockingQueuedConnection);
}

// The account is both the text first shown and a result, the password only a result. On Cancel
// neither string is changed.
bool CQtJobUi::AskProxyLogin(std::string& account, std::string& password) {
    bool ok = false;
    QMetaObject::invokeMethod(qApp, [&] {
        CProxyLoginDlg dlg(QString::fromStdString(account), m_window);
        if (dlg.exec() == QDialog::Accepted) {
            account = dlg.Account().toStdString();
            password = dlg.Password().toStdString();
            ok = true;
        }
    }, Qt::BlockingQueuedConnection);
    return ok;
}

void CQtJobUi::Close() { emit Finished(); }

}  // namespace qzdl

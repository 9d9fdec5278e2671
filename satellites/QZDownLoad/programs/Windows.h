#pragma once
// The progress window and the proxy login dialog of the downloader, and the bridge that
// lets the worker's job drive them on the UI thread.
#include <QDialog>

#include <string>

#include "qzdownload/Downloader.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace qzdl {

class CDownloadProgressDlg : public QDialog {
    Q_OBJECT
public:
    explicit CDownloadProgressDlg(QWidget* parent = nullptr);
    void SetStatus(const QString& text);
    // 0-100 moves the bar; 1000 shows the unpacked text instead.
    void SetProgress(int value);

private:
    QLabel* m_status;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
};

class CProxyLoginDlg : public QDialog {
    Q_OBJECT
public:
    explicit CProxyLoginDlg(const QString& account, QWidget* parent = nullptr);
    QString Account() const;
    QString Password() const;

private:
    QLineEdit* m_account;
    QLineEdit* m_password;
};

// IJobUi for a job on another thread: window updates are queued, boxes block the worker
// until the user answers on the UI thread.
class CQtJobUi : public QObject, public IJobUi {
    Q_OBJECT
public:
    // `window` is null in the silent mode.
    explicit CQtJobUi(CDownloadProgressDlg* window);
    void Status(const std::string& text) override;
    void Progress(int percent) override;
    bool AskRetry(const std::string& text) override;
    void Warn(const std::string& text) override;
    bool AskProxyLogin(std::string& account, std::string& password) override;
    void Close() override;

signals:
    void StatusChanged(const QString& text);
    void ProgressChanged(int value);
    void Finished();

private:
    CDownloadProgressDlg* m_window;
};

}  // namespace qzdl

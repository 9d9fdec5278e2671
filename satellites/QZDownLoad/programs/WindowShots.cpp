// The downloader's windows for satellites_winshots.
#include <QWidget>

#include <memory>

#include "Shots.h"
#include "Windows.h"

namespace {

// Builds the progress window in one fixed state. The status goes in before the value because the
// value 1000 replaces the status text, so the last shot shows the completion text.
std::unique_ptr<QWidget> Progress(const char* status, int value) {
    auto dlg = std::make_unique<qzdl::CDownloadProgressDlg>();
    dlg->SetStatus(QString::fromUtf8(status));
    dlg->SetProgress(value);
    return dlg;
}

// This object is built before main runs, so the entries hold functions: a widget can only be made
// once a QApplication exists.
const ShotRegistrar g_shots({
    {"qzdownload_progress_start", [] { return Progress("下载信息:", 0); }},
    {"qzdownload_progress_address", [] { return Progress("开始链接更新包地址2", 0); }},
    {"qzdownload_progress_downloading", [] { return Progress("更新包下载中", 46); }},
    {"qzdownload_progress_unpacking", [] { return Progress("更新包解压中", 80); }},
    {"qzdownload_progress_done", [] { return Progress("更新包解压中", 1000); }},
    {"qzdownload_proxy_login", []() -> std::unique_ptr<QWidget> { return std::make_unique<qzdl::CProxyLoginDlg>(QStringLiteral("proxyuser")); }},
});

}  // namespace

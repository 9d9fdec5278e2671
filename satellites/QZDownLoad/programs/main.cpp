// QZDownLoad <parameter text>: fetches, verifies and unpacks a client update and hands it
// to the installer.
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include <thread>

#include "Windows.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "qzdownload/Downloader.h"
#include "qzdownload/InstanceLock.h"
#include "qzplatform/DataProtection.h"
#include "shellmenu/StartCheck.h"

namespace {

// Folder of the running executable without the final slash, e.g. "/opt/qz/QZDownLoad" gives
// "/opt/qz"; an empty string if the link cannot be read.
std::string ProgramDir() {
    char buf[4096];
    // readlink adds no terminating zero, so the string below is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    std::string path(buf, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::string text = argc > 1 ? argv[1] : "";
    qzdl::Params params;
    if (!qzdl::ParseParams(text, params)) {
        QMessageBox::warning(nullptr, QStringLiteral("QZ"), QString::fromUtf8(qzdl::kBadParamText));
        return 1;
    }
    qzdl::CInstanceLock lock;
    // The lock object lives until main returns, which covers the whole job. When it cannot be
    // taken the program ends quietly with 0, while a bad parameter gives 1.
    if (!lock.Acquire(QZ_Base::UnicodeToUtf8(QZ_Base::GetRuntimeDir()))) return 0;

    qzdl::JobSettings settings;
    settings.params = params;
    settings.userDir = QZ_Base::UnicodeToUtf8(QZ_Base::GetUserFilesPath());
    settings.programDir = ProgramDir();
    settings.readPassword = [](const std::string& stored) {
        return qzplat::ReadSettingValue(QString::fromStdString(stored)).toStdString();
    };

    // Declared before the bridge, so that it outlives the bridge's pointer to it. It stays null in
    // the silent mode.
    std::unique_ptr<qzdl::CDownloadProgressDlg> window;
    if (params.forced) {
        window = std::make_unique<qzdl::CDownloadProgressDlg>();
        window->show();
    }
    qzdl::CQtJobUi ui(window.get());
    // Queued because Finished is emitted on the worker thread, while quit has to act on the UI
    // thread's loop.
    QObject::connect(&ui, &qzdl::CQtJobUi::Finished, &app, &QApplication::quit, Qt::QueuedConnection);

    qzdl::CRealSleeper sleeper;
    qzdl::CStatvfsSpace space;
    shellmenu::CProcTable processes(::getuid());
    shellmenu::CSpawnLauncher launcher;
    qzdl::CUpdateDownloader job(settings, sleeper, space, ui, processes, launcher);
    // The job waits and blocks for long periods, so it runs beside the event loop that serves its
    // boxes.
    std::thread worker([&] {
        job.Run();
        ui.Close();
    });
    const int rc = app.exec();
    // The worker uses locals of main by reference, so it must have ended before they are
    // destroyed.
    worker.join();
    return rc;
}

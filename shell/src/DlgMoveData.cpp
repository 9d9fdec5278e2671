/*
 * Copies a fixed set of user data from an old folder to a new one on a worker thread, while a
 * modal dialog shows the progress. Showing the dialog posts a start message, whose handler
 * launches the thread; the thread reports back through posted messages, and the last one joins it
 * and closes the dialog with IDOK or IDCANCEL. SetPath has to run before the dialog is shown,
 * because an empty folder counts as failure. The old files stay where they are.
 */
#include "qzshell/DlgMoveData.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>

#include <filesystem>

#include "ShellLog.h"
#include "qzbase/QZPath.h"
#include "qzplatform/HiddenWindow.h"
#include "qzui/DialogCodes.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"

using qzshell::Log;
namespace fs = std::filesystem;

namespace {
// A name below the old folder, found without regard to case.
fs::path Source(const std::u16string& folder, const std::u16string& relative) {
    return fs::path(QZ_Base::ResolvePath(folder, relative));
}
fs::path Target(const std::u16string& folder, const std::u16string& relative) {
    return fs::path(folder) / fs::path(relative);
}
// A missing source counts as failure. The error from create_directories goes unchecked because
// copy_file then fails as well and sets ec afresh.
bool CopyFile(const std::u16string& from, const std::u16string& to, const std::u16string& rel) {
    std::error_code ec;
    const fs::path src = Source(from, rel);
    if (!fs::is_regular_file(src, ec)) return false;
    fs::create_directories(Target(to, rel).parent_path(), ec);
    return fs::copy_file(src, Target(to, rel), fs::copy_options::overwrite_existing, ec) && !ec;
}
// Merges into an existing target folder: files of the same name are overwritten, others already
// there stay.
bool CopyFolder(const std::u16string& from, const std::u16string& to, const std::u16string& rel) {
    std::error_code ec;
    const fs::path src = Source(from, rel);
    if (!fs::is_directory(src, ec)) return false;
    fs::create_directories(Target(to, rel), ec);
    fs::copy(src, Target(to, rel), fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    return !ec;
}
bool MakeFolder(const std::u16string& to, const std::u16string& rel) {
    std::error_code ec;
    fs::create_directories(Target(to, rel), ec);
    // create_directories returns false for a folder that already exists, so success is read from
    // the disk instead.
    return fs::is_directory(Target(to, rel), ec);
}
}  // namespace

CDlgMoveData::CDlgMoveData(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Text("movedata.title", "QZ数据迁移"));
    resize(474, 151);
    m_label = new CHyperLink(this);
    m_label->Create(QRect(16, 16, 442, 60), this);
    m_label->SetHasLink(false);
    m_label->setWordWrap(true);
    qzui::SetDlgCtrlID(m_label, 1236);
    m_progress = new QProgressBar(this);
    m_progress->setGeometry(16, 96, 442, 22);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    qzui::SetDlgCtrlID(m_progress, 1171);
}

CDlgMoveData::~CDlgMoveData() {
    // Destroying a joinable std::thread terminates the program, and the worker posts to this
    // dialog until it ends.
    if (m_worker.joinable()) m_worker.join();
}

QString CDlgMoveData::Text(const char* key, const char* fallback) {
    const QString text = CQZSkin::GetInstance()->GetLangTextInfo(QString::fromUtf8(key));
    return text == QLatin1String(key) ? QString::fromUtf8(fallback) : text;
}

void CDlgMoveData::SetPath(const std::u16string& oldFolder, const std::u16string& newFolder) {
    m_old = oldFolder;
    m_new = newFolder;
    // The two-argument arg() fills both places in one pass, so a "%2" inside the old path is left
    // alone.
    m_label->SetLabel(Text("movedata.text", "从%1\n迁移到%2")
                          .arg(QString::fromStdU16String(oldFolder), QString::fromStdU16String(newFolder)));
}

int CDlgMoveData::Progress() const { return m_progress->value(); }

int CDlgMoveData::DoModal() { return exec(); }

bool CDlgMoveData::Run(const std::u16string& oldFolder, const std::u16string& newFolder) {
    CDlgMoveData dlg;
    dlg.SetPath(oldFolder, newFolder);
    return dlg.DoModal() == IDOK;
}

void CDlgMoveData::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // A repeated show event must not start a second run: assigning to m_worker while it is
    // joinable would terminate the program.
    if (m_started) return;
    m_started = true;
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    qzui::PostMessageTo(this, kMsgStart);
}

bool CDlgMoveData::event(QEvent* e) {
    if (const auto* m = qzui::AsMessage(e)) {
        if (m->msg == kMsgStart) {
            if (m_old.empty() || m_new.empty()) {
                Finish(false);
            } else {
                // The paths and the pause are copied into the lambda, so the worker reads no
                // dialog members; it needs the dialog only as a message target.
                m_worker = std::thread([this, from = m_old, to = m_new, pause = m_pause] {
                    // Widgets may be touched only on the GUI thread, so the percentage travels as
                    // a message.
                    const bool ok = MoveData(from, to, [this](int v) { qzui::PostMessageTo(this, kMsgProgress, uintptr_t(v)); },
                                             pause);
                    qzui::PostMessageTo(this, kMsgDone, 0, ok ? 1 : 0);
                });
            }
            return true;
        }
        if (m->msg == kMsgProgress) {
            m_progress->setValue(int(m->wParam));
            return true;
        }
        if (m->msg == kMsgDone) {
            // The worker posts this message as its last act, so the join returns almost at once.
            if (m_worker.joinable()) m_worker.join();
            Finish(m->lParam == 1);
            return true;
        }
    }
    return QDialog::event(e);
}

void CDlgMoveData::Finish(bool ok) {
    const QString text = ok ? Text("movedata.done", "数据迁移完成") : Text("movedata.failed", "数据迁移失败");
    Log().notice(ok ? "CDlgMoveData: the user data were moved" : "CDlgMoveData: the move failed");
    if (m_prompter) m_prompter(text);
    else QMessageBox::information(this, QStringLiteral("QZ"), text);
    done(ok ? IDOK : IDCANCEL);
}

// Stops at the first failure and leaves what was already copied in the new folder. Both folders
// must exist beforehand, and progress must hold a callable, since it is called without a check.
bool CDlgMoveData::MoveData(const std::u16string& from, const std::u16string& to, const std::function<void(int)>& progress,
                            std::chrono::milliseconds pause) {
    auto step = [&](int value) {
        progress(value);
        // Eight of the ten steps sleep, all but 50 and 100, so a pause of 100 ms adds 800 ms to a
        // full run.
        if (value >= 10 && value <= 90 && value != 50 && pause.count() > 0) std::this_thread::sleep_for(pause);
    };
    std::error_code ec;
    if (!fs::is_directory(fs::path(from), ec) || !fs::is_directory(fs::path(to), ec)) return false;
    if (!MakeFolder(to, u"conf")) return false;
    step(10);
    if (!CopyFile(from, to, u"conf/config.ini")) return false;
    step(20);
    if (!CopyFile(from, to, u"conf/log4cpp.properties")) return false;
    if (!CopyFolder(from, to, u"conf/mpath")) return false;
    step(30);
    if (!CopyFolder(from, to, u"conf/setting")) return false;
    step(40);
    if (!CopyFolder(from, to, u"conf/tabbutton")) return false;
    step(50);
    if (!MakeFolder(to, u"res")) return false;
    step(55);
    if (!CopyFolder(from, to, u"Account")) return false;
    step(70);
    if (!MakeFolder(to, u"db") || !CopyFile(from, to, u"db/content.db")) return false;
    step(80);
    if (!CopyFile(from, to, u"db/Freq.db")) return false;
    step(90);
    if (!CopyFile(from, to, u"db/QZ.db")) return false;
    step(100);
    return true;
}

/*
 * Gives the library its logger, its module handles and a few desktop services with Qt defaults.
 * The logger and the handles are function-local statics, built when the library loads. The three
 * handlers share one lock: a caller copies the handler under it and runs the copy after releasing
 * it, or takes the Qt path when none is set. The remaining helpers format texts, run menus and
 * return free heap pages after windows close.
 */
#include "ChatmsgLib.h"

#include <dlfcn.h>

#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <mutex>

#include "ChatmsgUtil.h"
#include "qzbase/QZSystem.h"
#include "qzui/DialogCodes.h"
#include "qzui/QZSkin.h"

namespace {

// Asks the dynamic loader which loaded object contains this very function and uses its base
// address for both handles. When the lookup fails, the info keeps its default values.
tagModuleInfo MakeModuleInfo() {
    tagModuleInfo info;
    Dl_info dl{};
    if (dladdr(reinterpret_cast<void*>(&MakeModuleInfo), &dl) && dl.dli_fbase)
        info.hModule = info.hResource = reinterpret_cast<uintptr_t>(dl.dli_fbase);
    return info;
}

std::mutex g_hookLock;
chatmsg::MessageBoxHandler g_messageBox;
chatmsg::FlashHandler g_flash;
chatmsg::SaveFileHandler g_saveFile;

// The style's low four bits choose the buttons and the next four the icon: 0x24 is 0x20 (question)
// plus 0x04 (yes/no). In a yes/no box every result other than Yes counts as IDNO.
int DefaultMessageBox(QWidget* parent, const QString& text, const QString& caption, unsigned style) {
    QMessageBox box(parent);
    box.setWindowTitle(caption);
    box.setText(text);
    switch (style & 0xF0) {
    case chatmsg::MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case chatmsg::MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case chatmsg::MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
    }
    if ((style & 0x0F) == chatmsg::MB_YESNO) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? chatmsg::IDYES : chatmsg::IDNO;
    }
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return IDOK;
}

}  // namespace

CAppLog& ChatLog() {
    static CAppLog log;
    return log;
}

const tagModuleInfo& ChatmsgModuleInfo() {
    static const tagModuleInfo info = MakeModuleInfo();
    return info;
}

// Library start: the module-state pair and the logger.
__attribute__((constructor)) static void ChatmsgAttach() {
    ChatmsgModuleInfo();
    ChatLog().inilog("chatmsg");
}

namespace chatmsg {

void SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard<std::mutex> guard(g_hookLock);
    g_messageBox = std::move(handler);
}

void SetFlashHandler(FlashHandler handler) {
    std::lock_guard<std::mutex> guard(g_hookLock);
    g_flash = std::move(handler);
}

int ShowMessageBox(QWidget* parent, const QString& text, unsigned style) {
    return ShowMessageBox(parent, text, style, GetLangString("IDS_PRODUCTNAME"));
}

int ShowMessageBox(QWidget* parent, const QString& text, unsigned style, const QString& caption) {
    MessageBoxHandler handler;
    {
        std::lock_guard<std::mutex> guard(g_hookLock);
        // Copied so the lock is free while the handler runs: a message box may stay open for long,
        // and a handler that sets a new one would deadlock on this non-recursive mutex.
        handler = g_messageBox;
    }
    return handler ? handler(parent, text, caption, style) : DefaultMessageBox(parent, text, caption, style);
}

void FlashWindow(QWidget* window) {
    if (!window) return;
    FlashHandler handler;
    {
        std::lock_guard<std::mutex> guard(g_hookLock);
        handler = g_flash;
    }
    if (handler) handler(window);
    else QApplication::alert(window, 0);
}

void SetSaveFileHandler(SaveFileHandler handler) {
    std::lock_guard<std::mutex> guard(g_hookLock);
    g_saveFile = std::move(handler);
}

QString GetSaveFileName(QWidget* parent, const QString& proposed, const QString& filter, QString* chosenFilter) {
    SaveFileHandler handler;
    {
        std::lock_guard<std::mutex> guard(g_hookLock);
        handler = g_saveFile;
    }
    if (handler) return handler(parent, proposed, filter, chosenFilter);
    // "A (*.a)|*.a|B (*.b)|*.b||" as Qt's ";;" list of "A (*.a)" entries.
    QStringList names;
    // The closing "||" yields two empty parts, so the last pair has an empty name, which the loop
    // skips.
    const QStringList parts = filter.split(u'|');
    for (int i = 0; i + 1 < parts.size(); i += 2)
        if (!parts[i].isEmpty()) names << parts[i];
    QString selected;
    const QString path = QFileDialog::getSaveFileName(parent, QString(), proposed, names.join(QStringLiteral(";;")), &selected);
    // Holds the display entry, such as "A (*.a)", not the bare pattern.
    if (chosenFilter) *chosenFilter = selected;
    return path;
}

QString LangText(const char* key, const QString& fallback) {
    const QString name = QString::fromUtf8(key);
    CQZSkin* skin = CQZSkin::GetInstance();
    const QString text = skin ? skin->GetLangTextInfo(name) : QString();
    // A lookup that returns the key itself counts as missing. Without a fallback the key is shown,
    // so the gap stays visible.
    if (text.isEmpty() || text == name) return fallback.isEmpty() ? name : fallback;
    return text;
}

int TrackMenu(const MenuTracker& tracker, QMenu& menu, QPoint global) {
    if (tracker) return tracker(&menu, global);
    QAction* chosen = menu.exec(global);
    // A dismissed menu and an item without numeric data both give 0, so no command may use 0 as
    // its id.
    return chosen ? chosen->data().toInt() : 0;
}

// Makes one pass over the pattern and never rescans inserted text, so a '%' inside an argument
// stays literal. "%s: %d%%" with "Ann" and "5" gives "Ann: 5%". A placeholder without an argument
// vanishes, surplus arguments are ignored, and a '%' before any other character is copied.
QString FormatText(const QString& pattern, const QStringList& args) {
    QString out;
    int next = 0;
    for (int i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'%' && i + 1 < pattern.size()) {
            const QChar c = pattern[i + 1];
            if (c == u's' || c == u'd' || c == u'u') {
                if (next < args.size()) out += args[next];
                ++next;
                ++i;
                continue;
            }
            if (c == u'%') {
                out += u'%';
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

QString LocalTimeText(std::time_t t) {
    std::tm tm{};
    if (!localtime_r(&t, &tm)) return QString();
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return QString::fromLatin1(buf);
}

void ReleaseMemoryWhenGone(QObject* window) {
    QObject::connect(window, &QObject::destroyed, [] {
        static bool pending = false;
        // All windows share this flag, so several destroyed in one event-loop pass queue one
        // release.
        if (std::exchange(pending, true)) return;
        QTimer::singleShot(0, [] {
            // Cleared before the release, so a window destroyed later can queue the next one.
            pending = false;
            QZ_Base::ReleaseFreeMemory();
        });
    });
}

}  // namespace chatmsg

// The default prompter: message boxes on the UI thread.
#include "global/KbPrompter.h"

#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <atomic>
#include <mutex>

#include "DBUnit.h"
#include "qzbase/QZText.h"

namespace {

// Runs `work` on the UI thread and waits for it.
template <typename Work>
void OnUiThread(Work work) {
    // A blocking queued call to the caller's own thread would deadlock, so a caller already on the
    // UI thread runs `work` directly. From another thread, the UI thread has to be processing
    // events or the wait never ends.
    QCoreApplication* app = QCoreApplication::instance();
    if (QThread::currentThread() == app->thread())
        work();
    else
        QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
}

bool HasWidgets() {
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

class DefaultPrompter : public KbPrompter {
public:
    void Message(const std::string& key, const std::u16string& prefix) override {
        QString text = QString::fromStdU16String(prefix + TextOf(key));
        if (!HasWidgets()) {
            kbstore::LibLog().info("%s", text.toStdString().c_str());
            return;
        }
        OnUiThread([&] { QMessageBox::information(nullptr, QString(), text, QMessageBox::Ok); });
    }
    bool Confirm(const std::string& key, const std::u16string& subject) override {
        // Without widgets nobody can be asked, so the answer is no.
        if (!HasWidgets()) return false;
        QString text = QString::fromStdU16String(TextOf(key) + u"\n" + subject);
        // The lambda writes this local by reference, which works because OnUiThread returns only
        // after the box has closed.
        bool yes = false;
        OnUiThread([&] {
            yes = QMessageBox::question(nullptr, QString(), text, QMessageBox::Yes | QMessageBox::No) ==
                  QMessageBox::Yes;
        });
        return yes;
    }
};

std::atomic<KbPrompter*> g_prompter{nullptr};
std::mutex g_lookupLock;
std::function<std::u16string(const std::string&)> g_lookup;

}  // namespace

KbPrompter& KbPrompter::Get() {
    static DefaultPrompter fallback;
    // Null means none is set, so Set(nullptr) brings the message boxes back. The pointer is not
    // owned here and must stay valid while it is set.
    KbPrompter* set = g_prompter.load();
    return set ? *set : fallback;
}

void KbPrompter::Set(KbPrompter* prompter) {
    g_prompter = prompter;
}

void KbPrompter::SetTextLookup(std::function<std::u16string(const std::string& key)> lookup) {
    std::lock_guard<std::mutex> hold(g_lookupLock);
    g_lookup = std::move(lookup);
}

std::u16string KbPrompter::TextOf(const std::string& key) {
    // The lookup runs under this lock, so it must not call TextOf or SetTextLookup itself. With no
    // lookup set, the key stands in for the text.
    std::lock_guard<std::mutex> hold(g_lookupLock);
    return g_lookup ? g_lookup(key) : QZ_Base::Utf8ToUnicode(key);
}

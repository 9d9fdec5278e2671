// The automatic-tagging plug-in as a test double: each export records its call (with the
// thread it ran on) and, for a document's analysis, stores text and segmentation time
// through the store as the real plug-in does.
#include <QCoreApplication>
#include <QThread>
#include <mutex>
#include <string>

#include "global/DBProcess.h"
#include "qzbase/QZText.h"

namespace {

std::mutex g_lock;
std::string g_log;

void Record(const std::string& line) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_log += line + "\n";
}

std::string Thread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread() ? "ui" : "worker";
}

std::string T(const char16_t* text) {
    return text ? QZ_Base::UnicodeToUtf8(text) : "<null>";
}

}  // namespace

extern "C" int AnalysisFile(const char16_t* documentId, int kind, const char16_t* text) {
    Record("AnalysisFile(" + T(documentId) + "," + std::to_string(kind) + "," + T(text) + ")");
    if (kind != 1) return 0;
    CDBProcess* store = CDBProcess::GetInstance(false);
    std::u16string id = documentId;
    if (store->GetAppIDByID(id) != 1) return 0;
    store->SaveDocContent(std::stoi("0" + T(documentId)), u"analysed text", u"md5");
    store->SaveDocSegnStatus(id);
    return 1;
}

extern "C" int DoModal(int kind, const char16_t* key, const char16_t* text) {
    Record("DoModal(" + std::to_string(kind) + "," + T(key) + "," + T(text) + ") on " + Thread());
    return 1;
}

// For the tests: what was called, and a fresh start.
extern "C" const char* SmartStubLog() {
    static std::string copy;
    std::lock_guard<std::mutex> hold(g_lock);
    copy = g_log;
    return copy.c_str();
}

extern "C" void SmartStubClear() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_log.clear();
}

// The hand-over to the smart plug-in: one document's analysis, and the automatic-tagging
// dialog run on the UI thread for a worker.
#include <QCoreApplication>
#include <QThread>
#include <memory>
#include <set>

#include "DBUnit.h"
#include "SmartPlugin.h"
#include "global/DBProcess.h"
#include "global/FileProcess.h"

using namespace kbstore;

void CDBProcess::DoFileAnalysis(const std::u16string& docId) {
    if (IsMainProgram()) {
        std::u16string text = u"$$^^QZ2RV_ANALPATH^^$$" + docId + u"$$^^QZ2RV_ANALPATH^^$$";
        m_log.info(u"RV管道发送分词路径%s", text.c_str());
        return;
    }
    m_log.info(u"CDBProcess::DoFileAnalysis(%s)", docId.c_str());
    AnalysisFileFn analyse = SmartAnalysisFile();
    if (!analyse) return;
    m_log.debug(u"开始执行分词。文档编号为：%s", docId.c_str());
    analyse(docId.c_str(), 1, u"");
    m_log.debug(u"结束执行分词。文档编号为：%s", docId.c_str());
}

// ---- the main program's analysis worker

void CDBProcess::AnalyseNewDocuments() {
    if (!IsMainProgram()) return;
    std::lock_guard<std::mutex> lock(m_analysisLock);
    if (m_analysisStop) return;
    m_analysisRequested = true;
    if (!m_analysisThread.joinable()) m_analysisThread = std::thread([this] { AnalysisWork(); });
    m_analysisCond.notify_all();
}

void CDBProcess::AnalysisWork() {
    std::unique_lock<std::mutex> lock(m_analysisLock);
    for (;;) {
        m_analysisCond.wait(lock, [this] { return m_analysisRequested || m_analysisStop; });
        if (m_analysisStop) break;
        // Files entering the library from here on ask for the next pass.
        m_analysisRequested = false;
        m_analysisRunning = true;
        lock.unlock();
        AnalysisPass();
        lock.lock();
        m_analysisRunning = false;
        m_analysisCond.notify_all();
    }
    m_analysisRunning = false;
    m_analysisCond.notify_all();
}

// Documents not analysed since they entered the library or since their file changed, each
// tried once per pass: one the plug-in cannot analyse (no extension, no segmenter) is not
// taken again until the next pass.
void CDBProcess::AnalysisPass() {
    std::set<std::u16string> tried;
    for (;;) {
        std::vector<std::u16string> pending;
        EachRowUnit(Db(kQz),
                    "SELECT DocID FROM Document WHERE AppID = 1 AND Status = 0 AND FileTypeID <> 1 "
                    "AND (COALESCE(SegnTime, '') = '' OR SegnTime < SyncTime OR ModifyTime > SegnTime) "
                    "ORDER BY SyncTime, DocID;",
                    {}, [&](CDBQuery& q) {
                        std::u16string id = Text(q, 0);
                        if (!tried.count(id)) pending.push_back(std::move(id));
                    });
        if (pending.empty()) return;
        AnalysisFileFn analyse = SmartAnalysisFile();
        if (!analyse) return;
        for (const std::u16string& id : pending) {
            if (m_analysisStop) return;
            tried.insert(id);
            m_log.debug(u"开始执行分词。文档编号为：%s", id.c_str());
            analyse(id.c_str(), 1, u"");
            m_log.debug(u"结束执行分词。文档编号为：%s", id.c_str());
        }
    }
}

void CDBProcess::WaitAnalysis() {
    std::unique_lock<std::mutex> lock(m_analysisLock);
    m_analysisCond.wait(lock, [this] {
        return (!m_analysisRequested && !m_analysisRunning) || (m_analysisStop && !m_analysisRunning);
    });
}

void CDBProcess::StopAnalysis() {
    {
        std::lock_guard<std::mutex> lock(m_analysisLock);
        m_analysisStop = true;
        m_analysisCond.notify_all();
    }
    if (m_analysisThread.joinable()) m_analysisThread.join();
}

unsigned CFileProcess::SmartTagDoModal(void* record) {
    std::unique_ptr<SmartTagArg> arg(static_cast<SmartTagArg*>(record));
    if (!arg) return 0;
    DoModalFn doModal = SmartDoModal();
    if (!doModal) return 0;
    auto run = [&] { doModal(arg->Kind, arg->Key.c_str(), arg->Text.c_str()); };
    // The dialog's widgets live on the UI thread; this thread waits for it.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread())
        run();
    else
        QMetaObject::invokeMethod(app, run, Qt::BlockingQueuedConnection);
    return 0;
}

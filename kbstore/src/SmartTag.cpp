// The hand-over to the smart plug-in: one document's analysis, and the automatic-tagging
// dialog run on the UI thread for a worker.
#include <QCoreApplication>
#include <QThread>
#include <memory>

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

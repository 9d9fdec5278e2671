/*
 * Finds the tags whose keywords fit an item's stored word rates and lets the user confirm them.
 * RunDoModal starts a worker that runs CDoModel::Tran and meanwhile spins a local event loop,
 * which keeps the progress window alive until the worker posts a quit. The worker reaches the
 * window only through queued calls and leaves its findings in RunState. After the join RunDoModal
 * reads them and opens a message or the dialog.
 */
#include "DoModel.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <thread>

#include "Analysis.h"
#include "Readers.h"
#include "SmartLog.h"
#include "SmartTagConfirmDlg.h"
#include "global/DBProcess.h"
#include "global/MonitorImport.h"
#include "qzbase/QZText.h"
#include "qzui/QZSkin.h"

namespace smart {

// "7" gives about 0.7. stod throws for text that does not start with a number or is out of range,
// and both end in 0.
float Threshold(const std::u16string& stored) {
    try {
        size_t used = 0;
        std::string text = QZ_Base::UnicodeToUtf8(stored);
        double value = text.empty() ? 0 : std::stod(text, &used);
        return static_cast<float>(value) * 0.1f;
    } catch (const std::exception&) {
        return 0;
    }
}

// Example with threshold 0.5 and four keywords, each with MatchRate 1 and AveOccurRate 0.01: one
// present gives a share of 0.25, below the threshold. If that word occurs at 0.03, the weighted
// measure is 0.03 / 0.04 = 0.75 and the tag matches. The measure can exceed 1 when words occur
// more often than their average.
bool TagMatches(const CSmartTagInfo& tag, const std::map<int, CDocWord>& words, float threshold, double* rateOut) {
    if (tag.Keys.empty()) return false;
    size_t present = 0;
    double numerator = 0, denominator = 0;
    for (const CSmartKeyInfo& key : tag.Keys) {
        auto it = words.find(key.KeyID);
        if (it != words.end()) {
            ++present;
            numerator += key.MatchRate * it->second.OccurRate;
        }
        // Absent keywords count here too, so each missing one with weight lowers the measure.
        denominator += key.AveOccurRate * key.MatchRate;
    }
    float rate = static_cast<float>(static_cast<double>(present) / static_cast<double>(tag.Keys.size()));
    if (rate < threshold && denominator > 0.000001) rate = static_cast<float>(numerator / denominator);
    // Written also when the tag does not match, but left untouched for a tag without keywords,
    // which returned earlier.
    if (rateOut) *rateOut = rate;
    // A tag none of whose keywords is present is never suggested, not even at threshold 0.
    return present > 0 && rate >= threshold;
}

QString LangText(const char* key, const QString& fallback) {
    const QString name = QString::fromLatin1(key);
    QString text = CQZSkin::GetInstance()->GetLangTextInfo(name);
    // Without a language file the skin answers the key itself.
    return text.isEmpty() || text == name ? fallback : text;
}

namespace {

// What the worker finds; read by the UI thread only after the worker has ended.
struct RunState {
    // 0 for a folder, otherwise a single item; key is the id of the one or the other, and text is
    // used for a single item only.
    int kind = 1;
    std::u16string key;
    std::u16string text;
    std::vector<MatchedTag> matched;
    // Filled in folder runs only, with one entry per document and tag, while matched lists each
    // tag once for the whole run.
    std::vector<Suggestion> suggestions;
    // Set by the UI thread while the worker runs, hence atomic.
    std::atomic<bool> stop{false};
};

class CDoModel {
public:
    CDoModel(RunState& state, QPointer<CMonitorImport> window) : m_state(state), m_window(std::move(window)) {}

    void Tran() {
        CAppLog& log = Log();
        log.info("CDoModel::Tran()");
        SetThreadStopFlag(&m_state.stop);
        CDBProcess* store = CDBProcess::GetInstance(false);
        std::vector<CSmartTagInfo> tags;
        if (!store) return;
        Post([](CMonitorImport* w) { w->show(); });
        store->LoadTagInfo(tags);
        std::u16string stored;
        store->LoadSysParam(u"Threshold", stored, u"");
        const float threshold = Threshold(stored);
        if (m_state.kind != 0) {
            RunItem(store, tags, threshold, m_state.key, m_state.text, true);
        } else {
            std::u16string folderName = store->GetFolderNameByID(m_state.key);
            log.info(u"The folder: %s match for smart labels...", folderName.c_str());
            std::vector<std::u16string> docs;
            store->GetFolderDocID(m_state.key, docs);
            for (const std::u16string& doc : docs) {
                if (m_state.stop) break;
                RunItem(store, tags, threshold, doc, u"", false);
            }
        }
        store->UnloadTagInfo(tags);
        SetThreadStopFlag(nullptr);
    }

private:
    // Widgets may be touched only on the UI thread, so the change is queued there. It checks the
    // pointer again because the window may be gone by the time it runs.
    void Post(std::function<void(CMonitorImport*)> change) {
        QPointer<CMonitorImport> window = m_window;
        if (!window) return;
        QMetaObject::invokeMethod(window.data(), [window, change] {
            if (window) change(window.data());
        }, Qt::QueuedConnection);
    }

    void Progress(const QString& line, int value) {
        Post([line, value](CMonitorImport* w) {
            w->m_label->setText(line);
            w->m_progress->setValue(std::min(value, 100));
        });
    }

    void RunItem(CDBProcess* store, const std::vector<CSmartTagInfo>& tags, float threshold,
                 const std::u16string& id, const std::u16string& text, bool single) {
        std::u16string name = FileName(store->GetDocURLByDocID(id, true));
        QString line = LangText("smart.label.titletext", QStringLiteral("正在匹配文件 %1 的标签...")).replace(
            QStringLiteral("%s"), QStringLiteral("%1"));
        // The name is filled in only where the text has a place for it; QString::arg warns when
        // there is none.
        line = line.contains(QStringLiteral("%1")) ? line.arg(QString::fromStdU16String(name)) : line;
        Progress(line, 20);
        Log().info(u"File:%s intelligent tag match ...", name.c_str());
        // An item whose analysis failed or was stopped gets no tags.
        if (!AnalysisFile(id, 0, text) || m_state.stop) return;
        Progress(line, 40);
        std::map<int, CDocWord> words;
        store->LoadDocWordInfo(id, words);
        int docId = 0;
        try {
            docId = std::stoi(QZ_Base::UnicodeToUtf8(id));
        } catch (const std::exception&) {
        }
        int count = 0;
        for (const CSmartTagInfo& tag : tags) {
            ++count;
            if (TagMatches(tag, words, threshold)) {
                bool listed = std::any_of(m_state.matched.begin(), m_state.matched.end(),
                                          [&](const MatchedTag& m) { return m.TagID == tag.TagID; });
                if (!listed) m_state.matched.push_back({tag.TagID, tag.TagName});
                if (!single) m_state.suggestions.push_back({docId, tag.TagID, 1});
            }
            // With a single item 30 tags reach 100, in a folder run it takes 60; Progress caps
            // larger values.
            Progress(line, 40 + (single ? 2 : 1) * count);
        }
        store->UnloadDocWordInfo(words);
        Progress(line, 100);
    }

    RunState& m_state;
    QPointer<CMonitorImport> m_window;
};

}  // namespace

int RunDoModal(int kind, const std::u16string& key, const std::u16string& text) {
    CAppLog& log = Log();
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        log.error("CDoModel::DoModal() not on the UI thread");
        return 0;
    }
    log.info(u"CDoModel::DoModal(%d, %s)", kind, key.c_str());
    // With the flag left on, each full batch of 100 words would keep the waiting user another 100
    // ms.
    SetPauseFlag(0);
    RunState state;
    state.kind = kind;
    state.key = key;
    state.text = text;

    QPointer<CMonitorImport> window = new CMonitorImport(nullptr);
    window->setWindowTitle(LangText("smart.label.monitorimport", QStringLiteral("正在智能标签匹配，请稍候...")));
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    window->m_progress->setRange(0, 100);
    window->m_progress->setValue(0);

    // An application quit ends every event loop, this one too: the run is then abandoned.
    QEventLoop loop;
    std::atomic<bool> ended{false};
    std::thread worker([&] {
        // An exception leaving the thread function would end the program through std::terminate.
        try {
            CDoModel(state, window).Tran();
        } catch (const std::exception& e) {
            Log().error("Error:Smart CDoModel::Tran %s", e.what());
        }
        // Set before the quit is posted, so if the loop returns while this is still false,
        // something else ended it.
        ended = true;
        // Queued, so the quit is not lost when the worker ends before loop.exec has started.
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    loop.exec();
    bool abandoned = !ended;
    if (abandoned) {
        log.info("CDoModel::DoModal() Received the message out! Stop segmentation....");
        state.stop = true;
    }
    // The worker holds references to state and loop, so they may be neither read freely nor
    // destroyed before it has ended.
    worker.join();
    delete window.data();
    // The worker's last posts die with the loop.
    QCoreApplication::removePostedEvents(&loop);
    if (abandoned || state.stop) return 0;
    log.info("CDoModel::DoModal() The end of sub-word.");

    if ((kind == 0 && state.suggestions.empty()) || (kind != 0 && state.matched.empty())) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("QZ"),
                        LangText("smart.msg.nomatch", QStringLiteral("没有找到匹配的标签。")), QMessageBox::Ok);
        box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        box.exec();
        return 0;
    }
    CSmartTagConfirmDlg dialog(key, kind == 0 ? 0 : 1, state.matched, state.suggestions);
    return dialog.exec() == QDialog::Accepted ? 1 : 2;
}

}  // namespace smart

/*
 * Cuts the text of a document or site into words and stores each word's rate for that item.
 * AnalysisFile takes the analysis lock, asks the store what the id stands for and hands over to
 * AnalysisDocument or AnalysisSite. Where there is text to analyse, these gather it and pass it to
 * AnalysisWord, and they stamp the item only after that succeeded. The pause flag, pause function
 * and lexicon folder are shared by all threads, while the stop flag belongs to the thread that set
 * it.
 */
#include "Analysis.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "Readers.h"
#include "SmartLog.h"
#include "global/DBProcess.h"
#include "global/WordSegmenter.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"

namespace smart {

namespace {

CAppLog Bound(const char* category) {
    CAppLog log;
    log.inilog(category);
    return log;
}

}  // namespace

CAppLog& Log() {
    static CAppLog log = Bound("smart");
    return log;
}

CAppLog& SvrLog() {
    static CAppLog log = Bound("svrsmart");
    return log;
}

namespace {

constexpr size_t kBatch = 100;

std::mutex g_analysis;
std::atomic<int> g_pauseFlag{0};
// Guards g_pause and g_lexicon, and is held only while they are copied or set.
std::mutex g_settings;
std::function<void(int)> g_pause;
std::string g_lexicon;
// Per thread, so stopping one run leaves an analysis started from another thread alone; null means
// no stop is possible. The flag must outlive the analysis that polls it.
thread_local const std::atomic<bool>* t_stop = nullptr;

// Copies the function and calls it after releasing the lock, so a long pause does not block the
// setters and the function may call them itself.
void Pause(int milliseconds) {
    std::function<void(int)> pause;
    {
        std::lock_guard<std::mutex> hold(g_settings);
        pause = g_pause;
    }
    if (pause)
        pause(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

bool Stopped() {
    return t_stop && t_stop->load();
}

bool FileExists(const std::u16string& path) {
    std::error_code ec;
    // The error_code form makes a path that cannot be examined count as missing instead of
    // throwing.
    return !path.empty() && std::filesystem::is_regular_file(QZ_Base::UnicodeToUtf8(path), ec);
}

// Old statistics go in the first batch, so a failure there keeps them; a failed batch
// answers 0 and the item is analysed again next time.
int AnalysisWord(CDBProcess* store, const std::u16string& id, const std::u16string& text) {
    CAppLog& log = SvrLog();
    log.info(u"AnalysisWord(%s)", id.c_str());
    CWordSegmenter& segmenter = Segmenter();
    if (!segmenter.IsLoaded()) {
        log.error("AnalysisWord( ) segmenter not loaded");
        return 0;
    }
    std::vector<CWordRate> rates = segmenter.Rates(QZ_Base::UnicodeToUtf8(text));
    if (rates.empty()) log.info(u"AnalysisWord(%s) EMPTY records!", id.c_str());
    size_t next = 0;
    bool first = true;
    // Runs at least once even without words, so that an item whose text became empty loses its old
    // rates. 250 words give batches ending at 100, 200 and 250.
    while (first || next < rates.size()) {
        // Batches committed before the stop stay in the store.
        if (Stopped()) return 0;
        const size_t end = std::min(next + kBatch, rates.size());
        CDBProcess::CTransaction unit(store, CDBProcess::kFreq);
        bool ok = unit.IsOpen();
        if (ok && first) ok = store->DelDocWordByDocID(id);
        for (; ok && next < end; ++next) {
            int wordId = store->SaveWord(QZ_Base::Utf8ToUnicode(rates[next].Word), 0, 1, 0);
            ok = wordId > 0 && store->SaveDocWord(id, wordId, static_cast<float>(rates[next].Rate));
        }
        if (!ok || !unit.Commit()) {
            log.error(u"Error: smart  AnalysisWord(%s) a batch failed", id.c_str());
            return 0;
        }
        // Of 250 words only the first two batches are full and may pause; the last ends at 250, no
        // multiple of 100. Without words end is 0, which the second test excludes.
        const bool full = end % kBatch == 0 && end > 0;
        first = false;
        if (full && g_pauseFlag.load()) Pause(100);
    }
    return 1;
}

bool Stamp(CDBProcess* store, const std::u16string& id) {
    SvrLog().info(u"Begin SaveDocSegnStatus(%s)", id.c_str());
    bool ok = store->SaveDocSegnStatus(id);
    SvrLog().info(u"End SaveDocSegnStatus(%s)", id.c_str());
    return ok;
}

// Answers 1 also for an unchanged document, which is only stamped. A missing file is stamped too
// but answers 0, and a name without a dot answers 0 at once.
int AnalysisDocument(CDBProcess* store, const std::u16string& id, int mode) {
    CAppLog& log = SvrLog();
    if (id.empty()) return 0;
    log.info(u"AnalysisFile(%s, %d) ", id.c_str(), mode);
    std::u16string name = store->GetDocNameByID(id);
    if (name.find(u'.') == std::u16string::npos) return 0;
    std::u16string path = store->GetDocURLByDocID(id, true);
    if (!FileExists(path)) {
        log.info(u"AnalysisFile() End file %s not exists.", path.c_str());
        Stamp(store, id);
        return 0;
    }
    DocType type = GetDocType(path);
    std::u16string fileName = FileName(path);
    // For kOther the file name is the whole text; the other types get it in front of their
    // contents.
    if (type == kOther) {
        if (!store->SaveDocContent(path, fileName, u"")) return 0;
        if (!AnalysisWord(store, id, fileName)) return 0;
        Stamp(store, id);
    } else if (!store->IsDocModify(id, u"")) {
        Stamp(store, id);
    } else {
        std::u16string text = fileName + ReadDocument(path, type);
        if (!store->SaveDocContent(path, text, u"")) return 0;
        if (!AnalysisWord(store, id, text)) return 0;
        Stamp(store, id);
    }
    // Set after the batches above, so it acts on later analyses.
    if (mode == 1) g_pauseFlag = 1;
    return 1;
}

// Content passed in is analysed as it is, without loading the site or saving the text. Empty
// content makes the function build the text from the site's name, address and page.
int AnalysisSite(CDBProcess* store, const std::u16string& id, int mode, const std::u16string& content) {
    g_pauseFlag = mode;
    if (id.empty()) return 0;
    std::u16string text = content;
    if (text.empty()) {
        stSiteInfo site;
        store->GetSiteRecByID(id, site);
        text = site.DocName + u" " + site.qzpDocName + u" " + ReadSitePage(site.qzpDocName);
        int number = 0;
        try {
            number = std::stoi(QZ_Base::UnicodeToUtf8(id));
        } catch (const std::exception&) {
            return 0;
        }
        if (!store->SaveDocContent(number, text, u"")) return 0;
    }
    if (!AnalysisWord(store, id, text)) return 0;
    Stamp(store, id);
    return 1;
}

}  // namespace

void SetPauseFlag(int on) {
    g_pauseFlag = on;
}

int PauseFlag() {
    return g_pauseFlag.load();
}

void SetPauseFunction(std::function<void(int)> pause) {
    std::lock_guard<std::mutex> hold(g_settings);
    g_pause = std::move(pause);
}

void SetThreadStopFlag(const std::atomic<bool>* stop) {
    t_stop = stop;
}

void SetLexiconFolder(const std::string& folder) {
    std::lock_guard<std::mutex> hold(g_settings);
    g_lexicon = folder;
}

CWordSegmenter& Segmenter() {
    static std::mutex lock;
    static std::unique_ptr<CWordSegmenter> segmenter;
    static std::string dictPath;
    static std::filesystem::file_time_type dictTime;
    static std::uintmax_t dictSize = 0;
    std::lock_guard<std::mutex> hold(lock);
    if (!segmenter) {
        std::string folder;
        {
            std::lock_guard<std::mutex> settings(g_settings);
            folder = g_lexicon;
        }
        segmenter = std::make_unique<CWordSegmenter>(folder);
    }
    std::string path = QZ_Base::UnicodeToUtf8(QZ_Base::GetUserFilesPath()) + "/db/dict.txt";
    std::error_code ec;
    auto time = std::filesystem::last_write_time(path, ec);
    if (!ec) {
        std::uintmax_t size = std::filesystem::file_size(path, ec);
        // A change in path, time or size reloads the dictionary; dictPath starts empty, so the
        // first file found is loaded. A missing file sets ec, and nothing is reloaded.
        if (!ec && (path != dictPath || time != dictTime || size != dictSize)) {
            segmenter->LoadUserDict(path);
            dictPath = path;
            dictTime = time;
            dictSize = size;
        }
    }
    return *segmenter;
}

int AnalysisFile(const std::u16string& id, int mode, const std::u16string& content) {
    std::lock_guard<std::mutex> one(g_analysis);
    CAppLog& log = SvrLog();
    CDBProcess* store = CDBProcess::GetInstance(false);
    if (!store) {
        log.error("AnalysisFile() CDBProcess GetInstance NULL");
        return 0;
    }
    try {
        // 1 is a document and 2 a site; other values fall through to the final 0.
        int app = store->GetAppIDByID(id);
        if (app == 1) {
            log.info("Begin AnalysisDocument");
            int done = AnalysisDocument(store, id, mode);
            log.info("End AnalysisDocument");
            return done;
        }
        if (app == 2) {
            log.info("Begin AnalysisSite");
            int done = AnalysisSite(store, id, mode, content);
            log.info("End AnalysisSite");
            return done;
        }
    } catch (const std::exception& e) {
        log.error("Error: smart  AnalysisFile() %s", e.what());
    }
    return 0;
}

}  // namespace smart

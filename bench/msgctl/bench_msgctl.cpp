// The paged message view: one page of 20 mixed messages (faces, pictures, an animated
// picture, a received file with its links, a broadcast) read from the store and rendered,
// against appending the same headers and texts to a plain QTextBrowser, in the same run.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBrowser>

#include "WidgetBench.h"
#include "FacesFolder.h"
#include "ImStoreFixture.h"
#include "msgctl/DlgBaseMsgView.h"
#include "srvlink/DBManager.h"

namespace {

// The range has to cover the times that Conversation gives its messages, or the page comes back
// empty.
const std::string kBegin = "2026-01-01 00:00:00", kEnd = "2026-01-05 23:59:59";

// The shared test data: the messages go into the store for the view, and the same headers and
// texts go into `lines` for the plain browser, so both benchmarks show the same content.
struct Conversation {
    Faces faces;
    imstore::TempFolder dir;
    imstore::StoreFiles files;
    QString pics;
    std::vector<std::pair<QString, QString>> lines;  // header, text

    Conversation() {
        if (!imstore::CreateStoreDatabases(dir.Path(), files)) throw std::runtime_error("store");
        CDBManager* store = CDBManager::GetInstance();
        // The order counts: both databases are connected before they are rebuilt, and rebuilt
        // before the first message is inserted.
        store->ConnectProDb(files.messages);
        store->ConnectStructDb(files.structure);
        store->RebuildProDataBase();
        store->RebuildStructDataBase();
        pics = QString::fromStdString(dir.Path()) + "/pics";
        // The folder has to exist first, as neither QImage::save nor QFile::copy creates
        // directories.
        QDir().mkpath(pics);
        QImage photo(120, 80, QImage::Format_RGB32);
        photo.fill(QColor(90, 160, 220));
        photo.save(pics + "/photo.jpg", "JPG");
        QFile::copy(CQZSkin::GetInstance()->m_strAppPath + "/Res/faces/big/3.gif", pics + "/wave.gif");
        // The picture message refers to photo.jpg and wave.gif by bare name. Those are the files
        // written above, and the view finds them through its path prefix.
        const char* texts[] = {
            "Morning /:^_^ here is the plan",
            "Picture: /:<bo>photo.jpg</bo> and /:<bo>wave.gif</bo>",
            "/:<sys>You received /:<fo>report.docx</fo>.</sys>",
            "Meeting at three /:<hy>https://portal.example/notice/1</hy>",
            "Thanks /:(OK) see you",
        };
        // The five texts repeat, so each appears four times in the 20 messages. The minutes run
        // from 00 to 19, which gives each message its own time.
        for (int i = 0; i < 20; ++i) {
            char when[32];
            std::snprintf(when, sizeof when, "2026-01-05 10:%02d:00", i);
            const std::string text = texts[i % 5];
            // The "peer" key and RES_MSG_SINGLE must agree with what BM_ShowItemMsg_Page asks for,
            // or its query finds nothing.
            store->InsertMsgItemEx("Peer", "", tagCmdPacketKey(std::string("peer")), tagCmdPacketKey(1u), when, text,
                                   RES_MSG_SINGLE, "Sans", 10, 0, 0, true);
            lines.emplace_back(QStringLiteral("peer - %1").arg(when), QString::fromStdString(text));
        }
    }
};

// Built on the first call. Both benchmarks call it ahead of their timed loop, so the set-up is in
// neither result.
Conversation& Data() {
    static Conversation c;
    return c;
}

void BM_ShowItemMsg_Page(benchmark::State& state) {
    Conversation& c = Data();
    CDlgBaseMsgView view;
    view.m_msgView.resize(520, 400);
    view.m_msgView.m_strPicPathPrefix = c.pics;
    int shown = 0;
    for (auto _ : state)
        shown += view.ShowItemMsg(RES_MSG_SINGLE, tagCmdPacketKey(std::string("peer")), kBegin, kEnd, 1, 20);
    // Each call is expected to add exactly 1. A total that differs from the iteration count means
    // that some page was not shown, and the run is then reported as an error and not as a fast
    // time.
    if (shown != int(state.iterations())) state.SkipWithError("empty page");
}
BENCHMARK(BM_ShowItemMsg_Page)->Unit(benchmark::kMillisecond);

void BM_QTextBrowserAppend_Baseline(benchmark::State& state) {
    Conversation& c = Data();
    QTextBrowser browser;
    browser.resize(520, 400);
    for (auto _ : state) {
        // Clearing first keeps the document at one page; without it the text would grow by 20
        // messages per iteration and the appends would be measured on an ever larger document.
        browser.clear();
        for (const auto& [header, text] : c.lines) {
            browser.append(header);
            browser.append(text);
        }
        benchmark::DoNotOptimize(browser.document()->characterCount());
    }
}
BENCHMARK(BM_QTextBrowserAppend_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return qzbench::RunWidgetBenchmarksWithRatios(argc, argv,
        {{"ShowItemMsg page of 20 / QTextBrowser append", "BM_ShowItemMsg_Page", {"BM_QTextBrowserAppend_Baseline"},
          "", "well under 50 ms a page"}},
        [] { CDBManager::ReleaseInstance(); });
}

// The message views: 1,000 received lines (text, faces, a picture in every tenth) shown by
// the one-to-one view CDlgMsgView and by the temporary-group view CDlgTempGroupMsgView,
// without and with storing them (until the store has them on disk), against a QTextDocument
// taking the title and text of the same lines and a plain SQLite statement inserting each,
// in the same run.
#include <benchmark/benchmark.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>

#include <future>
#include <map>
#include <memory>

#include <sqlite3.h>

#include "DlgMsgView.h"
#include "FacesFolder.h"
#include "GroupMsgView.h"
#include "SampleGroupOwner.h"
#include "SampleViewOwner.h"
#include "ImStoreFixture.h"
#include "WidgetBench.h"
#include "srvlink/DBManager.h"

namespace {

constexpr int kLines = 1000;

std::string LineText(int i) {
    std::string text = "第" + std::to_string(i) + "条 message text " +
                       CMsgMarkup::FaceToken(i % CMsgMarkup::kFaceCount).toStdString() + " and more";
    if (i % 10 == 0) text += " /:<bo>p" + std::to_string(i % 3) + ".jpg</bo>";
    return text;
}

// The lines of a one-to-one conversation, or of temporary group 55.
std::vector<CCmdPacket>& Packets(bool group = false) {
    static std::vector<CCmdPacket> lists[2];
    std::vector<CCmdPacket>& packets = lists[group ? 1 : 0];
    if (packets.empty()) {
        for (int i = 0; i < kLines; ++i) {
            CCmdPacket p("XNS_IM", group ? "TEMP_GROUP_MSG" : "MESSAGE", 7, group ? 55 : 100);
            if (group) {
                p.PutAttribUL("groupid", 55);
                p.PutAttrib("groupname", "Team");
            }
            p.PutAttrib("msg", LineText(i));
            p.PutAttrib("fontface", "宋体");
            p.PutAttribUL("fontsize", 10);
            p.PutAttribUL("time", 1767261600 + i);
            p.PutAttrib("username", "Zhang");
            p.PutAttrib("depart", "Sales");
            packets.push_back(p);
        }
    }
    return packets;
}

// A store when asked, released with the object, and three pictures in an image cache.
struct Scene {
    explicit Scene(bool store) {
        CDBManager::ReleaseInstance();
        if (!store) return;
        imstore::CreateStoreDatabases(folder.Path(), files);
        CDBManager::GetInstance()->ConnectStructDb(files.structure);
        CDBManager::GetInstance()->ConnectProDb(files.messages);
    }
    ~Scene() { CDBManager::ReleaseInstance(); }
    template <class Names>
    static void Pictures(const QString& cache, Names& names) {
        QImage picture(320, 200, QImage::Format_RGB32);
        picture.fill(QColor(0x60, 0x90, 0xD0));
        for (int i = 0; i < 3; ++i) {
            picture.save(cache + QStringLiteral("p%1.jpg").arg(i), "JPEG");
            names["p" + std::to_string(i) + ".jpg"] = true;
        }
    }
    imstore::TempFolder folder;
    imstore::StoreFiles files;
};

// Returns once the store has every line queued so far on disk.
void WaitDurable() {
    CDBManager* db = CDBManager::GetInstance();
    std::promise<void> done;
    db->WhenDurable([&](bool) { done.set_value(); });
    done.get_future().wait();
}

template <class View, class Owner>
void Show(benchmark::State& state, Owner& owner, bool group, bool store) {
    static Faces faces;
    for (auto _ : state) {
        View view(owner);
        view.resize(480, 400);
        view.OnInitDialog();
        for (CCmdPacket& p : Packets(group)) view.OnMessage(p);
        if (store) WaitDurable();
        benchmark::DoNotOptimize(view.Viewer().GetTextLength());
    }
}

void ShowLines(benchmark::State& state, bool store) {
    Scene scene(store);
    SampleViewOwner owner(scene.folder.Path(), true);
    Scene::Pictures(owner.cache, owner.arrived);
    Show<CDlgMsgView>(state, owner, false, store);
}

void ShowGroupLines(benchmark::State& state, bool store) {
    Scene scene(store);
    SampleGroupOwner owner(scene.folder.Path());
    Scene::Pictures(owner.cache, owner.early);
    Show<CDlgTempGroupMsgView>(state, owner, true, store);
}

void BM_ViewShowsLines(benchmark::State& state) { ShowLines(state, false); }
BENCHMARK(BM_ViewShowsLines)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ViewShowsAndStoresLines(benchmark::State& state) { ShowLines(state, true); }
BENCHMARK(BM_ViewShowsAndStoresLines)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TempGroupViewShowsLines(benchmark::State& state) { ShowGroupLines(state, false); }
BENCHMARK(BM_TempGroupViewShowsLines)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_TempGroupViewShowsAndStoresLines(benchmark::State& state) { ShowGroupLines(state, true); }
BENCHMARK(BM_TempGroupViewShowsAndStoresLines)->Unit(benchmark::kMillisecond)->Iterations(1);

// Baseline: the same titles and texts as they stand in a text document.
void BM_QTextDocumentBaseline(benchmark::State& state) {
    for (auto _ : state) {
        QTextDocument doc;
        QTextCursor c(&doc);
        for (int i = 0; i < kLines; ++i) {
            c.insertText(QStringLiteral("Sales - Zhang  2026-01-01 10:00:00\n"));
            c.insertText(QString::fromStdString(LineText(i)) + u'\n');
        }
        benchmark::DoNotOptimize(doc.characterCount());
    }
}
BENCHMARK(BM_QTextDocumentBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

// Baseline: each line inserted with one plain statement into a plain SQLite file in WAL mode,
// never synced to disk (the cost of the statements alone).
void BM_PlainInsertsBaseline(benchmark::State& state) {
    imstore::TempFolder folder;
    sqlite3* db = nullptr;
    if (sqlite3_open((folder.Path() + "/plain.db").c_str(), &db) != SQLITE_OK) return state.SkipWithError("open");
    sqlite3_exec(db,
                 "PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF; CREATE TABLE res_msg(uid INTEGER PRIMARY KEY, fromid, toid, datetime, "
                 "message, fontface, fontsize, fontcolor, fontflag, type, topictitle, fromname);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO res_msg(fromid, toid, datetime, message, fontface, fontsize, fontcolor, "
                       "fontflag, type, topictitle, fromname) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
                       -1, &insert, nullptr);
    for (auto _ : state) {
        for (int i = 0; i < kLines; ++i) {
            const std::string text = LineText(i);
            sqlite3_bind_int(insert, 1, 7);
            sqlite3_bind_int(insert, 2, 100);
            sqlite3_bind_text(insert, 3, "2026-01-01 10:00:00", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 4, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 5, "宋体", -1, SQLITE_STATIC);
            sqlite3_bind_int(insert, 6, 10);
            sqlite3_bind_int(insert, 7, 0);
            sqlite3_bind_int(insert, 8, 0);
            sqlite3_bind_int(insert, 9, 1);
            sqlite3_bind_text(insert, 10, "Zhang", -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 11, "Zhang", -1, SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE) return state.SkipWithError("insert");
            sqlite3_reset(insert);
        }
    }
    sqlite3_finalize(insert);
    sqlite3_close(db);
}
BENCHMARK(BM_PlainInsertsBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return qzbench::RunWidgetBenchmarksWithRatios(
        argc, argv,
        {{"1,000 lines shown / a plain document (time)", "BM_ViewShowsLines/iterations:3",
          {"BM_QTextDocumentBaseline/iterations:3"}, "", "<= 5"},
         {"1,000 lines shown and stored / a plain document + plain inserts (time, this thread)",
          "BM_ViewShowsAndStoresLines/iterations:3",
          {"BM_QTextDocumentBaseline/iterations:3", "BM_PlainInsertsBaseline/iterations:3"}, "", "<= 5"}},
        {}, [] {
            // The program sets its fonts up at start, long before a chat window opens: the
            // font database is made ready before the cases run, so the first case does not pay
            // for it alone (the plain document never lays its text out).
            benchmark::DoNotOptimize(QFontMetrics(QFont(QStringLiteral("Noto Sans CJK SC"))).horizontalAdvance(u'第'));
        });
}

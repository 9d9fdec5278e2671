// The temporary-group view: 1,000 received lines (text, faces, a picture in every tenth)
// through CDlgTempGroupMsgView::OnMessage, shown without and with storing, against a QTextDocument taking
// the title and text of the same lines, in the same run.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QTextCursor>
#include <QTextDocument>

#include "FacesFolder.h"
#include "GroupMsgView.h"
#include "ImStoreFixture.h"
#include "SampleGroupOwner.h"
#include "WidgetBench.h"
#include "srvlink/DBManager.h"

namespace {

constexpr int kLines = 1000;

std::string LineText(int i) {
    std::string text = "第" + std::to_string(i) + "条 group line " +
                       CMsgMarkup::FaceToken(i % CMsgMarkup::kFaceCount).toStdString() + " and more";
    if (i % 10 == 0) text += " /:<bo>p" + std::to_string(i % 3) + ".jpg</bo>";
    return text;
}

const std::vector<CCmdPacket>& Packets() {
    static const std::vector<CCmdPacket> packets = [] {
        std::vector<CCmdPacket> out;
        for (int i = 0; i < kLines; ++i) {
            CCmdPacket p("XNS_IM", "TEMP_GROUP_MSG", 7, 55);
            p.PutAttrib("msg", LineText(i));
            p.PutAttrib("fontface", "宋体");
            p.PutAttribUL("fontsize", 10);
            p.PutAttribUL("time", 1767261600 + i);
            p.PutAttribUL("groupid", 55);
            p.PutAttrib("groupname", "Team");
            p.PutAttrib("username", "Zhang");
            p.PutAttrib("depart", "Sales");
            out.push_back(p);
        }
        return out;
    }();
    return packets;
}

void ShowLines(benchmark::State& state, bool store) {
    static Faces faces;
    imstore::TempFolder folder;
    imstore::StoreFiles files;
    // Drops a manager left by an earlier benchmark, so that without store the view does not write
    // to a database connected there.
    CDBManager::ReleaseInstance();
    if (store) {
        imstore::CreateStoreDatabases(folder.Path(), files);
        CDBManager::GetInstance()->ConnectStructDb(files.structure);
        CDBManager::GetInstance()->ConnectProDb(files.messages);
    }
    SampleGroupOwner owner(folder.Path());
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(QColor(0x60, 0x90, 0xD0));
    // The names are the ones LineText puts in its picture marks, and the files are written before
    // the timed loop.
    for (int i = 0; i < 3; ++i) {
        picture.save(owner.cache + QStringLiteral("p%1.jpg").arg(i), "JPEG");
        owner.early["p" + std::to_string(i) + ".jpg"] = true;
    }
    for (auto _ : state) {
        // A new view each time starts empty, so later iterations do not append to 1,000 lines
        // already shown.
        CDlgTempGroupMsgView view(owner);
        view.resize(480, 400);
        view.OnInitDialog();
        // Takes a copy of each packet, so the shared list stays the same for later iterations and
        // for the other benchmark.
        for (CCmdPacket p : Packets()) view.OnMessage(p);
        benchmark::DoNotOptimize(view.Viewer().GetTextLength());
    }
    // The databases lie in folder, which goes at the end of this function, so the manager is
    // released first.
    CDBManager::ReleaseInstance();
}

void BM_TempGroupViewShowsLines(benchmark::State& state) { ShowLines(state, false); }
BENCHMARK(BM_TempGroupViewShowsLines)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TempGroupViewShowsAndStoresLines(benchmark::State& state) { ShowLines(state, true); }
// The databases are made once per run, so a second iteration would bring the same lines to a store
// that has already taken them.
BENCHMARK(BM_TempGroupViewShowsAndStoresLines)->Unit(benchmark::kMillisecond)->Iterations(1);

// Baseline: the same titles and texts as they stand in a text document.
void BM_QTextDocumentBaseline(benchmark::State& state) {
    for (auto _ : state) {
        QTextDocument doc;
        QTextCursor c(&doc);
        for (int i = 0; i < kLines; ++i) {
            c.insertText(QStringLiteral("\nSales - Zhang 2026-01-01 10:00:00\n"));
            // The face and picture marks go in as plain characters, unparsed, so the baseline has
            // neither markup handling nor pictures in it.
            c.insertText(QString::fromStdString(LineText(i)) + u'\n');
        }
        benchmark::DoNotOptimize(doc.characterCount());
    }
}
BENCHMARK(BM_QTextDocumentBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return qzbench::RunWidgetBenchmarks(argc, argv); }

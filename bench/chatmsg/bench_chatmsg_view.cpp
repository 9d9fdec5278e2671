// The one-to-one message view: 1,000 received lines (text, faces, a picture in every tenth)
// shown by CDlgMsgView, without and with storing them, against a QTextDocument taking the
// title and text of the same lines, in the same run.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>

#include <map>
#include <memory>

#include "DlgMsgView.h"
#include "FacesFolder.h"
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

std::vector<CCmdPacket>& Packets() {
    static std::vector<CCmdPacket> packets = [] {
        std::vector<CCmdPacket> out;
        for (int i = 0; i < kLines; ++i) {
            CCmdPacket p("XNS_IM", "MESSAGE", 7, 100);
            p.PutAttrib("msg", LineText(i));
            p.PutAttrib("fontface", "宋体");
            p.PutAttribUL("fontsize", 10);
            p.PutAttribUL("time", 1767261600 + i);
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
    CDBManager::ReleaseInstance();
    if (store) {
        imstore::CreateStoreDatabases(folder.Path(), files);
        CDBManager::GetInstance()->ConnectStructDb(files.structure);
        CDBManager::GetInstance()->ConnectProDb(files.messages);
    }
    SampleViewOwner owner(folder.Path(), true);
    QImage picture(320, 200, QImage::Format_RGB32);
    picture.fill(QColor(0x60, 0x90, 0xD0));
    for (int i = 0; i < 3; ++i) {
        picture.save(owner.cache + QStringLiteral("p%1.jpg").arg(i), "JPEG");
        owner.arrived["p" + std::to_string(i) + ".jpg"] = true;
    }
    for (auto _ : state) {
        CDlgMsgView view(owner);
        view.resize(480, 400);
        view.OnInitDialog();
        for (CCmdPacket& p : Packets()) view.OnMessage(p);
        benchmark::DoNotOptimize(view.Viewer().GetTextLength());
    }
    CDBManager::ReleaseInstance();
}

void BM_ViewShowsLines(benchmark::State& state) { ShowLines(state, false); }
BENCHMARK(BM_ViewShowsLines)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ViewShowsAndStoresLines(benchmark::State& state) { ShowLines(state, true); }
BENCHMARK(BM_ViewShowsAndStoresLines)->Unit(benchmark::kMillisecond)->Iterations(1);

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

}  // namespace

int main(int argc, char** argv) { return qzbench::RunWidgetBenchmarks(argc, argv); }

// Skin load and language lookups on the shipped skin, each against a baseline in the same run:
// reading the same files' bytes for the load, a plain hash-map lookup for the texts, and a
// fresh parse of the per-type file for the cached records.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QTemporaryDir>

#include <cstdlib>
#include <vector>

#include "BenchRatio.h"
#include "qzbase/QZPath.h"
#include "qzui/QZSkin.h"
#include "qzui/XMLElement.h"

namespace {

QString BinDir() {
    const char* v = std::getenv("QZ_TEST_BIN");
    return QString::fromLocal8Bit(v && *v ? v : QZ_DEFAULT_BIN_DIR);
}

CQZSkin* LoadedSkin() {
    static CQZSkin* skin = [] {
        CQZSkin* s = CQZSkin::GetInstance();
        s->m_strAppPath = BinDir();
        s->LoadSkin();
        return s;
    }();
    return skin;
}

// Keys as windows ask for them: most present, some missing. Each thread has its own
// strings, as callers pass their own texts or literals.
std::vector<QString> Keys() {
    std::vector<QString> keys;
    for (auto it = LoadedSkin()->m_mapLangText.cbegin(); it != LoadedSkin()->m_mapLangText.cend(); ++it)
        keys.push_back(QString(it.key().constData(), it.key().size()));
    for (int i = 0; i < 4; ++i) keys.push_back(QStringLiteral("missing.key.%1").arg(i));
    return keys;
}

void BM_LoadSkin(benchmark::State& state) {
    LoadedSkin();
    for (auto _ : state) {
        CQZSkin skin;
        skin.m_strAppPath = BinDir();
        skin.LoadSkin();
        benchmark::DoNotOptimize(skin.m_mapLangText.size());
    }
}
BENCHMARK(BM_LoadSkin)->Unit(benchmark::kMicrosecond);

void BM_LoadSkin_ReadBytesBaseline(benchmark::State& state) {
    const QStringList files = {"Res/resconf/resconf.xml", "Res/resconf/globalinfo.xml", "skin/conf.xml",
                               "skin/default/colorinfo.xml", "skin/default/dt.png", "Languages/conf.xml",
                               "Languages/chs/info.xml", "Languages/chs/style.xml"};
    for (auto _ : state) {
        qint64 bytes = 0;
        for (const QString& rel : files) {
            QFile f(BinDir() + u'/' + rel);
            if (f.open(QIODevice::ReadOnly)) bytes += f.readAll().size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_LoadSkin_ReadBytesBaseline)->Unit(benchmark::kMicrosecond);

void BM_GetLangTextInfo(benchmark::State& state) {
    CQZSkin* skin = LoadedSkin();
    const std::vector<QString> keys = Keys();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(skin->GetLangTextInfo(keys[i]));
        if (++i == keys.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetLangTextInfo);
// Four threads at once; the rate is of all four together (real time).
BENCHMARK(BM_GetLangTextInfo)->Threads(4)->UseRealTime();

void BM_HashLookupBaseline(benchmark::State& state) {
    static const QHash<QString, QString> texts = LoadedSkin()->m_mapLangText;
    const std::vector<QString> keys = Keys();
    size_t i = 0;
    for (auto _ : state) {
        const auto it = texts.constFind(keys[i]);
        benchmark::DoNotOptimize(it == texts.constEnd() || it.value().isEmpty() ? keys[i] : it.value());
        if (++i == keys.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_HashLookupBaseline);
BENCHMARK(BM_HashLookupBaseline)->Threads(4)->UseRealTime();

void BM_GetIDBtnInfo_Cached(benchmark::State& state) {
    CQZSkin* skin = LoadedSkin();
    for (auto _ : state) {
        std::vector<stBtnInfo> buttons;
        skin->GetIDBtnInfo(0, 0, buttons, QStringLiteral("OwnBtnInfo"));
        benchmark::DoNotOptimize(buttons.data());
    }
}
BENCHMARK(BM_GetIDBtnInfo_Cached)->Unit(benchmark::kMicrosecond);

void BM_PerTypeParseBaseline(benchmark::State& state) {
    const QString path = LoadedSkin()->GetIDSkinPath(0);
    for (auto _ : state) {
        auto root = CXMLElement::LoadFromFile(path);
        benchmark::DoNotOptimize(root.get());
    }
}
BENCHMARK(BM_PerTypeParseBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir user;  // settings of the benchmark stay out of the program folder
    QZ_Base::SetUserFilesPath(user.path().toStdU16String());
    qzbench::RunWithRatios(
        argc, argv,
        {{"text lookups, four threads in total : one thread (rate)", "BM_GetLangTextInfo/real_time/threads:4",
          {"BM_GetLangTextInfo"}, "items_per_second", ">= 1"},
         {"text lookup : plain hash lookup (time)", "BM_GetLangTextInfo", {"BM_HashLookupBaseline"}, "", "-"},
         {"skin load : reading the bytes (time)", "BM_LoadSkin", {"BM_LoadSkin_ReadBytesBaseline"}, "", "-"},
         {"cached per-type records : a fresh parse (time)", "BM_GetIDBtnInfo_Cached", {"BM_PerTypeParseBaseline"}, "",
          "-"}});
    CQZSkin::UnLoadSkin();
    return 0;
}

// The XML skin engine's full reload of a large skin file and a large language file, against
// parsing the same files with the XML reader alone in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include "qzui/CoolInterface.h"
#include "qzui/SkinEngine.h"
#include "qzui/XMLElement.h"
#include "WidgetBench.h"

namespace {

// A program folder with definitions, a language file and a skin file of the sizes a full
// client carries: thousands of commands and strings, dozens of menus and toolbars.
class LargeSkin {
public:
    // The command ids agree across the three files. Definitions.xml declares ID_CMD_10000 to
    // ID_CMD_11999, and the strings, menus, images and toolbars use names from that range only; a
    // larger count below must stay within it. The folders are made first, because neither saving a
    // picture nor opening a file creates them.
    LargeSkin() {
        const QString root = m_dir.path();
        QDir().mkpath(root + "/Languages");
        QDir().mkpath(root + "/skin/big");
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        picture.save(root + "/skin/big/frame.png");
        // 100 cells of 16 x 16 side by side, one for each of the 100 image entries written under
        // strip.bmp below.
        QImage strip(16 * 100, 16, QImage::Format_RGB32);
        strip.fill(Qt::green);
        strip.save(root + "/skin/big/strip.bmp");

        QString definitions = "<resourceMap>";
        for (int i = 0; i < 2000; ++i) definitions += QString("<command code=\"%1\" id=\"ID_CMD_%1\"/>").arg(10000 + i);
        definitions += "</resourceMap><colourScheme>";
        for (const char* key : {"system.base.window", "system.base.midtone", "system.base.highlight",
                                "system.back.selected", "system.text", "tooltip.back"})
            definitions += QString("<colour name=\"%1\" value=\"336699\"/>").arg(key);
        definitions += "</colourScheme>";
        Write("Languages/Definitions.xml", definitions);

        QString language = "<strings>";
        // Odd numbers become string elements and even ones tip elements, 750 of each. The doubled
        // backslash puts a backslash and the letter n into the file, not a line break.
        for (int i = 0; i < 1500; ++i)
            language += i % 2 ? QString("<string id=\"ID_CMD_%1\" value=\"Command %1\\nTip %1\"/>").arg(10000 + i)
                              : QString("<tip id=\"ID_CMD_%1\" message=\"Command %1\" tip=\"Tip %1\"/>").arg(10000 + i);
        language += "</strings><menus>";
        // Ids run on from menu to menu: menu 2, item 3 is 10000 + 2 * 16 + 3 = 10035, and the last
        // item of menu 79 is 11279.
        for (int m = 0; m < 80; ++m) {
            language += QString("<menu name=\"Menu%1\">").arg(m);
            for (int i = 0; i < 16; ++i)
                language += QString("<item id=\"ID_CMD_%1\" text=\"menu.item.%1\" shortcut=\"Ctrl+%2\"/>")
                                .arg(10000 + m * 16 + i)
                                .arg(i);
            language += "<separator/><menu text=\"menu.more\">";
            // These four entries carry plain numbers, 20000 to 20003, instead of command names,
            // and are the same in each menu.
            for (int i = 0; i < 4; ++i) language += QString("<item id=\"%1\" text=\"more.%1\"/>").arg(20000 + i);
            language += "</menu></menu>";
        }
        language += "</menus>";
        Write("Languages/default-chs.xml", language);

        QString skin = "<windowSkins>";
        // 20 skins of eleven parts give 220 part elements, and all the skins name the same
        // picture.
        for (int w = 0; w < 20; ++w) {
            skin += QString("<windowSkin><target window=\"CDlg%1\"/><parts>").arg(w);
            for (const char* part : {"TopLeft", "Top", "TopRight", "Left", "Right", "BottomLeft", "Bottom",
                                     "BottomRight", "Close", "CloseHover", "CloseDown"})
                skin += QString("<part name=\"%1\" rect=\"0,0,8,8\" mode=\"stretch\"/>").arg(part);
            skin += "</parts><caption rect=\"30,4,200,20\" fontFace=\"宋体\" fontSize=\"90pt\" colour=\"FFFFFF\"/>"
                    "<region><shape type=\"roundRect\" size=\"8,8\"/></region>"
                    "<image path=\"frame.png\"/></windowSkin>";
        }
        skin += "</windowSkins><watermarks>";
        for (int i = 0; i < 30; ++i) skin += QString("<watermark target=\"Target%1\" path=\"frame.png\"/>").arg(i);
        skin += "</watermarks><commandImages><bitmap path=\"strip.bmp\">";
        for (int i = 0; i < 100; ++i) skin += QString("<image id=\"ID_CMD_%1\"/>").arg(10000 + i);
        skin += "</bitmap></commandImages><toolbars>";
        // 15 buttons in a running order plus one after the right alignment, so 60 bars hold 960
        // buttons. The highest id used is 10000 + 59 * 15 + 14 = 10899.
        for (int t = 0; t < 60; ++t) {
            skin += QString("<toolbar name=\"Bar%1\">").arg(t);
            for (int i = 0; i < 15; ++i)
                skin += QString("<button id=\"ID_CMD_%1\" text=\"B%1\" tip=\"tip\"/>").arg(10000 + t * 15 + i);
            skin += "<rightalign/><button id=\"ID_CMD_10001\"/></toolbar>";
        }
        skin += "</toolbars>";
        Write("skin/big/big.xml", skin);
    }

    QString Root() const { return m_dir.path(); }
    // Full paths for the parser alone; Apply gets its two paths relative to Root().
    QStringList Files() const {
        return {Root() + "/Languages/Definitions.xml", Root() + "/Languages/default-chs.xml",
                Root() + "/skin/big/big.xml"};
    }

private:
    // The added skin element gives the file the single root XML demands, since a body may hold
    // several elements side by side, as the definitions do. The text is written as UTF-8 to match
    // the declaration; the font name in the skin is not ASCII.
    void Write(const QString& rel, const QString& body) const {
        QFile f(m_dir.path() + "/" + rel);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<skin>" + body + "</skin>").toUtf8());
    }
    // Deletes the folder when the fixture is destroyed, so the files last as long as it does.
    QTemporaryDir m_dir;
};

// Built at the first call and shared by both benchmarks. Each calls it before its loop, so writing
// the files is not timed.
const LargeSkin& Fixture() {
    static const LargeSkin skin;
    return skin;
}

void BM_Apply(benchmark::State& state) {
    CSkin* engine = CSkin::GetInstance();
    // Needed before Apply, whose paths are relative to this folder.
    engine->SetAppPath(Fixture().Root());
    for (auto _ : state) {
        engine->Apply("skin\\big\\big.xml", "Languages\\default-chs.xml");
        benchmark::DoNotOptimize(engine->m_pStrings.size());
    }
    // Read after the loop, so they show what the last Apply left in the engine.
    state.counters["menus"] = double(engine->m_pMenus.size());
    state.counters["strings"] = double(engine->m_pStrings.size());
}
BENCHMARK(BM_Apply)->Unit(benchmark::kMillisecond);

void BM_Apply_ParseOnlyBaseline(benchmark::State& state) {
    const QStringList files = Fixture().Files();
    for (auto _ : state) {
        for (const QString& file : files) {
            // The parsed tree is freed at the end of each turn, so its destruction is part of the
            // baseline's time.
            auto root = CXMLElement::LoadFromFile(file);
            benchmark::DoNotOptimize(root.get());
        }
    }
}
BENCHMARK(BM_Apply_ParseOnlyBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The benchmark takes the engine from GetInstance and does not release it; this callback does.
    return qzbench::RunWidgetBenchmarks(argc, argv, [] { CSkin::ReleaseInstance(); });
}

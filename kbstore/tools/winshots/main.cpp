// kb_winshots <output folder>: renders the import's progress window on the offscreen
// platform into <output folder>/kbstore/: as it opens, half-way with a long path, and done.
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>

#include "global/KbPrompter.h"
#include "global/MonitorImport.h"

// Draws the import window in three fixed states, saves each as a PNG, and exits with 1 when at
// least one image could not be written.
int main(int argc, char** argv) {
    // Has to happen before QApplication is constructed, which picks the platform; a value already
    // set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QString out = (argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("winshots")) + "/kbstore";
    QDir().mkpath(out);
    // Supplies the window title text directly; other keys come back unchanged.
    KbPrompter::SetTextLookup([](const std::string& key) -> std::u16string {
        if (key == "global.monitorimport") return u"正在导入数据  请耐心等待..............";
        return QString::fromStdString(key).toStdU16String();
    });
    struct State {
        const char* file;
        const char* label;
        int position;
    } states[] = {
        {"monitorimport-start.png", "", 0},
        {"monitorimport-half.png", "/home/user/Documents/项目资料/2024年度/一个很长很长的文件夹名字/另一层/再一层/报告", 48},
        {"monitorimport-done.png", "/home/user/Documents", 100},
    };
    int failures = 0;
    for (const State& s : states) {
        CMonitorImport window;
        window.m_label->setText(QString::fromUtf8(s.label));
        window.m_progress->setValue(s.position);
        window.show();
        // Lets Qt handle the pending show and layout events before the window is grabbed.
        app.processEvents();
        if (!window.grab().save(out + "/" + s.file)) ++failures;
    }
    return failures ? 1 : 0;
}

// The baseline: a bare Qt program that shows one dialog, says so with its resident memory
// and ends.
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

static long ResidentKb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QDialog dlg;
    auto* layout = new QVBoxLayout(&dlg);
    layout->addWidget(new QLabel(QStringLiteral("Sign in")));
    dlg.resize(360, 500);
    QTimer::singleShot(0, &dlg, [&dlg] {
        std::printf("shown QDialog rss_kb %ld\n", ResidentKb());
        std::fflush(stdout);
        dlg.reject();
    });
    dlg.exec();
    return 0;
}

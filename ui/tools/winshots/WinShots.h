#pragma once
// The rendering loop of every area's winshots program: `<program> <output folder> [program
// folder]` points a fresh user folder and the skin singleton at the program folder, then
// draws each window offscreen into <output folder>/<name>.png.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "qzbase/QZPath.h"
#include "qzui/QZSkin.h"

namespace winshots {

struct Shot {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> make;
};

// The shots are made after the application object exists. Returns the program's exit code.
inline int Run(int argc, char** argv, const QString& defaultRoot, const std::function<std::vector<Shot>()>& shots) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2 || argc > 3 || (argc == 2 && defaultRoot.isEmpty())) {
        std::fprintf(stderr, "usage: %s <output folder> [program folder]\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString root = argc == 3 ? QString::fromLocal8Bit(argv[2]) : defaultRoot;
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(out));
        return 1;
    }
    // The user's own settings stay untouched: a fresh user folder picks the default skin.
    QTemporaryDir user;
    QZ_Base::SetUserFilesPath(user.path().toStdU16String());
    CQZSkin* skin = CQZSkin::GetInstance();
    skin->m_strAppPath = QDir::cleanPath(root);
    skin->LoadSkin();
    if (skin->m_strResConfPath.isEmpty()) {
        std::fprintf(stderr, "no skin configuration below %s\n", qPrintable(root));
        return 1;
    }

    int written = 0;
    for (const Shot& shot : shots()) {
        std::unique_ptr<QWidget> window = shot.make();
        window->move(40, 40);
        window->show();
        QCoreApplication::processEvents();
        const QString path = out + u'/' + QString::fromLatin1(shot.name) + QStringLiteral(".png");
        if (!window->grab().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        ++written;
        window->hide();
    }
    CQZSkin::UnLoadSkin();
    std::printf("%d windows written to %s\n", written, qPrintable(out));
    return 0;
}

}  // namespace winshots

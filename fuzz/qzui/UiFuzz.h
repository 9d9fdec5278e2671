#pragma once
// Shared by the skin targets: an offscreen widget application and a private copy of the
// shipped resources (languages, skins, pictures) to load from.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace uifuzz {

inline QApplication* App() {
    static int argc = 1;
    static char name[] = "qzfuzz";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return app;
}

// A folder holding a copy of resources/, made once per process.
inline const QString& ResourceRoot() {
    static std::unique_ptr<QTemporaryDir> dir;
    static QString root;
    if (!dir) {
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qzfuzz-skin-XXXXXX"));
        if (!dir->isValid()) std::abort();
        std::error_code ec;
        std::filesystem::copy(QZ_SOURCE_DIR "/resources", dir->path().toStdString(),
                              std::filesystem::copy_options::recursive, ec);
        if (ec) std::abort();
        root = dir->path();
    }
    return root;
}

// The application and the resources, made on the first call.
inline void Start() {
    App();
    ResourceRoot();
}

}  // namespace uifuzz

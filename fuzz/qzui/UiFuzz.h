#pragma once
// Shared by the skin targets: an offscreen widget application and a private copy of the
// shipped resources (languages, skins, pictures) to load from.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "../FuzzApp.h"

namespace uifuzz {

inline QApplication* App() { return fuzzapp::App(); }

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

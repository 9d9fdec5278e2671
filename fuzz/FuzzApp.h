#pragma once
// The offscreen widget application of the targets that need one, made on the first call.
#include <QApplication>

namespace fuzzapp {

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

}  // namespace fuzzapp

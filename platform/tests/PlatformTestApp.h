#pragma once
// The Qt application object of the platform tests.
#include <QCoreApplication>

namespace platformtest {
inline QCoreApplication* App() {
    static int argc = 1;
    static char name[] = "qzplatform_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? QCoreApplication::instance()
                                                                : new QCoreApplication(argc, argv);
    return app;
}
}  // namespace platformtest

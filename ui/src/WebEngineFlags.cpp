/*
 * Prepares the process for Qt WebEngine; it must run before the application object exists, because
 * the context-sharing attribute has to be set by then.
 */
#include "qzui/WebEngineFlags.h"

#include <QByteArray>
#include <QCoreApplication>

#include <unistd.h>

namespace qzui {

void PrepareWebEngine() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    auto add = [&flags](const char* flag) {
        // Flags already in the environment are kept and not repeated.
        if (!flags.contains(flag)) flags += (flags.isEmpty() ? "" : " ") + QByteArray(flag);
    };
    // Chromium refuses to run as root with its sandbox on.
    if (geteuid() == 0) add("--no-sandbox");
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    if (platform == "offscreen" || platform == "minimal") {
        add("--disable-gpu");
        if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) qputenv("QT_QUICK_BACKEND", "software");
    }
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

}  // namespace qzui

/*
 * Builds the question and notice boxes and runs them modally, blocking the caller until the user
 * answers. Both prompts go through EnsureApp first, because a widget needs a QApplication; MakeBox
 * does not check this, so a direct caller must already have one.
 */
#include "Boxes.h"

#include <QApplication>

#include <cstdlib>

namespace shellmenu {

namespace {

QString Q(const std::u16string& s) { return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size())); }

bool HasDisplay() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* v = std::getenv(name);
        // A variable that is set but empty counts as absent.
        if (v && *v) return true;
    }
    return false;
}

}  // namespace

std::unique_ptr<QMessageBox> MakeBox(const std::u16string& text, const std::u16string& caption, bool yesNo,
                                     bool onTop) {
    auto box = std::make_unique<QMessageBox>(yesNo ? QMessageBox::Question : QMessageBox::Information, Q(caption),
                                             Q(text), yesNo ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok);
    box->setDefaultButton(yesNo ? QMessageBox::Yes : QMessageBox::Ok);
    box->setWindowModality(Qt::ApplicationModal);
    if (onTop) box->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    return box;
}

bool CBoxPrompter::EnsureApp() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) return true;
    // A non-widget application object cannot be joined by a second one, and constructing a
    // QApplication with no display to connect to ends the process, so both cases give up here.
    if (QCoreApplication::instance() || !HasDisplay()) return false;
    // QApplication keeps using argc and argv after construction, so they need static lifetime.
    static int argc = 1;
    static char name[] = "shellmenu";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app != nullptr;
}

bool CBoxPrompter::AskYesNo(const std::u16string& text, const std::u16string& caption, bool onTop) {
    if (!EnsureApp()) return false;
    return MakeBox(text, caption, true, onTop)->exec() == QMessageBox::Yes;
}

void CBoxPrompter::Notice(const std::u16string& text, const std::u16string& caption, bool onTop) {
    if (!EnsureApp()) return;
    MakeBox(text, caption, false, onTop)->exec();
}

}  // namespace shellmenu

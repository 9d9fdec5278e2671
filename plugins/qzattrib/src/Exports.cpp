// The three exports, as the program and the panels bind them by name.
#include <QApplication>

#include "AttribPresenter.h"
#include "DiskAddMonitor.h"
#include "QZAttribDlg.h"
#include "qzmodule/QZPlugin.h"

#define QZATTRIB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
QString Q(const char16_t* text) { return text ? QString::fromUtf16(text) : QString(); }

int Attrib(int kind, const char16_t* text, QWidget* parent) {
    if (!qApp) return -1;
    // No exception may cross the C boundary into the caller.
    try {
        qzattrib::CQZATTRIB dlg(kind, Q(text), parent);
        return dlg.exec() == QDialog::Accepted ? 1 : 2;
    } catch (...) {
        return -1;
    }
}
}  // namespace

QZATTRIB_EXPORT int DoModal(const char16_t* path, int kind, QWidget* parent) {
    return Attrib(qzattrib::ClampKind(kind, qzattrib::kKindFile), path, parent);
}

QZATTRIB_EXPORT int SDoModal(const char16_t* id, int kind, QWidget* parent) {
    return Attrib(qzattrib::ClampKind(kind, qzattrib::kKindSite), id, parent);
}

QZATTRIB_EXPORT int FDoModal(const char16_t* folder, QWidget* parent) {
    if (!qApp) return -1;
    try {
        qzattrib::CDiskAddMonitor dlg(parent);
        // True locks the folder: the browse button is disabled.
        dlg.SetFolder(Q(folder), true);
        return dlg.exec() == QDialog::Accepted ? 1 : 2;
    } catch (...) {
        return -1;
    }
}

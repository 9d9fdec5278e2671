// A page library: its page is a label made a child of the settings dialog.
#include <QLabel>

#include "Marker.h"

extern "C" __attribute__((visibility("default"))) QWidget* GetMainParWnd(QWidget* /*appMain*/, QWidget* dialog) {
    auto* page = new QLabel(QStringLiteral("A page of another library"), dialog);
    page->setObjectName(QStringLiteral("testpage"));
    return page;
}

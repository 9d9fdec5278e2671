// qz_winshots_html <output folder> [program folder]: the HTML views' windows. The browser
// view draws nothing on the offscreen platform, so this program runs on a virtual X
// display (xvfb-run), apart from the other windows.
#include "HtmlShots.h"
#include "WinShots.h"
#include "qzui/HtmlView.h"

#ifndef QZ_WINSHOTS_DEFAULT_ROOT
#define QZ_WINSHOTS_DEFAULT_ROOT ""
#endif

int main(int argc, char** argv) {
    qzui::PrepareWebEngine();
    return winshots::Run(argc, argv, QStringLiteral(QZ_WINSHOTS_DEFAULT_ROOT), [] { return winshots::HtmlShots(); });
}

// skin_winshots <output folder> <program folder>: renders the skin library's windows on the
// offscreen platform with the program folder's faces and default skin, one PNG each.
#include <memory>
#include <vector>

#include "WinShots.h"
#include "skin/RichEditCtrlEx.h"

namespace {

using winshots::Shot;

std::unique_ptr<CRichEditCtrlEx> Editor(int w, int h) {
    auto edit = std::make_unique<CRichEditCtrlEx>();
    edit->resize(w, h);
    CHARFORMATEX f;
    f.face = QStringLiteral("宋体");
    f.heightTwips = 210;
    edit->SetDefaultCharFormat(f);
    return edit;
}

std::vector<Shot> Shots() {
    return {
        {"richeditctrlex",
         [] {
             auto edit = Editor(460, 220);
             edit->AutoURLDetect(1);
             edit->AppendText(QStringLiteral("你好 /:^_^ 今天一起吃饭吗？/:Q/:815"), QStringLiteral("宋体"), 11,
                              int(QZ_RGB(0x20, 0x20, 0x20)), 0);
             edit->AppendText(QStringLiteral("\r\nSee https://example.org/plan and /:(OK) /:>_< /:U*U"),
                              QStringLiteral("宋体"), 11, int(QZ_RGB(0x00, 0x40, 0x80)), CFE_BOLD);
             QString faces;
             for (int i = 0; i < CMsgMarkup::kFaceCount; ++i) faces += CMsgMarkup::FaceToken(i);
             edit->AppendText(QStringLiteral("\r\n") + faces, QStringLiteral("宋体"), 11, 0, 0);
             edit->AppendText(QStringLiteral("\r\nA missing picture: "), QStringLiteral("宋体"), 11, 0, CFE_ITALIC);
             edit->InsertText(CMsgMarkup::GifToken(QStringLiteral("nofile.gif")) + QStringLiteral(" (error picture)"),
                              false);
             edit->DetectLinks();
             return edit;
         }},
        {"richeditctrlexbase_links",
         [] {
             auto edit = Editor(460, 140);
             edit->ReplaceMsg(0, 0, QZ_RGB(0x30, 0x30, 0x30), QStringLiteral("张三 wants to send you report.pdf (2 MB)\r\n"));
             edit->ReplaceToLink(0, 0, QZ_RGB(0x30, 0x30, 0x30), QStringLiteral("Accept  Save as  Decline\r\n"),
                                 QStringLiteral("Accept"), 7, 1, 42);
             edit->ReplaceToLink(0, 0, QZ_RGB(0x30, 0x30, 0x30), QStringLiteral("Accept  Save as  Decline\r\n"),
                                 QStringLiteral("Decline"), 7, 3, 42);
             edit->AddLinkText(0, CFE_BOLD, QZ_RGB(0x80, 0, 0), QStringLiteral("Connection lost. Retry"),
                               QStringLiteral("Retry"), 8, 1, 1, QZ_RGB(0, 0x66, 0xCC));
             return edit;
         }},
    };
}

}  // namespace

int main(int argc, char** argv) { return winshots::Run(argc, argv, QString(), Shots); }

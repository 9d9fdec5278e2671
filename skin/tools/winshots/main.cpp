// skin_winshots <output folder> [program folder]: renders the skin library's windows on the
// offscreen platform with the program folder's faces and default skin, one PNG each.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "qzbase/QZPath.h"
#include "qzui/QZSkin.h"
#include "skin/RichEditCtrlEx.h"

namespace {

struct Shot {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> make;
};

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

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: skin_winshots <output folder> <program folder>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString root = QDir::cleanPath(QString::fromLocal8Bit(argv[2]));
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(out));
        return 1;
    }
    QTemporaryDir user;
    QZ_Base::SetUserFilesPath(user.path().toStdU16String());
    CQZSkin* skin = CQZSkin::GetInstance();
    skin->m_strAppPath = root;
    skin->LoadSkin();

    int written = 0;
    for (const Shot& shot : Shots()) {
        std::unique_ptr<QWidget> window = shot.make();
        window->move(40, 40);
        window->show();
        QCoreApplication::processEvents();
        const QString path = out + u'/' + QString::fromLatin1(shot.name) + QStringLiteral(".png");
        if (!window->grab().save(path)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        ++written;
    }
    CQZSkin::UnLoadSkin();
    std::printf("%d windows written to %s\n", written, qPrintable(out));
    return 0;
}

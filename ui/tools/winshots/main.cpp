// qz_winshots <output folder> [program folder]: renders every skinned window of the
// framework on the offscreen platform with the program folder's default skin and writes
// one PNG per window into the output folder.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QWidget>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "qzbase/QZPath.h"
#include "qzui/LeftTopMsgWnd.h"
#include "qzui/QZDlgEx.h"
#include "qzui/QZDlgModel.h"
#include "qzui/QZSkin.h"
#include "qzui/QZWndModel.h"

#ifndef QZ_WINSHOTS_DEFAULT_ROOT
#define QZ_WINSHOTS_DEFAULT_ROOT ""
#endif

namespace {

using namespace qz::UI::Dialogs;

struct Shot {
    const char* name;
    std::function<std::unique_ptr<QWidget>()> make;
};

// A dialog with some content of its own, drawn in its DoOwnDraw hook.
class SampleDialog : public CQZDlgEx {
public:
    SampleDialog() {
        SetTitleImage(16);
        setWindowTitle(CQZSkin::GetInstance()->GetLangTextInfo(QStringLiteral("idbtnok")) + QStringLiteral(" — CQZDlgEx"));
        resize(420, 260);
    }

protected:
    void DoOwnDraw(QPainter* dc, QRect rect) override {
        dc->setPen(QColor(120, 120, 120));
        dc->drawRect(rect.adjusted(20, 50, -21, -21));
    }
};

std::vector<Shot> Shots() {
    return {
        {"qzdlgex", [] { return std::make_unique<SampleDialog>(); }},
        {"qzdlgex_fixed",
         [] {
             auto dlg = std::make_unique<CQZDlgEx>();
             dlg->SetSysbtnStyle(SYSBTN_STYLE_MIN | SYSBTN_STYLE_CLOSE);
             dlg->SetTitleImage(4096);
             dlg->SetWndBkColor(QZ_RGB(0xF4, 0xF7, 0xFB));
             dlg->setWindowTitle(QStringLiteral("CQZDlgEx 0x101"));
             dlg->resize(360, 200);
             return dlg;
         }},
        {"qzdlgmodel",
         [] {
             auto dlg = std::make_unique<CQZDlgModel>();
             dlg->SetDialogSourceID(0, 0);
             dlg->SetHasTitleImage(true, true);
             return dlg;
         }},
        {"qzwndmodel",
         [] {
             auto wnd = std::make_unique<CQZWndModel>();
             wnd->setWindowTitle(QStringLiteral("CQZWndModel"));
             wnd->SetRoundRect(true);
             wnd->resize(480, 300);
             return wnd;
         }},
        {"lefttopmsgwnd",
         [] {
             auto owner = std::make_unique<QWidget>();
             owner->resize(360, 60);
             auto* strip = new CLeftTopMsgWnd(owner.get());
             strip->Create(owner.get(), QRect(0, 0, 360, 20));
             strip->SetWndMsg(QStringLiteral("对方正在使用手机客户端，文件可能无法及时接收"));
             strip->resize(360, strip->GetHeight());
             return owner;
         }},
    };
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: qz_winshots <output folder> [program folder]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString root = argc == 3 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral(QZ_WINSHOTS_DEFAULT_ROOT);
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(out));
        return 1;
    }
    // The user's own settings stay untouched: a fresh user folder picks the default skin.
    QTemporaryDir user;
    QZ_Base::SetUserFilesPath(user.path().toStdU16String());
    CQZSkin* skin = CQZSkin::GetInstance();
    skin->m_strAppPath = QDir::cleanPath(root);
    skin->LoadSkin();
    if (skin->m_strResConfPath.isEmpty()) {
        std::fprintf(stderr, "no skin configuration below %s\n", qPrintable(root));
        return 1;
    }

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
        window->hide();
    }
    CQZSkin::UnLoadSkin();
    std::printf("%d windows written to %s\n", written, qPrintable(out));
    return 0;
}

// qz_winshots <output folder> [program folder]: renders every skinned window of the
// framework on the offscreen platform with the program folder's default skin and writes
// one PNG per window into the output folder.
#include <memory>
#include <vector>

#include "qzui/LeftTopMsgWnd.h"
#include "qzui/QZDlgEx.h"
#include "qzui/QZDlgModel.h"
#include "qzui/QZSkin.h"
#include "qzui/QZWndModel.h"
#include "WinShots.h"

#ifndef QZ_WINSHOTS_DEFAULT_ROOT
#define QZ_WINSHOTS_DEFAULT_ROOT ""
#endif

namespace {

using namespace qz::UI::Dialogs;

using winshots::Shot;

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
    return winshots::Run(argc, argv, QStringLiteral(QZ_WINSHOTS_DEFAULT_ROOT), Shots);
}

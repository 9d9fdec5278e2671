// qz_winshots <output folder> [program folder]: renders every skinned window of the
// framework on the offscreen platform with the program folder's default skin and writes
// one PNG per window into the output folder.
#include <memory>
#include <vector>

#include "qzui/LeftTopMsgWnd.h"
#include "qzui/MultiTree.h"
#include "qzui/Splitters.h"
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

// The multi-selection tree and the splitter bars.
std::vector<Shot> TreeAndSplitterShots() {
    return {
        {"multitree",
         [] {
             auto tree = std::make_unique<CMultiTree>();
             tree->resize(260, 240);
             const char* groups[] = {"研发部", "市场部", "Support"};
             QList<QTreeWidgetItem*> people;
             for (const char* g : groups) {
                 auto* group = new QTreeWidgetItem(tree.get(), {QString::fromUtf8(g)});
                 for (int i = 1; i <= 3; ++i) people << new QTreeWidgetItem(group, {QStringLiteral("Member %1").arg(i)});
             }
             tree->expandAll();
             tree->SelectItem(people[1]);
             tree->SetItemState(people[2], qzui::TVIS_SELECTED, qzui::TVIS_SELECTED);
             tree->SetItemState(people[4], qzui::TVIS_SELECTED, qzui::TVIS_SELECTED);
             return tree;
         }},
        {"splitters",
         [] {
             auto host = std::make_unique<QWidget>();
             host->resize(420, 260);
             host->setAutoFillBackground(true);
             host->setPalette(QPalette(Qt::white));
             const auto pane = [&](QRect r, QColor c) {
                 auto* w = new QWidget(host.get());
                 w->setGeometry(r);
                 w->setAutoFillBackground(true);
                 w->setPalette(QPalette(c));
                 return w;
             };
             QWidget* left = pane(QRect(0, 0, 150, 260), QColor(0xEA, 0xF2, 0xFD));
             auto* hbar = new CHXSplitter(host.get());
             hbar->setGeometry(150, 0, 5, 260);
             QWidget* top = pane(QRect(155, 0, 265, 160), QColor(0xF5, 0xF7, 0xFA));
             auto* vbar = new CVXSplitter(host.get());
             vbar->setGeometry(155, 160, 265, 5);
             QWidget* bottom = pane(QRect(155, 165, 265, 95), Qt::white);
             hbar->BindWithControl(host.get());
             hbar->AddLeftWnd(left);
             hbar->AddRightWnd(top);
             hbar->AddRightWnd(bottom);
             hbar->AddRightWnd(vbar);
             vbar->BindWithControl(host.get());
             vbar->AddUpWnd(top);
             vbar->AddDownWnd(bottom);
             return host;
         }},
    };
}

}  // namespace

int main(int argc, char** argv) {
    return winshots::Run(argc, argv, QStringLiteral(QZ_WINSHOTS_DEFAULT_ROOT), [] {
        std::vector<Shot> shots = Shots();
        for (Shot& shot : TreeAndSplitterShots()) shots.push_back(std::move(shot));
        return shots;
    });
}

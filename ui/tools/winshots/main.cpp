// qz_winshots <output folder> [program folder]: renders every skinned window of the
// framework on the offscreen platform with the program folder's default skin and writes
// one PNG per window into the output folder.
#include <QEnterEvent>
#include <QMenu>
#include <QPainter>

#include <memory>
#include <vector>

#include "qzui/CherryTree.h"
#include "qzui/LeftTopMsgWnd.h"
#include "qzui/MultiTree.h"
#include "qzui/Splitters.h"
#include "qzui/QZDlgEx.h"
#include "qzui/QZDlgModel.h"
#include "qzui/QZSkin.h"
#include "qzui/QZWndModel.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/CustomMenu.h"
#include "qzui/controls/PngButton.h"
#include "qzui/controls/QZTabbtn.h"
#include "WinShots.h"
#include "ButtonShots.h"
#include "ControlShots.h"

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
        // The button text comes from the skin's language table, so this constructor relies on Run
        // having loaded the skin before it calls the maker.
        setWindowTitle(CQZSkin::GetInstance()->GetLangTextInfo(QStringLiteral("idbtnok")) + QStringLiteral(" — CQZDlgEx"));
        resize(420, 260);
    }

protected:
    void DoOwnDraw(QPainter* dc, QRect rect) override {
        dc->setPen(QColor(120, 120, 120));
        // drawRect with a one-pixel pen covers one pixel more than the rectangle's width and
        // height, hence -21 and not -20. For a 420 x 260 rect at the origin the frame covers x 20
        // to 399 and y 50 to 239, which leaves 20 pixels free at the left, right and bottom and 50
        // at the top.
        dc->drawRect(rect.adjusted(20, 50, -21, -21));
    }
};

// The skinned menu's own pop-up, as shown: a picture of it.
class SkinnedMenu : public QWidget {
public:
    // Fills the menu's own QMenu, lets ChangeMenuItem take the entries over, opens the pop-up just
    // long enough to grab it, and keeps only the picture. Run can then treat this widget like the
    // other windows, although the real pop-up is a separate top-level window.
    SkinnedMenu() {
        m_menu.CreatePopupMenu();
        QMenu* popup = m_menu.GetSafeHmenu();
        const QStringList texts = {"Open", "Open folder", "", "Copy", "Rename", "Delete", "", "Properties"};
        for (int i = 0; i < texts.size(); ++i) {
            // An empty text stands for a separator. It still uses up its index, so the data values
            // have gaps: "Open folder" gets 101, "Copy" 103 and "Properties" 107.
            if (texts[i].isEmpty()) {
                popup->addSeparator();
                continue;
            }
            QAction* a = popup->addAction(texts[i]);
            a->setData(100 + i);
            // One entry is disabled so that the picture shows that state too.
            a->setEnabled(texts[i] != "Rename");
        }
        QImage mark(16, 16, QImage::Format_RGB32);
        mark.fill(Qt::white);
        // Pixels 3 to 12 are coloured in both directions: a 10 x 10 square in the 16 x 16 image
        // with 3 white pixels on each side. White is also the colour passed along with the image
        // below.
        for (int y = 3; y < 13; ++y)
            for (int x = 3; x < 13; ++x) mark.setPixel(x, y, qRgb(0x2E, 0x7D, 0xD1));
        m_menu.SetImageList(&m_pictures);
        m_menu.AddItemBitmap(mark, QZ_RGB(255, 255, 255));
        m_menu.ChangeMenuItem(popup);
        m_menu.SetItemImageIndex(0, 0);
        m_menu.SetItemImageIndex(3, 0);
        popup->popup(QPoint(0, 0));
        // actions() counts separators as well, so position 3 is "Copy": Open, Open folder,
        // separator, Copy. It is made active to show the highlighted look.
        popup->setActiveAction(popup->actions().at(3));
        // Lets the pop-up handle its pending show and paint events before it is grabbed.
        QCoreApplication::processEvents();
        m_shot = popup->grab();
        popup->hide();
        // The window takes the size of the picture, so Run's grab holds the menu and no border
        // around it.
        resize(m_shot.size());
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).drawPixmap(0, 0, m_shot); }

private:
    // Declared before m_menu and so destroyed after it: the menu was given a pointer to this list.
    QList<QPixmap> m_pictures;
    CCustomMenu m_menu;
    QPixmap m_shot;
};

// PNG and tab buttons in their states.
class ButtonPanel : public QWidget {
public:
    // Places three picture buttons on the upper band and three tab buttons below it, each in a
    // different state. The picture paths start at the program folder that Run stored in the skin
    // singleton, so the panel can be made only after that.
    ButtonPanel() {
        const QString root = CQZSkin::GetInstance()->m_strAppPath + QStringLiteral("/Res/skin/");
        setAutoFillBackground(true);
        QPalette pal = palette();
        pal.setColor(QPalette::Window, QColor(0xF4, 0xF6, 0xF9));
        setPalette(pal);
        resize(360, 110);
        // Creates one button from the three files <name>_normal, <name>_over and <name>_down. The
        // buttons share id 1 and the tabs below share id 2, which is enough here because the panel
        // handles no clicks.
        const auto png = [&](PngButton& b, int x, const char* name, const char* caption) {
            b.Create(QString::fromUtf8(caption), qzui::WS_CHILD | qzui::WS_VISIBLE, QRect(x, 12, 80, 24), this, 1);
            b.SetBtnImages(root + "sysbtn/" + name + "_normal.png", root + "sysbtn/" + name + "_over.png",
                           root + "sysbtn/" + name + "_down.png");
            b.SetBtnTextAlign(1);
            b.SetBtnTextColor(QZ_RGB(255, 255, 255), QZ_RGB(255, 236, 179), QZ_RGB(255, 255, 255));
        };
        png(m_close, 10, "close", "Close");
        png(m_kept, 100, "max", "Kept");
        m_kept.SetAllwaysSelected(1);
        png(m_framed, 190, "min", "Framed");
        m_framed.SetHasFrame(1);
        // The pointer is not moved during the run, so the hover state is produced by hand.
        // sendEvent delivers at once, which puts the button into that state before Run grabs the
        // panel.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&m_framed, &enter);
        const auto tab = [&](CQZTabbtn& t, int x, const char* caption) {
            t.Create(QString::fromUtf8(caption), qzui::WS_CHILD | qzui::WS_VISIBLE, QRect(x, 60, 100, 32), this, 2);
            // The same picture serves all three states, so a tab's state does not show in its base
            // picture.
            t.SetBtnImages(root + "main/tabsheet.png", root + "main/tabsheet.png", root + "main/tabsheet.png");
            t.SetSelectShadePath(root + "main/tab_leftshade.png", root + "main/tab_rightshade.png");
        };
        tab(m_tab1, 10, "Messages");
        tab(m_tab2, 120, "Contacts");
        m_tab2.SetAllwaysSelected(1);
        tab(m_tab3, 230, "Groups");
    }

protected:
    // The system-button pictures are made for a title band.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The buttons take up y 12 to 35, so a band of 48 pixels leaves 12 above and 12 below
        // them. The tabs start at y 60, on the panel's own background.
        p.fillRect(QRect(0, 0, width(), 48), QColor(0x2B, 0x7C, 0xE9));
    }

private:
    // Held by value although the panel is their parent. Members are destroyed before the QWidget
    // base, and a dying child leaves its parent's child list, so the panel does not delete them a
    // second time.
    PngButton m_close, m_kept, m_framed;
    CQZTabbtn m_tab1, m_tab2, m_tab3;
};

// Only builds the list; a window comes into being when Run calls its maker, one at a time and with
// the skin loaded. The name becomes the PNG's file name, so it has to differ from the names in the
// other lists, or the later picture replaces the earlier one.
std::vector<Shot> Shots() {
    return {
        {"qzdlgex", [] { return std::make_unique<SampleDialog>(); }},
        {"custommenu", [] { return std::make_unique<SkinnedMenu>(); }},
        {"buttons_png_tab", [] { return std::make_unique<ButtonPanel>(); }},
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
             // The strip belongs to the plain owner widget, which is what the shot returns;
             // deleting the owner deletes the strip.
             auto* strip = new CLeftTopMsgWnd(owner.get());
             strip->Create(owner.get(), QRect(0, 0, 360, 20));
             strip->SetWndMsg(QStringLiteral("对方正在使用手机客户端，文件可能无法及时接收"));
             // The height is asked for after the message is set and replaces the 20 pixels given
             // to Create.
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
                 // Collected across the groups in order: 0 to 2 are in the first group, 3 to 5 in
                 // the second, 6 to 8 in the third. The selection below therefore marks Member 2
                 // and Member 3 of the first group and Member 2 of the second, to show one that
                 // spans groups.
                 for (int i = 1; i <= 3; ++i) people << new QTreeWidgetItem(group, {QStringLiteral("Member %1").arg(i)});
             }
             tree->expandAll();
             tree->SelectItem(people[1]);
             tree->SetItemState(people[2], qzui::TVIS_SELECTED, qzui::TVIS_SELECTED);
             tree->SetItemState(people[4], qzui::TVIS_SELECTED, qzui::TVIS_SELECTED);
             return tree;
         }},
        {"cherrytree",
         [] {
             auto tree = std::make_unique<CCherryTree>();
             tree->resize(280, 200);
             QFont font = QApplication::font();
             tree->SetFont(&font);
             // Draws a filled disc on white, with a rim of one pixel: size 12 gives a disc 10
             // pixels across.
             const auto square = [](QColor c, int size) {
                 QPixmap p(size, size);
                 p.fill(Qt::white);
                 QPainter dc(&p);
                 dc.setPen(Qt::NoPen);
                 dc.setBrush(c);
                 dc.drawEllipse(1, 1, size - 2, size - 2);
                 return p;
             };
             // Draws the 9 x 9 expand box. The horizontal line on row 4 makes a minus for an open
             // item; a closed one gets the vertical line on column 4 too, which makes a plus.
             const auto arrow = [](bool open) {
                 QPixmap p(9, 9);
                 p.fill(Qt::white);
                 QPainter dc(&p);
                 dc.setPen(QColor(0x5E, 0x6B, 0x7A));
                 dc.drawRect(0, 0, 8, 8);
                 dc.drawLine(2, 4, 6, 4);
                 if (!open) dc.drawLine(4, 2, 4, 6);
                 return p;
             };
             tree->SetTreeBitmaps(arrow(true), arrow(false), QPixmap());
             tree->SetDefaultIndent(14);
             auto* group = new QTreeWidgetItem(tree.get(), {QStringLiteral("研发部 (3)")});
             tree->SetItemTextAttributes(group, true, false);
             const char* names[] = {"张三", "Li Si", "Wang Wu"};
             const QColor states[] = {QColor(0x2E, 0xB8, 0x5C), QColor(0xF0, 0xA0, 0x20), QColor(0x99, 0x99, 0x99)};
             for (int i = 0; i < 3; ++i) {
                 auto* member = new QTreeWidgetItem(group, {QString::fromUtf8(names[i])});
                 tree->SetItemIndent(member, 14, false);
                 tree->AddItemBitmap(member, square(states[i], 12), qzui::TIP_LAST_BEFORE);
                 // Only the second member gets another picture, smaller and at the other position,
                 // so that one row shows both.
                 if (i == 1) tree->AddItemBitmap(member, square(QColor(0x2B, 0x7C, 0xE9), 8), qzui::TIP_LAST_AFTER);
             }
             tree->SetItemColor(group->child(2), QZ_RGB(0x80, 0x80, 0x80));
             tree->SetItemTextAttributes(group->child(2), false, true);
             auto* other = new QTreeWidgetItem(tree.get(), {QStringLiteral("Support (0)")});
             // This group needs a child to count as expandable, but only the first group is
             // expanded, so the child stays out of sight and the row shows the closed state.
             new QTreeWidgetItem(other, {QStringLiteral("hidden")});
             tree->expandItem(group);
             group->child(0)->setSelected(true);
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
                 // A palette built from one colour uses it for the Window role too, and that is
                 // the role the automatic background fill paints with.
                 w->setPalette(QPalette(c));
                 return w;
             };
             // The pieces tile the 420 x 260 host without gaps: 150 + 5 + 265 across and, in the
             // right column, 160 + 5 + 95 down.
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
             // The second splitter is bound as a right-hand window as well, since it lies in the
             // right column together with the two panes it divides.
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
    // Run calls this lambda after it has created the application and loaded the skin. The windows
    // are drawn in the order in which the lists are joined here.
    return winshots::Run(argc, argv, QStringLiteral(QZ_WINSHOTS_DEFAULT_ROOT), [] {
        std::vector<Shot> all = Shots();
        // The returned vector lives until the loop ends, so its shots can be moved out instead of
        // copied.
        for (Shot& shot : winshots::ButtonShots()) all.push_back(std::move(shot));
        for (Shot& shot : TreeAndSplitterShots()) all.push_back(std::move(shot));
        for (Shot& shot : winshots::ControlShots()) all.push_back(std::move(shot));
        return all;
    });
}

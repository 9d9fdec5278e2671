// The small skinned controls in their states, and the search result list with file icons.
#include <QLabel>
#include <QImage>
#include <cstring>
#include <QPainter>
#include <QTemporaryDir>

#include "ShotPanels.h"

#include "SmallControlShots.h"
#include "qzbase/QZPath.h"
#include "qzui/QZSkin.h"
#include "skin/SearchListCtrl.h"
#include "skin/ShellImageList.h"
#include "skin/SmallControls.h"

namespace {

using winshots::Caption;
using winshots::Panel;
using winshots::Sample;
using winshots::Shot;

// Builds the widgets for two shots, a panel of small controls in several states and a file list
// with icons. The panel's pictures are drawn in code and saved as sample files, because the
// controls are given paths and not images. The list takes its icons from a shared image list, by
// file extension or as a folder. Both builders return a widget that the caller owns and that owns
// its children or rows, and they run only when the lambda of their shot is called.
QString Face(const QString& name, QColor colour) {
    QImage img(40, 40, QImage::Format_RGB32);
    img.fill(QColor(235, 240, 248));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRect(12, 6, 16, 16));
    // Head and body share the centre column 20 (12 + 8 and 6 + 14), and the body ends at 24 + 16 =
    // 40, the lower edge of the image.
    p.drawRoundedRect(QRect(6, 24, 28, 16), 8, 8);
    p.end();
    const QString path = Sample(name);
    img.save(path);
    return path;
}

QString Strip() {
    // A background strip: 3-pixel ends and a soft middle.
    QImage img(40, 24, QImage::Format_RGB32);
    img.fill(QColor(250, 250, 240));
    QPainter p(&img);
    p.fillRect(QRect(0, 0, 3, 24), QColor(120, 150, 200));
    // The right end starts at 40 - 3 = 37, so 3 + 34 + 3 columns fill the width.
    p.fillRect(QRect(37, 0, 3, 24), QColor(120, 150, 200));
    p.fillRect(QRect(3, 20, 34, 4), QColor(225, 232, 245));
    p.end();
    const QString path = Sample("strip.png");
    img.save(path);
    return path;
}

std::unique_ptr<QWidget> SmallControls() {
    QZ_Base::SetAppPath((CQZSkin::GetInstance()->m_strAppPath + u'/').toStdU16String());
    // The pointer owns the panel, and each control made below gets it as parent, so the plain new
    // calls need no delete.
    std::unique_ptr<QWidget> panel(Panel(QSize(460, 300)));
    QWidget* p = panel.get();
    Caption(p, QRect(10, 10, 110, 20), "CCheckBoxEx");
    auto* c1 = new CCheckBoxEx(p);
    c1->setText(QStringLiteral("Remember password"));
    c1->setGeometry(130, 10, 150, 20);
    c1->setChecked(true);
    auto* c2 = new CCheckBoxEx(p);
    c2->setText(QStringLiteral("自动登录"));
    c2->setGeometry(290, 10, 80, 20);
    auto* c3 = new CCheckBoxEx(p);
    c3->setText(QStringLiteral("Disabled"));
    c3->setGeometry(370, 10, 80, 20);
    c3->setEnabled(false);

    Caption(p, QRect(10, 40, 110, 20), "CRadioButton");
    auto* r1 = new CRadioButton(p);
    r1->setText(QStringLiteral("Online"));
    r1->setGeometry(130, 40, 100, 20);
    r1->setChecked(true);
    auto* r2 = new CRadioButton(p);
    r2->setText(QStringLiteral("Away"));
    r2->setGeometry(240, 40, 100, 20);

    Caption(p, QRect(10, 74, 110, 24), "CEditEx");
    auto* e1 = new CEditEx(p);
    e1->setGeometry(130, 74, 200, 24);
    e1->SetHasCancel(true);
    e1->setText(QStringLiteral("notes about the project"));
    // With click focus only, Qt does not pick the edit as the first focus widget when the window
    // is activated.
    e1->setFocusPolicy(Qt::ClickFocus);
    Caption(p, QRect(10, 108, 110, 24), "CEditEx, stretched");
    auto* e2 = new CEditEx(p);
    e2->setGeometry(130, 108, 200, 30);
    // The strip is 40 by 24 and the edit 200 by 30, so the picture has to grow both ways and the
    // shot shows what becomes of its 3-pixel ends.
    e2->InitBkImage(Strip());
    e2->SetStretchMode(true);
    e2->setText(QStringLiteral("background picture"));
    e2->setFocusPolicy(Qt::ClickFocus);

    Caption(p, QRect(10, 160, 110, 20), "CImageButton");
    auto* i1 = new CImageButton(p);
    i1->setGeometry(130, 150, 46, 46);
    // The button is 46 pixels square and the picture 40, which leaves 3 on each side.
    i1->SetPicDefrect(3);
    i1->SetButtonImage(Face("a.png", QColor(60, 120, 200)));
    auto* i2 = new CImageButton(p);
    i2->setGeometry(186, 150, 46, 46);
    i2->SetPicDefrect(3);
    i2->SetSelectedFrameColor(QZ_RGB(40, 110, 220));
    i2->SetButtonImage(Face("b.png", QColor(220, 120, 60)));
    i2->SetSelected(1);
    auto* i3 = new CImageButton(p);
    i3->setGeometry(242, 150, 46, 46);
    // No picture is set here, so the shot also covers a button without one.
    i3->SetFrameColor(QZ_RGB(150, 150, 150));

    Caption(p, QRect(10, 220, 110, 20), "CListButton");
    auto* l1 = new CListButton(p);
    l1->setGeometry(130, 212, 140, 26);
    l1->setText(QStringLiteral("My documents"));
    l1->SetActive(1);
    auto* l2 = new CListButton(p);
    l2->setGeometry(130, 240, 140, 26);
    l2->setText(QStringLiteral("共享文档"));
    return panel;
}

std::unique_ptr<QWidget> SearchList() {
    static CShellImageList icons(true, false);
    auto list = std::make_unique<CSearchListCtrl>();
    list->resize(360, 180);
    list->setColumnCount(3);
    list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Folder"), QStringLiteral("Size")});
    list->setColumnWidth(0, 150);
    list->setColumnWidth(1, 130);
    struct Row {
        const char* name;
        const char* folder;
        const char* size;
    };
    for (const Row& r : {Row{"plan.txt", "/home/docs", "2 KB"}, Row{"report.pdf", "/home/docs", "310 KB"},
                         Row{"photo.png", "/home/pictures", "1.2 MB"}, Row{"budget.xlsx", "/home/work", "48 KB"},
                         Row{"archive", "/home/work", ""}}) {
        auto* item = new QTreeWidgetItem({QString::fromUtf8(r.name), QString::fromUtf8(r.folder), QString::fromUtf8(r.size)});
        const QString name = QString::fromUtf8(r.name);
        const int dot = int(name.lastIndexOf(u'.'));
        // The extension keeps its dot: "plan.txt" has it at 4 and gives ".txt". A name without a
        // dot, such as "archive", gets the folder icon, so a sample file here needs an extension.
        const int index = dot < 0 ? icons.GetFolderIcon(false, true) : icons.GetImageForExtension(name.mid(dot), true);
        if (const auto* img = icons.GetSmallImageList()->GetImage(index)) {
            QImage pic(img->width, img->height, QImage::Format_ARGB32);
            // One copy is enough because rows of a 32-bit QImage have no padding; the pixel count
            // must not exceed width times height.
            std::memcpy(pic.bits(), img->pixels.data(), img->pixels.size() * 4);
            item->setIcon(0, QIcon(QPixmap::fromImage(pic)));
        }
        list->addTopLevelItem(item);
    }
    // Selects "report.pdf", the second row; the rows must be in the list by now, as topLevelItem
    // gives null for a missing index.
    list->topLevelItem(1)->setSelected(true);
    return list;
}

}  // namespace

namespace winshots {

std::vector<Shot> SmallControlShots() {
    return {
        {"small_controls", [] { return SmallControls(); }},
        {"search_list", [] { return SearchList(); }},
    };
}

}  // namespace winshots

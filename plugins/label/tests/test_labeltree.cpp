// The label tree offscreen: the filter box's place, its signal, item colours and the picture.
#include <gtest/gtest.h>

#include <QApplication>

#include "LabelTree.h"

using label::CTreeCtrlEx;

// Drives a CTreeCtrlEx offscreen. The first test resizes the tree, reads back where the filter box
// lands, then emits the box's signal by hand and checks that the tree passes the index on. The
// second renders the viewport to an image and judges colours by pixel. Geometry and painting are
// read only after show() and processEvents(), so that pending resize and paint events have been
// handled.
TEST(LabelTree, FilterBoxStaysTopRightAndSignals) {
    CTreeCtrlEx tree;
    tree.Filter()->addItems({"all", "docs", "sites"});
    for (QSize size : {QSize(240, 300), QSize(180, 400), QSize(400, 120)}) {
        tree.resize(size);
        tree.show();
        QApplication::processEvents();
        EXPECT_EQ(tree.Filter()->geometry().width(), 70);
        EXPECT_EQ(tree.Filter()->geometry().right(), size.width() - 1);
        EXPECT_EQ(tree.Filter()->geometry().top(), 0);
    }
    std::vector<int> chosen;
    QObject::connect(&tree, &CTreeCtrlEx::filterChanged, [&](int index) { chosen.push_back(index); });
    emit tree.Filter()->activated(2);
    EXPECT_EQ(chosen, std::vector<int>{2});
}

TEST(LabelTree, ItemColourAndPicture) {
    CTreeCtrlEx tree;
    tree.resize(240, 200);
    auto* red = new QTreeWidgetItem(&tree, {QStringLiteral("WWWWWWWWWW")});
    new QTreeWidgetItem(&tree, {QStringLiteral("plain")});
    QFont big = tree.font();
    big.setPointSize(big.pointSize() + 6);
    big.setBold(true);
    tree.SetItemColor(red, Qt::red);
    tree.SetItemFont(red, big);
    QImage picture(20, 20, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    tree.SetBkImage(picture);
    tree.show();
    QApplication::processEvents();
    QImage shot = tree.viewport()->grab().toImage();
    QRect row = tree.visualItemRect(red);
    // Glyph edges blend with the background, so clearly red pixels are counted against a threshold
    // instead of testing one exact pixel.
    int reds = 0;
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x <= row.right(); ++x) {
            QColor c = shot.pixelColor(x, y);
            reds += (c.red() > 150 && c.green() < 90 && c.blue() < 90) ? 1 : 0;
        }
    EXPECT_GT(reds, 10) << "the item's own colour";
    // The picture is 20 by 20, so a point 5 in from the corner lies on it and one 30 further left
    // lies past its edge.
    QPoint corner = tree.viewport()->rect().bottomRight() - QPoint(5, 5);
    EXPECT_EQ(shot.pixelColor(corner), QColor(Qt::blue)) << "the picture at the bottom right";
    EXPECT_EQ(shot.pixelColor(corner - QPoint(30, 0)), QColor(Qt::white)) << "the background beside it";

    // A deleted item's entry goes with it.
    delete red;
    QApplication::processEvents();
    EXPECT_EQ(tree.topLevelItemCount(), 1);
}

// The search result list and the file-type icon cache.
#include <gtest/gtest.h>

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QMenu>
#include <QTest>

#include <utility>
#include <vector>

#include "MsgReceiver.h"
#include "SkinFixture.h"
#include "qzui/WndMsg.h"
#include "skin/SearchListCtrl.h"
#include "skin/ShellImageList.h"

namespace {

using Receiver = MsgReceiver;

// A list whose menu is not shown: it records the menu's items and picks one by command id.
class TestList : public CSearchListCtrl {
public:
    // The command id to pick; 0 closes the menu without a choice.
    int choose = 0;
    int menusShown = 0;
    std::vector<std::pair<int, QString>> items;
    // Runs after the choice is found but before it is returned, standing for things that happen
    // while the menu is open.
    std::function<void()> whileOpen;

protected:
    // Takes the place of showing the menu, so the test does not wait for a user. Null means that
    // nothing was chosen.
    QAction* TrackMenu(QMenu* menu, const QPoint&) override {
        ++menusShown;
        items.clear();
        QAction* chosen = nullptr;
        for (QAction* a : menu->actions()) {
            items.emplace_back(a->data().toInt(), a->isSeparator() ? QString("-") : a->text());
            // Separators carry the id 0 as well, so without the second condition a choose of 0
            // would pick one of them.
            if (a->data().toInt() == choose && choose) chosen = a;
        }
        if (whileOpen) whileOpen();
        return chosen;
    }
};

class SearchList : public SkinFixture {
protected:
    void SetUp() override {
        SkinFixture::SetUp();
        // Just one text is supplied, and before the skin is loaded. The menu items without an
        // entry show their key, which lets the test see both outcomes.
        WriteInfo("chs", "<NormalText><TextInfo name=\"webpane.menu.open\" value=\"Open it\"/></NormalText>");
        Loaded();
        list = std::make_unique<TestList>();
        list->setHeaderHidden(true);
        list->resize(200, 200);
        for (const char* name : {"a.txt", "b.doc", "c.pdf"}) list->addTopLevelItem(new QTreeWidgetItem({name}));
        list->SetRcvMsgWnd(&receiver);
        // The list reports in two ways: messages posted to the receiver, and this signal, which
        // also carries the row.
        QObject::connect(list.get(), &CSearchListCtrl::listMessage,
                         [this](unsigned msg, int row) { reported.emplace_back(msg, row); });
        list->show();
    }
    void TearDown() override {
        // The list must go before the fixture's members do: its signal handler writes to
        // "reported", which is declared later and so would be destroyed earlier.
        list.reset();
        SkinFixture::TearDown();
    }
    QPoint RowPoint(int row) const { return list->visualItemRect(list->topLevelItem(row)).center(); }
    // The event goes straight to the viewport, and the posted messages are delivered before
    // returning. The point is always near the top left corner; the row acted on comes from the
    // selection, not from this point.
    void RightClick() {
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), list->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(list->viewport(), &e);
        QCoreApplication::sendPostedEvents();
    }
    // Sends the move directly, with no button held, so the real pointer plays no part.
    void MoveTo(QPoint p) {
        QMouseEvent e(QEvent::MouseMove, QPointF(p), QPointF(list->viewport()->mapToGlobal(p)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list->viewport(), &e);
    }
    Receiver receiver;
    std::unique_ptr<TestList> list;
    std::vector<std::pair<unsigned, int>> reported;
};

TEST_F(SearchList, RightClickWithoutSelectionShowsNothingAndPostsNothing) {
    RightClick();
    EXPECT_EQ(list->menusShown, 0);
    EXPECT_TRUE(receiver.messages.empty());
    EXPECT_TRUE(reported.empty());
}

TEST_F(SearchList, TheMenuOffersItsItemsAndEachPostsItsMessageWithTheRow) {
    list->topLevelItem(2)->setSelected(true);
    RightClick();
    ASSERT_EQ(list->menusShown, 1);
    const std::vector<std::pair<int, QString>> expected = {
        {32846, "Open it"},
        {32847, "webpane.menu.defaultopen"},
        {32855, "webpane.menu.opendir"},
        {0, "-"},
        {32848, "webpane.menu.qzproperty"},
        {32849, "webpane.menu.autoaddtag"},
        {0, "-"},
        {32854, "webpane.menu.createcopy"},
        {32844, "webpane.menu.renamefile"},
    };
    EXPECT_EQ(list->items, expected);
    // Opening the menu posts 1041 by itself, even though no command was chosen here.
    EXPECT_EQ(receiver.messages, std::vector<uint32_t>{1041});
    // Seven commands and two separators.
    EXPECT_EQ(list->Menu().SlotCount(), 9);

    struct Row {
        int command;
        uint32_t msg;
    };
    // Pairs each menu command with the message it must post.
    for (Row r : {Row{32846, 1025}, Row{32847, 1026}, Row{32848, 1027}, Row{32844, 1028}, Row{32855, 1030},
                  Row{32854, 1031}, Row{32849, 1032}}) {
        SCOPED_TRACE(r.command);
        receiver.messages.clear();
        reported.clear();
        list->choose = r.command;
        // The selection moving while the menu is open does not change the row acted on.
        list->whileOpen = [this] {
            list->clearSelection();
            list->topLevelItem(0)->setSelected(true);
        };
        // The round before left row 0 selected through whileOpen, so the selection is put back on
        // row 2 before each click.
        list->topLevelItem(0)->setSelected(false);
        list->topLevelItem(2)->setSelected(true);
        RightClick();
        EXPECT_EQ(receiver.messages, (std::vector<uint32_t>{1041, r.msg}));
        // Both reports name row 2 although row 0 is selected by the time the command runs. The row
        // is therefore fixed before the menu opens.
        EXPECT_EQ(reported, (std::vector<std::pair<unsigned, int>>{{1041u, 2}, {r.msg, 2}}));
    }
    receiver.messages.clear();
    // Delete is not among the menu's items, so its command is sent directly.
    list->OnCommand(CSearchListCtrl::ID_DELETE);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(receiver.messages, std::vector<uint32_t>{1029});
}

TEST_F(SearchList, ClicksAndDoubleClicksReportTheSelectedRow) {
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, RowPoint(1));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(receiver.messages, std::vector<uint32_t>{1040});
    EXPECT_EQ(reported, (std::vector<std::pair<unsigned, int>>{{1040u, 1}}));
    receiver.messages.clear();
    reported.clear();
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, RowPoint(1));
    QCoreApplication::sendPostedEvents();
    // front() on an empty vector is undefined, hence the assertion. Just the first message is
    // pinned down; what may follow it is left open.
    ASSERT_FALSE(receiver.messages.empty());
    EXPECT_EQ(receiver.messages.front(), 1025u);
    EXPECT_EQ(reported.front(), (std::pair<unsigned, int>{1025u, 1}));

    // Without a selection a click posts nothing.
    list->clearSelection();
    receiver.messages.clear();
    // The point lies in the empty area below the three rows, so the click does not select one.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 190));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 190));
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(receiver.messages.empty());
}

TEST_F(SearchList, RestingOnAnyRowPostsTheHoverMessage) {
    EXPECT_EQ(list->CurrentItem(), -1);
    MoveTo(RowPoint(0));
    EXPECT_TRUE(list->IsHoverTimerActive());
    EXPECT_EQ(list->CurrentItem(), 0);
    // The handler is called by hand instead of waiting. It stops the timer and posts one message
    // for the row under the pointer.
    list->OnHoverTimer();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(list->IsHoverTimerActive());
    EXPECT_EQ(receiver.messages, std::vector<uint32_t>{1845});
    EXPECT_EQ(reported, (std::vector<std::pair<unsigned, int>>{{1845u, 0}}));

    // Moved on before the time: nothing for the row left.
    receiver.messages.clear();
    MoveTo(RowPoint(1));
    MoveTo(QPoint(100, 190));  // below the rows
    // Leaving the rows clears the current one, so even a timer that fires now has nothing to
    // report.
    list->OnHoverTimer();
    QCoreApplication::sendPostedEvents();
    EXPECT_TRUE(receiver.messages.empty());

    // The real timer, shortened.
    list->SetHoverTime(1);
    // The shorter time is set before this move, because the move is what starts the timer.
    MoveTo(RowPoint(2));
    // Waits by running the event loop and asking again until a message has arrived or the wait
    // times out.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        QCoreApplication::sendPostedEvents();
        return !receiver.messages.empty();
    }));
    EXPECT_EQ(receiver.messages, std::vector<uint32_t>{1845});
}

// Counts what it is asked for.
class CountingSource : public CShellIconSource {
public:
    // The logs keep each argument in call order, so a repeated lookup shows up as an extra entry.
    std::vector<QString> files;
    std::vector<bool> folders;
    QIcon FileIcon(const QString& name) override {
        files.push_back(name);
        // The icon is larger than the small list's 16 pixels, so the cache has to scale it.
        QPixmap p(32, 32);
        p.fill(Qt::red);
        return QIcon(p);
    }
    QIcon FolderIcon(bool open) override {
        folders.push_back(open);
        QPixmap p(32, 32);
        // Open and closed differ in colour, so a pixel in the cache tells which lookup produced
        // the entry.
        p.fill(open ? Qt::green : Qt::blue);
        return QIcon(p);
    }
};

TEST(ShellImageList, OneLookupPerExtensionAsGiven) {
    auto source = std::make_shared<CountingSource>();
    CShellImageList cache(true, true, source);
    ASSERT_NE(cache.GetSmallImageList(), nullptr);
    EXPECT_EQ(cache.GetSmallImageList()->Width(), 16);
    EXPECT_EQ(cache.GetLargeImageList()->Width(), 32);

    // A new extension takes the next free index, and that index serves both sizes: asking for the
    // large image afterwards returns 0 without another lookup.
    EXPECT_EQ(cache.GetImageForExtension(".txt", true), 0);
    EXPECT_EQ(cache.GetImageForExtension(".txt", false), 0);
    // Keys are compared with their case, so this is a second entry.
    EXPECT_EQ(cache.GetImageForExtension(".TXT", true), 1);
    EXPECT_EQ(cache.GetImageForExtension(".doc", false), 2);
    EXPECT_EQ(cache.GetImageForExtension(".txt", true), 0);
    // Five requests led to three lookups.
    EXPECT_EQ(source->files, (std::vector<QString>{".txt", ".TXT", ".doc"}));
    EXPECT_EQ(cache.CacheSize(), 3);
    EXPECT_EQ(cache.GetSmallImageList()->GetImageCount(), 3);
    EXPECT_EQ(cache.GetLargeImageList()->GetImageCount(), 3);
    // The centre of the 16 by 16 image, opaque red as alpha, red, green, blue.
    EXPECT_EQ(cache.GetSmallImageList()->GetImage(0)->pixels[8 * 16 + 8], 0xFFFF0000u);
}

TEST(ShellImageList, OneFolderEntryServesOpenAndClosed) {
    auto source = std::make_shared<CountingSource>();
    CShellImageList cache(true, false, source);
    EXPECT_EQ(cache.GetLargeImageList(), nullptr);
    const int open = cache.GetFolderIcon(true, true);
    EXPECT_EQ(open, 0);
    // The closed folder gets the entry made for the open one. The source is asked once, with true,
    // and the stored pixel is the green of the open icon.
    EXPECT_EQ(cache.GetFolderIcon(false, true), open);
    EXPECT_EQ(cache.GetFolderIcon(true, false), -1);  // no large list
    EXPECT_EQ(source->folders, std::vector<bool>{true});
    EXPECT_EQ(cache.GetSmallImageList()->GetImage(open)->pixels[0], 0xFF00FF00u);
    // The folder shares the cache with the extensions under this special key.
    EXPECT_EQ(cache.GetImageForExtension(":\\FOLDER\\:", true), open);  // the folder's key
}

TEST(ShellImageList, BitmapsJoinTheSmallListWithMagentaTransparent) {
    QTemporaryDir dir;
    // The strip is cut into 16-pixel images, so 32 pixels make two. The mark at x 20 falls in the
    // second one, at x 4.
    QImage strip(32, 16, QImage::Format_RGB32);
    strip.fill(QColor(255, 0, 255));
    strip.setPixel(3, 3, qRgb(10, 20, 30));
    strip.setPixel(20, 3, qRgb(40, 50, 60));
    ASSERT_TRUE(strip.save(dir.filePath("strip.bmp")));
    CShellImageList cache(true, true, std::make_shared<CountingSource>());
    cache.AddBitmapToSmallImageList(dir.filePath("strip.bmp"));
    // A file that cannot be loaded adds no image, so the count stays at 2.
    cache.AddBitmapToSmallImageList(dir.filePath("missing.bmp"));
    ASSERT_EQ(cache.GetSmallImageList()->GetImageCount(), 2);
    EXPECT_EQ(cache.GetSmallImageList()->GetImage(0)->pixels[0], 0u);
    // Row 3, column 3 of a 16-pixel row. The colour 10, 20, 30 is 0A, 14, 1E in hex, made opaque;
    // magenta became 0 above.
    EXPECT_EQ(cache.GetSmallImageList()->GetImage(0)->pixels[3 * 16 + 3], 0xFF0A141Eu);
    EXPECT_EQ(cache.GetSmallImageList()->GetImage(1)->pixels[3 * 16 + 4], 0xFF28323Cu);
    // Images from a bitmap are reached by index and make no entry under a key.
    EXPECT_EQ(cache.CacheSize(), 0);

    const CShellImageList::CILIndex none = cache.AddIcon("x", 0, 0);
    EXPECT_EQ(none.nSmall, -1);
    EXPECT_EQ(none.nLarge, -1);
    // The failed result is kept, so the lookup returns -1 instead of asking the source, which
    // would have given an icon.
    EXPECT_EQ(cache.GetImageForExtension("x", true), -1);  // stored under its key
}

// The pictures depend on the platform, so the test asks just for valid indexes, including for an
// empty name and one without a dot.
TEST(ShellImageList, TheDefaultSourceGivesEveryExtensionAnIcon) {
    CShellImageList cache(true, true);
    for (const char* ext : {".txt", ".pdf", ".png", ".unknown-ext", "", "noext"}) {
        SCOPED_TRACE(ext);
        EXPECT_GE(cache.GetImageForExtension(ext, true), 0);
        EXPECT_GE(cache.GetImageForExtension(ext, false), 0);
    }
    EXPECT_GE(cache.GetFolderIcon(false, true), 0);
}

}  // namespace

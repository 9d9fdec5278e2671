// The flat skin functions and the library start.
#include <QAction>
#include <QFileInfo>
#include <QMenu>

#include <unistd.h>

#include <vector>

#include "CoolFixture.h"
#include "qzui/SkinExports.h"

namespace {

constexpr int kListBoxItem = 2;  // the system's owner-drawn list-box item kind

// One skin file supplies a watermark, a menu, a string and a colour, so that the tests can see
// these lookups filled by a load and emptied by a reset.
class SkinExportsTest : public CoolFixture {
protected:
    void SetUp() override {
        CoolFixture::SetUp();
        Picture("skin/test/mark.png", Qt::green, 8);
        WriteSkin("skin/test/test.xml",
                  "<watermarks><watermark target=\"CPanel\" path=\"mark.png\"/></watermarks>"
                  "<menus><menu name=\"CTreeDepart2\"><item id=\"2035\" text=\"chat\"/></menu></menus>"
                  "<strings><string id=\"2035\" value=\"Chat with\"/></strings>"
                  "<colourScheme><colour name=\"dialog.back\" value=\"102030\"/></colourScheme>");
    }
};

TEST_F(SkinExportsTest, MeasureAndDrawOnlyMenuItems) {
    const QString text = QStringLiteral("Open");
    QZMeasureItemStruct list;
    list.CtlType = kListBoxItem;
    list.itemWidth = 7;
    list.itemHeight = 9;
    list.itemData = &text;
    // Another control type is turned down and the sizes 7 and 9 stay as they were, which leaves
    // the caller free to measure the item itself.
    EXPECT_FALSE(OnSkinMeasureItem(0, &list));
    EXPECT_EQ(list.itemWidth, 7);
    EXPECT_EQ(list.itemHeight, 9);
    EXPECT_FALSE(OnSkinMeasureItem(0, nullptr));

    // CtlType is left at its default here, and the accepted call shows that this default counts as
    // a menu item.
    QZMeasureItemStruct item;
    item.itemID = 100;
    item.itemData = &text;
    EXPECT_TRUE(OnSkinMeasureItem(0, &item));
    const QSize expected = Menu()->MeasureItem(text, false);
    EXPECT_EQ(item.itemWidth, expected.width());
    EXPECT_EQ(item.itemHeight, expected.height());
    QZMeasureItemStruct separator;
    // An item with id 0 and no itemData set is measured as a separator, 16 wide.
    separator.itemID = 0;
    EXPECT_TRUE(OnSkinMeasureItem(0, &separator));
    EXPECT_EQ(separator.itemWidth, 16);

    QImage canvas(100, 24, QImage::Format_ARGB32);
    // On a fully transparent canvas, a pixel with some alpha can only come from the drawing call.
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    QZDrawItemStruct draw;
    draw.CtlType = kListBoxItem;
    draw.hDC = &painter;
    draw.rcItem = QRect(0, 0, 100, 24);
    EXPECT_FALSE(OnSkinDrawItem(0, &draw));
    draw.CtlType = ODT_MENU;
    draw.itemID = 100;
    draw.itemData = &text;
    EXPECT_TRUE(OnSkinDrawItem(0, &draw));
    painter.end();
    EXPECT_NE(qAlpha(canvas.pixel(50, 12)), 0);  // the item was painted
}

TEST_F(SkinExportsTest, LookupsAndTheFullReload) {
    IMLoadSkin("skin\\test\\test.xml", QString());
    EXPECT_EQ(GetSkinString(2035), QStringLiteral("Chat with"));
    EXPECT_TRUE(GetSkinString(9999).isEmpty());
    ASSERT_NE(GetSkinMenu("CTreeDepart2"), nullptr);
    EXPECT_EQ(GetSkinMenu("CTreeDepart2")->actions().size(), 1);
    EXPECT_EQ(GetSkinMenu("nothing"), nullptr);
    EXPECT_FALSE(GetSkinWatermark("CPanel").isNull());
    EXPECT_TRUE(GetSkinWatermark("nothing").isNull());
    // The value 102030 is read as three hexadecimal pairs in the order red, green, blue.
    EXPECT_EQ(GetDialogBkColor(), QZ_RGB(0x10, 0x20, 0x30));
    // An unknown menu name gives command 0, the same as no choice.
    EXPECT_EQ(TrackSkinPopupMenu("nothing", QPoint(10, 10), 0, 0, nullptr), 0u);
    CCoolBarCtrl bar;
    // An unknown toolbar name still returns true and leaves the bar empty, so the result does not
    // say whether buttons were added.
    EXPECT_TRUE(CreateSkinToolBar("nothing", &bar));
    EXPECT_EQ(bar.GetCount(), 0);

    // Both names empty: the engine is reset (the skin's entries go) and finished again.
    EXPECT_TRUE(IMLoadSkin(QString(), QString()));
    EXPECT_TRUE(GetSkinString(2035).isEmpty());
    EXPECT_EQ(GetSkinMenu("CTreeDepart2"), nullptr);
    EXPECT_EQ(GetDialogBkColor(), CoolDialogBackColour());
    // The brush shows that the engine was finished and not just emptied: drawing code gets a
    // usable brush even without a skin.
    EXPECT_NE(Engine()->GetDialogBrush().style(), Qt::NoBrush);
}

TEST_F(SkinExportsTest, LoadAndUnloadTheSingletonAndTheMenuHook) {
    CQZSkin::UnLoadSkin();
    // The call returns false although the singleton is made and the menu hook installed, as the
    // next lines show. The result must not be read as failure; QZUnLoadSkin and QZChangeSkin below
    // behave alike.
    EXPECT_FALSE(QZLoadSkin(QString()));
    EXPECT_NE(CQZSkin::m_pSkin.load(), nullptr);
    EXPECT_TRUE(Menu()->m_bHookInstalled);
    IMLoadSkin("skin\\test\\test.xml", QString());
    EXPECT_FALSE(QZUnLoadSkin());
    EXPECT_EQ(CQZSkin::m_pSkin.load(), nullptr);
    EXPECT_FALSE(Menu()->m_bHookInstalled);
    EXPECT_TRUE(GetSkinString(2035).isEmpty());  // the engine is cleared
    // Again with no singleton: none is made just to be deleted.
    EXPECT_FALSE(QZUnLoadSkin());
    EXPECT_EQ(CQZSkin::m_pSkin.load(), nullptr);
    // The library stays usable.
    QZLoadSkin(QString());
    EXPECT_NE(CQZSkin::m_pSkin.load(), nullptr);
    IMLoadSkin("skin\\test\\test.xml", QString());
    EXPECT_EQ(GetSkinString(2035), QStringLiteral("Chat with"));
}

TEST_F(SkinExportsTest, ChangeSkinKeepsTheLanguage) {
    CQZSkin* skin = Loaded();
    // QZChangeSkin takes no language, so the current one is noted to show that it survives the
    // change.
    const int lang = skin->m_nLangSet;
    EXPECT_FALSE(QZChangeSkin(QString(), 1));
    EXPECT_EQ(skin->m_nSkinSet, 1);
    EXPECT_EQ(skin->m_nLangSet, lang);
}

TEST_F(SkinExportsTest, MenuItemsAreUpdatedByTheOwnerBeforeTheMenuShows) {
    QMenu menu;
    SetCoolActionCommand(menu.addAction(QStringLiteral("Open")), 100);
    menu.addSeparator();
    QMenu* sub = menu.addMenu(QStringLiteral("More"));
    SetCoolActionCommand(sub->addAction(QStringLiteral("Rename")), 200);
    SetCoolActionCommand(sub->addAction(QStringLiteral("Delete")), 201);
    SetCoolActionCommand(menu.addAction(QStringLiteral("Close")), 101);

    std::vector<std::pair<unsigned, int>> seen;  // command, position
    std::vector<QMenu*> menus;
    const CmdUpdateHandler owner = [&](CCmdUI& ui) {
        seen.emplace_back(ui.m_nID, ui.m_nIndex);
        // The menu is recorded as well, because positions start again at 0 in the submenu and do
        // not identify an item alone.
        menus.push_back(ui.m_pMenu);
        if (ui.m_nID == 100) ui.Enable(false);
        if (ui.m_nID == 101) ui.SetCheck(1);
        if (ui.m_nID == 200) ui.SetText(QStringLiteral("Rename…"));
    };
    EXPECT_TRUE(OnSkinInitMenuPopup(&menu, 0, false, owner));
    // The separator at position 1 is not reported but still counts, so Close has position 3. The
    // submenu's items come before the entry that opens it, and that entry, having no command of
    // its own, appears as 0xFFFFFFFF at position 2.
    const std::vector<std::pair<unsigned, int>> expected = {{100, 0}, {200, 0}, {201, 1}, {0xFFFFFFFFu, 2}, {101, 3}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(menus[1], sub);
    EXPECT_EQ(menus[3], &menu);
    EXPECT_FALSE(menu.actions()[0]->isEnabled());
    // A QAction ignores setChecked unless it is checkable, so SetCheck has to make this plain
    // action checkable too.
    EXPECT_TRUE(menu.actions()[3]->isChecked());
    EXPECT_EQ(sub->actions()[0]->text(), QStringLiteral("Rename…"));
    EXPECT_TRUE(Menu()->IsPrepared(&menu));

    seen.clear();
    // A null menu is answered with true as well, but the owner is not called. The list was cleared
    // just before so that this can be seen.
    EXPECT_TRUE(OnSkinInitMenuPopup(nullptr, 0, false, owner));
    EXPECT_TRUE(seen.empty());
}

TEST(QzuiLibraryStart, ProgramFolderAndModuleAreSettled) {
    // No fixture and no load call precede this, so the instance has to come back already started.
    const CqzuiApp& app = CqzuiApp::Instance();
    EXPECT_TRUE(app.IsStarted());
    EXPECT_NE(app.ModuleHandle(), 0u);
    // readlink does not end the path with a zero byte. The zeroed buffer and the size reduced by
    // one make sure that there is one.
    char exe[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    // absolutePath has no slash at its end here, while ProgramFolder includes one.
    EXPECT_EQ(app.ProgramFolder(), QFileInfo(QString::fromLocal8Bit(exe)).absolutePath() + u'/');
}

}  // namespace

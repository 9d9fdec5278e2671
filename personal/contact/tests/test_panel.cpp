// The panel on the offscreen platform.
#include <QDir>
#include <QFile>
#include <QLineEdit>

#include "ContactTestSupport.h"
#include "qzui/QZSkin.h"

// Each row pairs typed text with the exact pattern it must give. Output is lower case whatever the
// input, so "zs" and "ZS" both give "z%s". Empty input gives a fixed run of punctuation, while a
// lone "-" gives an empty pattern, so the two cases must stay apart.
TEST(ContactPattern, Table) {
    struct Row {
        std::u16string in, out;
    } rows[] = {
        {u"zs", u"z%s"},         {u"zhangs", u"z%han%g%s"}, {u"abc+", u"%a%b%c"}, {u"Li-", u"li"},
        {u"", u"~!@#$^&*("},     {u"-", u""},               {u"a*b", u"a%b"},     {u"ab'", u"%a%b"},
        {u"Wang\"", u"wang"},    {u"ZS", u"z%s"},
    };
    // The rows share one expectation, so the input is printed to tell which row failed.
    for (const Row& r : rows)
        EXPECT_EQ(CContactWnd::BuildPattern(r.in), r.out) << QString::fromStdU16String(r.in).toStdString();
}

TEST_F(ContactTest, LoadTreeShapeAndImages) {
    {
        // The store before the panel opens it.
        CContactDBManager& db = Db();
        // The records go in before Show(), so the tree checked below comes from the panel's own
        // load and not from server packets.
        ASSERT_TRUE(db.Open((dir.path() + "/contact.db").toStdString()));
        tagContactTypeInfo g;
        g.typenamechs = g.typenamecht = g.typenameen = "Work";
        // The contacts below name group 1 literally, so the test stops here if the store hands out
        // another id.
        ASSERT_EQ(db.InsertContactType(&g, true), 1u);
        tagContactInfo a = Contact(0, 0, "Ann", "139", "1"), b = Contact(0, 1, "Bo"), c = Contact(0, 1, "Cy", "1");
        db.InsertContactInfo(&a, false);
        db.InsertContactInfo(&b, false);
        db.InsertContactInfo(&c, false);
    }
    CContactWnd* panel = Show();
    CContactTree* tree = panel->MainTree();
    // The default group with id 0, which the store creates itself, plus "Work".
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    HTREEITEM first = tree->topLevelItem(0), second = tree->topLevelItem(1);
    EXPECT_EQ(panel->NameOf(first), (std::pair<std::u16string, uint32_t>{u"ContactType", 0}));
    EXPECT_EQ(panel->NameOf(second), (std::pair<std::u16string, uint32_t>{u"ContactType", 1}));
    // After a load only the default group is open. Image 0 goes with an open group and 1 with a
    // closed one.
    EXPECT_TRUE(first->isExpanded());
    EXPECT_EQ(CContactWnd::ImageOf(first), 0);
    EXPECT_FALSE(second->isExpanded());
    EXPECT_EQ(CContactWnd::ImageOf(second), 1);
    ASSERT_EQ(first->childCount(), 1);
    EXPECT_EQ(first->child(0)->text(0), "Ann");
    // Ann has a mobile and the value "1" that IsFemale accepts, and shows image 3. Bo has neither
    // and shows image 2.
    EXPECT_EQ(CContactWnd::ImageOf(first->child(0)), 3);
    EXPECT_TRUE(panel->HasMobile(first->child(0)));
    ASSERT_EQ(second->childCount(), 2);
    EXPECT_EQ(CContactWnd::ImageOf(second->child(0)), 2);
    EXPECT_FALSE(panel->HasMobile(second->child(0)));
    EXPECT_EQ(panel->NameOf(second->child(1)).first, u"Contact");
    // Serials are distinct and never reused within a fill.
    std::set<uint64_t> serials;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) serials.insert(panel->SerialOf(*it));
    // Two groups and three contacts share one series of serials, so five rows give five values.
    EXPECT_EQ(serials.size(), 5u);
}

TEST_F(ContactTest, SearchModeAndKeys) {
    CContactWnd* panel = Show();
    // These rows go straight into the store without telling the panel, so the hits below show that
    // the search reads the store and not the tree.
    for (const char* n : {"zhangsan", "zs", "zhousi", "other"}) {
        tagContactInfo c = Contact(0, 0, n);
        Db().InsertContactInfo(&c, false);
    }
    panel->resize(240, 400);
    panel->SearchBox()->setText("zs");
    ASSERT_TRUE(panel->SearchMode());
    EXPECT_TRUE(panel->MainTree()->isHidden());
    CContactTree* list = panel->SearchList();
    // "zs" becomes the pattern "z%s", which fits "zs", "zhangsan" and "zhousi" but not "other".
    ASSERT_EQ(list->topLevelItemCount(), 3);
    EXPECT_EQ(list->topLevelItem(0)->text(0), "zs");  // the exact match first
    // Down from nothing takes the first; Up from the first wraps to the last.
    panel->OnEditArrowDown();
    EXPECT_EQ(panel->CurrentItem(), list->topLevelItem(0));
    panel->OnEditArrowUp();
    EXPECT_EQ(panel->CurrentItem(), list->topLevelItem(2));
    EXPECT_TRUE(list->topLevelItem(2)->isSelected());
    panel->OnEditArrowDown();
    EXPECT_EQ(panel->CurrentItem(), list->topLevelItem(0));
    // The current item of the search list does not stand for the main tree's.
    panel->OnEditEscape();
    EXPECT_FALSE(panel->SearchMode());
    // Leaving the search empties its list, so row pointers taken from it before this point must
    // not be used again.
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_FALSE(panel->MainTree()->isHidden());
    EXPECT_EQ(panel->CurrentItem(), nullptr);
    // The hint as text counts as empty.
    const QString hint = contact::LangText("contact.editsearch");
    // Without a language text the hint is empty, and setting it would only repeat the plain empty
    // case.
    if (!hint.isEmpty()) {
        panel->SearchBox()->setText(hint);
        EXPECT_FALSE(panel->SearchMode());
    }
}

TEST_F(ContactTest, SearchLabels) {
    // With neither account nor mobile the label is the bare name, without brackets. The account
    // comes before the mobile, and the comma appears only when both are there.
    EXPECT_EQ(CContactWnd::SearchLabel(Contact(1, 0, "A")), "A");
    tagContactInfo both = Contact(1, 0, "A", "139");
    both.account = "acc";
    const QString acc = contact::LangText("contact.info.account"), mob = contact::LangText("contact.info.mobile");
    EXPECT_EQ(CContactWnd::SearchLabel(both), "A(" + acc + "acc," + mob + "139)");
    EXPECT_EQ(CContactWnd::SearchLabel(Contact(1, 0, "A", "139")), "A(" + mob + "139)");
}

TEST_F(ContactTest, NoSelectionAcrossGroups) {
    CContactWnd* panel = Show();
    // The group has to arrive before contact 11, which would otherwise get no row to select.
    Deliver(GroupPacket(5, "Other"));
    tagContactInfo a = Contact(10, 0, "a"), b = Contact(11, 5, "b");
    Deliver(ContactPacket(a));
    Deliver(ContactPacket(b));
    HTREEITEM ia = panel->FindContactItem(10, 0), ib = panel->FindContactItem(11, 5);
    ASSERT_TRUE(ia && ib);
    panel->OnMainClick(ia, Qt::NoModifier);
    // OnMainClick is called directly, with no mouse event behind it, so the selection Qt would
    // make has to be set by hand.
    ia->setSelected(true);
    ib->setSelected(true);  // as a Ctrl-click would
    panel->OnMainClick(ib, Qt::ControlModifier);
    // The group of the row clicked last wins, and the row selected earlier in the other group is
    // dropped.
    EXPECT_FALSE(ia->isSelected());
    EXPECT_TRUE(ib->isSelected());
    EXPECT_EQ(panel->CurrentItem(), ib);
    // A group click without modifiers toggles it and its image.
    HTREEITEM other = panel->FindTypeItem(5);
    // Reading the state first keeps the check valid whether the group starts open or closed.
    const bool open = other->isExpanded();
    panel->OnMainClick(other, Qt::NoModifier);
    EXPECT_EQ(other->isExpanded(), !open);
    EXPECT_EQ(CContactWnd::ImageOf(other), open ? 1 : 0);
}

TEST_F(ContactTest, MobileIconHoverArea) {
    CContactWnd* panel = Show();
    tagContactInfo a = Contact(10, 0, "a", "139");
    Deliver(ContactPacket(a));
    // The row rectangle read below depends on the layout, so the panel gets a size and is shown
    // first.
    panel->resize(240, 300);
    panel->show();
    CContactTree* tree = panel->MainTree();
    HTREEITEM item = panel->FindContactItem(10, 0);
    ASSERT_TRUE(item);
    const QRect row = tree->visualItemRect(item);
    // Five pixels from the right edge hits the mobile icon's area. At x = 30 in the same row the
    // flag must go off again, so being over the row is not enough.
    tree->UpdateHover(QPoint(tree->viewport()->width() - 5, row.center().y()));
    EXPECT_TRUE(tree->HoverFlag());
    EXPECT_EQ(tree->HoverItem(), item);
    tree->UpdateHover(QPoint(30, row.center().y()));
    EXPECT_FALSE(tree->HoverFlag());
    panel->hide();
}

TEST_F(ContactTest, FemaleInEveryShippedLanguage) {
    // A program folder with two languages' texts.
    CQZSkin* skin = CQZSkin::GetInstance();
    // The skin object is shared by the whole process, so its path is put back for the tests that
    // follow.
    const QString saved = skin->m_strAppPath;
    skin->m_strAppPath = dir.path();
    for (auto [lang, word] : {std::pair{"chs", "女"}, std::pair{"en", "Female"}}) {
        // QFile::open creates no folders, so the language folder must exist first.
        QDir().mkpath(dir.path() + "/Languages/" + lang);
        QFile f(dir.path() + "/Languages/" + lang + "/info.xml");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?><allText><NormalText>"
                               "<TextInfo name=\"talkhub.userbaseinfo.female\" value=\"%1\"/>"
                               "</NormalText></allText>")
                    .arg(QString::fromUtf8(word))
                    .toUtf8());
    }
    // The panel must be created while the path points at the test folder. The checks run after the
    // path is restored, so they rely on words the panel has already read.
    CContactWnd* panel = Show();
    skin->m_strAppPath = saved;
    // "1" counts as female, and so does the word of either language, whichever one is current. "0"
    // and an empty value do not.
    EXPECT_TRUE(panel->IsFemale(Contact(1, 0, "a", "", "1")));
    EXPECT_TRUE(panel->IsFemale(Contact(1, 0, "a", "", "女")));
    EXPECT_TRUE(panel->IsFemale(Contact(1, 0, "a", "", "Female")));
    EXPECT_FALSE(panel->IsFemale(Contact(1, 0, "a", "", "0")));
    EXPECT_FALSE(panel->IsFemale(Contact(1, 0, "a", "", "")));
}

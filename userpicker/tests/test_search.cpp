// The picker's search: the placeholder, exact lists, patterns, the hit texts by count, the
// server entry and the exact account first.
#include <QFocusEvent>
#include <QTest>

#include "PickerFixture.h"

namespace pickertest {
namespace {

class PickerSearchTest : public PickerTest {
protected:
    // kSales gets "Plugh 01".."Plugh 25" (accounts plugh01..), "Xyzzy 1".."Xyzzy 5" (xyzzy1..)
    // and "Zed" with the account "qa" beside "Qa First" (account first1).
    void SetUp() override {
        // The base only prepares the organisation, so the extra users can still join the single
        // ApplyOrg below.
        PickerTest::SetUp();
        std::vector<orgfixture::User> extra;
        // Ids run on in the order of creation: Plugh from 20000, Xyzzy from 20025, Qa First 20030
        // and Zed 20031. Zed comes last, so his place at the top in ExactAccountFirst cannot come
        // from the order of the ids.
        uint32_t id = 20000;
        for (int i = 1; i <= 25; ++i) {
            char name[16], account[16];
            // Two digits keep the names in number order when they are sorted as text.
            std::snprintf(name, sizeof name, "Plugh %02d", i);
            std::snprintf(account, sizeof account, "plugh%02d", i);
            extra.push_back(MakeUser(id++, name, account));
        }
        for (int i = 1; i <= 5; ++i)
            extra.push_back(MakeUser(id++, "Xyzzy " + std::to_string(i), "xyzzy" + std::to_string(i)));
        extra.push_back(MakeUser(id++, "Qa First", "first1"));
        extra.push_back(MakeUser(id++, "Zed", "qa"));
        ApplyOrg(extra);
        ASSERT_TRUE(Dialog().Create());
    }
    std::vector<QString> Results() { return TopTexts(m_dlg->m_treeSearch); }
    // The row must exist, as topLevelItem gives null for one out of range.
    const tagDEPART_MEMBER_ITEM* Record(int row) {
        return m_dlg->m_treeSearch.Filler().GetDepartMemberItemData(
            m_dlg->m_treeSearch.Ctrl(), CSkinTreeCtrl::HandleOf(m_dlg->m_treeSearch.topLevelItem(row)));
    }
    static QString Server(const QString& typed) { return "Search on server  \"" + typed + "\"?"; }
};

TEST_F(PickerSearchTest, PlaceholderComesAndGoesWithTheFocus) {
    CSelEditFilter& edit = m_dlg->m_editFilter;
    EXPECT_EQ(edit.text(), "Name, account or pinyin");
    QFocusEvent in(QEvent::FocusIn);
    // The focus events are sent by hand, so the test does not depend on the window being active.
    QCoreApplication::sendEvent(&edit, &in);
    EXPECT_EQ(edit.text(), "");
    QFocusEvent out(QEvent::FocusOut);
    QCoreApplication::sendEvent(&edit, &out);
    EXPECT_EQ(edit.text(), "Name, account or pinyin");
    // The placeholder counts as an empty search: the source tree shows.
    m_dlg->OnFilterChange(edit.text());
    EXPECT_TRUE(m_dlg->m_treeSearch.isHidden());
    EXPECT_FALSE(m_dlg->m_treeDepart.isHidden());
}

TEST_F(PickerSearchTest, TypingSearchesAndDeletingShowsTheSourceTreeAgain) {
    CSelEditFilter& edit = m_dlg->m_editFilter;
    m_dlg->m_radioGroup.setChecked(true);
    m_dlg->OnRadio(CDlgMultiUser::IDC_RADIO_GROUP);
    // The placeholder is real text in the edit, so without this the keys would be added to it.
    edit.clear();
    QTest::keyClicks(&edit, "xyzzy-");
    EXPECT_FALSE(m_dlg->m_treeSearch.isHidden());
    EXPECT_TRUE(m_dlg->m_treeGroup.isHidden());
    // Five Xyzzy users and the server entry.
    EXPECT_EQ(Results().size(), 6u);
    // While results show, a radio button changes what comes back afterwards.
    m_dlg->m_radioRecent.setChecked(true);
    m_dlg->OnRadio(CDlgMultiUser::IDC_RADIO_RECENT);
    EXPECT_TRUE(m_dlg->m_treeRecent.isHidden());
    // One key for each of the six characters of "xyzzy-"; the last one empties the edit and brings
    // back the tree chosen meanwhile.
    for (int i = 0; i < 6; ++i) QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_TRUE(m_dlg->m_treeSearch.isHidden());
    EXPECT_FALSE(m_dlg->m_treeRecent.isHidden());
    EXPECT_TRUE(m_dlg->m_treeGroup.isHidden());
}

// The number of hits decides the text. The 25 Plugh users show the account and carry no
// department, while the 5 Xyzzy users show the department and are followed by the server entry.
TEST_F(PickerSearchTest, HitTextsByCount) {
    m_dlg->OnFilterChange("plugh-");
    std::vector<QString> many = Results();
    ASSERT_EQ(many.size(), 25u);  // no server entry with 10 hits or more
    EXPECT_EQ(many.front(), "Plugh 01(plugh01)");
    EXPECT_EQ(Record(0)->departmentid, 0u);
    EXPECT_EQ(Record(0)->userinfo.account, "plugh01");

    m_dlg->OnFilterChange("xyzzy-");
    const std::vector<QString> few = Results();
    ASSERT_EQ(few.size(), 6u);
    EXPECT_EQ(few.front(), "Xyzzy 1 - Sales");
    EXPECT_EQ(few.back(), Server("xyzzy-"));
    // User id 0 marks the server entry, the sixth row after five users.
    EXPECT_EQ(Record(5)->userinfo.userid, 0u);

    m_notify.browse = false;
    m_dlg->OnFilterChange("plugh-");
    // When the host does not allow accounts to be browsed, a long list shows the bare name.
    EXPECT_EQ(Results().front(), "Plugh 01");
    m_dlg->OnFilterChange("nobody at all");
    EXPECT_EQ(Results(), std::vector<QString>{Server("nobody at all")});
}

TEST_F(PickerSearchTest, ExactAccountFirst) {
    m_dlg->OnFilterChange("qa");
    const std::vector<QString> hits = Results();
    // Two users and the server entry at least.
    ASSERT_GE(hits.size(), 3u);
    EXPECT_EQ(hits[0], "Zed - Sales");
    EXPECT_EQ(hits[1], "Qa First - Sales");
}

// An empty part ends the list, so "ann;;bob" finds only Ann. A repeated name gives one row and an
// unknown name gives none. The server entry repeats the text exactly as typed, full-width
// semicolon included.
TEST_F(PickerSearchTest, Lists) {
    const struct {
        const char16_t* typed;
        std::vector<QString> results;
    } cases[] = {
        {u"ann;bob", {"Ann - Dev", "Bob - Dev"}},
        {u"ann;;bob", {"Ann - Dev"}},
        {u"ann;ann;", {"Ann - Dev"}},
        {u"ann；bob", {"Ann - Dev", "Bob - Dev"}},  // full-width semicolon
        {u"ann;nobody", {"Ann - Dev"}},
    };
    for (const auto& c : cases) {
        const QString typed = QString::fromUtf16(c.typed);
        std::vector<QString> expected = c.results;
        expected.push_back(Server(typed));
        m_dlg->OnFilterChange(typed);
        EXPECT_EQ(Results(), expected) << typed.toStdString();
    }
    // A text beginning with a semicolon is a pattern, which matches nobody here.
    m_dlg->OnFilterChange(";ann");
    EXPECT_EQ(Results(), std::vector<QString>{Server(";ann")});
}

TEST_F(PickerSearchTest, AddingFromTheResults) {
    m_dlg->OnFilterChange("me-");
    ASSERT_EQ(Results().front(), "Me - Head Office");
    m_dlg->m_treeSearch.Ctrl()->SelectItem(CSkinTreeCtrl::HandleOf(m_dlg->m_treeSearch.topLevelItem(0)));
    m_dlg->OnBnClickedAdd();  // the local user: refused
    EXPECT_TRUE(TopTexts(m_dlg->m_treeSelected).empty());
    EXPECT_FALSE(m_dlg->m_btnOk.isEnabled());

    m_dlg->OnFilterChange("xyzzy-");
    // Rows count from 0, so row 1 is Xyzzy 2 and row 5, used below, is the server entry.
    m_dlg->m_treeSearch.Ctrl()->SelectItem(CSkinTreeCtrl::HandleOf(m_dlg->m_treeSearch.topLevelItem(1)));
    m_dlg->OnBnClickedAdd();
    EXPECT_EQ(TopTexts(m_dlg->m_treeSelected), std::vector<QString>{"Xyzzy 2"});
    // The server entry asks the host and adds nothing.
    m_dlg->m_treeSearch.Ctrl()->SelectItem(CSkinTreeCtrl::HandleOf(m_dlg->m_treeSearch.topLevelItem(5)));
    m_dlg->OnBnClickedAdd();
    // The host receives the text as typed, with the closing dash that a local pattern would drop.
    EXPECT_EQ(m_notify.searches, std::vector<QString>{"xyzzy-"});
    EXPECT_EQ(TopTexts(m_dlg->m_treeSelected), std::vector<QString>{"Xyzzy 2"});
    EXPECT_TRUE(m_dlg->m_btnOk.isEnabled());
}

TEST_F(PickerSearchTest, SearchButton) {
    m_dlg->OnBnClickedSearch();  // the placeholder: nothing
    EXPECT_TRUE(m_notify.searches.empty());
    // setText replaces the placeholder, so the button now has a keyword to pass on.
    m_dlg->m_editFilter.setText("xyzzy-");
    m_dlg->OnBnClickedSearch();
    EXPECT_EQ(m_notify.searches, std::vector<QString>{"xyzzy-"});
    // The button asks the host, and the local hits are shown too: five users and the server entry.
    EXPECT_EQ(Results().size(), 6u);
}

}  // namespace
}  // namespace pickertest

// The contact picker over a small address book: the group tree, adding without duplicates,
// groups adding only the missing contacts, the search and its keys, OK and cancel, and its
// use by the send-card dialog.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

#include <list>
#include <map>
#include <vector>

#include "DlgContactSendCard.h"
#include "DlgMobileMsgSelMem.h"
#include "FakeEngine.h"
#include "SearchPattern.h"
#include "TalkhubTestSupport.h"
#include "qzui/QZSkin.h"

using talkhub::history::CDlgMobileMsgSelMem;
using Picker = CDlgMobileMsgSelMem;

namespace {

// Groups 1 "Friends" (Ann, Bob), 2 "Work" (Zhang, a contact of id 70000 and one of 4464,
// which a 16-bit key would confuse), 3 "Empty". Searches answer the list set.
struct AddressBook {
    std::map<uint32_t, tagContactInfo> contacts;
    std::vector<std::pair<int32_t, std::string>> groups{{1, "Friends"}, {2, "Work"}, {3, "Empty"}};
    std::map<uint32_t, std::vector<uint32_t>> members{{1, {11, 12}}, {2, {21, 70000, 4464}}, {3, {}}};
    std::list<tagContactInfo> found;
    std::vector<std::u16string> patterns;
    AddressBook() {
        auto add = [&](uint32_t id, const char* name, const char* mobile, const char* account, const char* sex) {
            tagContactInfo c;
            c.ulContactID = id, c.chinesename = name, c.mobilephone = mobile, c.account = account, c.sexinfo = sex;
            contacts[id] = c;
        };
        add(11, "Ann", "555", "ann", "1");
        add(12, "Bob", "777", "", "");
        add(21, "Zhang", "", "zs", "");
        add(70000, "Far", "1", "", "");
        add(4464, "Near", "2", "", "");
    }
    int Query(int id, void* in, void* out) {
        switch (id) {
        case 3025:
            for (auto& [gid, name] : groups) {
                auto* t = new tagContactTypeInfo;
                t->typeid_ = gid;
                t->typenamechs = name;
                static_cast<std::vector<tagContactTypeInfo*>*>(out)->push_back(t);
            }
            return 1;
        case 3026:
            *static_cast<std::u16string*>(out) =
                QString::fromStdString(static_cast<tagContactTypeInfo*>(in)->typenamechs).toStdU16String();
            return 1;
        case 3027:
            for (uint32_t m : members[*static_cast<uint32_t*>(in)])
                static_cast<std::vector<tagContactInfo*>*>(out)->push_back(new tagContactInfo(contacts[m]));
            return 1;
        case 3028: {
            auto it = contacts.find(*static_cast<uint32_t*>(in));
            if (it == contacts.end()) return 0;
            *static_cast<tagContactInfo*>(out) = it->second;
            return 1;
        }
        case 3029:
            patterns.push_back(*static_cast<std::u16string*>(in));
            *static_cast<std::list<tagContactInfo>*>(out) = found;
            return 1;
        default:
            return 0;
        }
    }
    Picker::Query Fn() {
        return [this](int id, void* in, void* out) { return Query(id, in, out); };
    }
};

class ContactPickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        thtest::App();
        CQZSkin* skin = CQZSkin::GetInstance();
        skin->m_strAppPath = QString::fromUtf8(QZ_TEST_BIN);
        skin->LoadSkin();
        picker = std::make_unique<Picker>(book.Fn());
    }
    static QString Lang(const char* key) { return CQZSkin::GetInstance()->GetLangTextInfo(QString::fromLatin1(key)); }
    std::vector<uint32_t> ChosenIds() const {
        std::vector<uint32_t> ids;
        for (int i = 0; i < picker->ChosenTree()->topLevelItemCount(); ++i)
            ids.push_back(Picker::IdOf(picker->ChosenTree()->topLevelItem(i)));
        return ids;
    }
    QTreeWidgetItem* Group(int i) { return picker->SourceTree()->topLevelItem(i); }
    AddressBook book;
    std::unique_ptr<Picker> picker;
};

TEST_F(ContactPickerTest, GroupsAndContactsAreAddedOnceEach) {
    QTreeWidget* source = picker->SourceTree();
    ASSERT_EQ(source->topLevelItemCount(), 3);
    EXPECT_EQ(Group(0)->text(0), "Friends");
    EXPECT_TRUE(Group(0)->isExpanded());
    EXPECT_FALSE(Group(1)->isExpanded());
    ASSERT_EQ(Group(0)->childCount(), 2);
    EXPECT_EQ(Group(0)->child(0)->text(0), "Ann");

    tagContactInfo ann = book.contacts[11];
    picker->SetSelectedContacts({ann});
    EXPECT_EQ(ChosenIds(), std::vector<uint32_t>{11});
    EXPECT_EQ(picker->ChosenTree()->topLevelItem(0)->text(0), "Ann(" + Lang("contact.info.mobile") + "555)");
    // The same contact twice, by double click: still one entry.
    picker->OnDoubleClick(Group(0)->child(0));
    EXPECT_EQ(ChosenIds(), std::vector<uint32_t>{11});
    // A group adds only the contacts not chosen yet, in its order.
    picker->OnClick(Group(0));
    EXPECT_FALSE(Group(0)->isExpanded());  // a click folds an open group
    EXPECT_TRUE(picker->AddButton()->isEnabled());
    picker->OnAdd();
    EXPECT_EQ(ChosenIds(), (std::vector<uint32_t>{11, 12}));
    // Ids past 65535 stay apart from the ones a 16-bit key would wrap onto.
    picker->OnClick(Group(1));
    EXPECT_TRUE(Group(1)->isExpanded());
    picker->OnAdd();
    EXPECT_EQ(ChosenIds(), (std::vector<uint32_t>{11, 12, 21, 70000, 4464}));
    // A double click on a group adds nothing; on a chosen contact it removes it.
    picker->OnDoubleClick(Group(2));
    picker->OnDoubleClick(picker->ChosenTree()->topLevelItem(1));
    EXPECT_EQ(ChosenIds(), (std::vector<uint32_t>{11, 21, 70000, 4464}));
    picker->OnClick(picker->ChosenTree()->topLevelItem(0));
    EXPECT_FALSE(picker->AddButton()->isEnabled());
    EXPECT_TRUE(picker->RemoveButton()->isEnabled());
    picker->OnRemove();
    EXPECT_EQ(ChosenIds(), (std::vector<uint32_t>{21, 70000, 4464}));
}

TEST_F(ContactPickerTest, SearchingPutsTheExactNameFirstAndEmptyingBringsBackTheGroups) {
    tagContactInfo bobby = book.contacts[12];
    bobby.ulContactID = 13, bobby.chinesename = "Bobby", bobby.account = "bby";
    tagContactInfo plain;
    plain.ulContactID = 14, plain.chinesename = "Bo";
    book.contacts[13] = bobby, book.contacts[14] = plain;
    book.found = {bobby, plain, book.contacts[12]};
    picker->SearchEdit()->setText("Bob");
    ASSERT_TRUE(picker->SearchShown());
    EXPECT_TRUE(picker->SourceTree()->isHidden());
    EXPECT_EQ(book.patterns.back(), talkhub::org::BuildSearchPattern(u"Bob", talkhub::org::PatternStyle::ContactPicker));
    QTreeWidget* results = picker->ResultTree();
    ASSERT_EQ(results->topLevelItemCount(), 3);
    const QString mobile = Lang("contact.info.mobile"), account = Lang("contact.info.account");
    EXPECT_EQ(results->topLevelItem(0)->text(0), "Bob(" + mobile + "777)");
    EXPECT_EQ(results->topLevelItem(1)->text(0), "Bobby(" + account + "bby," + mobile + "777)");
    EXPECT_EQ(results->topLevelItem(2)->text(0), "Bo");
    EXPECT_EQ(results->currentItem(), results->topLevelItem(0));
    // The arrows wrap both ways; a result is added by the add button.
    EXPECT_TRUE(picker->OnSearchKey(Qt::Key_Up));
    EXPECT_EQ(results->currentItem(), results->topLevelItem(2));
    EXPECT_TRUE(picker->OnSearchKey(Qt::Key_Down));
    EXPECT_EQ(results->currentItem(), results->topLevelItem(0));
    picker->OnSearchKey(Qt::Key_Down);
    picker->OnAdd();
    EXPECT_EQ(ChosenIds(), std::vector<uint32_t>{13});
    // Every change searches anew; emptying the text brings back the groups.
    picker->SearchEdit()->setText("Bo");
    EXPECT_EQ(book.patterns.size(), 2u);
    picker->SearchEdit()->setText("");
    EXPECT_FALSE(picker->SearchShown());
    EXPECT_FALSE(picker->SourceTree()->isHidden());
    EXPECT_TRUE(picker->ResultTree()->isHidden());
    EXPECT_EQ(picker->SourceTree()->currentItem(), Group(0));
    EXPECT_FALSE(picker->OnSearchKey(Qt::Key_Down));  // not searching
    // Escape empties the edit and ends the search.
    picker->SearchEdit()->setText("Zh");
    EXPECT_TRUE(picker->OnSearchKey(Qt::Key_Escape));
    EXPECT_TRUE(picker->SearchEdit()->text().isEmpty());
    EXPECT_FALSE(picker->SearchShown());
}

TEST_F(ContactPickerTest, OkTellsTheOwnerEvenWithNothingChosenAndCancelTellsNoOne) {
    QObject owner;
    int told = 0;
    picker->SetOwner(&owner, [&] { ++told; });
    picker->show();
    picker->OnCancel();
    EXPECT_FALSE(thtest::PumpUntil([&] { return told > 0; }, 100));
    picker->show();
    picker->OnOk();
    EXPECT_TRUE(thtest::PumpUntil([&] { return told == 1; }));
    EXPECT_TRUE(picker->Chosen().empty());
    EXPECT_FALSE(picker->isVisible());
    // The chosen contacts are read again from the address book at OK.
    picker->SetSelectedContacts({book.contacts[12], book.contacts[11]});
    book.contacts[12].mobilephone = "778";
    picker->OnOk();
    ASSERT_EQ(picker->Chosen().size(), 2u);
    EXPECT_EQ(picker->Chosen()[0].mobilephone, "778");
    EXPECT_EQ(picker->Chosen()[1].ulContactID, 11u);
}

TEST_F(ContactPickerTest, TheSendCardDialogTakesThePickersAnswer) {
    imkit::FakeEngine engine;
    auto* dlg = new talkhub::org::CDlgContactSendCard(engine, nullptr, book.Fn());
    QPointer<talkhub::org::CDlgContactSendCard> guard(dlg);
    dlg->SetCardContacts({book.contacts[11]});
    dlg->show();
    dlg->OnAddCards();
    QPointer<Picker> open = dlg->CardPicker();
    ASSERT_TRUE(open);
    EXPECT_TRUE(open->isVisible());
    ASSERT_EQ(open->ChosenTree()->topLevelItemCount(), 1);
    dlg->OnAddCards();  // one picker at a time
    EXPECT_EQ(dlg->CardPicker(), open.data());
    open->OnClick(open->SourceTree()->topLevelItem(0)->child(1));
    open->OnAdd();
    open->OnOk();
    ASSERT_TRUE(thtest::PumpUntil([&] { return open.isNull(); }));
    EXPECT_EQ(dlg->CardPicker(), nullptr);
    ASSERT_EQ(dlg->Cards().size(), 2u);
    EXPECT_EQ(dlg->Cards()[1].chinesename, "Bob");
    // Closing the dialog takes an open picker with it.
    dlg->OnAddCards();
    open = dlg->CardPicker();
    dlg->close();
    EXPECT_TRUE(open.isNull());
    EXPECT_TRUE(thtest::PumpUntil([&] { return guard.isNull(); }));
}

}  // namespace

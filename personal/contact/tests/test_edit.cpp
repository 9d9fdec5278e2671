// The contact edit window and the group dialogs, offscreen, over a real contact.db.
#include <QApplication>
#include <QDate>
#include <QTest>

#include "ContactTestSupport.h"
#include "contact/ContactInfo.h"
#include "contact/DlgContactType.h"
#include "qzbase/ServerTime.h"
#include "qzui/QZSkin.h"

namespace {

// Opens the panel and delivers groups 3, 5 and 7. Tests fill in a window, call OnOK and decode the
// packet that went out. The stored data changes only when a test delivers a packet, so a sent edit
// leaves the database as it was.
class EditTest : public ContactTest {
protected:
    void SetUp() override {
        ContactTest::SetUp();
        panel = Show();
        Deliver(GroupPacket(3, "Work"));
        Deliver(GroupPacket(5, "Home"));
        Deliver(GroupPacket(7, "Club"));
    }
    CContactInfo* Open(const tagContactInfo* record) {
        panel->OpenContactWindow(record);
        // The newest window is the last in the list; null means that none is open.
        return panel->EditWindows().empty() ? nullptr : panel->EditWindows().back();
    }
    std::vector<CCmdPacket> Sent(const char* cmd) const { return Since(cmd); }
    tagContactInfo SentContact(size_t i = 0) const {
        tagContactInfo r;
        // at() throws when the packet is missing, which fails the test instead of reading past the
        // end. The temporary vector lives until the decoding call returns.
        contact::GetContactInfoFromCmdPacket(Sent("C2S_ADD_CONTACT_INFO").at(i), r);
        return r;
    }
    // Compares addresses without following w, so it can be asked about a window that OnOK has
    // already closed.
    bool IsOpen(QWidget* w) const {
        for (CContactInfo* e : panel->EditWindows())
            if (e == w) return true;
        return false;
    }
    CContactWnd* panel = nullptr;
};

TEST_F(EditTest, EnterAndEscDoNothingAndUnchangedOkSendsNothing) {
    Deliver(ContactPacket(Contact(11, 3, "Ann", "139")));
    tagContactInfo ann;
    ASSERT_TRUE(Db().GetContactInfoByID(&ann, 11));
    CContactInfo* wnd = Open(&ann);
    ASSERT_TRUE(wnd);
    // The title depends on whether a record was passed: any record gives the change title, null
    // gives the add title.
    EXPECT_EQ(wnd->windowTitle(), contact::LangText("contact.menu.changecontact"));
    QLineEdit* name = wnd->BasePage()->Edit(1002);
    EXPECT_EQ(name->text(), "Ann");
    // The group id is the data of the combo entry; the row number says nothing about it.
    EXPECT_EQ(wnd->BasePage()->GroupBox()->currentData().toInt(), 3);
    // The keys go to the name box, where a dialog's default handling of Enter and Esc would
    // otherwise confirm or close it.
    name->setFocus();
    QTest::keyClick(name, Qt::Key_Return);
    QTest::keyClick(name, Qt::Key_Escape);
    EXPECT_TRUE(wnd->isVisible());
    EXPECT_TRUE(IsOpen(wnd));
    // OK on an unchanged record succeeds and closes the window, yet no packet is sent.
    EXPECT_TRUE(wnd->OnOK());
    EXPECT_TRUE(Sent("C2S_ADD_CONTACT_INFO").empty());
    EXPECT_FALSE(IsOpen(wnd));
}

TEST_F(EditTest, NewContactEmptyIsNotSavedAndFilledOneIsSent) {
    CContactInfo* wnd = Open(nullptr);
    EXPECT_EQ(wnd->windowTitle(), contact::LangText("contact.addcontact"));
    EXPECT_EQ(wnd->BasePage()->GroupBox()->currentData().toInt(), 0);
    // An untouched new contact counts as nothing to save: OK returns true and sends nothing.
    EXPECT_TRUE(wnd->OnOK());
    EXPECT_TRUE(Sent("C2S_ADD_CONTACT_INFO").empty());

    wnd = Open(nullptr);
    wnd->BasePage()->Edit(1002)->setText("Bo");
    wnd->BasePage()->Edit(1021)->setText(QString(400, 'x'));  // the remark keeps 300
    // Looks the row up by group id, since the row depends on which groups exist and how they are
    // sorted.
    wnd->BasePage()->GroupBox()->setCurrentIndex(wnd->BasePage()->GroupBox()->findData(5));
    EXPECT_TRUE(wnd->OnOK());
    ASSERT_EQ(Sent("C2S_ADD_CONTACT_INFO").size(), 1u);
    const tagContactInfo r = SentContact();
    // Id 0 marks a contact that the server has not numbered yet.
    EXPECT_EQ(r.ulContactID, 0u);
    EXPECT_EQ(r.chinesename, "Bo");
    EXPECT_EQ(r.ulContactGroupID, 5u);
    EXPECT_EQ(r.remark.size(), 300u);
    // The sex box was not touched, so its default goes out, as the word in the current language
    // and not as "0".
    EXPECT_EQ(r.sexinfo, contact::LangText("talkhub.userbaseinfo.male").toStdString());
    // Nothing is stored before the server answers.
    uint32_t id = 0;
    EXPECT_FALSE(Db().IsExist("Bo", id));
}

TEST_F(EditTest, MobileDigitsOnly) {
    // A letter or a space in the number is refused with a prompt. An empty number passes, so the
    // field is optional.
    struct Case {
        const char* mobile;
        bool sent;
    } cases[] = {{"13a00000000", false}, {"139 0000", false}, {"", true}, {"13900000000", true}};
    for (const Case& c : cases) {
        ClearSent();
        // The prompter collects keys across rounds; without clearing, a refused round would also
        // see the earlier prompt.
        prompter.keys.clear();
        CContactInfo* wnd = Open(nullptr);
        wnd->BasePage()->Edit(1002)->setText("Cy");
        wnd->BasePage()->Edit(1003)->setText(c.mobile);
        EXPECT_EQ(wnd->OnOK(), c.sent) << c.mobile;
        EXPECT_EQ(Sent("C2S_ADD_CONTACT_INFO").size(), c.sent ? 1u : 0u) << c.mobile;
        if (!c.sent) {
            EXPECT_EQ(prompter.keys, std::vector<std::string>{"contact.info.errormobile"});
            EXPECT_TRUE(IsOpen(wnd));
            // A refused window stays open, so it is closed here before the next round opens its
            // own.
            wnd->close();
        }
    }
}

TEST_F(EditTest, DuplicateNameYesTakesStoredIdNoKeepsZero) {
    Deliver(ContactPacket(Contact(21, 0, "Dee")));
    // Answer 1 sends the stored id 21, which makes it an update of Dee; answer 0 sends id 0, which
    // makes it a new contact. OK returns true both times, and as no server answer is delivered,
    // the second round meets the same single Dee.
    for (int answer : {1, 0}) {
        ClearSent();
        prompter.keys.clear();
        prompter.answer = answer;
        CContactInfo* wnd = Open(nullptr);
        wnd->BasePage()->Edit(1002)->setText("Dee");
        EXPECT_TRUE(wnd->OnOK());
        EXPECT_EQ(prompter.keys, std::vector<std::string>{"contact.cover.contactwarning"});
        EXPECT_EQ(SentContact().ulContactID, answer ? 21u : 0u);
    }
}

TEST_F(EditTest, OfflineShowsTheModuleBoxAndKeepsInput) {
    host.SetInt(1042, 0);
    CContactInfo* wnd = Open(nullptr);
    wnd->BasePage()->Edit(1002)->setText("Eve");
    // The offline refusal returns false and leaves the window open with the typed name still in
    // it.
    EXPECT_FALSE(wnd->OnOK());
    EXPECT_EQ(prompter.keys, std::vector<std::string>{"offline.do.waining"});
    EXPECT_TRUE(IsOpen(wnd));
    EXPECT_EQ(wnd->BasePage()->Edit(1002)->text(), "Eve");
    EXPECT_TRUE(Sent("C2S_ADD_CONTACT_INFO").empty());
}

TEST_F(EditTest, SexOneStaysFemaleAndHiddenAccountSurvives) {
    tagContactInfo c = Contact(31, 0, "Fay", "", "1");
    c.account = "fay01";
    Deliver(ContactPacket(c));
    tagContactInfo stored;
    ASSERT_TRUE(Db().GetContactInfoByID(&stored, 31));
    // Permission 1075 is not granted: the account box stays empty.
    CContactInfo* wnd = Open(&stored);
    // The stored form "1" and the language words are both in use for sex; the box has to recognise
    // "1" and select the entry with data 1.
    EXPECT_EQ(wnd->BasePage()->SexBox()->currentData().toInt(), 1);
    EXPECT_TRUE(wnd->DetailsPage()->Edit(1037)->text().isEmpty());
    // A real change is needed here, because OK on an unchanged record sends nothing and there
    // would be no packet to check.
    wnd->DetailsPage()->Edit(1033)->setText("fay@example.org");
    EXPECT_TRUE(wnd->OnOK());
    const tagContactInfo sent = SentContact();
    // The account comes from the opened record and not from the empty box, so saving without the
    // permission does not wipe it.
    EXPECT_EQ(sent.account, "fay01");
    EXPECT_EQ(sent.emailaddr, "fay@example.org");
    EXPECT_TRUE(panel->IsFemale(sent));

    // With 1075 granted the box shows the account and its edit is sent.
    ClearSent();
    host.SetPermission(1075, 1);
    // The local record still holds fay01, and the window takes its values from that record, not
    // from what was sent before.
    wnd = Open(&stored);
    EXPECT_EQ(wnd->DetailsPage()->Edit(1037)->text(), "fay01");
    wnd->DetailsPage()->Edit(1037)->setText("fay02");
    EXPECT_TRUE(wnd->OnOK());
    EXPECT_EQ(SentContact().account, "fay02");
}

// A record with just the group set opens as a change, judging by the title, although it describes
// a new contact. The group must survive into the packet.
TEST_F(EditTest, GroupBlankRecordPreselectsGroup) {
    tagContactInfo blank;
    blank.ulContactGroupID = 7;
    CContactInfo* wnd = Open(&blank);
    EXPECT_EQ(wnd->windowTitle(), contact::LangText("contact.menu.changecontact"));
    EXPECT_EQ(wnd->BasePage()->GroupBox()->currentData().toInt(), 7);
    wnd->BasePage()->Edit(1002)->setText("Gus");
    EXPECT_TRUE(wnd->OnOK());
    EXPECT_EQ(SentContact().ulContactGroupID, 7u);
}

TEST_F(EditTest, CalendarKeepsBothDatesAndMonthLengths) {
    CContactInfo* wnd = Open(nullptr);
    CDlgDetails* d = wnd->DetailsPage();
    QComboBox *cal = d->Combo(1023), *year = d->Combo(1024), *month = d->Combo(1025), *day = d->Combo(1026);
    const int thisYear = QDate::currentDate().year();
    EXPECT_EQ(year->currentData().toInt(), 1980);
    // The years run downwards from the current one to 1892, with 1980 as the preselected year.
    EXPECT_EQ(year->itemData(year->count() - 1).toInt(), 1892);
    EXPECT_EQ(year->itemData(0).toInt(), thisYear);
    for (auto [y, days] : {std::pair{1900, 28}, {2000, 29}, {2024, 29}, {2023, 28}}) {
        // As the list runs downwards from this year, the row of a year is the difference: 2000 is
        // at thisYear - 2000.
        year->setCurrentIndex(thisYear - y);
        month->setCurrentIndex(1);
        // The day list follows the year and month. February 1900 has 28 days, since a century is a
        // leap year only when 400 divides it; 2000 has 29.
        EXPECT_EQ(day->count(), days) << y;
    }
    // Gregorian 2000-03-15; then lunar 1990-05-02; back to Gregorian shows the first again.
    year->setCurrentIndex(thisYear - 2000);
    month->setCurrentIndex(2);
    // Rows start at 0, so row 2 of the months is March and row 14 of the days is the 15th.
    day->setCurrentIndex(14);
    cal->setCurrentIndex(1);
    EXPECT_EQ(d->CalendarMode(), 1);
    // The second calendar has a date of its own: it shows the default year, not the 2000 just
    // entered.
    EXPECT_EQ(year->currentData().toInt(), 1980);
    year->setCurrentIndex(thisYear - 1990);
    month->setCurrentIndex(4);
    day->setCurrentIndex(1);
    cal->setCurrentIndex(0);
    // Switching back must restore 2000-03-15 unharmed by the edits made in the other mode.
    EXPECT_EQ(year->currentData().toInt(), 2000);
    EXPECT_EQ(month->currentData().toInt(), 3);
    EXPECT_EQ(day->currentData().toInt(), 15);
    wnd->BasePage()->Edit(1002)->setText("Hal");
    EXPECT_TRUE(wnd->OnOK());
    const tagContactInfo r = SentContact();
    EXPECT_EQ(r.birthday, QZ_Base::DayCountFromDate(2000, 3, 15));
    // The lunar date is counted from its plain numbers 1990, 5, 2, with no conversion between the
    // calendars. Both dates travel in the same packet, each in its own field.
    EXPECT_EQ(r.lunarbirthday, QZ_Base::DayCountFromDate(1990, 5, 2));
}

TEST_F(EditTest, StoredCountsShowTheirDate) {
    struct Case {
        uint32_t count;
        int y, m, d;
    } cases[] = {{0, 1980, 1, 1}, {1, 1892, 1, 2}, {3615898, 1980, 1, 1}, {QZ_Base::DayCountFromDate(2001, 2, 3), 2001, 2, 3}};
    for (const Case& c : cases) {
        tagContactInfo r = Contact(41, 0, "Ida");
        r.birthday = c.count;
        CContactInfo* wnd = Open(&r);
        CDlgDetails* d = wnd->DetailsPage();
        // Packs the three boxes into one number, so 2001, 2, 3 becomes 20010203 and a failure
        // shows the whole date at once.
        EXPECT_EQ(d->Combo(1024)->currentData().toInt() * 10000 + d->Combo(1025)->currentData().toInt() * 100 +
                      d->Combo(1026)->currentData().toInt(),
                  c.y * 10000 + c.m * 100 + c.d)
            << c.count;
        wnd->close();
    }
}

TEST_F(EditTest, Action1OfTalkhubOpensTheEditWindow) {
    tagContactInfo r = Contact(51, 3, "Jo");
    // The last argument carries the address of r, which therefore has to live until the call
    // returns.
    panel->WindowMessage(4130, 1, reinterpret_cast<intptr_t>(&r));
    ASSERT_EQ(panel->EditWindows().size(), 1u);
    EXPECT_EQ(panel->EditWindows().back()->BasePage()->Edit(1002)->text(), "Jo");
}

// The first window is still open when the second one appears, which is then placed 10 pixels
// further right and down.
TEST_F(EditTest, WindowsCascade) {
    CContactInfo* a = Open(nullptr);
    CContactInfo* b = Open(nullptr);
    EXPECT_EQ(b->pos() - a->pos(), QPoint(10, 10));
}

// ---- group dialogs ----

CDlgContactType* OpenGroup(CContactWnd* panel, const tagContactTypeInfo* g) {
    // Null asks for a new group and a record for a rename. The dialog just opened is the last in
    // the panel's list.
    panel->OpenGroupDialog(g);
    return panel->GroupDialogs().back();
}

TEST_F(EditTest, NewGroupIsSentWithMinusOneAndTheNameThreeTimes) {
    CDlgContactType* dlg = OpenGroup(panel, nullptr);
    EXPECT_EQ(dlg->windowTitle(), contact::LangText("contact.menu.addgroup"));
    EXPECT_EQ(dlg->NameBox()->maxLength(), 20);
    // Empty: the warning, open.
    EXPECT_FALSE(dlg->OnOK());
    // The empty name was refused with this one warning, and the dialog remains usable for the
    // steps below.
    EXPECT_EQ(prompter.keys, std::vector<std::string>{"contact.warning.blankgroup"});
    dlg->NameBox()->setText("Friends");
    dlg->NameBox()->setFocus();
    QTest::keyClick(dlg->NameBox(), Qt::Key_Return);  // Enter confirms
    const auto sent = Sent("C2S_ADD_CONTACTTYPE_INFO");
    ASSERT_EQ(sent.size(), 1u);
    tagContactTypeInfo g;
    contact::GetContactTypeFromCmdPacket(sent[0], g);
    // The id for a new group is -1 in an unsigned 32 bit field, which reads as 4294967295.
    EXPECT_EQ(sent[0].GetAttribUL("ultypeid"), 4294967295u);
    // There is one name box, so its text fills all three language fields.
    EXPECT_EQ(g.typenamechs, "Friends");
    EXPECT_EQ(g.typenamecht, "Friends");
    EXPECT_EQ(g.typenameen, "Friends");
    EXPECT_TRUE(panel->GroupDialogs().empty());
}

TEST_F(EditTest, RenameToSameNameDoesNothingEscCloses) {
    tagContactTypeInfo g;
    ASSERT_TRUE(Db().GetContactTypeInfoByID(&g, 3));
    CDlgContactType* dlg = OpenGroup(panel, &g);
    EXPECT_EQ(dlg->windowTitle(), contact::LangText("contact.menu.editgroup"));
    EXPECT_EQ(dlg->NameBox()->text(), "Work");
    // An unchanged name is refused without a prompt and the dialog stays open. That there was no
    // prompt shows further down, where the offline key is the only one collected.
    EXPECT_FALSE(dlg->OnOK());
    EXPECT_TRUE(Sent("C2S_ADD_CONTACTTYPE_INFO").empty());
    EXPECT_EQ(panel->GroupDialogs().size(), 1u);
    dlg->NameBox()->setText("Office");
    host.SetInt(1042, 0);
    EXPECT_FALSE(dlg->OnOK());  // offline: the box, still open
    EXPECT_EQ(prompter.keys, std::vector<std::string>{"offline.do.waining"});
    EXPECT_EQ(panel->GroupDialogs().size(), 1u);
    QTest::keyClick(dlg->NameBox(), Qt::Key_Escape);
    // Lets the events posted by closing run before the list of dialogs is checked.
    QApplication::processEvents();
    EXPECT_TRUE(panel->GroupDialogs().empty());
}

TEST_F(EditTest, DeleteGroupDialogRunsAndKeepsChoice) {
    Deliver(ContactPacket(Contact(61, 3, "Kay")));
    Deliver(ContactPacket(Contact(62, 3, "Lu")));
    Deliver(ContactPacket(Contact(63, 5, "Mo")));
    // Group 0 is put last on purpose of the order: the groups are handled one by one, so those
    // before it are already sent when it ends the run.
    panel->ShowDelGroupDialog({3, 5, 0});
    CDlgConfirmDelGroup* dlg = panel->DelGroupDialog();
    ASSERT_TRUE(dlg);
    // More than one group takes the warning with a number; the number is 3 for this list.
    EXPECT_EQ(dlg->Label()->GetLabel(),
              contact::LangText("contact.deltedes.groupwarning").replace("%d", "3").trimmed());
    // The first showing starts with the contacts box checked and the group box clear.
    EXPECT_TRUE(dlg->ContactsBox()->isChecked());
    EXPECT_FALSE(dlg->GroupBox()->isChecked());
    dlg->GroupBox()->setChecked(true);
    dlg->ContactsBox()->setChecked(false);
    // Group 0 stops the run quietly: 3 and 5 went, the dialog stays.
    EXPECT_FALSE(dlg->OnOK());
    EXPECT_TRUE(prompter.keys.empty());
    const auto groups = Sent("C2S_DELETE_CONTACTTYPE_INFO");
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].GetAttribUL("ulDeleteContactTypeID"), 3u);
    EXPECT_EQ(groups[1].GetAttribUL("ulDeleteContactTypeID"), 5u);
    EXPECT_TRUE(Sent("C2S_DELETE_CONTACT_INFO").empty());
    EXPECT_TRUE(dlg->isVisible());

    // Shown again for one group: the single warning, the boxes as the user left them.
    ClearSent();
    // Group 3 holds two contacts, yet the warning without a number is used, because just one group
    // is passed.
    panel->ShowDelGroupDialog({3});
    // The same dialog object is shown again, which is how the boxes keep their state.
    EXPECT_EQ(panel->DelGroupDialog(), dlg);
    EXPECT_EQ(dlg->Label()->GetLabel(), contact::LangText("contact.deltede.groupwarning").trimmed());
    EXPECT_TRUE(dlg->GroupBox()->isChecked());
    EXPECT_FALSE(dlg->ContactsBox()->isChecked());
    // Contacts box only: one deletion per contact, the group stays.
    dlg->GroupBox()->setChecked(false);
    dlg->ContactsBox()->setChecked(true);
    EXPECT_TRUE(dlg->OnOK());
    EXPECT_TRUE(Sent("C2S_DELETE_CONTACTTYPE_INFO").empty());
    const auto contacts = Sent("C2S_DELETE_CONTACT_INFO");
    // Both contacts of group 3 are still stored, as no deletion was answered. Contact 63 belongs
    // to group 5 and is left out.
    ASSERT_EQ(contacts.size(), 2u);
    EXPECT_EQ(contacts[0].GetAttribUL("ulDeleteContactID"), 61u);
    EXPECT_EQ(contacts[1].GetAttribUL("ulDeleteContactID"), 62u);
    EXPECT_FALSE(dlg->isVisible());

    // Both unchecked: nothing sent, closed.
    ClearSent();
    panel->ShowDelGroupDialog({5});
    // The group box is still clear from the run before, so this leaves both boxes unchecked.
    dlg->ContactsBox()->setChecked(false);
    EXPECT_TRUE(dlg->OnOK());
    // Since() without a command name is not limited to the delete packets.
    EXPECT_TRUE(Since().empty());
    EXPECT_FALSE(dlg->isVisible());
}

// The band behind OK and Cancel is the skin's "dlg.bottom.bk", in the edit window and the group dialog.
TEST_F(EditTest, BottomBandsTakeTheSkinColour) {
    CQZSkin* skin = CQZSkin::GetInstance();
    // The skin is shared by the whole process, so its colour has to be put back at the end. The
    // checks between are EXPECTs, which carry on after a failure and so reach that line.
    const COLORREF saved = skin->m_clrDlgBottomBk;
    skin->m_clrDlgBottomBk = QZ_RGB(0x12, 0x80, 0x34);
    const QColor band(0x12, 0x80, 0x34);
    for (QWidget* w : {static_cast<QWidget*>(Open(nullptr)), static_cast<QWidget*>(OpenGroup(panel, nullptr))}) {
        const QImage shot = w->grab().toImage();
        const std::string title = w->windowTitle().toStdString();
        EXPECT_EQ(shot.pixelColor(8, shot.height() - 6), band) << title;
        // Rows are measured from the bottom edge: 6 and 33 lie inside the band, 36 lies above it.
        // For an image 300 pixels high these are rows 294, 267 and 264.
        EXPECT_EQ(shot.pixelColor(8, shot.height() - 33), band) << title;
        EXPECT_NE(shot.pixelColor(8, shot.height() - 36), band) << title;
    }
    skin->m_clrDlgBottomBk = saved;
}

}  // namespace

// The note editor: checks, completion of the note, weekly patterns, remind times in two
// zones, the date range, names, and remind persons through the picker.
#include <QApplication>
#include <QRegularExpression>
#include <QTimer>

#include "ImStoreFixture.h"
#include "NoteTestSupport.h"
#include "OrgFixture.h"
#include "srvlink/DBManager.h"

namespace {

// Plays the persons dialog: it records what it was asked and returns prepared choices. The choices
// are handed over even when ok is false, so a cancel test also shows that the editor ignores them.
class ScriptedPicker : public note::IPicker {
public:
    bool Pick(QWidget*, uint32_t me, std::map<unsigned long, tagUserInfo>& users, IDlgMultiUserNotify&,
              std::list<tagDEPART_ITEM>& d, std::list<tagGROUP_ITEM>& g, std::list<tagUserInfo>& u) override {
        askedMe = me;
        start = users;
        d = departs;
        g = groups;
        u = picked;
        return ok;
    }
    bool ok = true;
    uint32_t askedMe = 0;
    std::map<unsigned long, tagUserInfo> start;
    std::list<tagDEPART_ITEM> departs;
    std::list<tagGROUP_ITEM> groups;
    std::list<tagUserInfo> picked;
};

class EditorTest : public NoteTest {
protected:
    void SetUp() override {
        NoteTest::SetUp();
        note::SetPicker(&picker);
        Show();
    }
    void TearDown() override {
        note::SetPicker(nullptr);
        NoteTest::TearDown();
    }
    // The returned pointer is good until the next Open, which deletes that editor.
    CNoteSet* Open(const stNoteInfo* n = nullptr) {
        module->Panel()->OpenEditor(n);
        return module->Panel()->Editor();
    }
    static void Fill(CNoteSet* e, const QString& title, const QString& content) {
        e->m_editTheme.setText(title);
        e->m_editContent.setPlainText(content);
    }
    ScriptedPicker picker;
};

}  // namespace

// The first save has both fields empty and reports just the title, which fixes the order of the
// checks. Neither refusal may add a row or send a packet.
TEST_F(EditorTest, TitleIsCheckedBeforeContent) {
    CNoteSet* e = Open();
    e->OnSave();
    EXPECT_EQ(prompter.keys, (std::vector<std::string>{"note.notewarn.entertitle"}));
    Fill(e, "t", "");
    e->OnSave();
    EXPECT_EQ(prompter.keys.back(), "note.notewarn.entercontent");
    EXPECT_EQ(module->Panel()->List()->count(), 0);
    EXPECT_TRUE(Packets().empty());
}

// Follows a new note through save, list and upload, then renames it to show that an edit reuses
// the row.
TEST_F(EditorTest, NewNoteIsCompletedStoredAndSent) {
    CNoteSet* e = Open();
    Fill(e, "title", QString(900, 'x'));
    e->m_radioImportant.click();
    e->OnSave();
    const stNoteInfo& n = e->m_note;
    EXPECT_TRUE(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9a-f]{4}$")
                    .match(QString::fromStdU16String(n.strGUID))
                    .hasMatch())
        << QString::fromStdU16String(n.strGUID).toStdString();
    EXPECT_EQ(n.important, 1);
    EXPECT_EQ(n.urgency, 0);
    EXPECT_EQ(n.isremind, 0);
    EXPECT_EQ(n.state, 0);
    // The 900 characters entered are cut to 800.
    EXPECT_EQ(n.content.size(), 800u);
    EXPECT_EQ(module->Panel()->List()->count(), 1);
    ASSERT_EQ(Packets().size(), 1u);
    // The packet says 1 while the note itself holds 0: the first is the wire state, the second
    // means not yet confirmed.
    EXPECT_EQ(Packets()[0].GetAttribUL("state"), 1u);

    // Editing keeps the id.
    const std::u16string id = n.strGUID;
    // n refers to the note inside e, which Open deletes, so the note and its id are copied
    // beforehand.
    stNoteInfo copy = n;
    CNoteSet* again = Open(&copy);
    EXPECT_EQ(again->m_editTheme.text(), "title");
    EXPECT_TRUE(again->m_radioImportant.isChecked());
    again->m_editTheme.setText("renamed");
    again->OnSave();
    EXPECT_EQ(again->m_note.strGUID, id);
    EXPECT_EQ(module->Panel()->List()->count(), 1);
    EXPECT_EQ(module->Panel()->List()->NoteAt(0)->theme, u"renamed");
}

// Two numberings meet here. The check boxes start with Monday at 0, while the pattern string
// starts with Sunday at 0, so box i stands for character (i + 1) % 7.
TEST_F(EditorTest, WeeklyPatterns) {
    ZoneScope zone("Asia/Shanghai");
    clock.now = LocalEpoch(2026, 12, 16, 10, 0, 0) * 1000;  // a Wednesday
    CNoteSet* e = Open();
    Fill(e, "t", "c");
    e->m_checkRemind.click();
    EXPECT_TRUE(e->m_bExpanded);
    EXPECT_EQ(e->height(), CNoteSet::kHeight);
    e->m_comboCircle.setCurrentIndex(2);
    e->OnCircleClosed();
    EXPECT_TRUE(e->m_date.isHidden());
    e->m_week[0].setChecked(true);  // Monday
    e->m_week[4].setChecked(true);  // Friday
    // Monday is box 0 and character 1, Friday is box 4 and character 5.
    EXPECT_EQ(e->GetWeekCircle(2), "0100010");
    EXPECT_EQ(e->GetWeekCircle(1), "1111111");
    e->m_date.setDate(QDate(2026, 12, 20));
    // Kind 0 marks the clock's day, Wednesday at character 3, although the date just chosen is a
    // Sunday.
    EXPECT_EQ(e->GetWeekCircle(0), "0001000");
    // An unknown kind gives a pattern with no day set.
    EXPECT_EQ(e->GetWeekCircle(7), "0000000");
    e->m_comboCircle.setCurrentIndex(1);
    e->OnCircleClosed();
    for (const QCheckBox& b : e->m_week) EXPECT_TRUE(b.isChecked());
    e->m_checkRemind.click();
    EXPECT_EQ(e->height(), CNoteSet::kHeight - CNoteSet::kFold);

    // A weekly note fills the boxes back; Sunday is index 0.
    stNoteInfo n = Note(u"W");
    n.isremind = 1;
    n.icircle = 2;
    n.circle = u"1000001";
    CNoteSet* w = Open(&n);
    // Character 0 is Sunday and lands in box 6; character 6 is Saturday and lands in box 5.
    EXPECT_TRUE(w->m_week[6].isChecked());
    EXPECT_TRUE(w->m_week[5].isChecked());
    EXPECT_FALSE(w->m_week[0].isChecked());
    EXPECT_EQ(w->m_btnSave.pos(), QPoint(260, 360));
}

// The same wall-clock time is tried in two zones, and each must give its own epoch. 08:15 in
// Shanghai is 00:15 UTC, so a conversion that ignored the zone would be eight hours off in the
// first round.
TEST_F(EditorTest, RemindTimeIsTheMomentsEpochInEveryZone) {
    for (const char* tz : {"Asia/Shanghai", "UTC"}) {
        ZoneScope zone(tz);
        clock.now = LocalEpoch(2026, 12, 16, 10, 0, 0) * 1000;
        CNoteSet* e = Open();
        Fill(e, "t", "c");
        e->m_checkRemind.click();
        e->m_date.setDate(QDate(2026, 12, 20));
        e->m_time.setTime(QTime(8, 15));
        const uint32_t t = e->GetRemindTime();
        EXPECT_EQ(t, uint32_t(LocalEpoch(2026, 12, 20, 8, 15, 0))) << tz;
        e->OnSave();
        // It reads back to the same wall clock.
        stNoteInfo n = e->m_note;
        EXPECT_EQ(n.isremind, 1);
        CNoteSet* again = Open(&n);
        EXPECT_EQ(again->m_date.date(), QDate(2026, 12, 20)) << tz;
        EXPECT_EQ(again->m_time.time(), QTime(8, 15)) << tz;
        EXPECT_EQ(again->GetRemindTime(), t);
    }
}

TEST_F(EditorTest, DateWithinThirtyDays) {
    ZoneScope zone("UTC");
    clock.now = LocalEpoch(2026, 12, 16, 10, 0, 0) * 1000;
    CNoteSet* e = Open();
    // Thirty days either side of 16 December: 16 November, and 15 January of the next year.
    EXPECT_EQ(e->m_date.minimumDate(), QDate(2026, 11, 16));
    EXPECT_EQ(e->m_date.maximumDate(), QDate(2027, 1, 15));
    // A date past the range is pulled back to its last day.
    e->m_date.setDate(QDate(2027, 3, 1));
    EXPECT_EQ(e->m_date.date(), QDate(2027, 1, 15));
}

TEST_F(EditorTest, NamesAndMessageReminderPersons) {
    // Eleven characters, the comma included, are kept whole; with twelve, the first seven remain
    // and "..." follows.
    EXPECT_EQ(CNoteSet::ShortNames("abcdefghij,"), "abcdefghij,");
    EXPECT_EQ(CNoteSet::ShortNames("abcdefghijk,"), "abcdefg...");
    tagUserInfo ann;
    ann.userid = 5;
    ann.realname = "Ann";
    host.SetImUser(ann);
    CNoteSet* e = Open();
    // 5 gives "Ann,", 0 is skipped, and 9 adds a lone comma.
    EXPECT_EQ(e->GetRemindNames("5,0,9,7"), "Ann,,");  // 9 unknown: empty name; "7" has no comma
    // A leading comma ends the reading at once, so not even the known id 5 gives a name.
    EXPECT_EQ(e->GetRemindNames(",5,"), "");

    // A message reminder with nobody chosen names the user himself.
    Fill(e, "t", "c");
    e->m_checkRemind.click();
    e->OnMsgRemind();
    EXPECT_FALSE(e->m_btnPersons.isHidden());
    e->OnSave();
    EXPECT_EQ(e->m_note.isremind, 2);
    // The signed-in user's id in the stored list form, where each id is followed by a comma.
    EXPECT_EQ(e->m_note.remindobjectid, u"77,");
}

// This fixture gives the host no notify object, so the editor must return before it asks the
// picker; askedMe still being 0 proves that.
TEST_F(EditorTest, PickerWithoutNotifyObjectChangesNothing) {
    CNoteSet* e = Open();
    e->m_strRemindIds = "5,";
    e->OnRemindPersons();
    EXPECT_EQ(e->m_strRemindIds, "5,");
    EXPECT_EQ(picker.askedMe, 0u);
}

TEST_F(EditorTest, ModalEditSavesSendsAndLeavesTheList) {
    stNoteInfo n = Note(u"M", 1, u"old");
    // Queued before the dialog opens, because the WindowMessage call below blocks until it closes.
    // The dialog's own event loop then runs this and presses save from inside.
    QTimer::singleShot(0, [] {
        if (auto* dlg = qobject_cast<CNoteSet*>(QApplication::activeModalWidget())) {
            dlg->m_editTheme.setText("new");
            dlg->OnSave();
        }
    });
    QTimer::singleShot(3000, [] {  // never left waiting
        if (QWidget* w = QApplication::activeModalWidget()) w->close();
    });
    module->Panel()->WindowMessage(CNoteWnd::WM_NOTE_MODALEDIT, 0, reinterpret_cast<intptr_t>(&n));
    EXPECT_EQ(n.theme, u"new");
    EXPECT_EQ(n.strGUID, u"M");
    stNoteInfo stored;
    module->Panel()->Remind().GetNoteInfoByID(&stored, u"M");
    EXPECT_EQ(stored.theme, u"new");
    // The stored note is still pending while the packet asks the server to keep it.
    EXPECT_EQ(stored.state, 0);
    ASSERT_EQ(Packets().size(), 1u);
    EXPECT_EQ(Packets()[0].GetAttribUL("state"), 1u);
    EXPECT_EQ(module->Panel()->List()->count(), 0);
}

// Choosing departments expands them to their members without removing repeats. The test builds a
// real organisation store, so it sets up its own host and folder instead of using the fixture.
TEST(EditorStoreTest, UserInTwoDepartmentsIsListedTwice) {
    QTemporaryDir dir;
    imkit::FakeHost host;
    host.SetText(1033, (dir.path() + "/").toStdU16String());
    tagUserInfo me;
    me.userid = 77;
    host.SetUser(me);
    int notify = 0;
    // Without this the editor would not open the picker at all.
    host.SetPickerNotify(&notify);
    imstore::TempFolder folder;
    imstore::StoreFiles files;
    ASSERT_TRUE(imstore::CreateStoreDatabases(folder.Path(), files));
    CDBManager* store = CDBManager::GetInstance();
    ASSERT_TRUE(store->ConnectProDb(files.messages));
    ASSERT_TRUE(store->ConnectStructDb(files.structure));
    store->RebuildProDataBase();
    store->RebuildStructDataBase();
    orgfixture::Org org;
    const auto depart = [](uint32_t id, const char* name, uint32_t parent) {
        orgfixture::Department d;
        d.id = d.realid = id;
        d.name = name;
        d.parentid = parent;
        return d;
    };
    org.departs = {depart(100, "Head", 0), depart(101, "Dev", 100), depart(102, "Sales", 100)};
    org.roots = {100};
    const auto user = [](uint32_t id, const char* name) {
        orgfixture::User u;
        u.info.userid = id;
        u.info.realname = name;
        u.info.account = name;
        u.state = 1;
        return u;
    };
    org.users = {user(10, "Ann"), user(11, "Bob")};
    // Each entry starts with the department and then the user: Ann belongs to Dev and Sales, Bob
    // to Sales alone.
    org.members = {{101, 10, 0, 1, 1}, {102, 10, 0, 1, 1}, {102, 11, 0, 1, 1}};
    ASSERT_TRUE(orgfixture::ApplyDownload(*store, org, files.structure));
    {
        // The inner block ends the module and its panel before the two database singletons are
        // released below.
        CNoteModule module(&host);
        module.ShowWnd(nullptr);
        ScriptedPicker picker;
        tagDEPART_ITEM dev, sales;
        dev.departmentid = 101;
        sales.departmentid = 102;
        picker.departs = {dev, sales};
        picker.picked = {user(10, "Ann").info};  // covered by the departments: filtered out
        note::SetPicker(&picker);
        module.Panel()->OpenEditor(nullptr);
        CNoteSet* e = module.Panel()->Editor();
        e->OnRemindPersons();
        note::SetPicker(nullptr);
        EXPECT_EQ(picker.askedMe, 77u);
        // Dev gives 10, Sales gives 10 and 11. Ann, picked singly as well, adds no third 10.
        EXPECT_EQ(e->m_strRemindIds, "10,10,11,");
        EXPECT_EQ(e->m_strRemindNames, "Ann,Ann,Bob,");
        // The full names take twelve characters, one more than is shown whole, so seven and the
        // dots remain.
        EXPECT_EQ(e->m_editNames.text(), "Ann,Ann...");
        // A cancelled picker keeps the persons.
        picker.ok = false;
        note::SetPicker(&picker);
        e->OnRemindPersons();
        // The picker is a local object, so the global pointer to it is cleared before the block
        // ends.
        note::SetPicker(nullptr);
        EXPECT_EQ(e->m_strRemindIds, "10,10,11,");
    }
    CDBManager::ReleaseInstance();
    CNoteDBManager::ReleaseInstance();
}

// The note list: expansion arithmetic, shortened texts, marks, the menu and deletion.
#include "NoteTestSupport.h"

namespace {

// Drives a CNoteList of five notes through its click, link and menu handlers directly, with no
// mouse events. An expanded note takes an extra detail row below it, so the tests follow how row
// numbers shift as the expansion moves. Requests to edit or delete reach RecordingOwner, which
// keeps just the GUIDs and so holds no pointer into the list's notes. The static text helpers are
// checked on their own.
class RecordingOwner : public CListNotify {
public:
    void EditNote(stNoteInfo* n) override { edited.push_back(n->strGUID); }
    void DeleteNote(stNoteInfo* n) override { deleted.push_back(n->strGUID); }
    std::vector<std::u16string> edited, deleted;
};

class ListTest : public NoteTest {
protected:
    void SetUp() override {
        NoteTest::SetUp();
        list = std::make_unique<CNoteList>(&owner, nullptr);
        list->resize(300, 200);
        for (const char16_t* id : {u"n0", u"n1", u"n2", u"n3", u"n4"}) list->AddNote(Note(id, 1, id));
    }
    // A row without a note behind it reads as "(detail)", so a wrong index shows up in the failure
    // text instead of dereferencing null.
    std::u16string IdAt(int row) const {
        stNoteInfo* n = list->NoteAt(row);
        return n ? n->strGUID : u"(detail)";
    }
    RecordingOwner owner;
    std::unique_ptr<CNoteList> list;
};

}  // namespace

TEST_F(ListTest, ClickExpandsWithTheDetailRowBelow) {
    // -2 is the answer while no note is expanded.
    EXPECT_EQ(list->ExpandedRow(), -2);
    list->ClickRow(1);
    EXPECT_EQ(list->ExpandedRow(), 1);
    EXPECT_EQ(IdAt(2), u"(detail)");
    EXPECT_EQ(list->RowKind(1), 1);
    EXPECT_EQ(list->RowKind(2), 2);
    EXPECT_FALSE(list->DeleteLink()->isHidden());

    // Row 3 (n2) with row 1 expanded: n2, now at 2, expands; its detail at 3.
    list->ClickRow(3);
    EXPECT_EQ(list->ExpandedRow(), 2);
    EXPECT_EQ(IdAt(2), u"n2");
    EXPECT_EQ(IdAt(3), u"(detail)");
    // Five notes plus one detail row: the old detail is removed before the new one counts.
    EXPECT_EQ(list->count(), 6);

    // The expanded row and its detail again: nothing changes.
    list->ClickRow(2);
    list->ClickRow(3);
    EXPECT_EQ(list->ExpandedRow(), 2);
    EXPECT_EQ(list->count(), 6);

    // A row above: it keeps its index.
    list->ClickRow(0);
    EXPECT_EQ(list->ExpandedRow(), 0);
    EXPECT_EQ(IdAt(1), u"(detail)");
    EXPECT_EQ(IdAt(2), u"n1");
    // No row under the point: nothing.
    list->ClickRow(-1);
    list->ClickRow(99);
    EXPECT_EQ(list->ExpandedRow(), 0);
}

TEST_F(ListTest, DeletionFreesTheRowAndHidesTheLink) {
    list->ClickRow(3);
    list->OnLinkClicked(QStringLiteral("x"));  // another text: ignored
    EXPECT_TRUE(owner.deleted.empty());
    EXPECT_EQ(list->OnLinkClicked(QStringLiteral("×")), 1);
    EXPECT_EQ(owner.deleted, (std::vector<std::u16string>{u"n3"}));
    EXPECT_EQ(list->ExpandedRow(), -2);
    EXPECT_TRUE(list->DeleteLink()->isHidden());
    // Both n3 and its detail row are gone: 6 rows become 4.
    EXPECT_EQ(list->count(), 4);
    for (int r = 0; r < list->count(); ++r) EXPECT_NE(list->NoteAt(r), nullptr);

    // The menu: change edits the expanded row's note, delete removes it, dismissed nothing.
    int command = 1;
    list->menu = [&command](const QPoint&) { return command; };
    // The right click also expands n1, which is why the count below is 5: four notes and a detail
    // row.
    list->RightClickRow(1, QPoint());
    EXPECT_EQ(owner.edited, (std::vector<std::u16string>{u"n1"}));
    command = 0;
    list->RightClickRow(1, QPoint());
    EXPECT_EQ(list->count(), 5);
    command = 2;
    list->RightClickRow(0, QPoint());
    EXPECT_EQ(owner.deleted.back(), u"n0");
    // The expansion moved from n1 to n0, then n0 left with its detail row, leaving n1, n2 and n4.
    EXPECT_EQ(list->count(), 3);
    list->RightClickRow(-1, QPoint());  // no row: no menu
    EXPECT_EQ(owner.deleted.size(), 2u);

    list->DoubleClickRow(0);  // expands first with the click, then edits
    EXPECT_TRUE(owner.edited.size() == 1u);
    // The double click on a collapsed row recorded no edit, so the row is expanded first; row 0 is
    // n1 now that n0 is deleted.
    list->ClickRow(0);
    list->DoubleClickRow(0);
    EXPECT_EQ(owner.edited.back(), u"n1");
}

TEST_F(ListTest, ModifyReplacesTheFirstMatchOnly) {
    stNoteInfo n = Note(u"n2", 1, u"renamed");
    list->ModifyNote(n);
    EXPECT_EQ(list->NoteAt(2)->theme, u"renamed");
    EXPECT_EQ(list->item(2)->text(), "renamed");
    // An id that matches no note is dropped, not added.
    list->ModifyNote(Note(u"nope", 1, u"x"));
    EXPECT_EQ(list->count(), 5);
    list->DeleteAllNotes();
    EXPECT_EQ(list->count(), 0);
}

TEST_F(ListTest, ShortenedTextsTimesAndMarks) {
    const std::u16string t20(20, u'题'), t21(21, u'题');
    EXPECT_EQ(CNoteList::ShortTitle(t20), QString::fromStdU16String(t20));
    // Titles of up to 20 characters stay whole; from 21 they are cut to 14 plus dots, not to 20.
    EXPECT_EQ(CNoteList::ShortTitle(t21), QString(14, QChar(u'题')) + "...");
    stNoteInfo n = Note(u"x");
    n.content = std::u16string(14, u'a');
    EXPECT_EQ(CNoteList::DetailText(n), QString(14, 'a'));
    n.content = std::u16string(15, u'a');
    EXPECT_EQ(CNoteList::DetailText(n), QString(14, 'a') + "...");
    // The detail text shows local time, so the zone is fixed before the epoch is computed.
    ZoneScope zone("Asia/Shanghai");
    n.isremind = 1;
    n.ulremindtime = static_cast<uint32_t>(LocalEpoch(2026, 12, 14, 7, 5, 59));
    // With isremind 1 the time replaces the content; 07:05:59 loses its seconds without rounding
    // up.
    EXPECT_EQ(CNoteList::DetailText(n), "07:05");

    const struct {
        int important, urgency, mark;
    } marks[] = {{1, 1, 3}, {1, 0, 1}, {0, 1, 2}, {0, 0, 0}};
    for (const auto& m : marks) {
        n.important = m.important;
        n.urgency = m.urgency;
        EXPECT_EQ(CNoteList::MarkKind(n), m.mark) << m.important << m.urgency;
    }
}

// The attributes page and the add-tag dialog.
#include <QComboBox>
#include <QKeyEvent>
#include <QTimer>

#include "FvFixture.h"
#include "fileview/AddTag.h"
#include "fileview/FileViewDlg.h"
#include "qzui/controls/HyperLink.h"
#include "qzui/controls/XPButton.h"
#include "skin/SmallControls.h"
#include "skin/TabSheet.h"
#include "fileview/SmartAccDlg.h"

using namespace fvtest;

namespace {
// Names(3, "t") gives t0, t1 and t2, all different, so a document really gets n tags.
std::vector<std::u16string> Names(int n, const char* prefix) {
    std::vector<std::u16string> names;
    for (int i = 0; i < n; ++i) names.push_back(kbfixture::U(prefix + std::to_string(i)));
    return names;
}
// Centred in height only: x decides whether a click meets the square of a mark, at 5, or its
// label, at 40.
QPoint Centre(QWidget* w, int x) { return QPoint(x, w->height() / 2); }
}  // namespace

// One tag more than the page has room for. The id list must stop at fifteen as well, and the
// related-items page must get the same list, or it would search for a tag the page does not show.
TEST_F(FileViewFixture, SixteenTagsShowFifteenLinksAndIds) {
    const std::u16string doc = lib->DocId("alpha.doc");
    ASSERT_TRUE(env->TagDoc(doc, Names(16, "t")));
    CMainFileInfoDlg* frame = Open();
    Show(0, Q(doc), Q(lib->Path("alpha.doc")));
    CFileViewDlg& page = frame->m_FileViewDlg;
    int shown = 0;
    // A slot without a link gives null, so the link is tested before its visibility.
    for (int i = 0; i < CFileViewDlg::kMaxTags; ++i) shown += page.TagLink(i) && page.TagLink(i)->isVisible();
    EXPECT_EQ(shown, 15);
    EXPECT_EQ(page.m_strTagIDs.split(u',').size(), 15);
    EXPECT_EQ(frame->m_SmartAccDlg.m_strTagIDs, page.m_strTagIDs);
    EXPECT_TRUE(page.AddLink()->isVisible());
    // Rows wrap inside the page.
    for (int i = 0; i < 15; ++i) EXPECT_LE(page.TagLink(i)->geometry().right(), page.width());
}

TEST_F(FileViewFixture, PathsOf32And33Characters) {
    CMainFileInfoDlg* frame = Open();
    CFileViewDlg& page = frame->m_FileViewDlg;
    // The folder part has 3 characters and the extension 4, so 25 letters make 32 and 26 make 33.
    // Up to 32 the whole path is shown under the path label; from 33 on only the file name is
    // shown, under the file label.
    const QString p32 = QStringLiteral("/a/") + QString(25, u'x') + QStringLiteral(".txt");
    const QString p33 = QStringLiteral("/a/") + QString(26, u'x') + QStringLiteral(".txt");
    ASSERT_EQ(p32.size(), 32);
    // The path does not belong to the document with this id, so the page must be showing the text
    // it was given.
    Show(0, Q(lib->DocId("beta.txt")), p32);
    EXPECT_EQ(page.PathLabel()->GetLabel(), CQZSkin::GetInstance()->GetLangTextInfo("fileview.path"));
    EXPECT_EQ(page.PathValue()->GetLabel(), p32);
    Show(0, Q(lib->DocId("beta.txt")), p33);
    EXPECT_EQ(page.PathLabel()->GetLabel(), CQZSkin::GetInstance()->GetLangTextInfo("fileview.file"));
    EXPECT_EQ(page.PathValue()->GetLabel(), QString(26, u'x') + QStringLiteral(".txt"));
}

// Kind 4 opens the search. The page itself then works with kind 0, while the related-items page
// gets 2, its kind for search results. With title and path hidden, the tag label moves up to 20.
TEST_F(FileViewFixture, SearchHidesTitlePathRemarkAndSave) {
    env->AddMark(u"urgent");
    CMainFileInfoDlg* frame = Open();
    Show(4, QString(), QString());
    CFileViewDlg& page = frame->m_FileViewDlg;
    EXPECT_EQ(page.m_nKind, 0);
    EXPECT_FALSE(page.TitleLabel()->isVisible());
    EXPECT_FALSE(page.PathLabel()->isVisible());
    EXPECT_FALSE(page.RemarkEdit()->isVisible());
    EXPECT_FALSE(page.SaveButton()->isVisible());
    EXPECT_EQ(page.TagLabel()->y(), 20);
    ASSERT_TRUE(page.MarkBox(0));
    EXPECT_TRUE(page.MarkBox(0)->isVisible());
    EXPECT_EQ(frame->m_SmartAccDlg.m_nKind, 2);
}

TEST_F(FileViewFixture, MarkSquareModifiesAndLabelSwitchesTheRelatedPage) {
    const int mark = env->AddMark(u"urgent");
    CMainFileInfoDlg* frame = Open();
    Show(0, Q(lib->DocId("alpha.doc")), Q(lib->Path("alpha.doc")));
    CFileViewDlg& page = frame->m_FileViewDlg;
    CCheckBoxEx* box = page.MarkBox(0);
    ASSERT_TRUE(box);
    // A click on the square ticks the mark and makes the page modified, and leaves the
    // related-items page at kind 0.
    QTest::mouseClick(box, Qt::LeftButton, {}, Centre(box, 5));
    Pump();
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(page.m_bModified, 1);
    EXPECT_TRUE(page.SaveButton()->isEnabled());
    EXPECT_EQ(frame->m_SmartAccDlg.m_nKind, 0);

    // A click on the label leaves the tick as it was and turns the related-items page to kind 1
    // with this mark's id.
    QTest::mouseClick(box, Qt::LeftButton, {}, Centre(box, 40));
    Pump();
    EXPECT_TRUE(box->isChecked());
    EXPECT_EQ(frame->m_SmartAccDlg.m_nKind, 1);
    EXPECT_EQ(frame->m_SmartAccDlg.m_strID, QString::number(mark));
    EXPECT_EQ(frame->Mode(), 0);
    EXPECT_TRUE(page.SmartButton()->isVisible());
}

// A library without marks: the remark sits below the marks' label, clear of the path and tags.
TEST_F(FileViewFixture, WithoutMarksTheRemarkStaysBelowTheirLabel) {
    CMainFileInfoDlg* frame = Open();
    Show(0, Q(lib->DocId("alpha.doc")), Q(lib->Path("alpha.doc")));
    CFileViewDlg& page = frame->m_FileViewDlg;
    ASSERT_TRUE(page.PathLabel()->isVisible());
    const QRect mark = page.MarkLabel()->geometry();
    // QRect::bottom() is the last row inside the rectangle, so 1 leads to the edge below it and 10
    // is the gap.
    EXPECT_EQ(page.RemarkEdit()->y(), mark.bottom() + 1 + 10);
    EXPECT_EQ(page.RemarkLabel()->y(), page.RemarkEdit()->y());
    for (QWidget* w : {static_cast<QWidget*>(page.PathLabel()), static_cast<QWidget*>(page.TagLabel()),
                       static_cast<QWidget*>(page.AddLink())})
        EXPECT_FALSE(page.RemarkEdit()->geometry().intersects(w->geometry())) << w->metaObject()->className();
}

TEST_F(FileViewFixture, RemarkRowFollowsTheMarks) {
    for (int i = 0; i < 5; ++i) env->AddMark(kbfixture::U("m" + std::to_string(i)));
    CMainFileInfoDlg* frame = Open();
    Show(0, Q(lib->DocId("alpha.doc")), Q(lib->Path("alpha.doc")));
    CFileViewDlg& page = frame->m_FileViewDlg;
    // Five marks need a second row. The fourth, index 3, stands in it, 20 below the first.
    const int secondRowBottom = page.MarkBox(3)->geometry().y() + page.MarkBox(3)->height();
    EXPECT_EQ(page.MarkBox(3)->y(), page.MarkBox(0)->y() + 20);
    EXPECT_EQ(page.RemarkEdit()->y(), secondRowBottom + 10);
    // The box fills what is left above 180: if the second row ended at 120, it would start at 130
    // and be 50 high.
    EXPECT_EQ(page.RemarkEdit()->height(), 180 - secondRowBottom - 10);
    EXPECT_TRUE(page.RemarkEdit()->isVisible());

    // Three rows of tags push the marks down until no room is left above 180.
    const std::u16string doc = lib->DocId("beta.txt");
    ASSERT_TRUE(env->TagDoc(doc, Names(15, "a-rather-long-tag-")));
    Show(0, Q(doc), Q(lib->Path("beta.txt")));
    EXPECT_FALSE(page.RemarkEdit()->isVisible());
    EXPECT_FALSE(page.RemarkLabel()->isVisible());
}

// The remark box ends above the save button below it, with and without marks.
TEST_F(FileViewFixture, RemarkEndsAboveTheSaveButton) {
    CMainFileInfoDlg* frame = Open();
    CFileViewDlg& page = frame->m_FileViewDlg;
    // The first pass has no marks. The second adds one and shows the same document again, so the
    // layout has to be worked out anew in an open window.
    for (int marks = 0; marks < 2; ++marks) {
        if (marks) env->AddMark(u"urgent");
        Show(0, Q(lib->DocId("alpha.doc")), Q(lib->Path("alpha.doc")));
        ASSERT_TRUE(page.RemarkEdit()->isVisible()) << marks;
        ASSERT_TRUE(page.SaveButton()->isVisible()) << marks;
        const QRect remark = page.RemarkEdit()->geometry();
        EXPECT_FALSE(remark.intersects(page.SaveButton()->geometry())) << marks;
        EXPECT_LE(remark.bottom() + 1, 180) << marks;
        // Ending above the button is not enough, as a box squeezed to nothing would pass that too;
        // it must keep at least 40 in height.
        EXPECT_GE(remark.height(), 40) << marks;
    }
}

TEST_F(FileViewFixture, SaveRoundTripAndEnterSaves) {
    const int urgent = env->AddMark(u"urgent");
    env->AddMark(u"later");
    const std::u16string doc = lib->DocId("alpha.doc");
    ASSERT_TRUE(env->TagDoc(doc, {u"old"}));
    CMainFileInfoDlg* frame = Open();
    Show(0, Q(doc), Q(lib->Path("alpha.doc")));
    CFileViewDlg& page = frame->m_FileViewDlg;
    // The tags carry id 0 and a name, so the save has to find or create them by name. They replace
    // the stored tag "old", which must be gone afterwards.
    page.m_vecTags = {{0, u"red"}, {0, u"blue"}};
    page.MarkBox(0)->setChecked(true);
    page.RemarkEdit()->setText(QStringLiteral("read again"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // sendEvent returns after the key has been handled, so the save is over when the checks begin.
    QCoreApplication::sendEvent(page.RemarkEdit(), &enter);
    EXPECT_EQ(page.m_bModified, 0);

    std::vector<stTagInfo> tags;
    env->Store()->GetDocTagInfo(doc, tags);
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].TagName + u"," + tags[1].TagName, u"red,blue");
    EXPECT_EQ(env->Store()->GetRemarkByDocID(doc), u"read again");
    std::vector<stMarkInfo> marks;
    env->Store()->GetDocMarkInfo(doc, marks);
    // GetDocMarkInfo lists marks the document does not carry as well, so each one's flag is
    // compared: set for urgent, clear for later.
    for (const stMarkInfo& m : marks) EXPECT_EQ(m.Carried != 0, m.MarkID == kbfixture::U(std::to_string(urgent)));
    // The tag names are also kept in the content database, which the save must bring up to date.
    // The order of the names in the list is left open.
    EXPECT_EQ(env->Count(CDBProcess::kContent, "SELECT COUNT(*) FROM DocContent WHERE TagList LIKE '%red%' AND TagList LIKE '%blue%';"), 1);

    // Shown again, the page reads what was saved.
    Show(0, Q(doc), Q(lib->Path("alpha.doc")));
    EXPECT_EQ(page.m_vecTags.size(), 2u);
    EXPECT_TRUE(page.MarkBox(0)->isChecked());
    EXPECT_EQ(page.RemarkEdit()->text(), QStringLiteral("read again"));
}

TEST_F(FileViewFixture, MarksWithoutABoxSurviveTheSave) {
    std::vector<int> ids;
    for (int i = 0; i < 10; ++i) ids.push_back(env->AddMark(kbfixture::U("m" + std::to_string(i))));
    const std::u16string doc = lib->DocId("alpha.doc");
    // The document carries the first mark and the last two of ten. A save that wrote just the
    // ticked boxes would drop the marks beyond the last box, so three must still be carried
    // afterwards.
    ASSERT_TRUE(env->Store()->SaveMarkInfo(doc, kbfixture::U(std::to_string(ids[0]) + "," + std::to_string(ids[8]) + "," +
                                                            std::to_string(ids[9])), u""));
    CMainFileInfoDlg* frame = Open();
    Show(0, Q(doc), Q(lib->Path("alpha.doc")));
    frame->m_FileViewDlg.OnbtnSave();
    std::vector<stMarkInfo> marks;
    env->Store()->GetDocMarkInfo(doc, marks);
    int carried = 0;
    for (const stMarkInfo& m : marks) carried += m.Carried != 0;
    EXPECT_EQ(carried, 3);
}

// The tags hold each name once while the id list keeps one entry for every word typed: "a b  a"
// gives two tags and three ids. "ab b" and "b ab" show that names are compared whole, as b must
// not be taken for a part of ab. Blanks alone give neither tags nor ids.
TEST_F(FileViewFixture, AddTagParsesAndDedupesWholeNames) {
    struct Case {
        const char* text;
        std::vector<std::u16string> tags;
        int ids;
    };
    const Case cases[] = {
        {"a b  a", {u"a", u"b"}, 3}, {"ab b", {u"ab", u"b"}, 2}, {"b ab", {u"b", u"ab"}, 2}, {"   ", {}, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CAddTag dlg;
        dlg.Create();
        dlg.TagEdit()->setText(QString::fromUtf8(c.text));
        dlg.OnOK();
        std::vector<std::u16string> names;
        for (const stTagInfo& t : dlg.m_vecTags) names.push_back(t.TagName);
        EXPECT_EQ(names, c.tags);
        // Splitting an empty string yields one empty part, so the empty list is counted as 0
        // separately.
        EXPECT_EQ(dlg.m_strTagIDs.isEmpty() ? 0 : int(dlg.m_strTagIDs.split(u',').size()), c.ids);
        EXPECT_EQ(dlg.result(), IDOK);
    }
}

TEST_F(FileViewFixture, AddTagOffersTenTagsInRowsAndAppendsWholeNames) {
    const std::u16string doc = lib->DocId("alpha.doc");
    // Twelve tags, two more than the dialog offers.
    ASSERT_TRUE(env->TagDoc(doc, Names(12, "k")));
    CAddTag dlg;
    // Set before Create, which puts the names of these tags into the edit; the clicks below build
    // on the text "ab ".
    dlg.m_vecTags = {{0, u"ab"}};
    dlg.Create();
    std::vector<int> rows;
    for (int i = 0; i < CAddTag::kMaxOffered; ++i) {
        ASSERT_TRUE(dlg.OfferedLink(i));
        EXPECT_FALSE(dlg.OfferedLink(i)->isHidden());
        rows.push_back(dlg.OfferedLink(i)->y());
    }
    // Four links to a row and rows 20 apart, so ten links fill two rows and leave two in the
    // third.
    EXPECT_EQ(rows, (std::vector<int>{5, 5, 5, 5, 25, 25, 25, 25, 45, 45}));
    EXPECT_EQ(dlg.OfferedLink(4)->x(), 0);
    EXPECT_EQ(dlg.TypeBox()->itemData(0).toInt(), 0);

    // A new name is added with a blank after it, ready for the next. The b inside ab does not
    // count as present, but b as a word of its own does: then nothing is added and the closing
    // blank goes. Text of blanks alone is dropped.
    EXPECT_EQ(CAddTag::AppendName(QStringLiteral("ab "), QStringLiteral("b")), QStringLiteral("ab b "));
    EXPECT_EQ(CAddTag::AppendName(QStringLiteral("ab b "), QStringLiteral("b")), QStringLiteral("ab b"));
    EXPECT_EQ(CAddTag::AppendName(QStringLiteral("  "), QStringLiteral("b")), QStringLiteral("b "));

    // A click on an offered tag goes through the dialog's messages.
    CHyperLink* k0 = dlg.OfferedLink(0);
    CHyperLinkClickEvent click(k0, k0->GetDocID(), k0->GetLabel());
    QCoreApplication::sendEvent(&dlg, &click);
    Pump();
    EXPECT_EQ(dlg.TagEdit()->text(), QStringLiteral("ab ") + k0->GetLabel() + u' ');
    // The same click again finds the name already there, so the text loses its closing blank and
    // does not grow.
    QCoreApplication::sendEvent(&dlg, &click);
    Pump();
    EXPECT_EQ(dlg.TagEdit()->text(), QStringLiteral("ab ") + k0->GetLabel());
}

TEST_F(FileViewFixture, AddTagThroughThePageAndCancel) {
    const std::u16string doc = lib->DocId("alpha.doc");
    ASSERT_TRUE(env->TagDoc(doc, {u"keep"}));
    CMainFileInfoDlg* frame = Open();
    Show(0, Q(doc), Q(lib->Path("alpha.doc")));
    CFileViewDlg& page = frame->m_FileViewDlg;
    CHyperLinkClickEvent add(page.AddLink(), page.AddLink()->GetDocID(), QStringLiteral("++"));

    // Set before the click is sent, because the dialog is modal and sendEvent does not return
    // until it closes. The timer fires inside the dialog's own event loop and finds it as the
    // active modal widget.
    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<CAddTag*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        dlg->TagEdit()->setText(QStringLiteral("other"));
        QTest::mouseClick(dlg->CancelButton(), Qt::LeftButton);
    });
    QCoreApplication::sendEvent(&page, &add);
    // After a cancel the typed text is discarded: the page keeps its tag and is not modified.
    ASSERT_EQ(page.m_vecTags.size(), 1u);
    EXPECT_EQ(page.m_vecTags[0].TagName, u"keep");
    EXPECT_EQ(page.m_bModified, 0);

    QTimer::singleShot(0, [] {
        auto* dlg = qobject_cast<CAddTag*>(QApplication::activeModalWidget());
        ASSERT_TRUE(dlg);
        // The dialog starts with the page's tags, so the user adds to them and does not begin from
        // nothing.
        EXPECT_EQ(dlg->TagEdit()->text(), QStringLiteral("keep "));
        dlg->TagEdit()->setText(QStringLiteral("keep fresh"));
        QTest::mouseClick(dlg->OkButton(), Qt::LeftButton);
    });
    QCoreApplication::sendEvent(&page, &add);
    Pump();
    ASSERT_EQ(page.m_vecTags.size(), 2u);
    EXPECT_EQ(page.m_bModified, 1);
    EXPECT_TRUE(page.TagLink(1)->isVisible());
    EXPECT_EQ(page.TagLink(1)->GetLabel(), QStringLiteral("fresh"));
    // Only saving stores them.
    std::vector<stTagInfo> stored;
    env->Store()->GetDocTagInfo(doc, stored);
    EXPECT_EQ(stored.size(), 1u);
}

// One tag that cannot be linked leaves every earlier link and mark as it was.
TEST_F(FileViewFixture, FailedSaveKeepsTheStoredTagsAndMarks) {
    const int mark = env->AddMark(u"urgent");
    const std::u16string doc = lib->DocId("alpha.doc");
    ASSERT_TRUE(env->TagDoc(doc, {u"old1", u"old2"}));
    CMainFileInfoDlg* frame = Open();
    Show(0, Q(doc), Q(lib->Path("alpha.doc")));
    CFileViewDlg& page = frame->m_FileViewDlg;
    // The first tag is valid and the second, with its empty name, is not, so the save fails with
    // part of its work done and has to take that part back.
    page.m_vecTags = {{0, u"new"}, {0, u""}};
    page.MarkBox(0)->setChecked(true);
    page.m_bModified = 1;
    page.OnbtnSave();
    // The page stays modified because nothing was stored, so the user can correct the tags and
    // save again.
    EXPECT_EQ(page.m_bModified, 1);
    std::vector<stTagInfo> tags;
    env->Store()->GetDocTagInfo(doc, tags);
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(tags[0].TagName, u"old1");
    // The mark ticked for the failed save must not be stored either: tags and marks are kept or
    // dropped together.
    EXPECT_EQ(env->Count(CDBProcess::kQz, "SELECT COUNT(*) FROM DocMark WHERE MarkID = ?;", {mark}), 0);
}

// The search's marks filter: a mark's click lists what carries every ticked mark; Enter
// stores nothing for the search.
TEST_F(FileViewFixture, SearchMarksFilterAndSaveNothing) {
    const int a = env->AddMark(u"a");
    const int b = env->AddMark(u"b");
    CMainFileInfoDlg* frame = Open();
    Show(4, QString(), QString());
    CFileViewDlg& page = frame->m_FileViewDlg;
    // In the search a click on the label ticks the box. Each click adds to the filter, so after
    // the second both ids are listed, joined by a comma in the order of the boxes.
    for (int i : {0, 1}) {
        CCheckBoxEx* box = page.MarkBox(i);
        QTest::mouseClick(box, Qt::LeftButton, {}, Centre(box, 40));
        Pump();
        EXPECT_TRUE(box->isChecked());
    }
    EXPECT_EQ(frame->m_SmartAccDlg.m_nKind, 2);
    EXPECT_EQ(frame->m_SmartAccDlg.m_strMarkIDs, QString::number(a) + u',' + QString::number(b));
    EXPECT_EQ(frame->m_SmartAccDlg.CaptionSheet()->GetTabLabel(0),
              CQZSkin::GetInstance()->GetLangTextInfo("fileview.searchresult"));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // The key goes to the page itself, as the remark edit is hidden in the search.
    QCoreApplication::sendEvent(&page, &enter);
    EXPECT_EQ(env->Count(CDBProcess::kQz, "SELECT COUNT(*) FROM DocMark;"), 0);
}

TEST_F(FileViewFixture, AddTagTypeChoiceOffersThatTypesTags) {
    const int type = env->Store()->AddTagType(u"places");
    ASSERT_GT(type, 0);
    std::u16string typeText = kbfixture::U(std::to_string(type));
    ASSERT_GT(env->Store()->AddTag(u"harbour", typeText), 0);
    // A tag outside the type, to show that the choice filters the offer.
    ASSERT_TRUE(env->TagDoc(lib->DocId("alpha.doc"), {u"plain"}));
    CAddTag dlg;
    dlg.Create();
    const int index = dlg.TypeBox()->findData(type);
    // Index 0 is the entry for all types, and findData gives -1 if the type is absent, so a real
    // type lies above 0.
    ASSERT_GT(index, 0);
    dlg.TypeBox()->setCurrentIndex(index);
    // Qt does not emit activated for setCurrentIndex, so the user's choice is imitated by emitting
    // it here.
    emit dlg.TypeBox()->activated(index);
    ASSERT_TRUE(dlg.OfferedLink(0));
    EXPECT_EQ(dlg.OfferedLink(0)->GetLabel(), QStringLiteral("harbour"));
    // A slot that was never used has no link, while one used for the first offer is hidden; either
    // means that nothing more is offered.
    EXPECT_TRUE(!dlg.OfferedLink(1) || dlg.OfferedLink(1)->isHidden());
}

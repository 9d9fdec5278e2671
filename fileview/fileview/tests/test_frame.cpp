// The facade and the frame: no-ops before creation, size, pointer test, modes and the close.
#include <QTimer>

#include "FvFixture.h"
#include "fileview/AddTag.h"
#include "fileview/FileViewDlg.h"
#include "fileview/SmartAccDlg.h"
#include "qzui/controls/HyperLink.h"
#include "skin/SearchListCtrl.h"

using namespace fvtest;

// CreateWnd is not called here, so each facade call must return without needing a window. Frame()
// already gives a usable object at this stage, hidden and with mode 0, so the frame object exists
// apart from its window.
TEST_F(FileViewFixture, EverythingBeforeCreateWndDoesNothing) {
    CFileViewShow v;
    v.ShowWnd(nullptr);
    v.SetShowInfo(0, Q(lib->DocId("alpha.doc")), Q(lib->Path("alpha.doc")));
    v.SetDlgPosition(1, 2, 0, 0);
    v.CloseWnd();
    v.DestroyWnd();
    EXPECT_FALSE(v.HasWindow());
    EXPECT_EQ(v.IsWndShowing(), 0);
    EXPECT_FALSE(v.IsPtInDlg());
    EXPECT_FALSE(v.Frame()->isVisible());
    EXPECT_EQ(v.Frame()->Mode(), 0);
}

TEST_F(FileViewFixture, PopupSizeSecondCreateAndPointer) {
    CMainFileInfoDlg* frame = Open();
    EXPECT_TRUE(frame->windowFlags() & Qt::Tool);
    EXPECT_TRUE(frame->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(frame->windowFlags() & Qt::WindowStaysOnTopHint);
    // The pointer checks below rest on this rectangle: it covers x 100 to 362 and y 100 to 529, so
    // (150, 200) is inside and (10, 10) outside.
    EXPECT_EQ(frame->geometry(), QRect(100, 100, 263, 430));
    EXPECT_EQ(view->IsWndShowing(), 1);

    // Counting the children before the second CreateWnd exposes pages built twice, which an
    // unchanged frame pointer alone would not show.
    const int children = int(frame->children().size());
    view->CreateWnd(nullptr);
    EXPECT_EQ(int(frame->children().size()), children);
    EXPECT_EQ(view->Frame(), frame);

    QCursor::setPos(150, 200);
    EXPECT_TRUE(view->IsPtInDlg());
    QCursor::setPos(10, 10);
    EXPECT_FALSE(view->IsPtInDlg());
    // The pointer is still at (10, 10), so only the busy state can turn the answer to true.
    frame->SetBusy(true);
    EXPECT_TRUE(view->IsPtInDlg());
    frame->SetBusy(false);

    view->CloseWnd();
    EXPECT_EQ(view->IsWndShowing(), 0);
    // The pointer returns to a spot inside the old rectangle, so a false answer can come only from
    // the window being closed.
    QCursor::setPos(150, 200);
    EXPECT_FALSE(view->IsPtInDlg());
}

TEST_F(FileViewFixture, ChildWindowTakesItsParent) {
    QWidget parent;
    parent.resize(600, 600);
    view = std::make_unique<CFileViewShow>();
    view->CreateWnd(&parent);
    EXPECT_EQ(view->Frame()->parentWidget(), &parent);
    EXPECT_EQ(qzui::GetDlgCtrlID(view->Frame()), CFileViewShow::kChildCtrlId);
    // The arguments are x, y, width and height. For a child window they count from the parent's
    // corner, not from the screen's.
    view->SetDlgPosition(5, 6, 265, 300);
    EXPECT_EQ(view->Frame()->geometry(), QRect(5, 6, 265, 300));
}

// The pointer stays "inside" while the ask box, the add-tag dialog or a list's menu is up.
TEST_F(FileViewFixture, PointerCountsAsInsideUnderBoxDialogAndMenu) {
    CMainFileInfoDlg* frame = Open();
    Show(0, Q(lib->DocId("alpha.doc")), Q(lib->Path("alpha.doc")));
    QCursor::setPos(5, 5);

    bool duringAsk = false;
    // The flag is set by hand to make the close ask. The hook samples the pointer test while the
    // question is up, with the pointer at (5, 5), outside the frame.
    frame->m_FileViewDlg.m_bModified = 1;
    prompter.onQuestion = [&] { duringAsk = view->IsPtInDlg(); };
    frame->OnBnClickedSysClose();
    EXPECT_TRUE(duringAsk);
    EXPECT_FALSE(frame->IsBusy());

    // The close above hid the window, so it has to be shown again before the next check.
    view->ShowWnd(nullptr);
    bool duringAddTag = false;
    // The timer is queued first because the add-tag dialog is modal and sendEvent returns only
    // after it ends. The dialog's own event loop runs this lambda, which takes the sample and then
    // cancels the dialog so the test can go on.
    QTimer::singleShot(0, [&] {
        duringAddTag = view->IsPtInDlg();
        if (auto* dlg = qobject_cast<CAddTag*>(QApplication::activeModalWidget())) dlg->OnCancel();
    });
    CHyperLinkClickEvent add(frame->m_FileViewDlg.AddLink(), QStringLiteral("0"), QStringLiteral("++"));
    QCoreApplication::sendEvent(&frame->m_FileViewDlg, &add);
    EXPECT_TRUE(duringAddTag);
    EXPECT_FALSE(frame->IsBusy());

    // The pointer is still outside, so the menu notice alone makes it count as inside. That state
    // has to end when a row command such as the rename arrives.
    qzui::SendMessageTo(&frame->m_SmartAccDlg, CSearchListCtrl::WM_SL_BEFOREMENU);
    EXPECT_TRUE(view->IsPtInDlg());
    qzui::SendMessageTo(&frame->m_SmartAccDlg, CSearchListCtrl::WM_SL_RENAME);
    EXPECT_FALSE(view->IsPtInDlg());
}

TEST_F(FileViewFixture, ModesShowPagesInTheirRectanglesWithTitles) {
    struct Case {
        int mode;
        bool attrib, related, tagPage;
        const char* title;
    };
    // The columns are mode, attributes page, related page, tag page and title key. The related and
    // tag pages are never both true, because they share the lower rectangle. Mode 2 alone hides
    // the attributes page.
    const Case cases[] = {
        {0, true, true, false, "fileview.knowledgerelated"}, {1, true, false, true, "fileview.knowledgerelated"},
        {2, false, false, true, "fileview.tag related"},     {3, true, true, false, "fileview.knowledgerelated"},
        {4, true, true, false, "fileview.cross search"},
    };
    const int site = env->AddSite(u"Example", u"https://example.test/");
    for (bool title : {true, false}) {
        CMainFileInfoDlg* frame = Open(title);
        const int t = title ? 25 : 0;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "mode " << c.mode << " title " << title);
            // What the id means depends on the mode: a tag id for 2, a site number written as text
            // for 3, and a document id for the rest.
            const QString id = c.mode == 2 ? QStringLiteral("1") : c.mode == 3 ? QString::number(site)
                                                                              : Q(lib->DocId("alpha.doc"));
            Show(c.mode, id, c.mode == 2 ? QStringLiteral("tag") : Q(lib->Path("alpha.doc")));
            EXPECT_EQ(frame->Mode(), c.mode);
            EXPECT_EQ(frame->m_FileViewDlg.isVisible(), c.attrib);
            EXPECT_EQ(frame->m_SmartAccDlg.isVisible(), c.related);
            EXPECT_EQ(frame->m_TagFileDlg.isVisible(), c.tagPage);
            EXPECT_EQ(frame->windowTitle(), CQZSkin::GetInstance()->GetLangTextInfo(c.title));
            if (c.attrib) EXPECT_EQ(frame->m_FileViewDlg.geometry(), QRect(2, t, 259, 220));
            // Without a title t is 0 and this gives (4, 223, 255, 205). With one t is 25 and it
            // gives (4, 248, 255, 180). Both end at 428, two pixels above the frame's bottom.
            const QRect lower(4, t + 223, 255, 430 - t - 225);
            if (c.related) EXPECT_EQ(frame->m_SmartAccDlg.geometry(), lower);
            // In mode 2 the tag page takes the whole area below the title: 428 high without a
            // title, 403 with one.
            if (c.tagPage) EXPECT_EQ(frame->m_TagFileDlg.geometry(), c.mode == 2 ? QRect(2, t, 259, 430 - t - 2) : lower);
        }
    }
}

TEST_F(FileViewFixture, CloseAsksOnlyForAChangedDocumentOnceAndPosts1345) {
    struct Case {
        int kind;
        bool modified;
        size_t asked;
    };
    // Kinds 0 and 3 ask when modified, while kind 4 closes without a question even though the flag
    // is set.
    const Case cases[] = {{0, true, 1}, {0, false, 0}, {4, true, 0}, {3, true, 1}};
    const int site = env->AddSite(u"Example", u"https://example.test/");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        CMainFileInfoDlg* frame = Open();
        Show(c.kind, c.kind == 3 ? QString::number(site) : Q(lib->DocId("alpha.doc")), Q(lib->Path("alpha.doc")));
        frame->m_FileViewDlg.m_bModified = c.modified ? 1 : 0;
        // The prompter and the receiver serve all cases, so both are emptied here, after Show, to
        // count only what the close itself causes.
        prompter.questions.clear();
        receiver.got.clear();
        frame->OnBnClickedSysClose();
        // The closed notice is posted, so it arrives only once the event loop runs.
        Pump();
        EXPECT_EQ(prompter.questions.size(), c.asked);
        EXPECT_FALSE(frame->isVisible());
        EXPECT_EQ(receiver.Count(fileview::WM_FV_CLOSED), 1);
    }
}

TEST_F(FileViewFixture, AnsweringYesSavesBeforeClosing) {
    CMainFileInfoDlg* frame = Open();
    const std::u16string doc = lib->DocId("alpha.doc");
    Show(0, Q(doc), Q(lib->Path("alpha.doc")));
    // This changes the tags in the page's memory only. Reading them back from the store below
    // proves that answering yes wrote them.
    frame->m_FileViewDlg.m_vecTags = {{0, u"saved"}};
    frame->m_FileViewDlg.m_bModified = 1;
    prompter.answer = true;
    frame->OnBnClickedSysClose();
    std::vector<stTagInfo> tags;
    env->Store()->GetDocTagInfo(doc, tags);
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0].TagName, u"saved");
}

TEST_F(FileViewFixture, OpenRequestWithoutReceiverLeavesNothingBehind) {
    CMainFileInfoDlg* frame = Open();
    frame->SetFileOpenRsvMsgWnd(nullptr);
    // postEvent takes ownership of the event, so it must come from new.
    QCoreApplication::postEvent(frame, new fileview::CFileOpenEvent({"1", "a.doc", "/x/a.doc"}));
    Pump();
    frame->SetFileOpenRsvMsgWnd(&receiver);
    QCoreApplication::postEvent(frame, new fileview::CFileOpenEvent({"1", "a.doc", "/x/a.doc"}));
    Pump();
    // A count of one, not two, shows that the first request was dropped and not held until a
    // receiver was set.
    ASSERT_EQ(receiver.Count(fileview::WM_FV_OPENFILE), 1);
    EXPECT_EQ(receiver.got.back().open.FilePath, QStringLiteral("/x/a.doc"));
}

TEST_F(FileViewFixture, DestroyedWindowIsGoneUntilCreatedAgain) {
    CMainFileInfoDlg* frame = Open();
    view->DestroyWnd();
    Pump();
    EXPECT_FALSE(view->HasWindow());
    EXPECT_EQ(view->IsWndShowing(), 0);
    // The old frame pointer is used after DestroyWnd, so the frame object must outlive its window.
    // The same pointer is expected to show again after the next CreateWnd.
    EXPECT_FALSE(frame->isVisible());
    // Showing must not create the window by itself; CreateWnd has to come first.
    view->ShowWnd(nullptr);
    EXPECT_EQ(view->IsWndShowing(), 0);
    view->CreateWnd(nullptr);
    view->ShowWnd(nullptr);
    Show(2, QStringLiteral("1"), QStringLiteral("tag"));
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(frame->m_TagFileDlg.isVisible());
}

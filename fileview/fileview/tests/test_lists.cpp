// The related-items page and the documents-of-a-tag page: lists, row actions and the tag log.
#include <QAccessible>
#include <QFile>
#include <QFileInfo>

#include "FvFixture.h"
#include "fileview/SmartAccDlg.h"
#include "fileview/TagFileDlg.h"
#include "skin/SearchListCtrl.h"
#include "skin/TabSheet.h"
#include "qzui/WndMsg.h"
#include "qzui/controls/HyperLink.h"
#include "qzui/controls/XPButton.h"

using namespace fvtest;

namespace {

// Makes row the list's current row the way a click does.
void ClickRow(CSearchListCtrl* list, int row) {
    // topLevelItem gives null for a row out of range, -1 included. The assertion then ends only
    // this helper, not the test that called it, so callers check a looked-up row first.
    QTreeWidgetItem* item = list->topLevelItem(row);
    ASSERT_TRUE(item);
    // visualItemRect is in viewport coordinates, so a row scrolled out of view would put the click
    // outside the viewport.
    list->scrollToItem(item);
    const QRect r = list->visualItemRect(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
}

// Compares the whole text of column 0 and returns the first match, or -1 when there is none.
int RowOf(CSearchListCtrl* list, const QString& name) {
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == name) return i;
    return -1;
}

}  // namespace

TEST_F(FileViewFixture, DocumentWithoutTagsGivesEmptyListsAndItsCaption) {
    CMainFileInfoDlg* frame = Open();
    // Alone in its folder: nothing shares a tag or the folder with it.
    Show(0, Q(lib->DocId("sub/gamma.txt")), Q(lib->Path("sub/gamma.txt")));
    CSmartAccDlg& page = frame->m_SmartAccDlg;
    EXPECT_EQ(page.DocList()->topLevelItemCount(), 0);
    EXPECT_EQ(page.SiteList()->topLevelItemCount(), 0);
    // Empty lists must not keep the page from setting its caption.
    EXPECT_EQ(page.CaptionSheet()->GetTabLabel(0), CQZSkin::GetInstance()->GetLangTextInfo("fileview.smart related"));
}

TEST_F(FileViewFixture, ClickDoesNothingDoubleClickOpensAndTheClientOpensItsOwnKinds) {
    // The shared tag relates the other two documents to gamma.txt, which sits alone in its folder,
    // so both can be found in its list.
    ASSERT_TRUE(env->TagDoc(lib->DocId("alpha.doc"), {u"shared"}));
    ASSERT_TRUE(env->TagDoc(lib->DocId("beta.txt"), {u"shared"}));
    ASSERT_TRUE(env->TagDoc(lib->DocId("sub/gamma.txt"), {u"shared"}));
    CMainFileInfoDlg* frame = Open();
    Show(0, Q(lib->DocId("sub/gamma.txt")), Q(lib->Path("sub/gamma.txt")));
    CSmartAccDlg& page = frame->m_SmartAccDlg;
    CSearchListCtrl* docs = page.DocList();
    ASSERT_GE(docs->topLevelItemCount(), 2);

    const int txt = RowOf(docs, QStringLiteral("beta.txt"));
    ASSERT_GE(txt, 0);
    ClickRow(docs, txt);
    Pump();
    // A single click on a document row only makes it current: neither the opener nor the receiver
    // may hear of it.
    EXPECT_TRUE(opener.opened.empty());
    EXPECT_TRUE(receiver.got.empty());
    // The double click sends a text file to the opener as a local file URL, and not to the
    // receiver.
    QTest::mouseDClick(docs->viewport(), Qt::LeftButton, {}, docs->visualItemRect(docs->topLevelItem(txt)).center());
    Pump();
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], QUrl::fromLocalFile(Q(lib->Path("beta.txt"))));

    // A kind the client opens itself goes to the receiver with the name after the last '/'.
    const int doc = RowOf(docs, QStringLiteral("alpha.doc"));
    ASSERT_GE(doc, 0);
    ClickRow(docs, doc);
    // The message carries no row. The page acts on the current row, which is why the click comes
    // first.
    qzui::PostMessageTo(&page, CSearchListCtrl::WM_SL_OPEN);
    Pump();
    ASSERT_EQ(receiver.Count(fileview::WM_FV_OPENFILE), 1);
    EXPECT_EQ(receiver.got.back().open.DocID, Q(lib->DocId("alpha.doc")));
    EXPECT_EQ(receiver.got.back().open.FileName, QStringLiteral("alpha.doc"));
    EXPECT_EQ(receiver.got.back().open.FilePath, Q(lib->Path("alpha.doc")));

    // Attributes, tagging and the folder of the same row.
    qzui::PostMessageTo(&page, CSearchListCtrl::WM_SL_ATTRIBUTE);
    qzui::PostMessageTo(&page, CSearchListCtrl::WM_SL_SMARTTAG);
    qzui::PostMessageTo(&page, CSearchListCtrl::WM_SL_OPENFOLDER);
    // The three messages are handled in the order they were posted. The folder request goes to the
    // opener, so the receiver's last entry is the tagging request, whose text is the file path.
    Pump();
    ASSERT_EQ(receiver.Count(fileview::WM_FV_SHOWATTRIB), 1);
    ASSERT_EQ(receiver.Count(fileview::WM_FV_SMARTTAG), 1);
    EXPECT_EQ(receiver.got.back().text, Q(lib->Path("alpha.doc")));
    ASSERT_EQ(opener.folders.size(), 1u);
    EXPECT_EQ(opener.folders[0], Q(lib->Path("alpha.doc")));

    // A file gone from the disk is reported, not opened.
    QFile::remove(Q(lib->Path("alpha.doc")));
    qzui::PostMessageTo(&page, CSearchListCtrl::WM_SL_OPEN);
    qzui::PostMessageTo(&page, CSearchListCtrl::WM_SL_DEFAULTOPEN);
    Pump();
    // The count stays at one from the earlier open, so neither command got past the check for the
    // file. Each of the two reports the missing file once.
    EXPECT_EQ(receiver.Count(fileview::WM_FV_OPENFILE), 1);
    EXPECT_EQ(prompter.messages, (std::vector<std::string>{"fileview.msg.filenotexist", "fileview.msg.filenotexist"}));
}

TEST_F(FileViewFixture, CopyTakesTheNextFreeNameAndIsRecordedAfterwards) {
    ASSERT_TRUE(env->TagDoc(lib->DocId("beta.txt"), {u"shared"}));
    ASSERT_TRUE(env->TagDoc(lib->DocId("alpha.doc"), {u"shared"}));
    CMainFileInfoDlg* frame = Open();
    Show(0, Q(lib->DocId("alpha.doc")), Q(lib->Path("alpha.doc")));
    CSmartAccDlg& page = frame->m_SmartAccDlg;
    const QString folder = QFileInfo(Q(lib->Path("beta.txt"))).path() + u'/';
    const QString prefix = CQZSkin::GetInstance()->GetLangTextInfo("docshelf.copy");
    // The number goes between the prefix and the file name. With the plain name and the one with 2
    // taken, the copy must get 3.
    for (const QString& taken : {folder + prefix + QStringLiteral("beta.txt"), folder + prefix + QStringLiteral("2beta.txt")}) {
        QFile f(taken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("taken");
    }
    const int row = RowOf(page.DocList(), QStringLiteral("beta.txt"));
    ASSERT_GE(row, 0);
    ClickRow(page.DocList(), row);
    qzui::PostMessageTo(&page, CSearchListCtrl::WM_SL_COPY);
    Pump();
    const QString copy = folder + prefix + QStringLiteral("3beta.txt");
    QFile made(copy);
    ASSERT_TRUE(made.open(QIODevice::ReadOnly));
    // The library's file holds "x" and the blocking files hold "taken", so this tells a true copy
    // from a leftover file.
    EXPECT_EQ(made.readAll(), QByteArray("x"));
    std::vector<stFCopyInfo> copies;
    env->Store()->GetXMLFCopyPathInfo(&copies);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(Q(copies[0].New), copy);
    // The record is uneven: New holds the path of the copy, while Old holds the document id of the
    // source and not its path.
    EXPECT_EQ(copies[0].Old, lib->DocId("beta.txt"));

    // A missing source makes no copy and records none.
    QFile::remove(Q(lib->Path("beta.txt")));
    // The row is still current from the click above, so the command needs no new click. It now
    // points at a file that is gone.
    qzui::PostMessageTo(&page, CSearchListCtrl::WM_SL_COPY);
    Pump();
    // With 3 used by the first copy, 4 would be the next free name.
    EXPECT_FALSE(QFile::exists(folder + prefix + QStringLiteral("4beta.txt")));
    env->Store()->GetXMLFCopyPathInfo(&copies);
    // The first record must still be that of the successful copy.
    EXPECT_EQ(Q(copies[0].New), copy);
    EXPECT_EQ(prompter.messages, (std::vector<std::string>{"fileview.msg.filenotexist"}));
}

TEST_F(FileViewFixture, SitesTabRefusesCopyFolderAndDelete) {
    const int site = env->AddSite(u"Example", u"https://example.test/");
    // A site is tagged through its number written as text, in the place where a document id goes.
    // Sharing the tag with alpha.doc puts it in that document's site list.
    ASSERT_TRUE(env->TagDoc(kbfixture::U(std::to_string(site)), {u"web"}));
    ASSERT_TRUE(env->TagDoc(lib->DocId("alpha.doc"), {u"web"}));
    CMainFileInfoDlg* frame = Open();
    Show(0, Q(lib->DocId("alpha.doc")), Q(lib->Path("alpha.doc")));
    CSmartAccDlg& page = frame->m_SmartAccDlg;
    ASSERT_EQ(page.SiteList()->topLevelItemCount(), 1);
    // The sites tab has to be selected first, so that its list is showing for the click and the
    // commands apply to it.
    page.ResultSheet()->SetCurSel(1);
    ClickRow(page.SiteList(), 0);
    Pump();
    // Unlike a document row, a site row opens on a single click.
    ASSERT_EQ(opener.opened.size(), 1u);
    EXPECT_EQ(opener.opened[0], QUrl(QStringLiteral("https://example.test/")));
    for (uint32_t msg : {CSearchListCtrl::WM_SL_COPY, CSearchListCtrl::WM_SL_OPENFOLDER, CSearchListCtrl::WM_SL_DELETE,
                         CSearchListCtrl::WM_SL_ATTRIBUTE})
        qzui::PostMessageTo(&page, msg);
    Pump();
    // Four commands give three messages, in the order posted, because attributes are allowed for a
    // site.
    EXPECT_EQ(prompter.messages, (std::vector<std::string>{"fileview.msg.sitenocopy", "fileview.msg.sitenopath",
                                                          "fileview.msg.deletesite"}));
    ASSERT_EQ(receiver.Count(fileview::WM_FV_SHOWATTRIB), 1);
    // The request for a site carries 2 in wParam and the site number as its text.
    EXPECT_EQ(receiver.got.back().wParam, 2u);
    EXPECT_EQ(receiver.got.back().text, QString::number(site));
}

TEST_F(FileViewFixture, TagPageLogsEachReloadListsAndSelectsDocumentsInBothLanguages) {
    ASSERT_TRUE(env->TagDoc(lib->DocId("alpha.doc"), {u"topic"}));
    const int site = env->AddSite(u"Example", u"https://example.test/");
    ASSERT_TRUE(env->TagDoc(kbfixture::U(std::to_string(site)), {u"topic"}));
    const QString tag = Q(env->Store()->GetTagIDByName(u"topic"));
    CQZSkin* skin = CQZSkin::GetInstance();
    // The skin reads its language texts from below this path, so it must be set before LoadSkin.
    skin->m_strAppPath = QStringLiteral(QZ_TEST_BIN);
    skin->LoadSkin();
    for (int lang : {0, 1}) {
        SCOPED_TRACE(lang);
        skin->ChangeSkin(QString(), -1, lang);
        CMainFileInfoDlg* frame = Open();
        CTagFileDlg& page = frame->m_TagFileDlg;
        // The label must be a text from the language table and not the key itself.
        EXPECT_NE(page.ResultSheet()->GetTabLabel(0), QStringLiteral("fileview.filename"));
        EXPECT_EQ(skin->GetLangTextInfo(QStringLiteral("fileview.addtag.ok")),
                  lang == 0 ? QStringLiteral("确定(&O)") : QStringLiteral("&OK"));
        // Rows logged in the first language pass remain for the second, so the test compares with
        // a fresh count and not with a fixed number.
        const int64_t before = env->Count(CDBProcess::kQz, "SELECT COUNT(*) FROM TagLog;");
        // The second tab is selected beforehand so that the reload's return to the first one can
        // be seen.
        page.ResultSheet()->SetCurSel(1);
        Show(2, tag, QStringLiteral("topic"));
        EXPECT_EQ(env->Count(CDBProcess::kQz, "SELECT COUNT(*) FROM TagLog;"), before + 1);
        EXPECT_EQ(page.ResultSheet()->GetCurSel(), 0);
        EXPECT_EQ(page.DocList()->topLevelItemCount(), 1);
        EXPECT_EQ(page.SiteList()->topLevelItemCount(), 1);
        // A tag without documents is logged too.
        Show(2, QStringLiteral("999"), QStringLiteral("none"));
        EXPECT_EQ(env->Count(CDBProcess::kQz, "SELECT COUNT(*) FROM TagLog;"), before + 2);
        EXPECT_EQ(page.DocList()->topLevelItemCount(), 0);
    }
    // The skin is one shared instance, so language 0 is put back and the skin unloaded to keep
    // later tests from seeing this one's settings.
    skin->ChangeSkin(QString(), -1, 0);
    CQZSkin::UnLoadSkin();
}

TEST_F(FileViewFixture, TagPageActionsFollowTheSelectedList) {
    ASSERT_TRUE(env->TagDoc(lib->DocId("alpha.doc"), {u"topic"}));
    const int site = env->AddSite(u"Example", u"https://example.test/");
    ASSERT_TRUE(env->TagDoc(kbfixture::U(std::to_string(site)), {u"topic"}));
    CMainFileInfoDlg* frame = Open();
    const QString tag = Q(env->Store()->GetTagIDByName(u"topic"));
    // A tag clicked on the attributes page shows its documents below.
    Show(0, Q(lib->DocId("alpha.doc")), Q(lib->Path("alpha.doc")));
    // The document has a single tag, so link 0 is the one for "topic".
    CHyperLink* link = frame->m_FileViewDlg.TagLink(0);
    QTest::mouseClick(link, Qt::LeftButton);
    Pump();
    EXPECT_EQ(frame->Mode(), 1);
    EXPECT_TRUE(frame->m_TagFileDlg.isVisible());
    EXPECT_FALSE(frame->m_SmartAccDlg.isVisible());
    // The page keeps the tag id as a number, while the store gives it as text.
    EXPECT_EQ(frame->m_TagFileDlg.m_nTagID, tag.toInt());
    // The button is offered while the tag's documents take the place of the related items, and it
    // hides again once they are back.
    EXPECT_TRUE(frame->m_FileViewDlg.SmartButton()->isVisible());

    CTagFileDlg& page = frame->m_TagFileDlg;
    page.ResultSheet()->SetCurSel(1);
    ClickRow(page.SiteList(), 0);
    Pump();
    ASSERT_EQ(opener.opened.size(), 1u);
    qzui::PostMessageTo(&page, CSearchListCtrl::WM_SL_SMARTTAG);
    Pump();
    // m_nListSel counts from one while the tabs count from zero: tab 1 gives 2 here, and tab 0
    // gives 1 further down.
    EXPECT_EQ(page.m_nListSel, 2);
    // A site has no file on disk, so the tagging command ends in the missing-file message and the
    // receiver gets no request.
    EXPECT_EQ(prompter.messages, (std::vector<std::string>{"fileview.msg.filenotexist"}));
    EXPECT_EQ(receiver.Count(fileview::WM_FV_SMARTTAG), 0);

    // Going back to the first tab must also move the target of the commands, so the open below
    // acts on the document and not on the site clicked before.
    page.ResultSheet()->SetCurSel(0);
    ClickRow(page.DocList(), 0);
    qzui::PostMessageTo(&page, CSearchListCtrl::WM_SL_OPEN);
    Pump();
    EXPECT_EQ(page.m_nListSel, 1);
    ASSERT_EQ(receiver.Count(fileview::WM_FV_OPENFILE), 1);
    EXPECT_EQ(receiver.got.back().open.FileName, QStringLiteral("alpha.doc"));

    // The smart-related button brings the related items back.
    QTest::mouseClick(frame->m_FileViewDlg.SmartButton(), Qt::LeftButton);
    Pump();
    EXPECT_EQ(frame->Mode(), 0);
    EXPECT_TRUE(frame->m_SmartAccDlg.isVisible());
    EXPECT_FALSE(frame->m_FileViewDlg.SmartButton()->isVisible());
}

// A screen reader reaches the result lists from the window: each list is a child of its
// parent's accessible object, all the way up (an item view tells of its rows only, so a list
// placed inside another list would be out of reach). The sheet shows with the list it lies on.
TEST_F(FileViewFixture, ResultListsAreWithinAReadersReach) {
    CMainFileInfoDlg* frame = Open();
    Show(0, Q(lib->DocId("alpha.doc")), Q(lib->Path("alpha.doc")));
    QAccessibleInterface* top = QAccessible::queryAccessibleInterface(frame);
    ASSERT_TRUE(top);
    // The tag page is hidden in mode 0, yet its lists are checked too: they must be linked into
    // the tree even when not showing.
    for (CSearchListCtrl* list : {frame->m_SmartAccDlg.DocList(), frame->m_SmartAccDlg.SiteList(),
                                  frame->m_TagFileDlg.DocList(), frame->m_TagFileDlg.SiteList()}) {
        QAccessibleInterface* child = QAccessible::queryAccessibleInterface(list);
        ASSERT_TRUE(child);
        int steps = 0;
        // The limit of 30 steps keeps a loop in the parent links from hanging the test.
        while (child && child->object() != frame && steps++ < 30) {
            QAccessibleInterface* parent = child->parent();
            ASSERT_TRUE(parent) << qUtf16Printable(qzui::GetDlgCtrlID(list) ? QString::number(qzui::GetDlgCtrlID(list)) : QString());
            // A link to the parent is not enough, since a reader also walks downwards.
            // indexOfChild gives -1 when the parent does not list the child.
            EXPECT_GE(parent->indexOfChild(child), 0)
                << parent->object()->metaObject()->className() << " does not list " << child->object()->metaObject()->className();
            child = parent;
        }
        // The loop can also end at the step limit, so reaching the frame is checked on its own.
        EXPECT_EQ(child ? child->object() : nullptr, frame);
    }
    CTabSheet* sheet = frame->m_SmartAccDlg.ResultSheet();
    QWidget* under = nullptr;
    // Looks among the sheet's direct siblings for the list it lies on. If several are lists, the
    // last one found is used.
    for (QWidget* w : sheet->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w != sheet && qobject_cast<CSearchListCtrl*>(w)) under = w;
    ASSERT_TRUE(under);
    EXPECT_EQ(sheet->pos(), under->pos());
    // Hiding and showing the list must carry the sheet along. isHidden reads the sheet's own
    // state, so a hidden ancestor cannot affect the result.
    under->hide();
    EXPECT_TRUE(sheet->isHidden());
    under->show();
    EXPECT_FALSE(sheet->isHidden());
}

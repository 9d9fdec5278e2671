// The chat-log pane on a real IM store: pages and their buttons, the jump to a day, the web
// history addresses, saving a picture and the file links.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTextDocument>
#include <QUrl>

#include <condition_variable>
#include <mutex>

#include "UrlRecorder.h"
#include "testfiles/StillServerClock.h"
#include "ChatTestSupport.h"
#include "DlgChatLog.h"
#include "DlgChatmsgEdit.h"
#include "LogSecrets.h"
#include "ShowImageDlg.h"
#include "qzbase/ServerTime.h"
#include "qzui/QZSkin.h"

using namespace chattest;

namespace {

constexpr uint32_t kMe = 100;

using StillClock = testfiles::StillServerClock;

// Turns a local calendar time into a time stamp. The tm fields count years from 1900 and months
// from 0, so September 2013 is stored as 113 and 8; an isdst of -1 lets mktime work out daylight
// saving for that date.
std::time_t Local(int y, int mo, int d, int h) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// The pane's owner in these tests: it records the history windows asked for and supplies the
// picture folder and fixed web addresses.
class Owner : public ChatLogNotify {
public:
    bool OpenHistory(int kind, uint32_t id) override {
        opened.push_back({kind, id});
        return true;
    }
    QZ_Base::CImageList* GetImageList() override { return nullptr; }
    bool GetImageDir(QString& f) override {
        f = folder;
        return true;
    }
    void GetWebBaseUrl(QString& url) override { url = QStringLiteral("http://127.0.0.1:9/web"); }
    // The appended token is a marker the web test looks for twice: it must be in the address
    // navigated to and must not be in the log folder.
    QString GetSsoUrl(const QString& url) override { return url + QStringLiteral("&token=PORTALSECRET77"); }
    std::vector<std::pair<int, uint32_t>> opened;
    QString folder;
};

// Stands in for the web view and keeps the addresses it was sent to. The widget is a member
// although it has a Qt parent, so this object must be destroyed before the parent deletes its
// children.
class RecordingWeb : public IWebHistoryView {
public:
    explicit RecordingWeb(QWidget* parent) : widget(parent) {}
    QWidget* Widget() override { return &widget; }
    void SetNoVScroll(bool none) override { noScroll = none; }
    void Navigate(const QString& url) override { urls.push_back(url); }
    QWidget widget;
    bool noScroll = false;
    std::vector<QString> urls;
};

class ChatLog : public ChatFixture {
protected:
    void SetUp() override {
        ChatFixture::SetUp();
        CQZSkin::UnLoadSkin();
        CQZSkin::GetInstance()->m_strAppPath = QStringLiteral(QZ_TEST_BIN);
        // Static, so the address given to the clock source stays valid after SetUp returns.
        static StillClock clock;
        QZ_Base::SetServerClockSource(&clock);
        // Noon on 5 September 2013, a few days after the newest stored line.
        QZ_Base::AfxSetServerTime(uint32_t(Local(2013, 9, 5, 12)), true);
        tagUserInfo me;
        me.userid = kMe;
        me.realname = "Me";
        CDBManager::GetInstance()->SetLocalUserInfo(me);
        owner.folder = QString::fromStdString(folder.Path());
        // Conversations with 0, 20, 21 and 41 lines: peers 10, 20, 21 and 41; the last has
        // 20 lines on 1 September and 21 on 2 September.
        for (uint32_t peer : {20u, 21u, 41u})
            for (uint32_t i = 0; i < peer; ++i) {
                char when[32];
                const int day = peer == 41 && i >= 20 ? 2 : 1;
                // The index doubles as the minute, so the lines of a day are in time order. It
                // must stay below 60 for the time to be valid; the highest here is 40.
                std::snprintf(when, sizeof when, "2013-09-%02d 10:%02u:00", day, i);
                ASSERT_NE(CDBManager::GetInstance()->InsertMsgItemEx(
                              "Peer", "", tagCmdPacketKey(peer), tagCmdPacketKey(kMe), when,
                              "line " + std::to_string(day) + "-" + std::to_string(i), RES_MSG_SINGLE, "Sans", 10, 0, 0, true),
                          0u);
            }
    }
    void TearDown() override {
        // The pane goes first, while the owner it points to and the web view factory are still in
        // place.
        pane.reset();
        chatmsg::SetWebHistoryFactory(nullptr);
        chatmsg::SetSaveFileHandler(nullptr);
        QZ_Base::StopServerClock();
        CQZSkin::UnLoadSkin();
        ChatFixture::TearDown();
    }
    // Opens a one-to-one conversation in a new pane. Each call destroys the pane of the call
    // before, so references and pointers taken from an earlier pane must not be used afterwards.
    // Whether the web history is wanted is set before OnInitDialog. The pane is not shown.
    CDlgChatLog& Open(uint32_t peer, bool web = false) {
        pane = std::make_unique<CDlgChatLog>(&owner);
        pane->SetShowWebHistory(web);
        pane->resize(500, 400);
        pane->OnInitDialog();
        pane->OpenConversation(RES_MSG_SINGLE, peer);
        return *pane;
    }
    // Whether the first, previous, next and last buttons are enabled, in that order.
    std::vector<bool> States() {
        std::vector<bool> out;
        for (int id : {CDlgChatLog::IDC_FIRST, CDlgChatLog::IDC_PREV, CDlgChatLog::IDC_NEXT, CDlgChatLog::IDC_LAST})
            out.push_back(pane->Button(id).isEnabled());
        return out;
    }
    QString Text() { return pane->m_msgView.toPlainText(); }

    Owner owner;
    std::unique_ptr<CDlgChatLog> pane;
    UrlRecorder opened;
};

}  // namespace

// 41 lines make 3 pages, since 20 fill a page: two full ones and one line over. The test walks 3,
// 2, 1, 2, 3, so each of the four paging calls is made once.
TEST_F(ChatLog, OpensOnTheLastPageAndPagesThrough) {
    CDlgChatLog& p = Open(41);
    EXPECT_EQ(p.m_nPageCount, 3);
    EXPECT_EQ(p.m_nCurPage, 3);
    EXPECT_EQ(p.PageEdit().text(), QStringLiteral("3"));
    // On the last page only the backward pair is enabled; on the first page it is the forward
    // pair, and in the middle all four.
    EXPECT_EQ(States(), (std::vector<bool>{true, true, false, false}));
    p.OnPrev();
    EXPECT_EQ(p.m_nCurPage, 2);
    EXPECT_EQ(States(), (std::vector<bool>{true, true, true, true}));
    p.OnFirst();
    EXPECT_EQ(p.m_nCurPage, 1);
    EXPECT_EQ(States(), (std::vector<bool>{false, false, true, true}));
    p.OnNext();
    EXPECT_EQ(p.PageEdit().text(), QStringLiteral("2"));
    p.OnLast();
    EXPECT_EQ(p.m_nCurPage, 3);
    EXPECT_TRUE(Text().contains(QStringLiteral("line 2-40")));
}

// The edges of the page count: 0 lines give 0 pages and a current page of 0, 20 lines just fill
// one page, and the 21st line starts a second. With no page or a single one there is nowhere to
// go, so all four buttons are off.
TEST_F(ChatLog, ButtonStatesForEmptyAndSinglePages) {
    struct Case {
        uint32_t peer;
        int pages;
        std::vector<bool> states;
    };
    for (const Case& c : {Case{10, 0, {false, false, false, false}}, Case{20, 1, {false, false, false, false}},
                          Case{21, 2, {true, true, false, false}}}) {
        SCOPED_TRACE(c.peer);
        CDlgChatLog& p = Open(c.peer);
        EXPECT_EQ(p.m_nPageCount, c.pages);
        EXPECT_EQ(p.m_nCurPage, c.pages);
        EXPECT_EQ(States(), c.states);
        EXPECT_EQ(p.TotalLabel().text(), QStringLiteral("chatmsg.chatlog.pagetotal").replace("%d", QString::number(c.pages)));
    }
}

// The links stand right of the paging group on one row when there is room, on a line of their
// own under it otherwise; never over a button or the page total, never over the lines.
TEST_F(ChatLog, TheLinksNeverCoverThePagingRow) {
    struct Case {
        int width;
        bool web, oneRow;
    };
    // Installed before any pane is opened. Only the cases with web set ask for the web history,
    // and only those add the web link to the check.
    chatmsg::SetWebHistoryFactory([](QWidget* parent) { return std::make_unique<RecordingWeb>(parent); });
    for (const Case& c : {Case{1200, true, true}, Case{1000, false, true}, Case{500, true, false}, Case{330, false, false}}) {
        SCOPED_TRACE(c.width);
        CDlgChatLog& p = Open(41, c.web);
        p.resize(c.width, 400);
        // The pane is not shown, and Qt holds back the resize event of a hidden widget, so the row
        // is updated by a direct call before any geometry is read.
        p.UpdatePageButtons();
        EXPECT_EQ(p.ToolRowHeight(), c.oneRow ? CDlgChatLog::kToolRow : CDlgChatLog::kToolRowTwoLines);
        std::vector<QWidget*> links{&p.MoreLink()};
        if (c.web) links.push_back(&p.WebLink());
        for (QWidget* link : links) {
            // Asks whether the link would show if the pane did. Plain isVisible would be false
            // here because the pane itself is hidden.
            EXPECT_TRUE(link->isVisibleTo(&p));
            EXPECT_TRUE(p.rect().contains(link->geometry())) << link->geometry().x();
            for (int id : {CDlgChatLog::IDC_CALBTN, CDlgChatLog::IDC_FIRST, CDlgChatLog::IDC_PREV, CDlgChatLog::IDC_NEXT,
                           CDlgChatLog::IDC_LAST})
                EXPECT_FALSE(link->geometry().intersects(p.Button(id).geometry())) << id;
            EXPECT_FALSE(link->geometry().intersects(p.TotalLabel().geometry()));
            EXPECT_LE(link->geometry().bottom(), p.m_msgView.geometry().top());
        }
        if (c.web) EXPECT_FALSE(p.MoreLink().geometry().intersects(p.WebLink().geometry()));
    }
}

// The skin's date-bar set dresses the calendar button and the four paging buttons.
TEST_F(ChatLog, TheRowsButtonsWearTheSkinsPictures) {
    // SetUp leaves the skin unloaded, so this test loads it before the pane is made.
    CQZSkin::GetInstance()->LoadSkin();
    CDlgChatLog& p = Open(41);
    EXPECT_EQ(p.Button(CDlgChatLog::IDC_CALBTN).GetImageSize(), QSize(16, 19));
    for (int id : {CDlgChatLog::IDC_FIRST, CDlgChatLog::IDC_PREV, CDlgChatLog::IDC_NEXT, CDlgChatLog::IDC_LAST}) {
        EXPECT_EQ(p.Button(id).GetImageSize(), QSize(16, 16)) << id;
        EXPECT_TRUE(p.Button(id).text().isEmpty()) << id;
    }
}

TEST_F(ChatLog, ADayOfTheCalendarShowsItsPage) {
    CDlgChatLog& p = Open(41);
    // Starts from the first page so that the jump has to change the page; Open leaves the pane on
    // the last one.
    p.OnFirst();
    p.OnDateSelected(QDate(2013, 9, 2));
    EXPECT_EQ(p.DateEdit().text(), QStringLiteral("2013-09-02"));
    EXPECT_GE(p.m_nCurPage, 1);
    EXPECT_EQ(p.PageEdit().text(), QString::number(p.m_nCurPage));
    EXPECT_TRUE(Text().contains(QStringLiteral("line 2-20")));
    EXPECT_FALSE(p.Calendar().isVisible());

    // A day long before the stored lines brings up one message box, and the date field keeps the
    // last accepted day.
    p.OnDateSelected(QDate(1970, 6, 1));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("您选择的时间在范围之外"));
    EXPECT_EQ(p.DateEdit().text(), QStringLiteral("2013-09-02"));
}

TEST_F(ChatLog, WebHistoryAddressesAndTheSignOnFormNeverLogged) {
    std::vector<RecordingWeb*> made;
    // Without a web view the link stays hidden.
    CDlgChatLog& plain = Open(41, true);
    // No factory is installed yet, so wanting the web history is not enough: the link is hidden,
    // and following it leaves the pane out of web mode.
    EXPECT_FALSE(plain.WebLink().isVisibleTo(&plain));
    plain.OnLink(QStringLiteral("2"));
    EXPECT_FALSE(plain.IsWebMode());

    chatmsg::SetWebHistoryFactory([&](QWidget* parent) {
        auto web = std::make_unique<RecordingWeb>(parent);
        // The pane owns the web view; this plain pointer is good only while p is open.
        made.push_back(web.get());
        return web;
    });
    // This destroys the first pane, so plain is not used from here on.
    CDlgChatLog& p = Open(41, true);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(made[0]->noScroll);
    EXPECT_TRUE(p.WebLink().isVisibleTo(&p));
    const std::pair<int, const char*> kinds[] = {
        {1, "http://127.0.0.1:9/web/p2pmsg_detail.php?style=1&uid=41"},
        {2, "http://127.0.0.1:9/web/groupmsg_detail.php?style=1&gid=41"},
        {3, "http://127.0.0.1:9/web/tempgroupmsg_detail.php?style=1&gid=41"},
        {14, ""}};
    // Kind 1 addresses the peer by uid, kinds 2 and 3 address a group by gid, and kind 14 has no
    // web page and gives an empty address. WebAddress returns the address without the sign-on
    // token.
    for (auto [kind, address] : kinds) {
        p.m_eMsgType = RES_MSG_TYPE(kind);
        EXPECT_EQ(p.WebAddress(), QString::fromLatin1(address)) << kind;
    }
    // The loop ends on kind 14, whose address is empty, so the kind is put back before the link is
    // followed.
    p.m_eMsgType = RES_MSG_SINGLE;
    p.OnLink(QStringLiteral("2"));
    EXPECT_TRUE(p.IsWebMode());
    ASSERT_EQ(made[0]->urls.size(), 1u);
    // The page address with the owner's sign-on addition at its end. Had the token not got this
    // far, the log check at the end would prove nothing.
    EXPECT_EQ(made[0]->urls[0], QStringLiteral("http://127.0.0.1:9/web/p2pmsg_detail.php?style=1&uid=41&token=PORTALSECRET77"));
    EXPECT_FALSE(p.Button(CDlgChatLog::IDC_FIRST).isEnabled());
    EXPECT_FALSE(p.Button(CDlgChatLog::IDC_CALBTN).isEnabled());
    // The same link switches back to the list, and the paging buttons work again.
    p.OnLink(QStringLiteral("2"));
    EXPECT_FALSE(p.IsWebMode());
    EXPECT_TRUE(p.Button(CDlgChatLog::IDC_FIRST).isEnabled());
    // Link 1 leaves the pane as it is and asks the owner to open the history, with kind 1 and peer
    // 41.
    p.OnLink(QStringLiteral("1"));
    EXPECT_EQ(owner.opened, (std::vector<std::pair<int, uint32_t>>{{1, 41}}));
    EXPECT_TRUE(logsecrets::Findings(logsecrets::ReadLogFolder(logsecrets::LogFolder()), {"PORTALSECRET77"}).empty());
}

TEST_F(ChatLog, APictureSavedWithoutExtensionBecomesJpeg) {
    CDlgChatLog& p = Open(20);
    // Emptying the view puts the picture at position 0, where the selection below expects it.
    p.m_msgView.ClearAllText();
    QImage red(12, 9, QImage::Format_RGB32);
    red.fill(Qt::red);
    p.m_msgView.InsertBitmap(red, CMsgMarkup::kPictureValue);
    QTextCursor c(p.m_msgView.document());
    c.setPosition(0);
    // An inserted picture is one character of the document, so the selection from 0 to 1 holds
    // just that.
    c.setPosition(1, QTextCursor::KeepAnchor);
    p.m_msgView.setTextCursor(c);
    const QString target = QString::fromStdString(folder.Path()) + "/saved";
    chatmsg::SetSaveFileHandler([&](QWidget*, const QString&, const QString&, QString*) { return target; });
    std::vector<int> ids;
    // Takes the place of the pop-up menu: it notes the ids of the entries offered and answers with
    // the save command, as if the user had chosen it.
    p.SetMenuTracker([&](QMenu* menu, QPoint) {
        for (QAction* a : menu->actions())
            if (!a->isSeparator()) ids.push_back(a->data().toInt());
        return CDlgChatLog::ID_PICSAVEAS;
    });
    p.OnContextMenu(QPoint());
    EXPECT_EQ(ids, (std::vector<int>{1014, 1015}));
    // The handler gave a path without an extension, so the file is looked for with .jpg added. The
    // reader checks the content too, since a suffix alone does not make it a JPEG.
    QImageReader reader(target + ".jpg");
    EXPECT_EQ(reader.format(), QByteArray("jpeg"));
    EXPECT_EQ(reader.size(), QSize(12, 9));
}

// A last digit of 1 opens the file, 2 opens its folder and 3 saves a copy. 411 and 421 both end in
// 1: the first meets a missing file and reports it, the second opens the file once it exists.
TEST_F(ChatLog, FileLinksActByTheirLastDigit) {
    CDlgChatLog& p = Open(20);
    const QString dir = QString::fromStdString(folder.Path()) + "/recv";
    QDir().mkpath(dir);
    p.SetFileFolder(dir);
    {
        // The link map is guarded by m_csLink; the block ends the lock before the links are
        // followed.
        CAutoLock lock(&p.m_csLink);
        p.m_mapLink[9001] = QStringLiteral("report.txt");
    }
    p.OnFileLink(411, 9001);  // missing: reported
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("imgroup.dlgmsgview.filenotexist"));
    p.OnFileLink(412, 9001);  // missing: its folder opens
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls[0].toLocalFile(), dir);
    // From here on the file exists, so the same link id now leads to an open rather than a
    // message.
    QFile f(dir + "/report.txt");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    p.OnFileLink(421, 9001);
    ASSERT_EQ(opened.urls.size(), 2u);
    EXPECT_EQ(opened.urls[1].toLocalFile(), dir + "/report.txt");
    const QString copy = QString::fromStdString(folder.Path()) + "/copy";
    // The dialog is offered the file's own name. The answer has no extension, so the copy takes
    // .txt from report.txt.
    chatmsg::SetSaveFileHandler([&](QWidget*, const QString& proposed, const QString&, QString*) {
        EXPECT_EQ(proposed, QStringLiteral("report.txt"));
        return copy;
    });
    p.OnFileLink(413, 9001);
    EXPECT_TRUE(QFile::exists(copy + ".txt"));
    p.OnFileLink(500, 9001);  // not a file link
    // Still two: neither the copy nor the unknown link opened anything.
    EXPECT_EQ(opened.urls.size(), 2u);
}

TEST_F(ChatLog, AOneSelectedPictureOpensInTheViewer) {
    CDlgChatLog& p = Open(20);
    // With no picture selected the call returns false, which is why the same call below must
    // succeed only after the selection is made.
    EXPECT_FALSE(p.OpenPicture());  // nothing selected
    p.m_msgView.ClearAllText();
    QImage green(30, 20, QImage::Format_RGB32);
    green.fill(Qt::green);
    p.m_msgView.InsertBitmap(green, CMsgMarkup::kPictureValue);
    QTextCursor c(p.m_msgView.document());
    c.setPosition(0);
    c.setPosition(1, QTextCursor::KeepAnchor);
    p.m_msgView.setTextCursor(c);
    ASSERT_TRUE(p.OpenPicture());
    CShowImageDlg* viewer = nullptr;
    // The viewer is a top-level window, so it is searched for among all windows of the
    // application. Hidden ones are passed over.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* v = qobject_cast<CShowImageDlg*>(w); v && v->isVisible()) viewer = v;
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->PictureSize(), QSize(30, 20));
    // Closed here so that it does not stay on screen for the tests that follow.
    viewer->close();
}


// The paged message view over a real IM store: ranges, pages, headers, the four rendering
// rules, pictures and their folder, links and the two finders.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextImageFormat>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "testfiles/StillServerClock.h"
#include "ImStoreFixture.h"
#include "SkinFixture.h"
#include "msgctl/DlgBaseMsgView.h"
#include "qzbase/ServerTime.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "skin/RichEditCtrlEx.h"
#include "srvlink/DBManager.h"

namespace {

// kPeer has a full profile in the fixture's structure store, and kNameless has a row with an empty
// real name. kMe is the local user. Add() and the header test depend on these ids matching the
// rows inserted in SetUp.
constexpr uint32_t kMe = 1, kPeer = 7, kNameless = 8;

using StillClock = testfiles::StillServerClock;

// Builds a time from ordinary calendar numbers. The tm struct counts years from 1900 and months
// from 0, so Local(2013, 5, 12, 9, 30, 0) fills tm_year with 113 and tm_mon with 4. The result is
// read in the zone of the machine running the test.
std::time_t Local(int y, int mo, int d, int h = 12, int mi = 0, int s = 0) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // A negative value makes mktime work out daylight saving itself; 0 would shift summer dates by
    // an hour in zones that observe it.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

struct ImageInfo {
    QString name;
    bool animated;
};

// Collects the pictures of a document in reading order by walking its blocks and their fragments,
// so a test can check both how many were drawn and which of them are animated.
std::vector<ImageInfo> Images(QTextDocument* doc) {
    std::vector<ImageInfo> out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (!f.isImageFormat()) continue;
            // Qt stores each inline image as one character and joins neighbours of equal format
            // into one fragment. Two identical pictures side by side are therefore one fragment of
            // length 2, and must give two entries.
            for (int i = 0; i < it.fragment().length(); ++i)
                out.push_back({f.toImageFormat().name(), f.property(CRichEditCtrlEx::kPropAnimated).toBool()});
        }
    return out;
}

// Gives each test its own folder, databases and view, while the server clock is shared by the
// suite. SetUp fills the structure store through m_org, then connects the CDBManager singleton to
// the same files. Tests add messages with Add(), render a page with Show() or ShowFresh(), and
// read the outcome from Text() and the view's public fields.
class MsgViewTest : public SkinFixture {
protected:
    static void SetUpTestSuite() {
        // The clock is static because its address is handed to SetServerClockSource, so it has to
        // outlive this function and every test of the suite.
        static StillClock clock;
        QZ_Base::SetServerClockSource(&clock);
        QZ_Base::AfxSetServerTime(uint32_t(Local(2013, 5, 12, 9, 30, 0)), true);
    }

    // The order counts: the language texts are on disk before Loaded() runs, and the database
    // files exist and hold the users and departments before the manager connects to them. A failed
    // ASSERT leaves SetUp at once.
    void SetUp() override {
        SkinFixture::SetUp();
        QString texts = "<NormalText>";
        // The same texts are written for both languages below, so the expected strings do not
        // depend on which of the two is in use.
        for (const auto& [key, text] : std::initializer_list<std::pair<const char*, const char*>>{
                 {"imgroup.dlgmsgview.openfilelink", "Open file or folder"},
                 {"imgroup.dlgmsgview.openfile", "Open file"},
                 {"imgroup.dlgmsgview.openfolder", "folder"},
                 {"imgroup.receivefile.saveas", "Save as"},
                 {"talkhub.rsvboardcast.watchinforeturn", "See more details"},
                 {"talkhub.rsvboardcast.watchmoreinfo", "more details"}})
            texts += QString("<TextInfo name=\"%1\" value=\"%2\"/>").arg(key, text);
        texts += "</NormalText>";
        WriteInfo("chs", texts);
        WriteInfo("en", texts);
        Loaded();
        ASSERT_TRUE(QDir().mkpath(m_root + "/Res/IM"));
        ASSERT_TRUE(QDir().mkpath(Pics()));
        // This bitmap is what the view draws in place of a picture it cannot show. Picture() also
        // uses it as a source to copy from.
        QImage error(8, 8, QImage::Format_RGB32);
        error.fill(Qt::red);
        ASSERT_TRUE(error.save(m_root + "/Res/IM/errorBmp.bmp"));

        ASSERT_TRUE(imstore::CreateStoreDatabases(m_dir.Path(), m_files));
        ASSERT_TRUE(m_org.Connect(m_files.structure.c_str()));
        // User 8 has an empty real name on purpose: it drives the header rule that falls back to
        // the name stored with the message. Both 7 and 8 are put in department 3 below, so their
        // headers start with the same department.
        ASSERT_TRUE(m_org.ExecuteSql("INSERT INTO user_info(userid, account, realname, state, visible) VALUES"
                                     "(1, 'me', 'Me', 1, 1), (7, 'zhang', '张三', 1, 1), (8, 'anon', '', 1, 1);"));
        ASSERT_TRUE(m_org.ExecuteSql("INSERT INTO department_info(departmentid, departmentname, realdepartmentid, "
                                     "state) VALUES(3, 'Sales', 3, 1);"));
        ASSERT_TRUE(m_org.ExecuteSql("INSERT INTO department_member(departmentid, userid, isdefault) VALUES"
                                     "(3, 7, 1), (3, 8, 1);"));
        m_store = CDBManager::GetInstance();
        ASSERT_TRUE(m_store->ConnectProDb(m_files.messages));
        ASSERT_TRUE(m_store->ConnectStructDb(m_files.structure));
        m_store->RebuildProDataBase();
        m_store->RebuildStructDataBase();
        tagUserInfo me;
        me.userid = kMe;
        me.realname = "Me";
        m_store->SetLocalUserInfo(me);
        // Set to the same moment as the server time. The view uses the two for different things: a
        // fresh page range ends at server time, a finder's range at the end of this clock's day.
        m_view.SetClock([] { return Local(2013, 5, 12, 9, 30, 0); });
        m_view.m_msgView.m_strPicPathPrefix = Pics();
    }
    // The singleton would otherwise carry its connections into the next test, which has a
    // different folder. Both connections are closed here, before the members, and with them the
    // temporary folder, are destroyed.
    void TearDown() override {
        m_org.Close();
        CDBManager::ReleaseInstance();
        SkinFixture::TearDown();
    }

    QString Pics() const { return m_root + "/pics"; }
    // Writes a small blue picture in the format its extension names. Qt's own GIF support only
    // reads, so saving a .gif normally fails and the error bitmap is copied under that name
    // instead. QFile::copy does not overwrite, so use a fresh name for each call.
    void Picture(const QString& name) const {
        QImage img(6, 6, QImage::Format_RGB32);
        img.fill(Qt::blue);
        ASSERT_TRUE(img.save(Pics() + '/' + name, name.endsWith(".gif") ? "GIF" : nullptr) ||
                    QFile::copy(m_root + "/Res/IM/errorBmp.bmp", Pics() + '/' + name));
    }
    // One message from `from` in the conversation with kPeer.
    void Add(tagCmdPacketKey from, const std::string& when, const std::string& text, const std::string& fromName = "") {
        const tagCmdPacketKey to = from.id == kPeer ? tagCmdPacketKey(kMe) : tagCmdPacketKey(kPeer);
        ASSERT_NE(m_store->InsertMsgItemEx(fromName, "", from, to, when, text, RES_MSG_SINGLE, "Sans", 10, 0, 0, true),
                  0u);
    }
    // Passes the view's current range back to it, so the page changes while the range stays as the
    // last call left it.
    int Show(int page) {
        return m_view.ShowItemMsg(RES_MSG_SINGLE, tagCmdPacketKey(kPeer), m_view.m_strBeginTime, m_view.m_strEndTime,
                                  page, 20);
    }
    // Empty begin and end times make the view work out the range itself.
    int ShowFresh(int page) { return m_view.ShowItemMsg(RES_MSG_SINGLE, tagCmdPacketKey(kPeer), "", "", page, 20); }
    QString Text() const { return m_view.m_msgView.toPlainText(); }

    // Declared first, so it is destroyed after the other members of this class, which may still
    // use files in it.
    imstore::TempFolder m_dir;
    imstore::StoreFiles m_files;
    CDBBase m_org;
    CDBManager* m_store = nullptr;
    CDlgBaseMsgView m_view;
};

// With no message to count, both paging fields stay 0 and the finder reports 0, its value for no
// match. Valid page numbers start at 1.
TEST_F(MsgViewTest, EmptyConversationHasNoPages) {
    EXPECT_EQ(ShowFresh(0), 0);
    EXPECT_EQ(m_view.m_nPageCount, 0);
    EXPECT_EQ(m_view.m_nCurPage, 0);
    EXPECT_TRUE(Text().isEmpty());
    QString header, text;
    EXPECT_EQ(m_view.ShowTimeMsg(RES_MSG_SINGLE, tagCmdPacketKey(kPeer), header, text, "2013-05-10", "", "", -1, 20), 0);
}

// The newest message is of 10 May 15:20. Seven days back is 3 May, and the time of day is dropped,
// so the range starts at 3 May 00:00:00 and the April message falls outside it.
TEST_F(MsgViewTest, RangeEndsAtServerTimeAndStartsAWeekBeforeTheNewestMessage) {
    Add(tagCmdPacketKey(kPeer), "2013-04-01 08:00:00", "old");
    Add(tagCmdPacketKey(kPeer), "2013-05-10 15:20:00", "newest");
    EXPECT_EQ(ShowFresh(0), 1);
    EXPECT_EQ(m_view.m_strBeginTime, "2013-05-03 00:00:00");
    EXPECT_EQ(m_view.m_strEndTime, QString::fromStdU16String(QZ_Base::AfxGetServerTime()).toStdString());
    // The line above only compares the view with the clock; this one pins the format and the
    // actual value as well.
    EXPECT_EQ(m_view.m_strEndTime, "2013-05-12 09:30:00");
    EXPECT_EQ(m_view.m_nPageCount, 1);
    EXPECT_TRUE(Text().contains("newest"));
    EXPECT_FALSE(Text().contains("old"));
    EXPECT_TRUE(m_view.m_msgView.isReadOnly());

    // The local clock chooses the end of the finders' range.
    QString header, text;
    m_view.ShowTimeMsg(RES_MSG_SINGLE, tagCmdPacketKey(kPeer), header, text, "2013-05-10", "", "", -1, 20);
    EXPECT_EQ(m_view.m_strBeginTime, "2013-05-03 00:00:00");
    EXPECT_EQ(m_view.m_strEndTime, "2013-05-12 23:59:59");
}

// Seventy messages at 20 a page make four pages: 1 to 20, 21 to 40, 41 to 60, and 61 to 70. The
// checks look at the messages on either side of these borders.
TEST_F(MsgViewTest, PageRules) {
    for (int i = 0; i < 70; ++i) {
        char when[32];
        std::snprintf(when, sizeof when, "2013-05-10 10:%02d:%02d", i / 60, i % 60);
        // The full stop closes the number, so that a search for a short number cannot match the
        // start of a longer one.
        Add(tagCmdPacketKey(kPeer), when, "message " + std::to_string(i + 1) + ".");
    }
    EXPECT_EQ(ShowFresh(0), 1);  // page 0: the last page
    EXPECT_EQ(m_view.m_nPageCount, 4);
    EXPECT_EQ(m_view.m_nCurPage, 4);
    EXPECT_TRUE(Text().contains("message 70."));
    EXPECT_FALSE(Text().contains("message 60."));

    // Written directly to put the view in the state of having no current page, while its range
    // from the call above is kept.
    m_view.m_nCurPage = 0;
    EXPECT_EQ(Show(-1), 1);  // -1 with no current page: the last page
    EXPECT_EQ(m_view.m_nCurPage, 4);

    m_view.m_nCurPage = 3;
    EXPECT_EQ(Show(-1), 1);  // -1 keeps the current page after recounting
    EXPECT_EQ(m_view.m_nCurPage, 3);
    EXPECT_TRUE(Text().contains("message 41."));
    EXPECT_TRUE(Text().contains("message 60."));
    EXPECT_FALSE(Text().contains("message 61."));

    EXPECT_EQ(Show(3), 1);  // a page taken as given
    EXPECT_EQ(m_view.m_nCurPage, 3);
    // A page number beyond the last is not pulled back to page 4: the call returns 0 and the text
    // of the earlier page is cleared.
    EXPECT_EQ(Show(9), 0);  // past the end: an empty page
    EXPECT_TRUE(Text().isEmpty());
}

TEST_F(MsgViewTest, AnotherConversationIsRecounted) {
    for (int i = 0; i < 25; ++i) Add(tagCmdPacketKey(kPeer), "2013-05-10 10:00:00", "x");
    const std::string begin = "2013-05-01 00:00:00", end = "2013-05-12 00:00:00";
    // 25 messages at 20 a page give two pages. If the next call reused this count, it would still
    // report 2 for a conversation that has no messages.
    EXPECT_EQ(m_view.ShowItemMsg(RES_MSG_SINGLE, tagCmdPacketKey(kPeer), begin, end, 1, 20), 1);
    EXPECT_EQ(m_view.m_nPageCount, 2);
    // Same kind and range, another numeric key with the same (empty) text id.
    EXPECT_EQ(m_view.ShowItemMsg(RES_MSG_SINGLE, tagCmdPacketKey(99u), begin, end, 1, 20), 0);
    EXPECT_EQ(m_view.m_nPageCount, 0);
    EXPECT_EQ(m_view.m_msgKey, tagCmdPacketKey(99u));
}

// Three senders, three forms. A user with a real name is shown by it after the department; a user
// without one is shown by the name stored with the message; a sender known only by a text id has
// the id alone, with no department.
TEST_F(MsgViewTest, HeaderRules) {
    Add(tagCmdPacketKey(kPeer), "2013-05-10 10:00:00", "from a user");
    Add(tagCmdPacketKey(kNameless), "2013-05-10 10:01:00", "nameless", "Stored Name");
    Add(tagCmdPacketKey(std::string("13900000001")), "2013-05-10 10:02:00", "from a number");
    ShowFresh(0);
    const QString text = Text();
    EXPECT_TRUE(text.contains(QString::fromUtf8("Sales - 张三 2013-05-10 10:00:00"))) << text.toStdString();
    EXPECT_TRUE(text.contains("Sales - Stored Name 2013-05-10 10:01:00")) << text.toStdString();
    EXPECT_TRUE(text.contains("13900000001 - 2013-05-10 10:02:00")) << text.toStdString();
}

TEST_F(MsgViewTest, PictureTokens) {
    Picture("a.png");
    Picture("b.gif");
    Picture("c.jpg");
    // This file exists but cannot be decoded, so it tests a different path from a name with no
    // file behind it. Both must end in the error picture.
    QFile bad(Pics() + "/bad.jpg");
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();
    const QString error = CRichEditCtrlEx::ErrorPicturePath();

    // One message body and what reading it must give. A still picture leaves its opening token in
    // the body and adds a path to pictures; a .gif leaves the gifo token and adds to animations; a
    // .png is cut out and adds to neither. The tokens left in the body thus match the list entries
    // in number and order.
    struct Case {
        std::string body;
        std::string result;
        std::vector<QString> pictures;
        std::vector<QString> animations;
    } cases[] = {
        {"x/:<bo>a.png</bo>/:<bo>b.gif</bo>y", "x/:<gifo>y", {}, {Pics() + "/b.gif"}},
        {"/:<bo>c.jpg</bo>", "/:<bo>", {Pics() + "/c.jpg"}, {}},
        {"/:<bo>missing.jpg</bo> and /:<bo>bad.jpg</bo>", "/:<bo> and /:<bo>", {error, error}, {}},
        {"/:<bo>../c.jpg</bo>/:<bo>pics/c.jpg</bo>/:<bo>" + std::string(m_root.toUtf8()) + "/pics/c.jpg</bo>",
         "/:<bo>/:<bo>/:<bo>", {error, error, error}, {}},
        {"/:<bo>..</bo>/:<bo></bo>", "/:<bo>/:<bo>", {error, error}, {}},
        {"open /:<bo>c.jpg", "open /:<bo>c.jpg", {}, {}},  // no closing token: nothing read
    };
    for (const Case& c : cases) {
        const auto lists = CDlgBaseMsgView::ReadPictures(QString::fromStdString(c.body), Pics(), error);
        EXPECT_EQ(lists.body, QString::fromStdString(c.result)) << c.body;
        EXPECT_EQ(std::vector<QString>(lists.pictures.begin(), lists.pictures.end()), c.pictures) << c.body;
        EXPECT_EQ(std::vector<QString>(lists.animations.begin(), lists.animations.end()), c.animations) << c.body;
        // Ids and animations go together by position, so their counts must agree.
        EXPECT_EQ(lists.animationIds.size(), c.animations.size());
    }
    // Each animated picture takes a fresh image id, which the skin remembers.
    const auto one = CDlgBaseMsgView::ReadPictures("/:<bo>b.gif</bo>", Pics(), error);
    const auto two = CDlgBaseMsgView::ReadPictures("/:<bo>b.gif</bo>", Pics(), error);
    ASSERT_EQ(one.animationIds.size(), 1u);
    ASSERT_EQ(two.animationIds.size(), 1u);
    EXPECT_GT(two.animationIds.front(), one.animationIds.front());
    EXPECT_EQ(CQZSkin::GetInstance()->m_nLastImageID, two.animationIds.front());
    // Without a picture folder no name is read.
    EXPECT_EQ(CDlgBaseMsgView::ReadPictures("/:<bo>c.jpg</bo>", "", error).pictures.front(), error);
}

// The link has a plain name inside the folder, and its target is a valid picture. Decoding would
// succeed, so the error result can only come from checking where the link leads.
TEST_F(MsgViewTest, PictureLinkOutOfTheFolderShowsTheErrorPicture) {
    QImage outside(6, 6, QImage::Format_RGB32);
    outside.fill(Qt::green);
    ASSERT_TRUE(outside.save(m_root + "/secret.jpg"));
    ASSERT_TRUE(QFile::link(m_root + "/secret.jpg", Pics() + "/link.jpg"));
    const auto lists = CDlgBaseMsgView::ReadPictures("/:<bo>link.jpg</bo>", Pics(), "E");
    EXPECT_EQ(lists.pictures, std::list<QString>{"E"});
}

// Four tokens give three images, because the .png is cut out and the unknown name becomes the
// error picture. The order on the page follows the order in the message.
TEST_F(MsgViewTest, PicturesAreRenderedInThePage) {
    Picture("a.png");
    Picture("b.gif");
    Picture("c.jpg");
    Add(tagCmdPacketKey(kPeer), "2013-05-10 10:00:00", "see /:<bo>a.png</bo>/:<bo>b.gif</bo>/:<bo>c.jpg</bo>"
                                                          "/:<bo>none.jpg</bo>");
    ShowFresh(0);
    const auto images = Images(m_view.m_msgView.document());
    // ASSERT rather than EXPECT, since the lines below index the vector.
    ASSERT_EQ(images.size(), 3u);
    EXPECT_TRUE(images[0].animated);   // the gif; the png is cut out
    EXPECT_FALSE(images[1].animated);  // the jpg
    EXPECT_FALSE(images[2].animated);  // the error picture
}

// Each message with a file token takes one new link id, in message order: report.doc gets before +
// 1, the path gets before + 2 and the unclosed token before + 3. The plain notice takes none,
// hence a rise of 3 for four messages.
TEST_F(MsgViewTest, SystemLineWithFileLinks) {
    Add(tagCmdPacketKey(kPeer), "2013-05-10 10:00:00", "/:<sys>You received /:<fo>report.doc</fo> ok</sys>");
    Add(tagCmdPacketKey(kPeer), "2013-05-10 10:01:00", "/:<sys>Risky /:<fo>../../etc/passwd</fo></sys>");
    Add(tagCmdPacketKey(kPeer), "2013-05-10 10:02:00", "/:<sys>Just a notice</sys>");
    Add(tagCmdPacketKey(kPeer), "2013-05-10 10:03:00", "/:<sys>Broken /:<fo>half</sys>");
    // The counter is static and earlier tests have raised it, so ids are checked relative to this
    // value.
    const uint32_t before = CDlgBaseMsgView::m_ulFileLinkID;
    ShowFresh(0);
    const QString text = Text();
    // The fixture's language texts have no entry for this title, so the view's built-in one
    // appears. SystemTitleFromTheLanguage covers the other case.
    EXPECT_TRUE(text.contains(QString::fromUtf8("系统提示 2013-05-10 10:00:00："))) << text.toStdString();
    // Two spaces remain because the file token is taken out from between them; the links are
    // written elsewhere in the message.
    EXPECT_TRUE(text.contains("You received  ok")) << text.toStdString();
    EXPECT_TRUE(text.contains("Open file or folder   folder   Save as")) << text.toStdString();
    EXPECT_TRUE(text.contains("Just a notice"));
    EXPECT_EQ(CDlgBaseMsgView::m_ulFileLinkID, before + 3);
    EXPECT_TRUE(text.contains("Broken half")) << text.toStdString();
    EXPECT_EQ(m_view.GetLinkTarget(before + 3), "");  // no closing token: an empty target

    _HYPERLINKINFO info;
    // The three links of one file share an id and differ by kind, so a lookup needs both. The
    // first is reported as "Open file" although the page reads "Open file or folder".
    ASSERT_TRUE(m_view.m_msgView.FindLink(CDlgBaseMsgView::kLinkOpenFolder, info, before + 1));
    EXPECT_EQ(info.text, "folder");
    EXPECT_EQ(m_view.GetLinkTarget(info.key), "report.doc");
    EXPECT_TRUE(m_view.m_msgView.FindLink(CDlgBaseMsgView::kLinkOpenFile, info, before + 1));
    EXPECT_EQ(info.text, "Open file");
    EXPECT_TRUE(m_view.m_msgView.FindLink(CDlgBaseMsgView::kLinkSaveAs, info, before + 1));
    // A file link's target is a plain name.
    EXPECT_EQ(m_view.GetLinkTarget(before + 2), "passwd");
    EXPECT_EQ(m_view.GetLinkTarget(before + 4), "");
}

// Link ids come from one counter for all views: the first page takes before + 1, the second view
// before + 2, and showing the first page again before + 3. An id therefore never means different
// targets in two views.
TEST_F(MsgViewTest, BroadcastLinkAndLinkIdsRiseAcrossViews) {
    Add(tagCmdPacketKey(kPeer), "2013-05-10 10:00:00", "Meeting at 3 /:<hy>http://portal.example/notice/1</hy>");
    const uint32_t before = CDlgBaseMsgView::m_ulFileLinkID;
    ShowFresh(0);
    EXPECT_TRUE(Text().contains("Meeting at 3"));
    EXPECT_TRUE(Text().contains("See more details"));
    _HYPERLINKINFO info;
    ASSERT_TRUE(m_view.m_msgView.FindLink(CDlgBaseMsgView::kLinkBroadcast, info, before + 1));
    EXPECT_EQ(m_view.GetLinkTarget(before + 1), "http://portal.example/notice/1");

    CDlgBaseMsgView other;
    other.ShowItemMsg(RES_MSG_SINGLE, tagCmdPacketKey(kPeer), "", "", 0, 20);
    EXPECT_EQ(CDlgBaseMsgView::m_ulFileLinkID, before + 2);
    EXPECT_EQ(other.GetLinkTarget(before + 2), "http://portal.example/notice/1");
    // Showing the page again makes new links; the old ones still resolve.
    ShowFresh(0);
    EXPECT_EQ(m_view.GetLinkTarget(before + 1), "http://portal.example/notice/1");
    EXPECT_EQ(m_view.GetLinkTarget(before + 3), "http://portal.example/notice/1");
}

// The 20 messages of 9 May fill page 1 exactly, so those of 10 May open page 2 and the returned
// page shows which message was found.
TEST_F(MsgViewTest, FindersReturnThePageOfTheFirstMatch) {
    for (int i = 0; i < 20; ++i) Add(tagCmdPacketKey(kPeer), "2013-05-09 10:00:00", "first day Hello");
    Add(tagCmdPacketKey(kPeer), "2013-05-10 08:00:00", "second day hello");
    Add(tagCmdPacketKey(std::string("guest")), "2013-05-10 09:00:00", "from a guest");
    QString header, text;
    // 8 May lies inside the range but has no messages. The finder returns 0 and does not move on
    // to the next day.
    EXPECT_EQ(m_view.ShowTimeMsg(RES_MSG_SINGLE, tagCmdPacketKey(kPeer), header, text, "2013-05-08", "", "", -1, 20), 0);
    EXPECT_EQ(m_view.ShowTimeMsg(RES_MSG_SINGLE, tagCmdPacketKey(kPeer), header, text, "2013-05-10", "", "", -1, 20), 2);
    // The date finder's header has no department, while the keyword finder's header below has one.
    EXPECT_EQ(header, QString::fromUtf8("张三 - 2013-05-10 08:00:00"));
    EXPECT_EQ(text, "second day hello");
    EXPECT_EQ(m_view.ShowTimeMsg(RES_MSG_SINGLE, tagCmdPacketKey(kPeer), header, text, "2013-05-09", "", "", -1, 20), 1);

    QString keyword = "hello";
    EXPECT_EQ(m_view.ShowSearchMsg(RES_MSG_SINGLE, tagCmdPacketKey(kPeer), keyword, header, text, "", "", -1, 20), 2);
    EXPECT_EQ(text, "second day hello");  // "Hello" on page 1 does not match
    EXPECT_EQ(header, QString::fromUtf8("Sales - 张三 2013-05-10 08:00:00"));
    keyword = "guest";
    EXPECT_EQ(m_view.ShowSearchMsg(RES_MSG_SINGLE, tagCmdPacketKey(kPeer), keyword, header, text, "", "", -1, 20), 2);
    EXPECT_EQ(header, "guest - 2013-05-10 09:00:00");
    keyword = "HELLO";
    // Neither "Hello" nor "hello" matches, as the search respects case.
    EXPECT_EQ(m_view.ShowSearchMsg(RES_MSG_SINGLE, tagCmdPacketKey(kPeer), keyword, header, text, "", "", -1, 20), 0);
}

TEST_F(MsgViewTest, SystemTitleFromTheLanguage) {
    const QString texts = "<NormalText><TextInfo name=\"msgctl.dlgmsgview.systemtip\" value=\"Notice %s: \"/></NormalText>";
    WriteInfo("chs", texts);
    WriteInfo("en", texts);
    // SetUp has already loaded the language files, so they must be loaded again for the new title
    // to take effect. The %s in it is replaced by the message time.
    Loaded();
    Add(tagCmdPacketKey(kPeer), "2013-05-10 10:00:00", "/:<sys>Just a notice</sys>");
    ShowFresh(0);
    EXPECT_TRUE(Text().contains("Notice 2013-05-10 10:00:00: ")) << Text().toStdString();
}

// Sends the commands through the window message route, as a menu would. Clearing must leave the
// view read-only and without an undo step that could bring the text back.
TEST_F(MsgViewTest, MenuCommands) {
    Add(tagCmdPacketKey(kPeer), "2013-05-10 10:00:00", "some text");
    ShowFresh(0);
    qzui::SendMessageTo(&m_view, qzui::WM_COMMAND, CDlgBaseMsgView::ID_LIST_SELECTALL);
    EXPECT_TRUE(m_view.m_msgView.textCursor().hasSelection());
    qzui::SendMessageTo(&m_view, qzui::WM_COMMAND, CDlgBaseMsgView::ID_RL_CLEARALL);
    EXPECT_TRUE(Text().isEmpty());
    EXPECT_TRUE(m_view.m_msgView.isReadOnly());
    EXPECT_FALSE(m_view.m_msgView.document()->isUndoAvailable());
}

}  // namespace

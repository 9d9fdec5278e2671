// The one-to-one message view: incoming lines and their pictures, what is stored, hostile
// lines, lost-message tips and resending, file notices and their links, copying and Esc.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QImageReader>
#include <QMimeData>
#include <QTest>

#include "UrlRecorder.h"
#include "MsgViewSupport.h"
#include "ShowImageDlg.h"
#include "qzui/WndMsg.h"

using namespace chattest;

namespace {

// The result is in the zone of the machine that runs the tests, so expected times must be built
// with this helper and not written out. The pattern gives 19 characters, which the 32-byte buffer
// holds with its terminator.
QString LocalTime(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return QString::fromLatin1(buf);
}

// The document objects carry a size but no file name, so the tests tell a placeholder or the
// broken picture by comparing its size with that of the resource file under the test binary's
// directory.
QSize FileSize(const char* relative) { return QImage(QStringLiteral(QZ_TEST_BIN "/") + relative).size(); }

// Adds to the common fixture what the link tests need: a recorder for opened URLs and the reset of
// the save-file handler.
class MsgView : public MsgViewFixture {
protected:
    void SetUp() override {
        MsgViewFixture::SetUp();
    }
    // The handlers that the tests install capture their own locals by reference and are set
    // through a free function, outside the fixture. The handler must go before the next test, or
    // it would point at locals that no longer exist.
    void TearDown() override {
        chatmsg::SetSaveFileHandler(nullptr);
        MsgViewFixture::TearDown();
    }
    static QString Text(CDlgMsgView* v) { return v->Viewer().document()->toPlainText(); }
    // Holds the opened URLs in order. The test framework builds a new fixture for each test, so
    // the list starts empty and the counts in a test are absolute.
    UrlRecorder opened;
};

}  // namespace

TEST_F(MsgView, AnAutomaticReplyAfterTheNoMoreLinkIsNeitherShownNorStored) {
    CDlgMsgView* v = NewView();
    // The same packet is sent twice, before and after the muting click, so the different outcomes
    // come from the view's state and not from the line.
    CCmdPacket reply = Line("busy now");
    reply.PutAttribUL("autoreply", 1);
    v->OnMessage(reply);
    // The expected interface texts are the string keys themselves, which is why a key and the
    // message run together here: the key that ends in "autoreply", then "busy now".
    EXPECT_TRUE(Text(v).contains(QStringLiteral("chatmsg.dlgmsgview.autoreplybusy now  chatmsg.dlgmsgview.nomorewarning")));
    EXPECT_TRUE(Rows().empty());
    // LastLinkId is static and names the newest link only, so it must be read before the tip below
    // makes another one.
    const uint32_t replyLink = CDlgMsgView::LastLinkId();
    _HYPERLINKINFO link;
    // A link is found by its code and its id together. Here 413 is the link that mutes automatic
    // replies and 414 is the one that resends a lost line.
    ASSERT_TRUE(v->Viewer().FindLink(413, link, replyLink));
    // A lost-message tip after it gets a block and a link of its own.
    tagLostMsgInfo info;
    info.packet.PutAttrib("msg", "lost line");
    v->ShowLostMessage(info);
    const uint32_t tipLink = CDlgMsgView::LastLinkId();
    EXPECT_EQ(Text(v).count(QStringLiteral("chatmsg.dlgmsgview.losttip")), 1);
    EXPECT_TRUE(v->Viewer().FindLink(414, link, tipLink));

    // The click must take away the link with this id alone. The tip's link, made later in the same
    // document, has to survive it.
    v->OnLinkClicked(413, replyLink);
    EXPECT_TRUE(v->IsAutoReplyMuted());
    EXPECT_FALSE(v->Viewer().FindLink(413, link, replyLink));
    EXPECT_TRUE(v->Viewer().FindLink(414, link, tipLink));
    // Comparing the whole text catches any trace of the muted reply, a bare title or an empty
    // block included.
    const QString before = Text(v);
    v->OnMessage(reply);
    EXPECT_EQ(Text(v), before);
    EXPECT_TRUE(Rows().empty());
}

TEST_F(MsgView, LinesAreTitledAndStoredOnceAsReceived) {
    CDlgMsgView* v = NewView();
    CCmdPacket line = Line("hello /:^_^ /:<bo>x.png</bo>!");
    // With a time of 0 the line takes kNow, both in its title and in its row, as the checks below
    // show.
    line.PutAttribUL("time", 0);
    v->OnMessage(line);
    const QString text = Text(v);
    EXPECT_TRUE(text.contains(QStringLiteral("Sales - Zhang  ") + LocalTime(kNow))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("x.png")));
    EXPECT_TRUE(text.contains(QStringLiteral("hello ")));
    const auto objects = Objects(v->Viewer().document());
    ASSERT_EQ(objects.size(), 1u);  // the face; the ".png" token is gone
    EXPECT_TRUE(objects[0].animated);
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    // The row keeps both tokens as received, although the view drew one as a face and dropped the
    // other. Storing the displayed form would lose them for good.
    EXPECT_EQ(rows.front().message, "hello /:^_^ /:<bo>x.png</bo>!");
    EXPECT_EQ(rows.front().datetime, LocalTime(kNow).toStdString());
    EXPECT_EQ(rows.front().fromname, "Zhang");
    EXPECT_EQ(rows.front().fontcolor, 0x112233u);

    // A stored name without a stored department: the packet's name and department.
    AddUser(7, "张三", "");
    // The second title must equal the first, hence the count of 2: a stored user without a
    // department is passed over as a whole, so its name is not mixed with the packet's department.
    v->OnMessage(line);
    EXPECT_EQ(Text(v).count(QStringLiteral("Sales - Zhang")), 2);
    EXPECT_FALSE(Text(v).contains(QStringLiteral("张三")));

    // A group line is a temporary-group row, with its tokens.
    CCmdPacket group = Line("in the group /:<bo>a.jpg</bo>");
    group.PutAttribUL("groupid", 55);
    v->OnMessage(group);
    const auto groupRows = GroupRows(55);
    ASSERT_EQ(groupRows.size(), 1u);
    EXPECT_EQ(groupRows.front().message, "in the group /:<bo>a.jpg</bo>");
    // The two rows are the two deliveries of the one-to-one line above. The group line must not
    // add a third one here.
    EXPECT_EQ(Rows().size(), 2u);
}

TEST_F(MsgView, AReceivedLineIsAcknowledgedOnlyOnceItsRowIsOnDisk) {
    CDlgMsgView* v = NewView();
    // On a connection of its own, as a process started after a kill would read the store.
    CDBBase disk;
    // A second connection sees only what has been committed. Reading through the view's own
    // connection could also show a row that is still in an open transaction.
    ASSERT_TRUE(disk.Connect(files.messages.c_str()));
    // A failed query gives -1, so it can't be mistaken for a count of 0 rows.
    auto onDisk = [&](const std::string& text) {
        CDBQuery q;
        return disk.SelectSql("SELECT COUNT(*) FROM res_msg WHERE message = ?;", {text}, q) ? q.GetIntField(0) : -1;
    };
    // The acknowledgement depends on the kind of line: the XNS follows the group id, and a line
    // that was acknowledged earlier or is not stored gets none.
    const struct {
        const char* text;
        uint32_t groupid;
        bool fromWaiting;  // kept among the waiting lines first: acknowledged then
        bool autoreply;    // never stored
        const char* xns;   // of the acknowledgement; null for none
    } cases[] = {
        {"one to one", 0, false, false, "XNS_IM"},
        {"in the group", 55, false, false, "XNS_TEMP_GROUP"},
        {"was waiting", 0, true, false, nullptr},
        {"away", 0, false, true, nullptr},
    };
    // Raised before use, so the cases run with 501 to 504, and a late acknowledgement of one case
    // can't pass for that of the next.
    uint32_t msgid = 500;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CCmdPacket line = Line(c.text);
        line.PutAttribUL("msgid", ++msgid);
        if (c.groupid) line.PutAttribUL("groupid", c.groupid);
        // This attribute is what marks the line as coming from the waiting lines. Its presence
        // suppresses a second acknowledgement.
        if (c.fromWaiting) line.PutAttrib("local_msg_id", "3");
        if (c.autoreply) line.PutAttribUL("autoreply", 1);
        const size_t before = owner->acks.size();
        // The first line's row is held back from the disk: no acknowledgement meanwhile.
        const bool hold = msgid == 501;
        // The transaction on the second connection keeps the view's row from reaching the disk
        // until the Commit below. The view must handle the line without waiting for it.
        if (hold) ASSERT_TRUE(disk.Begin());
        v->OnMessage(line);
        if (hold) {
            // Gives an acknowledgement that was sent too early the chance to arrive. Without these
            // rounds the check below would pass just because no event had been handled yet.
            for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
            EXPECT_EQ(owner->acks.size(), before);
            ASSERT_TRUE(disk.Commit());
        }
        // A marker behind the line: the acknowledgements arrive in the order of their rows.
        bool marker = false;
        // Waiting for the marker makes the check for no acknowledgement meaningful: one that
        // belonged to this line would have come before the marker, so its absence is not a matter
        // of timing.
        CDBManager::GetInstance()->WhenDurableOnMainThread([&](bool) { marker = true; });
        ASSERT_TRUE(PumpUntil([&] { return marker; }));
        if (!c.xns) {
            EXPECT_EQ(owner->acks.size(), before);
            continue;
        }
        ASSERT_EQ(owner->acks.size(), before + 1);
        const CCmdPacket& ack = owner->acks.back();
        EXPECT_EQ(ack.GetXns(), c.xns);
        EXPECT_EQ(ack.GetCmd(), "SEND_OK");
        EXPECT_EQ(ack.GetAttribUL("msgid"), msgid);
        EXPECT_EQ(ack.GetAttribUL("groupid"), c.groupid);
        // Reading a missing number gives 0, the same as a group id of 0, so the presence of the
        // attribute is checked separately: a one-to-one acknowledgement must not carry it at all.
        EXPECT_EQ(ack.HasAttrib("groupid"), c.groupid != 0);
        EXPECT_EQ(onDisk(c.text), 1);
    }
}

TEST_F(MsgView, ArrivedPicturesShowAndTheOthersWaitAsPlaceholders) {
    CDlgMsgView* v = NewView();
    const QString arrived = cache + QStringLiteral("a.jpg");
    ASSERT_TRUE(WritePicture(arrived, 40, 30, Qt::red, "JPEG"));
    // The owner stands in for the download side: names in this map count as received and resolve
    // to the given path, other names are registered in its awaited map.
    owner->arrived["a.jpg"] = arrived;
    // The packet is destroyed at the end of this statement, so the checks that follow also show
    // that the view keeps nothing that points into it.
    v->OnMessage(*std::make_unique<CCmdPacket>(Line("/:<bo>a.jpg</bo> and /:<bo>b.jpg</bo>")));
    auto objects = Objects(v->Viewer().document());
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].size, QSize(40, 30));
    EXPECT_EQ(objects[1].size, FileSize("Res/IM/sendingBmp.bmp"));
    EXPECT_EQ(v->GetImagePath(objects[0].value), arrived.toStdString());
    EXPECT_TRUE(v->GetImagePath(objects[1].value).empty());
    ASSERT_EQ(owner->awaited.size(), 1u);
    EXPECT_EQ(owner->awaited.begin()->first, "b.jpg");
    // The value registered with the owner is the object's own, which is how a finished download
    // later finds the placeholder it has to replace.
    EXPECT_EQ(owner->awaited.begin()->second, objects[1].value);

    // The picture arrives: the placeholder becomes it.
    const QString late = cache + QStringLiteral("b.jpg");
    ASSERT_TRUE(WritePicture(late, 20, 10, Qt::blue, "JPEG"));
    // Passing the placeholder's value makes this a replacement in place: the object keeps its
    // index 1 and only its size changes, from the placeholder's to 20 x 10.
    v->Viewer().InsertImage(late, uint32_t(objects[1].value), true, true);
    objects = Objects(v->Viewer().document());
    EXPECT_EQ(objects[1].size, QSize(20, 10));

    // A waiting download is restarted by a click on its placeholder.
    v->OnMessage(*std::make_unique<CCmdPacket>(Line("/:<bo>c.jpg</bo>")));
    objects = Objects(v->Viewer().document());
    const Object placeholder = objects.back();
    owner->waiting.insert("c.jpg");
    // An object takes up one character of the document, so a range of length 1 selects exactly it.
    // The button-up handler works from the selection, not from a mouse position.
    v->Viewer().SetSel(placeholder.position, placeholder.position + 1);
    v->OnLeftButtonUp();
    ASSERT_EQ(owner->restarted.size(), 1u);
    EXPECT_EQ(owner->restarted[0].first, "c.jpg");
    objects = Objects(v->Viewer().document());
    EXPECT_TRUE(objects.back().animated);
    // The animated picture shown during the restarted download must keep the value, or the
    // arriving file would no longer find its place.
    EXPECT_EQ(objects.back().value, placeholder.value);
    v->Viewer().SetSel(objects.back().position, objects.back().position + 1);
    v->OnLeftButtonUp();
    EXPECT_EQ(owner->restarted.size(), 1u);  // taken out of the queue once
}

TEST_F(MsgView, AnArrivedGifIsAnimated) {
    CDlgMsgView* v = NewView();
    const QString gif = cache + QStringLiteral("g.gif");
    ASSERT_TRUE(QFile::copy(QStringLiteral(QZ_TEST_BIN "/Res/faces/big/3.gif"), gif));
    owner->arrived["g.gif"] = gif;
    v->OnMessage(*std::make_unique<CCmdPacket>(Line("look /:<bo>g.gif</bo> /:<bo>h.gif</bo>")));
    const auto objects = Objects(v->Viewer().document());
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_TRUE(objects[0].animated);
    EXPECT_EQ(v->GetImagePath(objects[0].value), gif.toStdString());
    // A GIF that has not arrived is awaited like any other picture, even with an arrived one in
    // the same line.
    EXPECT_EQ(owner->awaited.count("h.gif"), 1u);
}

TEST_F(MsgView, HostileLinesOpenNothingOutsideTheCacheAndAreStoredAsReceived) {
    const QSize broken = FileSize("Res/IM/errorBmp.bmp");
    QString many;
    // Many bad tokens in one line check that each gets its own broken picture and that none is
    // skipped or looked up when there are 2000 of them.
    for (int i = 0; i < 2000; ++i) many += QStringLiteral("/:<bo>../%1.jpg</bo>").arg(i);
    const struct {
        std::string line;
        size_t pictures;
    } cases[] = {
        {"/:<bo>../a.jpg</bo>", 1},
        {"/:<bo>/etc/x.jpg</bo>", 1},
        {"/:<bo>a\\b.jpg</bo>", 1},
        {"/:<bo>" + std::string(300, 'x') + ".jpg</bo>", 1},
        {std::string("/:<bo>a\0b.jpg</bo>", 17), 1},
        {"unclosed /:<bo>abc.jpg", 1},
        {"/:<gifo>/etc/passwd</gifo> /:<gifo>", 0},
        {many.toStdString(), 2000},
    };
    for (const auto& c : cases) {
        CDlgMsgView* v = NewView();
        // Records the names the owner is asked about. It has to stay empty: a bad name must be
        // turned down before any lookup, not merely fail to be found.
        owner->asked.clear();
        CCmdPacket p = Line(c.line);
        v->OnMessage(p);
        EXPECT_TRUE(owner->asked.empty()) << c.line.substr(0, 40);
        const auto objects = Objects(v->Viewer().document());
        ASSERT_EQ(objects.size(), c.pictures) << c.line.substr(0, 40);
        for (const Object& o : objects) {
            EXPECT_EQ(o.size, broken);
            // An empty path keeps later actions on the object, such as save or open, from getting
            // at the name in the line.
            EXPECT_TRUE(v->GetImagePath(o.value).empty());
        }
        const auto rows = Rows();
        ASSERT_FALSE(rows.empty());
        // The rows pile up over the cases, so the last one belongs to this case. Refusing to show
        // a picture does not alter the stored text.
        EXPECT_EQ(rows.back().message, c.line);
        views.clear();
    }
}

TEST_F(MsgView, ArrivedFilesThatDoNotDecodeShowTheBrokenPicture) {
    const QSize broken = FileSize("Res/IM/errorBmp.bmp");
    CDlgMsgView* v = NewView();
    QFile huge(cache + QStringLiteral("huge.jpg"));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // A BMP header that claims 60000 x 60000 pixels, without them.
    QByteArray header("BM\0\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x60\xEA\0\0\x60\xEA\0\0\x01\0\x18\0", 30);
    // Brings the 30 bytes to 54, the usual length of the two BMP headers together. The file ends
    // there, so 3.6 billion claimed pixels have no data behind them.
    header.append(QByteArray(24, '\0'));
    huge.write(header);
    huge.close();
    QFile cut(cache + QStringLiteral("cut.jpg"));
    ASSERT_TRUE(WritePicture(cut.fileName(), 64, 64, Qt::green, "JPEG"));
    // Cuts a real JPEG down to its first 100 bytes, so the file still begins like a picture but
    // can't be decoded. It must not be shown half drawn.
    ASSERT_TRUE(cut.resize(100));
    owner->arrived["huge.jpg"] = huge.fileName();
    owner->arrived["cut.jpg"] = cut.fileName();
    v->OnMessage(*std::make_unique<CCmdPacket>(Line("/:<bo>huge.jpg</bo>/:<bo>cut.jpg</bo>")));
    const auto objects = Objects(v->Viewer().document());
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].size, broken);
    EXPECT_EQ(objects[1].size, broken);
}

TEST_F(MsgView, ALostLineIsResentOnlineAndStoredOnce) {
    CDlgMsgView* v = NewView();
    CCmdPacket sent("XNS_IM", "MESSAGE", 100, 7);
    sent.PutAttrib("msg", "see /:<bo>p.jpg</bo> and /:<bo>q.png</bo>");
    sent.PutAttrib("fontface", "宋体");
    sent.PutAttribUL("fontsize", 10);
    CDBManager* db = CDBManager::GetInstance();
    // Registering the packet writes a message id into it, which is why the id is read from the
    // packet afterwards and why info.packet is copied only later.
    ASSERT_TRUE(db->PushSendCmdPacket(RES_MSG_SINGLE, tagCmdPacketKey(7u), sent));
    const uint32_t firstId = sent.GetAttribUL("msgid");
    // The first send stored its row.
    db->InsertMsgItemEx("Me", "Me", tagCmdPacketKey(100u), tagCmdPacketKey(7u), "2026-01-01 00:00:00",
                        sent.GetAttrib("msg"), RES_MSG_SINGLE, "宋体", 10, 0, 0, false);
    tagLostMsgInfo info;
    info.msgid = firstId;
    info.type = RES_MSG_SINGLE;
    info.key = tagCmdPacketKey(7u);
    info.packet = sent;
    v->ShowLostMessage(info);
    const QString tip = Text(v);
    EXPECT_TRUE(tip.contains(QStringLiteral("系统提醒 ") + LocalTime(kNow))) << tip.toStdString();
    EXPECT_TRUE(tip.contains(QStringLiteral("chatmsg.dlgmsgview.losttip")));
    const uint32_t id = CDlgMsgView::LastLinkId();
    _HYPERLINKINFO link;
    ASSERT_TRUE(v->Viewer().FindLink(414, link, id));

    // A click while offline must change nothing but the text: the link and the lost entry stay, so
    // the same click can succeed once the connection is back.
    owner->connected = false;
    v->OnLinkClicked(414, id);
    EXPECT_TRUE(Text(v).contains(QStringLiteral("imgroup.msg.stateoff")));
    EXPECT_TRUE(v->Viewer().FindLink(414, link, id));
    EXPECT_EQ(v->LostCount(), 1u);
    EXPECT_TRUE(owner->sent.empty());

    owner->connected = true;
    v->OnLinkClicked(414, id);
    ASSERT_EQ(owner->sent.size(), 1u);
    const CCmdPacket& again = owner->sent[0];
    EXPECT_EQ(again.GetCmd(), "MESSAGE");
    EXPECT_EQ(again.GetFromUID(), 100u);
    EXPECT_EQ(again.GetToUID(), 7u);
    EXPECT_NE(again.GetAttribUL("msgid"), 0u);
    // The resent packet is registered under a new id, so an answer to it can't be confused with
    // one to the first send. Sender, receiver and text stay the same.
    EXPECT_NE(again.GetAttribUL("msgid"), firstId);
    EXPECT_EQ(again.GetAttrib("msg"), sent.GetAttrib("msg"));
    EXPECT_FALSE(v->Viewer().FindLink(414, link, id));
    EXPECT_EQ(v->LostCount(), 0u);
    EXPECT_EQ(owner->focused, 1);
    // Of the two tokens only the ".jpg" one names a picture to upload again, the same rule by
    // which incoming lines show no object for a ".png" token.
    ASSERT_EQ(owner->toSend.size(), 1u);
    EXPECT_EQ(owner->toSend[0], cache + QStringLiteral("p.jpg"));
    EXPECT_TRUE(Text(v).contains(QStringLiteral("Me - Dev ")));
    // This is the row from the first send. The resent line is echoed in the view but not stored
    // again, or the history would show it twice.
    EXPECT_EQ(Rows().size(), 1u);
    // Registered again: the store lists it once its time is up.
    db->SetClock([] { return int64_t(std::time(nullptr)) + 3600; });
    std::list<tagSendCmdPacket> lost;
    db->GetLostCmdPacket(lost);
    bool found = false;
    for (const auto& l : lost) found |= l.msgid == again.GetAttribUL("msgid");
    EXPECT_TRUE(found);
    // The database manager is a single shared instance, so a clock left ahead would reach the
    // tests that run later.
    db->SetClock(nullptr);
    // A second click finds nothing to send.
    v->OnLinkClicked(414, id);
    EXPECT_EQ(owner->sent.size(), 1u);
}

TEST_F(MsgView, FileNoticesGoToTheWindowWithTheirFlagsAndStoredLines) {
    CDlgMsgView* v = NewView();
    using Op = std::function<void(CDlgMsgView*)>;
    const QString n = QStringLiteral("r.txt");
    // Each row gives one notice call, the key it must show, the two flags passed to the window,
    // and whether it leaves a row in the store. ShowFileStopped picks its text by its last
    // argument, and an unknown one such as 9 still gives a notice, with an empty text.
    const struct {
        Op op;
        const char* key;
        bool line, flag, stored;
    } cases[] = {
        {[&](CDlgMsgView* w) { w->ShowWaitingReceive(n, 10); }, "chatmsg.dlgmsgview.waitingreceive", false, false, false},
        {[&](CDlgMsgView* w) { w->ShowFileSendCancel(n, 10); }, "imgroup.dlgmsgview.filesendcancel", false, false, false},
        {[&](CDlgMsgView* w) { w->RejectFileCall(n, 10); }, "imgroup.dlgmsgview.refusereceive", false, false, true},
        {[&](CDlgMsgView* w) { w->ShowPeerGotFile(n, 10); }, "chatmsg.dlgmsgview.getwendfile", false, false, false},
        {[&](CDlgMsgView* w) { w->ShowPeerAcceptFile(n, 10); }, "chatmsg.dlgmsgview.eachotheracceptfile", false, false, false},
        {[&](CDlgMsgView* w) { w->ShowPeerRefuseFile(n, 10); }, "chatmsg.dlgmsgview.eachotherrefusefile", false, false, true},
        {[&](CDlgMsgView* w) { w->ShowFileStopped(n, 10, 0); }, "chatmsg.dlgmsgview.eachothercancelfile", false, false, false},
        {[&](CDlgMsgView* w) { w->ShowFileStopped(n, 10, 1); }, "chatmsg.dlgmsgview.changlvsendfile", false, false, false},
        {[&](CDlgMsgView* w) { w->ShowFileStopped(n, 10, 2); }, "chatmsg.dlgmsgview.useroffline", false, false, false},
        {[&](CDlgMsgView* w) { w->ShowFileStopped(n, 10, 9); }, "", false, false, false},
        {[&](CDlgMsgView* w) { w->ShowSendFileOK(n, 10); }, "chatmsg.dlgmsgview.sendfileok", true, true, true},
        {[&](CDlgMsgView* w) { w->ShowConnectFailed(n, 10); }, "imgroup.dlgmsgview.connectfailed", false, true, false},
    };
    // A running total, as the store is not emptied between cases. It ends at 3: the two refusals
    // and the finished sending.
    size_t rows = 0;
    for (const auto& c : cases) {
        c.op(v);
        ASSERT_FALSE(owner->notices.empty());
        const auto& notice = owner->notices.back();
        EXPECT_EQ(notice.text, QString::fromLatin1(c.key));
        EXPECT_EQ(notice.line, c.line) << c.key;
        EXPECT_EQ(notice.flag, c.flag) << c.key;
        if (c.stored) ++rows;
        const auto stored = Rows();
        ASSERT_EQ(stored.size(), rows) << c.key;
        if (c.stored) {
            // The row holds the key inside a system token, not a finished sentence, so the wording
            // is looked up when the line is shown.
            EXPECT_EQ(stored.back().message, std::string("/:<sys>") + c.key + "</sys>");
            EXPECT_EQ(stored.back().fontface, "宋体");
            EXPECT_EQ(stored.back().fontsize, 10u);
        }
    }
    const QString path = cache + QStringLiteral("got.txt");
    v->ShowReceiveFileOK(QStringLiteral("got.txt"), path, 2048);
    EXPECT_EQ(owner->notices.back().text, QStringLiteral("chatmsg.dlgmsgview.receivefileok"));
    EXPECT_TRUE(owner->notices.back().line);
    EXPECT_FALSE(owner->notices.back().flag);
    // The file token keeps the full path, while the notice itself was given only the name.
    EXPECT_EQ(Rows().back().message, "/:<sys>chatmsg.dlgmsgview.receivefileok</sys>/:<fo>" + path.toStdString() + "</fo>");
    const uint32_t id = CDlgMsgView::LastLinkId();
    _HYPERLINKINFO link;
    // The three links of one notice share a single id and differ by code only: 411 opens the file,
    // 412 its folder and 415 saves a copy.
    for (unsigned code : {411u, 412u, 415u}) EXPECT_TRUE(v->Viewer().FindLink(code, link, id)) << code;
}

TEST_F(MsgView, ReceivedFileLinksOpenTheFileItsFolderAndSaveACopy) {
    CDlgMsgView* v = NewView();
    const QString folder = cache + QStringLiteral("in");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/report.txt");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("content");
    f.close();
    v->ShowReceiveFileOK(QStringLiteral("report.txt"), path, 7);
    const uint32_t id = CDlgMsgView::LastLinkId();

    v->OnLinkClicked(411, id);
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(path));
    v->OnLinkClicked(412, id);
    ASSERT_EQ(opened.urls.size(), 2u);
    EXPECT_EQ(opened.urls[1], QUrl::fromLocalFile(folder));

    // Save as: the extension rule.
    const struct {
        QString chosen;
        bool extFilter;
        QString saved;
    } cases[] = {
        {QStringLiteral("copy1"), true, QStringLiteral("copy1.txt")},
        {QStringLiteral("copy2.doc"), true, QStringLiteral("copy2.doc.txt")},
        {QStringLiteral("copy3.doc"), false, QStringLiteral("copy3.doc")},
        {QStringLiteral("copy4.TXT"), true, QStringLiteral("copy4.TXT")},
    };
    for (const auto& c : cases) {
        QString proposed, filter;
        // Takes the place of the file dialog. The chosen filter goes back through the last
        // argument, and the extension rule depends on it as much as on the returned path.
        chatmsg::SetSaveFileHandler([&](QWidget*, const QString& p, const QString& fl, QString* chosenFilter) {
            proposed = p;
            filter = fl;
            *chosenFilter = c.extFilter ? QStringLiteral("txt Files (*.txt)") : QStringLiteral("All Files (*.*)");
            return folder + u'/' + c.chosen;
        });
        v->OnLinkClicked(415, id);
        EXPECT_EQ(proposed, QStringLiteral("report.txt"));
        EXPECT_EQ(filter, QStringLiteral("txt Files (*.txt)|*.txt|All Files (*.*)|*.*||"));
        QFile copy(folder + u'/' + c.saved);
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << c.saved.toStdString();
        EXPECT_EQ(copy.readAll(), QByteArray("content"));
    }
    // An empty path means the dialog was cancelled. The count of files before and after the click
    // shows that nothing was written.
    chatmsg::SetSaveFileHandler([](QWidget*, const QString&, const QString&, QString*) { return QString(); });
    const int files = int(QDir(folder).entryList(QDir::Files).size());
    v->OnLinkClicked(415, id);
    EXPECT_EQ(int(QDir(folder).entryList(QDir::Files).size()), files);

    // The file is gone: a message, and the folder opens instead.
    ASSERT_TRUE(QFile::remove(path));
    v->OnLinkClicked(411, id);
    // Still 2, so nothing was handed to the system for a file that is gone. The user gets the
    // message box instead.
    EXPECT_EQ(opened.urls.size(), 2u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("imgroup.dlgmsgview.filenotexist"));
    v->OnLinkClicked(412, id);
    ASSERT_EQ(opened.urls.size(), 3u);
    EXPECT_EQ(opened.urls[2], QUrl::fromLocalFile(folder));
}

TEST_F(MsgView, CopyPutsTheFormatsOfWhatIsSelected) {
    CDlgMsgView* v = NewView();
    const QString pic = cache + QStringLiteral("c.jpg");
    ASSERT_TRUE(WritePicture(pic, 16, 16, Qt::red, "JPEG"));
    owner->arrived["c.jpg"] = pic;
    CChatmsgViewBase& view = v->Viewer();
    // The positions used below rest on this order: "abc " comes directly before the face, so face
    // - 4 is the "a".
    view.AppendMessage(QStringLiteral("abc /:^_^"), QString(), 0, 0, 0);
    view.AppendMessage(QStringLiteral("汉字"), QString(), 0, 0, 0);
    v->OnMessage(*std::make_unique<CCmdPacket>(Line("/:<bo>c.jpg</bo>")));
    const auto objects = Objects(view.document());
    ASSERT_EQ(objects.size(), 2u);
    const int face = objects[0].position, picture = objects[1].position;
    // An index in the plain text can serve as a document position, because an object and a block
    // end each count as one character in both.
    const int hanzi = int(view.document()->toPlainText().indexOf(QStringLiteral("汉字")));
    const QString faceFile = CMsgMarkup::FaceFilePath(QStringLiteral(QZ_TEST_BIN), 0);
    // The formats follow the selection: text alone gives plain text, text with a face adds the
    // rich format, and an object alone gives an image. Only the face also gives a URL. In plain
    // text the face is left out, so the second case gives "abc ".
    const struct {
        int from, to;
        bool text, rich, image, urls;
        QString plain;
    } cases[] = {
        {face - 4, face - 1, true, false, false, false, QStringLiteral("abc")},
        {face - 4, face + 1, true, true, false, false, QStringLiteral("abc ")},
        {face, face + 1, false, false, true, true, QString()},
        {picture, picture + 1, false, false, true, false, QString()},
        {hanzi, hanzi + 2, true, false, false, false, QStringLiteral("汉字")},
    };
    for (const auto& c : cases) {
        view.SetSel(c.from, c.to);
        // The caller owns the returned data here, so it is held in a smart pointer and freed after
        // each case.
        std::unique_ptr<QMimeData> data(v->SelectionMimeData());
        EXPECT_EQ(data->formats().contains(QStringLiteral("text/plain")), c.text) << c.from;
        EXPECT_EQ(data->hasFormat(QStringLiteral("QZ_RichEdit_Format")), c.rich) << c.from;
        EXPECT_EQ(data->hasImage(), c.image) << c.from;
        EXPECT_EQ(data->hasUrls(), c.urls) << c.from;
        if (c.text) {
            EXPECT_EQ(data->text(), c.plain);
        }
        if (c.rich) {
            // The rich format writes the face back as its token, so pasting it can restore what
            // plain text loses.
            EXPECT_EQ(QString::fromUtf8(data->data(QStringLiteral("QZ_RichEdit_Format"))), QStringLiteral("abc /:^_^"));
        }
        if (c.urls) {
            EXPECT_EQ(data->urls().value(0), QUrl::fromLocalFile(faceFile));
        }
        if (c.image && !c.urls) {
            EXPECT_EQ(qvariant_cast<QImage>(data->imageData()).size(), QSize(16, 16));
        }
    }
    view.SetSel(face - 4, face + 1);
    v->OnViewCommand(CDlgMsgViewBase::ID_COPY);
    EXPECT_TRUE(QApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("QZ_RichEdit_Format")));

    // The menu of one object offers copy and save; otherwise select all, copy, clear.
    std::vector<int> offered;
    // Stands in for showing the menu, which would block the test. It notes the command ids in
    // their order, and its 0 means that nothing was chosen.
    v->SetMenuTracker([&](QMenu* m, QPoint) {
        offered.clear();
        for (QAction* a : m->actions())
            if (!a->isSeparator()) offered.push_back(a->data().toInt());
        return 0;
    });
    // The selection from the copy above is still in place. It holds text and a face, so it does
    // not count as one object and gets the general menu.
    v->OnContextMenu(QPoint());
    EXPECT_EQ(offered, (std::vector<int>{1013, 1014, 1012}));
    view.SetSel(picture, picture + 1);
    v->OnContextMenu(QPoint());
    EXPECT_EQ(offered, (std::vector<int>{1014, 1015}));
}

TEST_F(MsgView, ClicksAndTheMenuReachTheViewAsMessages) {
    CDlgMsgView* v = NewView();
    CCmdPacket reply = Line("away");
    reply.PutAttribUL("autoreply", 1);
    v->OnMessage(reply);
    _HYPERLINKINFO link;
    link.id = 413;
    link.key = CDlgMsgView::LastLinkId();
    // The event is put together by hand, with the link in its payload and the viewer as the
    // sender. It is sent, not posted, so the effect can be checked on the next line.
    qzui::NMHDR header;
    header.hwndFrom = &v->Viewer();
    header.idFrom = CDlgMsgView::IDC_RICHEDIT;
    header.code = 413;
    qzui::CNotifyEvent click(header, link);
    QCoreApplication::sendEvent(v, &click);
    EXPECT_TRUE(v->IsAutoReplyMuted());

    int menus = 0;
    // The tracker's return value is the chosen command, and the view must carry it out: the
    // selection is checked below for that reason.
    v->SetMenuTracker([&](QMenu*, QPoint) {
        ++menus;
        return CDlgMsgViewBase::ID_SELECTALL;
    });
    qzplat::CMessageEvent menu(CRichEditCtrlEx::WM_RICHEDIT_CONTEXTMENU, 0, 0);
    QCoreApplication::sendEvent(v, &menu);
    EXPECT_EQ(menus, 1);
    // characterCount includes the closing paragraph separator, which can't be selected, so a full
    // selection is one shorter.
    EXPECT_EQ(v->Viewer().textCursor().selectionEnd() - v->Viewer().textCursor().selectionStart(),
              v->Viewer().document()->characterCount() - 1);
    // A right click in the viewer comes back as the same message.
    QContextMenuEvent right(QContextMenuEvent::Mouse, QPoint(5, 5), v->Viewer().viewport()->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(v->Viewer().viewport(), &right);
    // Waits instead of checking at once, as the viewer's message may reach the view only when
    // events are handled.
    EXPECT_TRUE(PumpUntil([&] { return menus == 2; }));
}

TEST_F(MsgView, APictureIsSavedInTheFormatOfItsExtension) {
    CDlgMsgView* v = NewView();
    const QString pic = cache + QStringLiteral("s.jpg");
    ASSERT_TRUE(WritePicture(pic, 12, 8, Qt::red, "JPEG"));
    owner->arrived["s.jpg"] = pic;
    v->OnMessage(*std::make_unique<CCmdPacket>(Line("/:<bo>s.jpg</bo>")));
    const Object o = Objects(v->Viewer().document()).front();
    // A ".png" or ".bmp" name decides the format. With any other ending the picture is saved as
    // JPEG and ".jpg" is added, so "d.gif" becomes "d.gif.jpg" and no file carries an ending that
    // its content belies.
    const struct {
        const char* chosen;
        const char* saved;
        const char* format;
    } cases[] = {{"a.png", "a.png", "png"}, {"b.bmp", "b.bmp", "bmp"}, {"c", "c.jpg", "jpeg"}, {"d.gif", "d.gif.jpg", "jpeg"}};
    for (const auto& c : cases) {
        chatmsg::SetSaveFileHandler([&](QWidget*, const QString&, const QString& filter, QString*) {
            EXPECT_TRUE(filter.startsWith(QStringLiteral("All Picture Files (*.bmp, *.jpg, *.png)")));
            return cache + QString::fromLatin1(c.chosen);
        });
        // The command acts on the selected object, so the selection is set again for each case and
        // does not rely on the last one being left alone.
        v->Viewer().SetSel(o.position, o.position + 1);
        EXPECT_TRUE(v->OnViewCommand(CDlgMsgView::ID_PICSAVEAS));
        QImageReader reader(cache + QString::fromLatin1(c.saved));
        EXPECT_EQ(reader.format(), QByteArray(c.format)) << c.chosen;
        // The source is 12 x 8, so the copy must be the picture itself at full size and not a
        // scaled view of it.
        EXPECT_EQ(reader.size(), QSize(12, 8)) << c.chosen;
    }
    // A double click opens the selected picture in the viewer.
    v->Viewer().SetSel(o.position, o.position + 1);
    QTest::mouseDClick(v->Viewer().viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    // The dialog is looked for among the view's children, so it has to be created with the view as
    // its parent.
    ASSERT_EQ(v->findChildren<CShowImageDlg*>().size(), 1);
    EXPECT_EQ(v->findChildren<CShowImageDlg*>().front()->PictureSize(), QSize(12, 8));
}

TEST_F(MsgView, EscClosesAtOnceWithAnEmptyInputElseAsks) {
    CDlgMsgView* v = NewView();
    QTest::keyClick(&v->Viewer(), Qt::Key_Escape);
    EXPECT_EQ(owner->closed, 1);
    EXPECT_TRUE(boxes.empty());

    owner->inputText = true;
    // The handler captures this by reference, so changing it later switches the reply from No to
    // Yes without installing another handler.
    int answer = chatmsg::IDNO;
    chatmsg::SetMessageBoxHandler([&](QWidget*, const QString& text, const QString&, unsigned style) {
        boxes.push_back({text, style});
        return answer;
    });
    QTest::keyClick(&v->Viewer(), Qt::Key_Escape);
    // Still 1: after a No the owner must not be told to close.
    EXPECT_EQ(owner->closed, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("imgroup.dlgmsgview.escclose"));
    EXPECT_EQ(boxes[0].style, unsigned(chatmsg::MB_YESNO | chatmsg::MB_ICONINFORMATION));
    answer = chatmsg::IDYES;
    // Sent to the view this time, not to the viewer inside it. Esc has to lead to the same
    // question wherever the focus is.
    QTest::keyClick(v, Qt::Key_Escape);
    EXPECT_EQ(owner->closed, 2);
    EXPECT_TRUE(v->isVisible());  // Esc never closes the pane by itself
}


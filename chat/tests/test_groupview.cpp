// The group conversation views: their links, menu, copying and saving, Esc, the deferred
// picture fetch, sender titles, received temporary-group lines, lost-line tips and resending.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QImageReader>
#include <QMenu>
#include <QMimeData>
#include <QTest>

#include <log4cpp/Category.hh>
#include <log4cpp/StringQueueAppender.hh>

#include "UrlRecorder.h"
#include "ChatmsgLib.h"
#include "GroupViewSupport.h"

using namespace chattest;

namespace {

class GroupView : public GroupViewFixture {
protected:
    // The save handlers capture locals of the test body by reference, so the handler is dropped
    // before the fixture goes on with its own cleanup.
    void TearDown() override {
        chatmsg::SetSaveFileHandler(nullptr);
        GroupViewFixture::TearDown();
    }
    // The rows of the temporary group and of the one-to-one conversation with a user.
    std::list<tagMSG_DBITEM> TempRows() { return GroupRows(kGroupId); }
    // A link of the view, by id and key.
    static bool HasLink(CDlgMsgViewBase* v, unsigned id, uint32_t key) {
        // FindLink reports the place it found through the second argument; only its result matters
        // here. A link is identified by id and key together, because one id is shared by the links
        // of its kind.
        _HYPERLINKINFO link;
        return v->Viewer().FindLink(id, link, key) != 0;
    }
    // Builds a line of user 100, the local user, to the group, in the form the views get back when
    // sending it failed. The text may hold picture tokens.
    static tagLostMsgInfo Lost(const std::string& msg) {
        tagLostMsgInfo info;
        info.packet = CCmdPacket("XNS_IM", "TEMP_GROUP_MSG", 100, kGroupId);
        info.packet.PutAttrib("msg", msg);
        info.packet.PutAttrib("fontface", "宋体");
        info.packet.PutAttribUL("fontsize", 10);
        return info;
    }
    UrlRecorder opened;
};

}  // namespace

TEST_F(GroupView, KeysCountPerClassAndLinksReachTheirHandlers) {
    auto* work = NewGroupView<CDlgGroupMsgView>();
    auto* temp = NewGroupView<CDlgTempGroupMsgView>();
    // The counters are static per view class and earlier tests have moved them, so the checks
    // compare with the values read here and not with fixed numbers.
    const uint32_t workKeys = CDlgGroupMsgView::LastKey(), tempKeys = CDlgTempGroupMsgView::LastKey();
    tagUserInfo sender;
    sender.userid = 7;
    sender.realname = "Zhang";
    sender.depart = "Sales";
    // A title takes one key from the work view's counter and must leave the temporary view's
    // counter alone.
    work->AppendSenderTitle(sender, QStringLiteral("t"));
    EXPECT_EQ(CDlgGroupMsgView::LastKey(), workKeys + 1);
    EXPECT_EQ(CDlgTempGroupMsgView::LastKey(), tempKeys);
    const uint32_t senderKey = CDlgGroupMsgView::LastKey();

    // 311 goes to the window with its key; the temporary view has no such link.
    work->OnLinkClicked(311, 42);
    temp->OnLinkClicked(311, 43);
    EXPECT_EQ(group->asks, (std::vector<uint32_t>{42}));

    // 416 opens a chat with the sender, never with oneself; unknown keys and ids do nothing.
    work->OnLinkClicked(416, senderKey);
    // Four clicks lead to one opened chat: the sender's link opens user 7, while the local user's
    // own title, a key never handed out and id 419 with a valid key must add nothing.
    work->AppendSenderTitle(group->self, QStringLiteral("t"));
    work->OnLinkClicked(416, CDlgGroupMsgView::LastKey());
    work->OnLinkClicked(416, senderKey + 1000);
    work->OnLinkClicked(419, senderKey);
    EXPECT_EQ(group->opened, (std::vector<uint32_t>{7}));

    // The file links: open, open the folder, save a copy by the extension rule.
    const QString dir = folder.Path().c_str();
    const QString path = dir + QStringLiteral("/report.txt");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("content");
    }
    const uint32_t file = temp->AddFileLink(path);
    temp->OnLinkClicked(411, file);
    ASSERT_EQ(opened.urls.size(), 1u);
    EXPECT_EQ(opened.urls[0], QUrl::fromLocalFile(path));
    // The second address is that of the folder; only the count is checked. It stays at 2 through
    // the clicks below, with an unknown key and with the deleted file.
    temp->OnLinkClicked(412, file);
    EXPECT_EQ(opened.urls.size(), 2u);
    QString filter;
    // Stands in for the save dialog: it keeps the filter it was offered and answers with a name
    // whose extension differs from the chosen filter. The filter comes from the source's
    // extension, so report.txt offers txt first, and the answer copy.doc is saved as copy.doc.txt.
    chatmsg::SetSaveFileHandler([&](QWidget*, const QString&, const QString& fl, QString* chosen) {
        filter = fl;
        *chosen = QStringLiteral("txt Files (*.txt)");
        return dir + QStringLiteral("/copy.doc");
    });
    temp->OnLinkClicked(415, file);
    EXPECT_EQ(filter, QStringLiteral("txt Files (*.txt)|*.txt|All Files (*.*)|*.*||"));
    EXPECT_TRUE(QFile::exists(dir + QStringLiteral("/copy.doc.txt")));
    temp->OnLinkClicked(411, file + 1000);
    EXPECT_EQ(opened.urls.size(), 2u);
    // The link outlives its file. Opening it must then show one message box and hand no address
    // on.
    ASSERT_TRUE(QFile::remove(path));
    temp->OnLinkClicked(411, file);
    EXPECT_EQ(opened.urls.size(), 2u);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("imgroup.dlgmsgview.filenotexist"));
}

TEST_F(GroupView, NoMoreGreysEarlierAutoRepliesAndDropsLaterOnes) {
    auto* v = NewGroupView<CDlgTempGroupMsgView>();
    CCmdPacket reply = GroupLine("busy");
    reply.PutAttribUL("autoreply", 1);
    v->OnMessage(reply);
    // LastKey moves with each line that gets a link, so it has to be read right after the call
    // whose link is meant.
    const uint32_t first = CDlgTempGroupMsgView::LastKey();
    v->OnMessage(reply);
    const uint32_t second = CDlgTempGroupMsgView::LastKey();
    // Each reply shows as the prefix text, the message and the link text without a gap. The
    // expected strings are the text keys themselves.
    EXPECT_EQ(Text(v).count(QStringLiteral("chatmsg.dlgmsgview.autoreplybusychatmsg.dlgmsgview.nomorewarning")), 2);
    v->OnLostMsg(Lost("gone"));
    const uint32_t tip = CDlgTempGroupMsgView::LastKey();
    EXPECT_TRUE(HasLink(v, 413, first));
    EXPECT_TRUE(HasLink(v, 413, second));
    EXPECT_TRUE(TempRows().empty());

    // The click is on the second reply, yet the links of both must go, while the lost line's
    // resend link, which has another id, stays usable.
    v->OnLinkClicked(413, second);
    EXPECT_TRUE(v->IsNoMoreAutoReply());
    EXPECT_FALSE(HasLink(v, 413, first));
    EXPECT_FALSE(HasLink(v, 413, second));
    EXPECT_TRUE(HasLink(v, 414, tip));
    const QString before = Text(v);
    v->OnMessage(reply);
    // Once replies are switched off, another one changes nothing at all in the view, not even by a
    // title.
    EXPECT_EQ(Text(v), before);
    EXPECT_TRUE(TempRows().empty());
}

TEST_F(GroupView, ResendWaitsForTheConnectionThenSendsOnceUnderANewNumber) {
    auto* v = NewGroupView<CDlgTempGroupMsgView>();
    // The first send stored the line.
    CDBManager::GetInstance()->InsertMsgItemEx("Me", "Team", tagCmdPacketKey(100), tagCmdPacketKey(kGroupId), "2026-01-01 00:00:00",
                                               "hi /:<bo>a.jpg</bo>", RES_MSG_TEMPGROUP, "宋体", 10, 0, 0, false);
    // The lost text holds three picture tokens, one with a path in its name. The tip shows the
    // same mark for all three; the name check comes into play only at the upload.
    v->OnLostMsg(Lost("hi /:<bo>a.jpg</bo> /:<bo>../b.jpg</bo> /:<bo>c.gif</bo>"));
    const uint32_t key = CDlgTempGroupMsgView::LastKey();
    EXPECT_TRUE(Text(v).contains(QStringLiteral("hi [图片] [图片] [图片]")));

    // Without a connection the click only reports the state. The link and the stored packet must
    // both survive it, or the user could not try again.
    group->connected = false;
    v->OnLinkClicked(414, key);
    EXPECT_TRUE(Text(v).contains(QStringLiteral("imgroup.msg.stateoff")));
    EXPECT_TRUE(HasLink(v, 414, key));
    EXPECT_TRUE(group->sent.empty());
    EXPECT_EQ(v->LostCount(), 1u);

    group->connected = true;
    v->OnLinkClicked(414, key);
    ASSERT_EQ(group->sent.size(), 1u);
    // The resent packet carries a message number of its own, but its text goes out unchanged,
    // including the token whose picture is not uploaded.
    EXPECT_NE(group->sent[0].GetAttribUL("msgid"), 0u);
    EXPECT_EQ(group->sent[0].GetAttrib("msg"), "hi /:<bo>a.jpg</bo> /:<bo>../b.jpg</bo> /:<bo>c.gif</bo>");
    EXPECT_TRUE(Text(v).contains(QStringLiteral("Dev - Me ")));
    // Only names that pass the picture-name check are uploaded.
    EXPECT_EQ(group->pending, (std::vector<QString>{cache + QStringLiteral("a.jpg"), cache + QStringLiteral("c.gif")}));
    EXPECT_EQ(group->uploads, 1);
    EXPECT_EQ(group->focused, 1);
    EXPECT_FALSE(HasLink(v, 414, key));
    EXPECT_EQ(v->LostCount(), 0u);
    // The row inserted at the start is still the only one: a resend must not store the line a
    // second time.
    EXPECT_EQ(TempRows().size(), 1u);

    // The first successful send used the entry up, so another click with the old key finds nothing
    // to send.
    v->OnLinkClicked(414, key);
    EXPECT_EQ(group->sent.size(), 1u);
}

TEST_F(GroupView, TheMenuFollowsTheSelectionAndClearingDiffersByView) {
    auto* work = NewGroupView<CDlgGroupMsgView>();
    auto* temp = NewGroupView<CDlgTempGroupMsgView>();
    const QString pic = cache + QStringLiteral("m.jpg");
    ASSERT_TRUE(WritePicture(pic, 10, 10, Qt::red, "JPEG"));
    // A picture listed here is already in the cache when the line arrives, so the view inserts the
    // picture itself and not a waiting placeholder.
    group->early["m.jpg"] = pic;
    temp->OnMessage(*std::make_unique<CCmdPacket>(GroupLine("text /:<bo>m.jpg</bo>")));
    const int picture = Objects(temp->Viewer().document()).front().position;

    std::vector<int> offered;
    std::map<int, bool> enabled;
    int choose = 0;
    // Takes the place of the popup: it notes the commands offered, without separators, and returns
    // the one to carry out. choose is captured by reference, so setting it later steers the next
    // menu; 0 picks nothing.
    const auto tracker = [&](QMenu* m, QPoint) {
        offered.clear();
        for (QAction* a : m->actions())
            if (!a->isSeparator()) {
                offered.push_back(a->data().toInt());
                enabled[a->data().toInt()] = a->isEnabled();
            }
        return choose;
    };
    temp->SetMenuTracker(tracker);
    work->SetMenuTracker(tracker);
    // An object takes one position in the document, so this selects just the picture. The three
    // positions before it are plain text and bring up another set of commands.
    temp->Viewer().SetSel(picture, picture + 1);
    temp->OnContextMenu(QPoint());
    EXPECT_EQ(offered, (std::vector<int>{1014, 1015}));
    temp->Viewer().SetSel(picture - 3, picture);
    temp->OnContextMenu(QPoint());
    EXPECT_EQ(offered, (std::vector<int>{1013, 1014, 1012}));
    EXPECT_TRUE(enabled[1014]);
    // An empty selection. The map keeps entries from earlier menus, and 1014 was true a moment
    // ago, so false here means that this menu offered the command and disabled it.
    temp->Viewer().SetSel(2, 2);
    temp->OnContextMenu(QPoint());
    EXPECT_FALSE(enabled[1014]);

    // Select all, then clear: the work view keeps its links working, the temporary one not.
    tagUserInfo sender;
    sender.userid = 7;
    sender.realname = "Zhang";
    work->AppendSenderTitle(sender, QStringLiteral("t"));
    const uint32_t workKey = CDlgGroupMsgView::LastKey();
    const uint32_t tempKey = CDlgTempGroupMsgView::LastKey();
    choose = CDlgMsgViewBase::ID_SELECTALL;
    work->OnContextMenu(QPoint());
    // Qt counts the closing paragraph separator in characterCount, but a selection cannot contain
    // it, hence the - 1.
    EXPECT_EQ(work->Viewer().textCursor().selectedText().size(), work->Viewer().document()->characterCount() - 1);
    choose = CDlgMsgViewBase::ID_CLEARALL;
    work->OnContextMenu(QPoint());
    // This view has only an empty selection and is still emptied completely, so clearing does not
    // depend on what is selected.
    temp->OnContextMenu(QPoint());
    EXPECT_TRUE(Text(work).isEmpty());
    EXPECT_TRUE(Text(temp).isEmpty());
    EXPECT_TRUE(work->Viewer().isReadOnly());
    EXPECT_TRUE(temp->Viewer().isReadOnly());
    // The text is gone from both views, but the work view still finds its link by key and the
    // click below opens the chat. The temporary view forgets its links together with the text.
    EXPECT_TRUE(HasLink(work, 416, workKey));
    EXPECT_FALSE(HasLink(temp, 416, tempKey));
    work->OnLinkClicked(416, workKey);
    EXPECT_EQ(group->opened, (std::vector<uint32_t>{7}));
}

TEST_F(GroupView, CopyPutsMarkupPlainTextPicturesAndFaceFiles) {
    auto* v = NewGroupView<CDlgTempGroupMsgView>();
    CChatmsgViewBase& view = v->Viewer();
    const QString custom = cache + QStringLiteral("custom.gif");
    ASSERT_TRUE(QFile::copy(CMsgMarkup::FaceFilePath(QStringLiteral(QZ_TEST_BIN), 3), custom));
    // Registers the copied file as face 82. The skin is a singleton that outlives the test, so the
    // entry is taken out again at the end.
    CQZSkin::GetInstance()->m_mapImagePath[82] = custom;
    const char16_t* const* faces = CRichEditCtrlEx::GetEmotions();
    const auto face = [&](int id, const QString& file) {
        // The cursor is moved to the end first, so the faces land in the order of the calls and
        // the positions read later rise in that order.
        QTextCursor end(view.document());
        end.movePosition(QTextCursor::End);
        view.setTextCursor(end);
        view.InsertGifImage(file, id, false);
    };
    // The token in the text becomes face 0, the first of the four objects that the test expects;
    // the next two are inserted by hand and the last comes with a received line.
    view.AppendMessage(QStringLiteral("汉字 a/:^_^b"), QString(), 0, 0, 0);
    face(81, CMsgMarkup::FaceFilePath(QStringLiteral(QZ_TEST_BIN), 81));
    face(82, custom);
    const QString pic = cache + QStringLiteral("p.jpg");
    ASSERT_TRUE(WritePicture(pic, 14, 9, Qt::blue, "JPEG"));
    group->early["p.jpg"] = pic;
    v->OnMessage(*std::make_unique<CCmdPacket>(GroupLine("/:<bo>p.jpg</bo>")));
    const auto objects = Objects(view.document());
    ASSERT_EQ(objects.size(), 4u);
    const int hanzi = int(Text(v).indexOf(QStringLiteral("汉字")));
    const int f0 = objects[0].position, f81 = objects[1].position, f82 = objects[2].position,
              p = objects[3].position;

    // Mixed text keeps its faces only in the markup. The first row copies four characters, face 0
    // and "b": the markup has the face's code between "a" and "b", the plain text reads on without
    // it. In the second row built-in face 81 is written as its code and custom face 82 as a file
    // token, with the line end as "\r\n". One object alone is copied as an image, and text without
    // faces gets no markup.
    const struct {
        int from, to;
        QString rich;  // empty: no markup
        QString plain;
        bool image;
        QString uri;
    } cases[] = {
        {hanzi, f0 + 2, QStringLiteral("汉字 a") + QString::fromUtf16(faces[0]) + u'b', QStringLiteral("汉字 ab"), false, {}},
        {f0, f82 + 1,
         QString::fromUtf16(faces[0]) + QStringLiteral("b\r\n") + QString::fromUtf16(faces[81]) +
             CMsgMarkup::GifToken(custom),
         QStringLiteral("b\r\n"), false, {}},
        {f0, f0 + 1, {}, {}, true, CMsgMarkup::FaceFilePath(QStringLiteral(QZ_TEST_BIN), 0)},
        {f82, f82 + 1, {}, {}, true, custom},
        {p, p + 1, {}, {}, true, {}},
        {hanzi, hanzi + 2, {}, QStringLiteral("汉字"), false, {}},
    };
    for (const auto& c : cases) {
        view.SetSel(c.from, c.to);
        v->OnCopy();
        const QMimeData* data = QApplication::clipboard()->mimeData();
        ASSERT_TRUE(data);
        EXPECT_EQ(QString::fromUtf8(data->data(QStringLiteral("QZ_RichEdit_Format"))), c.rich) << c.from;
        // For a lone object only the image, the address and the empty markup matter, so its plain
        // text is not compared.
        if (!c.image) {
            EXPECT_EQ(data->text(), c.plain) << c.from;
        }
        EXPECT_EQ(data->hasImage(), c.image) << c.from;
        // A face also carries the address of its file, a received picture does not. A clipboard
        // without addresses is read as an empty QUrl, so one comparison serves both.
        EXPECT_EQ(data->hasUrls() ? data->urls().value(0) : QUrl(), c.uri.isEmpty() ? QUrl() : QUrl::fromLocalFile(c.uri))
            << c.from;
    }
    view.SetSel(p, p + 1);
    v->OnCopy();
    // The copy has the picture's full pixel size, 14 by 9.
    EXPECT_EQ(qvariant_cast<QImage>(QApplication::clipboard()->mimeData()->imageData()).size(), QSize(14, 9));
    // Nothing selected: the clipboard is emptied.
    view.SetSel(1, 1);
    v->OnCopy();
    EXPECT_TRUE(QApplication::clipboard()->mimeData()->formats().isEmpty());
    CQZSkin::GetInstance()->m_mapImagePath.remove(82);
}

TEST_F(GroupView, SavingCopiesFacesAndWritesPicturesBySuffix) {
    auto* v = NewGroupView<CDlgGroupMsgView>();
    CChatmsgViewBase& view = v->Viewer();
    const QString custom = cache + QStringLiteral("own.gif");
    ASSERT_TRUE(QFile::copy(CMsgMarkup::FaceFilePath(QStringLiteral(QZ_TEST_BIN), 5), custom));
    CQZSkin::GetInstance()->m_mapImagePath[90] = custom;
    view.InsertGifImage(CMsgMarkup::FaceFilePath(QStringLiteral(QZ_TEST_BIN), 4), 4, false);
    view.InsertGifImage(custom, 90, false);
    const QString pic = cache + QStringLiteral("q.jpg");
    ASSERT_TRUE(WritePicture(pic, 12, 8, Qt::red, "JPEG"));
    view.InsertImage(pic, 700, false, false);
    // InsertImage only places the picture under number 700; this ties the number to its file, from
    // which the later saves can take it.
    v->SetImagePath(700, pic.toStdString());
    const auto objects = Objects(view.document());
    ASSERT_EQ(objects.size(), 3u);

    QString chosen;
    chatmsg::SetSaveFileHandler([&](QWidget*, const QString&, const QString&, QString*) { return chosen; });
    // Selects one object and runs the save command directly, with neither menu nor dialog. The
    // handler above returns chosen, so it must be set before the command runs.
    const auto save = [&](int index, const QString& name) {
        chosen = cache + name;
        view.SetSel(objects[size_t(index)].position, objects[size_t(index)].position + 1);
        v->OnViewCommand(CDlgMsgViewBase::ID_PICSAVEAS);
    };
    const auto bytes = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // A face is copied byte for byte. Built-in face 4 is saved from the big picture numbered 5,
    // one above its id, and a name without an extension gets ".gif".
    save(0, QStringLiteral("face"));
    EXPECT_EQ(bytes(cache + QStringLiteral("face.gif")), bytes(QStringLiteral(QZ_TEST_BIN "/Res/faces/big/5.gif")));
    // The extension is compared without regard to case, so "mine.GIF" stays as it is. A custom
    // face is copied from its own file.
    save(1, QStringLiteral("mine.GIF"));
    EXPECT_EQ(bytes(cache + QStringLiteral("mine.GIF")), bytes(custom));
    // A suffix other than the three is saved as JPEG with ".jpg" appended.
    const struct {
        const char* chosen;
        const char* saved;
        const char* format;
    } cases[] = {{"a.bmp", "a.bmp", "bmp"}, {"b.jpg", "b.jpg", "jpeg"}, {"c.png", "c.png", "png"},
                 {"x.tif", "x.tif.jpg", "jpeg"}};
    for (const auto& c : cases) {
        save(2, QString::fromLatin1(c.chosen));
        // The reader has to recognise the format expected for the suffix, so the picture is really
        // converted and not just copied under another name; its 12 by 8 size must survive.
        QImageReader reader(cache + QString::fromLatin1(c.saved));
        EXPECT_EQ(reader.format(), QByteArray(c.format)) << c.chosen;
        EXPECT_EQ(reader.size(), QSize(12, 8)) << c.chosen;
    }
    CQZSkin::GetInstance()->m_mapImagePath.remove(90);
}

TEST_F(GroupView, EscClosesAtOnceWithAnEmptyInputElseAsks) {
    auto* v = NewGroupView<CDlgTempGroupMsgView>();
    QTest::keyClick(&v->Viewer(), Qt::Key_Escape);
    EXPECT_EQ(group->closed, 1);
    EXPECT_TRUE(boxes.empty());
    group->inputText = true;
    // Read by the handler through a reference, so the same handler first answers no and later yes.
    int answer = chatmsg::IDNO;
    chatmsg::SetMessageBoxHandler([&](QWidget*, const QString& text, const QString&, unsigned style) {
        boxes.push_back({text, style});
        return answer;
    });
    // With text in the input pane Esc has to ask first. After the no the count stays at 1 and the
    // window remains open.
    QTest::keyClick(&v->Viewer(), Qt::Key_Escape);
    EXPECT_EQ(group->closed, 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("imgroup.dlgmsgview.escclose"));
    answer = chatmsg::IDYES;
    QTest::keyClick(&v->Viewer(), Qt::Key_Escape);
    EXPECT_EQ(group->closed, 2);
    // The view only asks its window to close and does not hide itself.
    EXPECT_TRUE(v->isVisible());
}

TEST_F(GroupView, AWaitingPictureIsFetchedWhenItsPlaceholderIsClicked) {
    auto* v = NewGroupView<CDlgTempGroupMsgView>();
    v->OnMessage(*std::make_unique<CCmdPacket>(GroupLine("/:<bo>w.jpg</bo>")));
    // The placeholder's value is the number its picture goes by; it is compared with the
    // download's number and with the object that replaces it.
    const Object placeholder = Objects(v->Viewer().document()).front();
    ASSERT_EQ(group->waitingImages.count("w.jpg"), 1u);
    // A click shows itself to the view as the placeholder being selected when the button is
    // released, so both steps are done by hand.
    v->Viewer().SetSel(placeholder.position, placeholder.position + 1);
    // Not in the waiting queue: nothing starts.
    v->OnLeftButtonUp();
    EXPECT_TRUE(group->started.empty());
    // Being shown as waiting is not enough: the fetch starts only for a name that is also in the
    // window's queue.
    group->downloads.insert("w.jpg");
    v->OnLeftButtonUp();
    ASSERT_EQ(group->started.size(), 1u);
    EXPECT_EQ(group->started[0], (std::pair<std::string, int>{"w.jpg", placeholder.value}));
    const auto after = Objects(v->Viewer().document());
    // The animated picture replaces the placeholder, so there is still one object, and it keeps
    // the number under which the download was started.
    ASSERT_EQ(after.size(), 1u);
    EXPECT_TRUE(after[0].animated);
    EXPECT_EQ(after[0].value, placeholder.value);
}

TEST_F(GroupView, SenderTitlesLinkTheFirstOccurrenceOfTheName) {
    auto* v = NewGroupView<CDlgGroupMsgView>();
    tagUserInfo sender;
    sender.userid = 8;
    sender.realname = "Ann";
    // The department begins with the sender's name, so the first "Ann" in the title is the start
    // of "Annex". The link covers those 3 characters and not the name after the dash.
    sender.depart = "Annex";
    v->AppendSenderTitle(sender, QStringLiteral("2026-01-02 03:04:05"));
    const uint32_t key = CDlgGroupMsgView::LastKey();
    EXPECT_TRUE(Text(v).contains(QStringLiteral("\nAnnex - Ann 2026-01-02 03:04:05\n")));
    _HYPERLINKINFO link;
    ASSERT_TRUE(v->Viewer().FindLink(416, link, key));
    EXPECT_EQ(link.cpMin, int(Text(v).indexOf(QStringLiteral("Annex"))));
    EXPECT_EQ(link.cpMax - link.cpMin, 3);
    EXPECT_EQ(v->SenderCount(), 1u);
}

TEST_F(GroupView, ReceivedLinesAreTitledShownAndStoredAsTheyCame) {
    auto* v = NewGroupView<CDlgTempGroupMsgView>();
    const QString early = cache + QStringLiteral("e.jpg");
    ASSERT_TRUE(WritePicture(early, 30, 20, Qt::green, "JPEG"));
    group->early["e.jpg"] = early;

    // A line of the group: stored with the group's and the packet's names, at "time".
    CCmdPacket line = GroupLine("pic /:<bo>e.jpg</bo> face /:<bo>f.gif</bo>/:<bo>f.gif</bo> gone /:<bo>x.png</bo>.");
    v->OnMessage(line);
    QString text = Text(v);
    EXPECT_TRUE(text.contains(QStringLiteral("\nSales - Zhang ") + chatmsg::LocalTimeText(kNow - 60) + u'\n')) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("x.png")));
    auto objects = Objects(v->Viewer().document());
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[0].size, QSize(30, 20));
    EXPECT_EQ(v->GetImagePath(objects[0].value), early.toStdString());
    // The same name twice gives two placeholders with numbers of their own, and both are
    // registered as waiting, so each place can be filled.
    EXPECT_NE(objects[1].value, objects[2].value);
    EXPECT_EQ(group->waitingImages.count("f.gif"), 2u);
    auto rows = TempRows();
    ASSERT_EQ(rows.size(), 1u);
    // The row holds the text as received, tokens included, even that of x.png which the view
    // leaves out.
    EXPECT_EQ(rows.front().message, line.GetAttrib("msg"));
    EXPECT_EQ(rows.front().datetime, chatmsg::LocalTimeText(kNow - 60).toStdString());
    EXPECT_EQ(rows.front().fromname, "Zhang");
    EXPECT_EQ(rows.front().fontcolor, 0x112233u);

    // Time 0 is now; a sender without a stored department takes the packet's name and department.
    AddUser(9, "李四", "");
    CCmdPacket now = GroupLine("later", 9);
    now.PutAttribUL("time", 0);
    v->OnMessage(now);
    EXPECT_TRUE(Text(v).contains(QStringLiteral("Sales - Zhang ") + chatmsg::LocalTimeText(kNow)));
    EXPECT_FALSE(Text(v).contains(QStringLiteral("李四")));
    EXPECT_EQ(TempRows().size(), 2u);

    // Group id 0: a one-to-one row from the sender to the local user.
    v->OnMessage(*std::make_unique<CCmdPacket>(GroupLine("direct", 7, 0)));
    auto single = Rows(7);
    // The row is filed under the sender, user 7, and addressed to the local user, 100, since there
    // is no group to file it under.
    ASSERT_EQ(single.size(), 1u);
    EXPECT_EQ(single.front().message, "direct");
    EXPECT_EQ(single.front().toid, 100u);

    // Hostile names open nothing outside the cache; an unclosed token ends the scan.
    group->asked.clear();
    const size_t waiting = group->waitingImages.size();
    // Both names contain a path, so neither is looked up nor put in the waiting list. The text
    // between the tokens still shows.
    v->OnMessage(*std::make_unique<CCmdPacket>(GroupLine("/:<bo>../a.jpg</bo>/:<bo>/etc/x.jpg</bo> tail /:<bo>open.jpg end")));
    EXPECT_TRUE(group->asked.empty());
    EXPECT_EQ(group->waitingImages.size(), waiting);
    EXPECT_TRUE(Text(v).contains(QStringLiteral(" tail "))) << Text(v).toStdString();
    EXPECT_FALSE(Text(v).contains(QStringLiteral("/etc")));
}

TEST_F(GroupView, AutomaticRepliesShowWithTheirLinkAndAreNeverStored) {
    auto* v = NewGroupView<CDlgTempGroupMsgView>();
    CCmdPacket reply = GroupLine("away /:<bo>r.jpg</bo>");
    reply.PutAttribUL("autoreply", 1);
    v->OnMessage(reply);
    // A reply's text is shown literally: the token stays readable, no object is inserted and no
    // picture is waited for.
    EXPECT_TRUE(Text(v).contains(QStringLiteral("chatmsg.dlgmsgview.autoreplyaway /:<bo>r.jpg</bo>chatmsg.dlgmsgview.nomorewarning")));
    EXPECT_TRUE(Objects(v->Viewer().document()).empty());
    EXPECT_TRUE(group->waitingImages.empty());
    EXPECT_TRUE(TempRows().empty());
    EXPECT_TRUE(HasLink(v, 413, CDlgTempGroupMsgView::LastKey()));
    EXPECT_FALSE(v->HasPendingSendOffer());
    EXPECT_FALSE(v->HasPendingReceiveOffer());
}

TEST_F(GroupView, ALostLineIsTippedWithItsPicturesAsMarks) {
    auto* v = NewGroupView<CDlgGroupMsgView>();
    v->OnLostMsg(Lost("/:<bo>p.jpg</bo>/:<bo>f.gif</bo>word"));
    const QString text = Text(v);
    // The tip has a heading of its own and bears the current time, not a time taken from the lost
    // packet.
    EXPECT_TRUE(text.contains(QStringLiteral("系统提醒 ") + chatmsg::LocalTimeText(kNow)));
    EXPECT_TRUE(text.contains(QStringLiteral("[图片][图片]word"))) << text.toStdString();
    // The tip is italic, not struck out.
    QTextCursor at(v->Viewer().document());
    // QTextCursor::charFormat describes the character before the cursor, so the + 1 makes it look
    // at the "w" itself.
    at.setPosition(int(text.indexOf(QStringLiteral("word"))) + 1);
    EXPECT_TRUE(at.charFormat().fontItalic());
    EXPECT_FALSE(at.charFormat().fontStrikeOut());
    EXPECT_TRUE(HasLink(v, 414, CDlgGroupMsgView::LastKey()));
    EXPECT_EQ(v->LostCount(), 1u);
    // The work view resends as kind 2 through its window.
    v->OnLinkClicked(414, CDlgGroupMsgView::LastKey());
    ASSERT_EQ(group->sent.size(), 1u);
    // The packet went out through the window once, and the resend leaves no row behind under this
    // id.
    EXPECT_TRUE(Rows(kGroupId).empty());
}


TEST_F(GroupView, TheViewsLogNoTextsOrNamesOfTheLines) {
    auto* v = NewGroupView<CDlgTempGroupMsgView>();
    // Every line of the category, debug lines included, is kept here for the test.
    log4cpp::Category& category = log4cpp::Category::getInstance("chatmsg");
    const log4cpp::Priority::Value level = category.getPriority();
    // The level is lowered so that debug lines are written too. The category is global to the
    // process, so the old level is put back further down.
    category.setPriority(log4cpp::Priority::DEBUG);
    auto* kept = new log4cpp::StringQueueAppender("grouptest");
    category.addAppender(kept);  // the category owns it
    CCmdPacket line = GroupLine("LINESECRET61 text");
    line.PutAttrib("username", "NAMESECRET61");
    v->OnMessage(line);
    v->OnLostMsg(Lost("LOSTSECRET61"));
    // The resend is clicked as well, so the log covers receiving, losing and sending again.
    v->OnLinkClicked(414, CDlgTempGroupMsgView::LastKey());
    std::string all;
    // The queue is emptied before removeAppender, which deletes the appender because the category
    // owns it; kept must not be used after that.
    for (; !kept->getQueue().empty(); kept->popMessage()) all += kept->getQueue().front();
    category.removeAppender(kept);
    category.setPriority(level);
    // Shows that the appender really caught the view's lines. Without it the searches below would
    // also pass on an empty log.
    EXPECT_NE(all.find("CDlgTempGroupMsgView::OnMessage(<xns=XNS_IM><cmd=TEMP_GROUP_MSG>"), std::string::npos) << all;
    for (const char* secret : {"LINESECRET61", "NAMESECRET61", "LOSTSECRET61"})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
}

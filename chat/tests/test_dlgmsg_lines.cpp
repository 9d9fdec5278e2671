// Sending and receiving in the one-to-one window: pieces that fit a frame, pictures and
// faces as files, refusals, the stored rows, the loading queue on the driven timers, typing,
// the user-data dispatch and bad packets.
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "DlgMsgSupport.h"
#include "skin/MsgMarkup.h"

using namespace chattest;

namespace {

// The tests work on the real input box and send call, then compare three outcomes: the packets in
// Sent(), the rows in Rows() and the text in ViewText(). The first two accumulate during a test,
// so a test that sends more than once compares against an earlier count or counts upwards.
class DlgMsgLines : public DlgMsgFixture {
protected:
    // Ends the loading phase, because lines received during it are queued rather than shown. Tests
    // of the queue call Open() instead. A failed open comes back as null, which the callers assert
    // on before they use the window.
    CDlgMsg* Ready() {
        CDlgMsg* dlg = Open();
        if (dlg) FinishLoading(dlg);
        return dlg;
    }
    // setPlainText replaces whatever the box held, so text kept after a refused send does not leak
    // into the next one. For the same reason, tests that inserted a picture call OnSendMessage
    // directly: this helper would wipe the picture. The result is 1 for a sent message and 0 for a
    // refusal.
    int Send(CDlgMsg* dlg, const QString& text) {
        dlg->Input().RichEdit().setPlainText(text);
        return dlg->OnSendMessage(&dlg->Input().RichEdit());
    }
    // The path ends with a separator: callers append a file name directly, or chop one character
    // to get the bare directory name.
    QString Cache() {
        std::u16string dir;
        core->GetImageCacheDir(dir);
        return QString::fromStdU16String(dir);
    }
    // The format argument decides the encoding, not the extension in the name, so a caller that
    // wants a JPEG file has to pass both.
    QString Picture(const QString& name, const char* format = "PNG") {
        const QString path = QString::fromStdString(folder.Path()) + u'/' + name;
        QImage img(12, 9, QImage::Format_RGB32);
        img.fill(Qt::darkGreen);
        img.save(path, format);
        return path;
    }
    // Decodes the UTF-8 attribute, so sizes taken from the result count UTF-16 units, the same
    // unit as the texts that were sent.
    static QString Msg(const CCmdPacket& p) { return QString::fromStdString(p.GetAttrib("msg")); }
};

}  // namespace

// A piece has two limits, a number of UTF-16 units and a number of bytes once packed, and the
// cases make one or the other decide. 65,536 CJK characters take 3 bytes each, 196,608 in all. At
// 21,966 per piece, two pieces hold 43,932, so a third is needed. 40,000 emoji of 4 bytes need
// three as well, at 16,475 per piece.
TEST_F(DlgMsgLines, PiecesFitTheFrameAndKeepPairsAndTokens) {
    const size_t budget = 65900;
    struct Case {
        const char* name;
        QString text;
        size_t pieces;
    } cases[] = {
        {"65,535 ASCII characters", QString(65535, u'a'), 1},
        {"65,536 ASCII characters", QString(65536, u'a'), 2},
        {"CJK text", QString(65536, QChar(0x4E2D)), 3},
        {"emoji", QString::fromUtf8("😀").repeated(40000), 3},
        {"faces and escapes", QStringLiteral("/:^_^>").repeated(12000), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<QString> pieces = chatmsg::CutPieces(c.text, chatmsg::kMaxPieceChars, budget);
        EXPECT_EQ(pieces.size(), c.pieces);
        QString joined;
        for (const QString& p : pieces) {
            EXPECT_LE(p.size(), chatmsg::kMaxPieceChars);
            EXPECT_LE(chatmsg::PacketValueBytes(p), budget);
            // A low surrogate at the front or a high one at the back would mean that the cut went
            // through a pair, leaving two halves that cannot be encoded as UTF-8. Both calls also
            // need a piece that is not empty.
            EXPECT_FALSE(p.front().isLowSurrogate());
            EXPECT_FALSE(p.back().isHighSurrogate());
            joined += p;
        }
        // Joining the pieces in order must give the input back, which rules out lost, repeated or
        // reordered text at the cuts.
        EXPECT_EQ(joined, c.text);
    }
    // The ASCII case cuts after 65,535 characters; faces stay whole.
    EXPECT_EQ(chatmsg::CutPieces(QString(65536, u'a'), chatmsg::kMaxPieceChars, budget)[1].size(), 1);
    // The text repeats a five-character token and one '>', 72,000 characters in total, so it has
    // to be cut somewhere. A piece that starts with anything but the token shows a cut inside a
    // token or just before the '>'.
    for (const QString& p : chatmsg::CutPieces(QStringLiteral("/:^_^>").repeated(12000), chatmsg::kMaxPieceChars, budget))
        EXPECT_TRUE(p.startsWith(QStringLiteral("/:^_^")));
    // Empty text gives no piece at all, not one empty piece.
    EXPECT_TRUE(chatmsg::CutPieces(QString(), 10, 10).empty());
}

// The last case repeats five UTF-16 units that take 13 bytes, so 20,000 repeats make 260,000 bytes
// and need four packets. Its lastLength of -1 skips the length check, because where the last cut
// falls depends on how much room the other attributes take.
TEST_F(DlgMsgLines, LongTextsGoOutInPiecesThatTheLinkCarries) {
    CDlgMsg* dlg = Ready();
    ASSERT_NE(dlg, nullptr);
    struct Case {
        const char* name;
        QString text;
        size_t packets;
        int lastLength;
    } cases[] = {
        {"65,535 characters", QString(65535, u'x'), 1, 65535},
        {"65,536 characters", QString(65536, u'x'), 2, 1},
        {"long CJK with emoji", (QString(3, QChar(0x6587)) + QString::fromUtf8("😀")).repeated(20000), 4, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one window, so packets and rows are counted from here and not from zero.
        const size_t before = Sent().size(), rows = Rows().size();
        EXPECT_EQ(Send(dlg, c.text), 1);
        const std::vector<CCmdPacket> all = Sent();
        ASSERT_EQ(all.size() - before, c.packets);
        QString joined;
        for (size_t i = before; i < all.size(); ++i) {
            // The size is measured on a copy that has the utf-8 attribute added and 12 bytes on
            // top, so a piece that fits a frame only without these additions fails the check.
            CCmdPacket framed = all[i];
            framed.PutAttribUC("utf-8", 1);
            EXPECT_LE(chatmsg::PacketBytes(framed) + 12, chatmsg::kFrameBytes);
            EXPECT_TRUE(all[i].HasAttrib("msgid"));
            joined += Msg(all[i]);
        }
        EXPECT_EQ(joined, c.text);
        if (c.lastLength > 0) EXPECT_EQ(Msg(all.back()).size(), c.lastLength);
        // Each piece is stored once.
        EXPECT_EQ(Rows().size() - rows, c.packets);
    }
}

// Follows one line to its three destinations: the packet to the partner, the stored row and the
// echo in the view. Mixing ASCII and Chinese shows that the encoding survives on each way.
TEST_F(DlgMsgLines, AStoredRowAndTheEchoOfAPlainLine) {
    CDlgMsg* dlg = Ready();
    ASSERT_NE(dlg, nullptr);
    const size_t rows = Rows().size();
    ASSERT_EQ(Send(dlg, QStringLiteral("hello 你好")), 1);
    ASSERT_EQ(Sent().size(), 1u);
    const CCmdPacket p = Sent()[0];
    EXPECT_EQ(p.GetXns(), "XNS_IM");
    EXPECT_EQ(p.GetFromUID(), kSelf);
    EXPECT_EQ(p.GetToUID(), kPeer);
    EXPECT_EQ(p.GetAttrib("username"), "Me");
    EXPECT_EQ(p.GetAttrib("depart"), "Dev");
    EXPECT_EQ(Msg(p), QStringLiteral("hello 你好"));
    EXPECT_TRUE(p.HasAttrib("fontface") && p.HasAttrib("fontsize") && p.HasAttrib("fontflag"));
    ASSERT_EQ(Rows().size(), rows + 1);
    EXPECT_EQ(Rows().back().message, "hello 你好");
    // The echo puts the name before the department, the reverse of the "Sales - Zhang" form that
    // the window header uses.
    EXPECT_TRUE(ViewText(dlg).contains(QStringLiteral("Me - Dev")));
    // The input is emptied once a line has gone out, whereas a refused send leaves it as it was.
    EXPECT_TRUE(dlg->Input().RichEdit().document()->isEmpty());
}

// Both refusals return 0, but only the offline one has something to preserve: the typed text stays
// in the box, so the user can send it later. No row is stored either, or the history would show a
// line the partner did not get.
TEST_F(DlgMsgLines, EmptyAndOfflineSendsSendNothing) {
    CDlgMsg* dlg = Ready();
    ASSERT_NE(dlg, nullptr);
    EXPECT_EQ(Send(dlg, QString()), 0);
    EXPECT_TRUE(Sent().empty());
    core->Notify(CHATMSG_DISCONNECT);
    const size_t rows = Rows().size();
    EXPECT_EQ(Send(dlg, QStringLiteral("kept")), 0);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(Rows().size(), rows);
    EXPECT_EQ(dlg->Input().RichEdit().toPlainText(), QStringLiteral("kept"));
    EXPECT_TRUE(ViewText(dlg).contains(T("imgroup.msg.stateoff")));
}

TEST_F(DlgMsgLines, PicturesAndFacesTravelAsFiles) {
    CDlgMsg* dlg = Ready();
    ASSERT_NE(dlg, nullptr);
    // The names are 32 hex digits and a four-character extension, 36 characters, after the six
    // characters of "/:<bo>". That is where mid(6, 36) below comes from. The source is a PNG file,
    // yet its token has to end in ".jpg".
    const QRegularExpression jpg(QStringLiteral("^/:<bo>[0-9a-f]{32}\\.jpg</bo>$"));
    const QRegularExpression gif(QStringLiteral("^/:<bo>[0-9a-f]{32}\\.gif</bo>$"));

    // A picture alone.
    ASSERT_TRUE(dlg->Input().InsertPictureFile(Picture("p.png")));
    ASSERT_EQ(dlg->OnSendMessage(&dlg->Input().RichEdit()), 1);
    ASSERT_EQ(Sent().size(), 1u);
    QString msg = Msg(Sent()[0]);
    EXPECT_TRUE(jpg.match(msg).hasMatch()) << msg.toStdString();
    const QString name = msg.mid(6, 36);
    EXPECT_TRUE(QFile::exists(Cache() + name));
    // The upload must get the full path of the cached copy, not that of the file the user
    // inserted.
    EXPECT_EQ(files.Count("upload " + (Cache() + name).toStdString()), 1u);

    // A custom face goes as a picture token with a ".gif" name.
    ASSERT_TRUE(dlg->Input().InsertPictureFile(
        CMsgMarkup::FaceFilePath(CQZSkin::GetInstance()->m_strAppPath, 3)));
    ASSERT_EQ(dlg->OnSendMessage(&dlg->Input().RichEdit()), 1);
    ASSERT_EQ(Sent().size(), 2u);
    msg = Msg(Sent()[1]);
    EXPECT_TRUE(gif.match(msg).hasMatch()) << msg.toStdString();
    EXPECT_TRUE(QFile::exists(Cache() + msg.mid(6, 36)));
    // No upload has been reported as finished in this test, so something must still be waiting.
    EXPECT_FALSE(dlg->UploadWaiting().empty());
}

// The same file is inserted 21 times, so the limit counts insertions and not distinct files. The
// refusal must leave the input untouched, which the length taken before the send shows.
TEST_F(DlgMsgLines, TwentyOnePicturesAreRefusedAndKept) {
    CDlgMsg* dlg = Ready();
    ASSERT_NE(dlg, nullptr);
    const QString pic = Picture("many.png");
    for (int i = 0; i < 21; ++i) ASSERT_TRUE(dlg->Input().InsertPictureFile(pic));
    const int length = dlg->Input().RichEdit().GetTextLength();
    EXPECT_EQ(dlg->OnSendMessage(&dlg->Input().RichEdit()), 0);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(dlg->Input().RichEdit().GetTextLength(), length);
    // Compares just the part of the message before its "%d", so the check does not depend on the
    // number filled in.
    EXPECT_TRUE(ViewText(dlg).contains(T("chatmsg.picturenumber.limit").section(QStringLiteral("%d"), 0, 0)));
}

TEST_F(DlgMsgLines, APictureThatCannotBeSavedIsLeftOutAndSaidSo) {
    CDlgMsg* dlg = Ready();
    ASSERT_NE(dlg, nullptr);
    // The picture cache is a file: nothing can be written into it.
    const QString cache = Cache();
    QDir(cache).removeRecursively();
    // Without its last separator the directory's path becomes a plain file name. Opening it for
    // writing creates the file, and while a file has that name no directory can be made there, so
    // saving a picture fails.
    QFile blocker(cache.chopped(1));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    ASSERT_TRUE(dlg->Input().InsertPictureFile(Picture("lost.png")));
    // Adds text beside the picture instead of replacing it. The message therefore still has
    // content once the picture is left out, and the send returns 1.
    dlg->Input().RichEdit().insertPlainText(QStringLiteral("see"));
    ASSERT_EQ(dlg->OnSendMessage(&dlg->Input().RichEdit()), 1);
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_EQ(Msg(Sent()[0]), QStringLiteral("see"));
    EXPECT_EQ(files.Count("upload"), 0u);
    EXPECT_TRUE(ViewText(dlg).contains(T("chatmsg.picture.savefailed")));

    // Only a picture that cannot be saved: nothing goes out.
    ASSERT_TRUE(dlg->Input().InsertPictureFile(Picture("lost2.png")));
    EXPECT_EQ(dlg->OnSendMessage(&dlg->Input().RichEdit()), 0);
    EXPECT_EQ(Sent().size(), 1u);
}

// The timers are driven by hand: kQueueTimer starts a flush and shows its first line, and each
// kFlushStep shows one more. The lines arrive in reverse order, so the result shows that they are
// sorted by time, with the one without a time last.
TEST_F(DlgMsgLines, LinesWhileLoadingAreShownOnceSortedFiftyMillisecondsApart) {
    CDlgMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    CCmdPacket a = Line("third-no-time"), b = Line("second", 30), c = Line("first", 10);
    dlg->OnProcessCmdPacket(a);
    dlg->OnProcessCmdPacket(b);
    dlg->OnProcessCmdPacket(c);
    EXPECT_FALSE(ViewText(dlg).contains(QStringLiteral("first")));
    EXPECT_EQ(dlg->QueuedLines(), 3u);
    ASSERT_TRUE(dlg->IsTimerActive(CDlgMsg::kQueueTimer));

    dlg->OnTimer(CDlgMsg::kQueueTimer);
    EXPECT_TRUE(ViewText(dlg).contains(QStringLiteral("first")));
    EXPECT_FALSE(ViewText(dlg).contains(QStringLiteral("second")));
    ASSERT_TRUE(dlg->IsTimerActive(CDlgMsg::kFlushStep));

    // A line arriving during the flush waits for the next one.
    CCmdPacket late = Line("late", 5);
    dlg->OnProcessCmdPacket(late);
    dlg->OnTimer(CDlgMsg::kFlushStep);
    dlg->OnTimer(CDlgMsg::kFlushStep);
    const QString text = ViewText(dlg);
    EXPECT_LT(text.indexOf(QStringLiteral("first")), text.indexOf(QStringLiteral("second")));
    EXPECT_LT(text.indexOf(QStringLiteral("second")), text.indexOf(QStringLiteral("third-no-time")));
    EXPECT_FALSE(text.contains(QStringLiteral("late")));
    // The finished flush stops its step timer and, since a line came in meanwhile, starts the
    // queue timer again. Without that restart the late line would stay queued.
    EXPECT_FALSE(dlg->IsTimerActive(CDlgMsg::kFlushStep));
    ASSERT_TRUE(dlg->IsTimerActive(CDlgMsg::kQueueTimer));
    dlg->OnTimer(CDlgMsg::kQueueTimer);
    EXPECT_EQ(ViewText(dlg).count(QStringLiteral("late")), 1);
    // Loading ends with the flush that leaves the queue empty, not with the first flush.
    EXPECT_FALSE(dlg->IsLoading());
    EXPECT_EQ(Rows().size(), 4u);  // each stored once

    // Then lines are not held back.
    CCmdPacket now = Line("direct", 50);
    dlg->OnProcessCmdPacket(now);
    EXPECT_TRUE(ViewText(dlg).contains(QStringLiteral("direct")));
    EXPECT_EQ(dlg->QueuedLines(), 0u);
}

// Closes the window halfway through a flush. The line already shown must not be stored twice and
// the waiting one must not be lost, so exactly two rows remain.
TEST_F(DlgMsgLines, LinesQueuedAtReleaseAreStored) {
    CDlgMsg* dlg = Open();
    ASSERT_NE(dlg, nullptr);
    CCmdPacket a = Line("queued one", 10), b = Line("queued two", 20);
    dlg->OnProcessCmdPacket(a);
    dlg->OnProcessCmdPacket(b);
    dlg->OnTimer(CDlgMsg::kQueueTimer);  // one shown, one still waiting
    ASSERT_EQ(dlg->QueuedLines(), 1u);
    Manager().CloseUserMsgDlg(kPeer);
    const std::list<tagMSG_DBITEM> rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows.back().message, "queued two");
    // Later lines of the released window are dropped.
    CCmdPacket after = Line("after", 30);
    // The closed window can still receive a packet before its destruction arrives through the
    // event loop, and such a packet must not add a row.
    dlg->OnProcessCmdPacket(after);
    EXPECT_EQ(Rows().size(), 2u);
}

TEST_F(DlgMsgLines, TypingBothWays) {
    CDlgMsg* dlg = Ready();
    ASSERT_NE(dlg, nullptr);
    dlg->OnInputState(1, 0);
    ASSERT_EQ(Sent("USER_DATA").size(), 1u);
    const CCmdPacket t = Sent("USER_DATA")[0];
    EXPECT_EQ(t.GetXns(), "XNS_IM");
    EXPECT_EQ(t.GetAttribUS("msgtype"), 15);
    EXPECT_EQ(t.GetAttribUC("flag"), 1);
    EXPECT_EQ(t.GetAttribUS("subcmd"), 1);
    EXPECT_EQ(t.GetToUID(), kPeer);

    // Typing notices change the state text at the input but add no line to the view, which is why
    // the view text is compared before and after.
    const QString before = ViewText(dlg);
    CCmdPacket in("XNS_IM", "USER_DATA", kPeer, kSelf);
    in.PutAttribUS("subcmd", 1);
    in.PutAttribUS("msgtype", 15);
    in.PutAttribUC("flag", 1);
    dlg->OnProcessCmdPacket(in);
    EXPECT_EQ(dlg->Input().StateText(), T("imgroup.chat.state"));
    EXPECT_EQ(ViewText(dlg), before);
    // The same packet with flag 0 ends the typing state, so the text has to go away again.
    in.PutAttribUC("flag", 0);
    dlg->OnProcessCmdPacket(in);
    EXPECT_NE(dlg->Input().StateText(), T("imgroup.chat.state"));
}

// The call column is the text recorded on the file side: "packet" with the command and message
// type when the whole packet is passed on, "userdata" when just the type is. In the table, 13 is
// the one type that takes the second way.
TEST_F(DlgMsgLines, UserDataGoesToTheFileSide) {
    CDlgMsg* dlg = Ready();
    ASSERT_NE(dlg, nullptr);
    struct Case {
        const char* xns;
        const char* cmd;
        int subcmd, msgtype;
        const char* call;
    } cases[] = {
        {"XNS_FILE", "UPLOAD_REQ", 0, 0, "packet UPLOAD_REQ 0"},
        {"XNS_IM", "USER_DATA", 2, 0, "packet USER_DATA 0"},
        {"XNS_IM", "USER_DATA", 5, 0, "packet USER_DATA 0"},
        {"XNS_IM", "USER_DATA", 1, 4, "packet USER_DATA 4"},
        {"XNS_IM", "USER_DATA", 1, 6, "packet USER_DATA 6"},
        {"XNS_IM", "USER_DATA", 1, 13, "userdata 13"},
        // A partner's "receiver ready" has no local record: the file protocol takes it.
        {"XNS_IM", "USER_DATA", 1, 14, "packet USER_DATA 14"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        files.calls.clear();
        CCmdPacket p(c.xns, c.cmd, kPeer, kSelf);
        // A zero in the table leaves the attribute out of the packet, so those cases also cover
        // packets in which it is missing.
        if (c.subcmd) p.PutAttribUS("subcmd", uint16_t(c.subcmd));
        if (c.msgtype) p.PutAttribUS("msgtype", uint16_t(c.msgtype));
        dlg->OnProcessCmdPacket(p);
        ASSERT_EQ(files.calls.size(), 1u);
        EXPECT_EQ(files.calls[0], c.call);
    }
    // Local progress comes with its record.
    files.calls.clear();
    // Serves as a record only by its address. What matters is that the pointer is not null, which
    // adds "record" to the logged call.
    int record = 0;
    dlg->PostFileUserData(14, 1, &record);
    ASSERT_EQ(files.calls.size(), 1u);
    EXPECT_EQ(files.calls[0], "userdata 14 record");
}

TEST_F(DlgMsgLines, ForeignMalformedAndHugeLines) {
    CDlgMsg* dlg = Ready();
    ASSERT_NE(dlg, nullptr);
    const size_t rows = Rows().size();
    // The sender is 9 and not the partner of this window, so the line must be neither stored nor
    // shown here.
    CCmdPacket foreign = Line("from someone else", 5, 9);
    dlg->OnProcessCmdPacket(foreign);
    // The text alone is one byte longer than a whole frame, so the line is over the limit whatever
    // its other attributes take.
    CCmdPacket huge = Line(std::string(chatmsg::kFrameBytes + 1, 'h'), 5);
    dlg->OnProcessCmdPacket(huge);
    EXPECT_EQ(Rows().size(), rows);
    EXPECT_FALSE(ViewText(dlg).contains(QStringLiteral("from someone else")));

    // Missing and ill-typed attributes still give a line.
    CCmdPacket bare("XNS_IM", "MESSAGE", kPeer, kSelf);
    bare.PutAttrib("time", "yesterday");
    bare.PutAttrib("fontsize", "-x");
    bare.PutAttrib("msgtype", "abc");
    dlg->OnProcessCmdPacket(bare);
    CCmdPacket text("XNS_IM", "FETCH_LEAVEWORD", kPeer, kSelf);
    text.PutAttrib("msg", "held line");
    dlg->OnProcessCmdPacket(text);
    EXPECT_TRUE(ViewText(dlg).contains(QStringLiteral("held line")));
    EXPECT_EQ(Rows().size(), rows + 2);

    // Offline-file notices.
    CCmdPacket ok("XNS_IM", "MESSAGE", kPeer, kSelf);
    ok.PutAttribUL("msgtype", 7);
    ok.PutAttrib("filename", "report.pdf");
    dlg->OnProcessCmdPacket(ok);
    EXPECT_TRUE(ViewText(dlg).contains(QStringLiteral("report.pdf")));
}

TEST_F(DlgMsgLines, PicturesArrivingBeforeAndAfterTheirLine) {
    CDlgMsg* dlg = Ready();
    ASSERT_NE(dlg, nullptr);
    const std::string early = "0123456789abcdef0123456789abcdef.jpg";
    const std::string late = "fedcba9876543210fedcba9876543210.jpg";
    const QString earlyPath = Picture("early.jpg", "JPEG"), latePath = Picture("late.jpg", "JPEG");
    // This picture is finished before any line mentions it. The window has to remember that, or
    // the line below would wait for a download that does not come again.
    dlg->OnImagDownloadOver(early, earlyPath);
    CCmdPacket line = Line("/:<bo>" + early + "</bo>/:<bo>" + late + "</bo>", 40);
    dlg->OnProcessCmdPacket(line);
    std::vector<std::string> awaited = dlg->AwaitedPictures();
    ASSERT_EQ(awaited.size(), 1u);
    // Both pictures are in the line, but only the one not yet downloaded is awaited.
    EXPECT_EQ(awaited[0], late);
    dlg->OnImagDownloadOver(late, latePath);
    EXPECT_TRUE(dlg->AwaitedPictures().empty());
    std::string name;
    EXPECT_FALSE(dlg->GetAwaitedName(1, name));

    // A failed download shows the broken picture in the placeholder's place.
    const std::string failed = "00000000000000000000000000000000.jpg";
    CCmdPacket second = Line("/:<bo>" + failed + "</bo>", 41);
    dlg->OnProcessCmdPacket(second);
    ASSERT_EQ(dlg->AwaitedPictures().size(), 1u);
    // A failure also ends the waiting. A name left in the list would count as a picture on its
    // way, and closing the window would ask about it.
    dlg->OnImagDownloadFailed(failed);
    EXPECT_TRUE(dlg->AwaitedPictures().empty());
}

TEST_F(DlgMsgLines, LostLinesAreShownWithTheirResendLink) {
    CDlgMsg* dlg = Ready();
    ASSERT_NE(dlg, nullptr);
    ASSERT_EQ(Send(dlg, QStringLiteral("maybe lost")), 1);
    tagLostMsgInfo info;
    info.packet = Sent()[0];
    // The message id comes from the packet that was really sent, so the loss report refers to the
    // line already in the view.
    info.msgid = info.packet.GetAttribUL("msgid");
    dlg->OnLostUserMsg(info);
    EXPECT_EQ(dlg->View().LostCount(), 1u);
}

// The input rich edit and the input pane: the message text with its place marks, the typing
// state on a driven clock, send keys, Esc, quick replies, the font, paste and pictures.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QUrl>

#include "ChatTestSupport.h"
#include "DlgChatmsgEdit.h"
#include "QuickReply.h"
#include "qzbase/IniFile.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"

using namespace chattest;

namespace {

// Stands in for the chat window behind the pane. Calls that report something are stored in lists
// or counters; the getters answer through their reference from public fields that a test may set
// beforehand. SetSnapHide and SetCtrlEnterSend write the same fields their getters read, so a
// setting changed through the pane is seen by its next question.
class RecordingEditNotify : public CChatmsgEditNotify {
public:
    void OnInputState(int s, int r) override { states.push_back({s, r}); }
    QZ_Base::CImageList* GetFaceImageList() override { return nullptr; }
    void GetShieldState(bool& s) override { s = shielded; }
    void GetUserConfigDir(QString& f) override { f = folder; }
    void OnFontChanged(int c) override { fontChanged.push_back(c); }
    void OnSendMsg(CMsgRichEdit* e) override { sent.push_back(e->toPlainText()); }
    void OnScreenCapture() override { ++captures; }
    void OnClearMsgView() override { ++clears; }
    void OnShowHistory() override { ++histories; }
    void OnEditQuickReply() override { ++replyEdits; }
    // Recorded only: shielded stays as it is, so a test that wants the shielded state sets that
    // field itself.
    void SetShield(int s) override { shields.push_back(s); }
    void SetSnapHide(bool h) override { snapHide = h; }
    void GetSnapHide(bool& h) override { h = snapHide; }
    void SetCtrlEnterSend(bool c) override { ctrlEnter = c; }
    void GetCtrlEnterSend(bool& c) override { c = ctrlEnter; }
    void CloseWnd() override { ++closes; }
    void SendFiles(const std::list<QString>& p) override { files.push_back(p); }

    // Pairs as passed: {1, 0} when typing starts and {0, 0} when it stops.
    std::vector<std::pair<int, int>> states;
    std::vector<int> fontChanged, shields;
    std::vector<QString> sent;
    std::vector<std::list<QString>> files;
    QString folder;
    bool shielded = false, snapHide = false, ctrlEnter = false;
    int captures = 0, clears = 0, histories = 0, replyEdits = 0, closes = 0;
};

QImage Solid(QColor c, int w = 8, int h = 6) {
    QImage i(w, h, QImage::Format_RGB32);
    i.fill(c);
    return i;
}

// Runs the real pane against the recording notify. Menus go to a tracker that returns choice in
// place of a user's pick, the edit reads its time from now, and files are kept in the test's
// folder, so a test drives input, time and answers without a user.
class InputPane : public ChatFixture {
protected:
    void SetUp() override {
        ChatFixture::SetUp();
        // With no skin loaded a text lookup gives its key, which is why the tests compare with
        // names such as im.btn.statesend.
        CQZSkin::UnLoadSkin();
        CQZSkin::GetInstance()->m_strAppPath = QStringLiteral(QZ_TEST_BIN);
        notify.folder = QString::fromStdString(folder.Path());
        pane = std::make_unique<CDlgChatmsgEdit>(&notify, nullptr, false);
        pane->resize(480, 160);
        pane->Create();
        // Keeps the ids of the menu's entries, leaving out separators, and returns at once, so no
        // popup waits for a click.
        pane->SetMenuTracker([this](QMenu* menu, QPoint) {
            std::vector<int> ids;
            for (QAction* a : menu->actions())
                if (!a->isSeparator()) ids.push_back(a->data().toInt());
            menus.push_back(ids);
            return choice;
        });
        Edit().SetClock([this] { return now; });
    }
    void TearDown() override {
        // The pane goes first, while the notify and the skin it was built with still exist. The
        // handlers and the font flag are set through free functions and outlive the pane, so they
        // are cleared for the next test.
        pane.reset();
        chatmsg::SetFontPrompter(nullptr);
        chatmsg::SetOpenFileHandler(nullptr);
        chatmsg::SetFontChanged(false);
        QApplication::clipboard()->clear();
        CQZSkin::UnLoadSkin();
        ChatFixture::TearDown();
    }
    CMsgRichEdit& Edit() { return pane->RichEdit(); }
    QString Path(const char* name) const { return QString::fromStdString(folder.Path()) + u'/' + QLatin1String(name); }
    // Hands the key straight to the pane's filter, so neither focus nor an active window is
    // needed. True means that the pane took the key.
    bool Key(int key, Qt::KeyboardModifiers mods) {
        QKeyEvent e(QEvent::KeyPress, key, mods);
        return pane->PreTranslateMessage(&Edit(), &e);
    }
    void WriteReplies(const QByteArray& bytes) {
        QFile f(Path("quik_replyEx.xml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // Declared before pane, so it is destroyed after it; the pane was given a pointer to it.
    RecordingEditNotify notify;
    std::unique_ptr<CDlgChatmsgEdit> pane;
    std::vector<std::vector<int>> menus;
    int choice = 0;
    // Milliseconds; stands still until a test moves it.
    int64_t now = 0;
};

}  // namespace

TEST_F(InputPane, MessageTextPutsFaceCodesAndPictureMarksInDocumentOrder) {
    CMsgRichEdit& e = Edit();
    e.insertPlainText(QStringLiteral("a"));
    // Value 0 is below the face count, so this picture counts as a built-in face and comes out as
    // its code, with nothing added to the two lists.
    e.InsertBitmap(Solid(Qt::yellow), 0);
    e.insertPlainText(QStringLiteral("b"));
    QList<QImage> bitmaps;
    std::list<QString> faces;
    EXPECT_EQ(e.GetMsgText(bitmaps, faces), QStringLiteral("a/:^_^b"));
    EXPECT_TRUE(bitmaps.isEmpty());
    EXPECT_TRUE(faces.empty());

    // Two pictures (id 1000, above the faces) after a line break: marks in place, images in order.
    e.ClearAllText();
    e.insertPlainText(QStringLiteral("x"));
    e.textCursor().insertBlock();
    e.InsertBitmap(Solid(Qt::red), CMsgMarkup::kPictureValue);
    e.insertPlainText(QStringLiteral("y"));
    e.InsertBitmap(Solid(Qt::blue), CMsgMarkup::kPictureValue);
    EXPECT_EQ(e.GetMsgText(bitmaps, faces), QStringLiteral("x\r\n/:<bo>y/:<bo>"));
    // Both pictures give the same mark, so their order in the list is what ties each image to its
    // place: red to the first, blue to the second.
    ASSERT_EQ(bitmaps.size(), 2);
    EXPECT_EQ(bitmaps[0].pixelColor(1, 1), QColor(Qt::red));
    EXPECT_EQ(bitmaps[1].pixelColor(1, 1), QColor(Qt::blue));
}

TEST_F(InputPane, CustomFaceGivesItsMarkAndPath) {
    const QString gif = QStringLiteral(QZ_TEST_BIN "/Res/faces/big/3.gif");
    const int id = CRichEditCtrlEx::CreateImageID();
    // A smaller id would be read as a built-in face, whose code would stand in the text in place
    // of the custom mark.
    ASSERT_GE(id, CMsgMarkup::kFaceCount);
    // Registers the file under the id; the mark in the text does not name it, so the path travels
    // in faces.
    CQZSkin::GetInstance()->m_mapImagePath[id] = gif;
    Edit().insertPlainText(QStringLiteral("hi "));
    Edit().InsertGif(gif, id);
    QList<QImage> bitmaps;
    std::list<QString> faces;
    EXPECT_EQ(Edit().GetMsgText(bitmaps, faces), QStringLiteral("hi /:<gifo>"));
    EXPECT_EQ(faces, std::list<QString>{gif});
    EXPECT_TRUE(bitmaps.isEmpty());
}

// The timer only asks how long ago the last key was. Keys at 0 and 1500 make the tick at 2000 see
// 500 ms and go on, while the tick at 3500 sees exactly 2000 ms and stops, so the limit itself
// counts as over.
TEST_F(InputPane, TypingStartsOnceAndStopsTwoSecondsAfterTheLastKey) {
    CMsgRichEdit& e = Edit();
    e.OnKeyActivity();
    Drain();
    ASSERT_EQ(notify.states, (std::vector<std::pair<int, int>>{{1, 0}}));
    EXPECT_TRUE(e.TypingTimer().isActive());
    now = 1500;
    // Moves the time of the last key without a second notice; without this key the tick at 2000
    // would already end the typing.
    e.OnKeyActivity();  // inside the two seconds: nothing new
    now = 2000;
    e.OnTypingTimer();  // 500 ms after the last key
    Drain();
    EXPECT_EQ(notify.states.size(), 1u);
    EXPECT_TRUE(e.IsTyping());
    EXPECT_TRUE(e.TypingTimer().isActive());
    now = 3500;
    e.OnTypingTimer();
    Drain();
    EXPECT_EQ(notify.states, (std::vector<std::pair<int, int>>{{1, 0}, {0, 0}}));
    EXPECT_FALSE(e.IsTyping());
}

// The setting swaps the roles of Enter and Ctrl+Enter: one sends, the other breaks the line.
// Shift+Enter breaks the line and Alt+S sends under both settings, and the keypad's Enter counts
// as the main one.
TEST_F(InputPane, SendKeysFollowTheSetting) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        bool ctrlEnter;
        bool sends;
    };
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier, false, true},      {Qt::Key_Return, Qt::ControlModifier, false, false},
        {Qt::Key_Return, Qt::ShiftModifier, false, false},  {Qt::Key_S, Qt::AltModifier, false, true},
        {Qt::Key_Return, Qt::NoModifier, true, false},      {Qt::Key_Return, Qt::ControlModifier, true, true},
        {Qt::Key_Return, Qt::ShiftModifier, true, false},   {Qt::Key_S, Qt::AltModifier, true, true},
        {Qt::Key_Enter, Qt::KeypadModifier, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " mods " << int(c.mods) << " ctrlEnter " << c.ctrlEnter);
        notify.ctrlEnter = c.ctrlEnter;
        notify.sent.clear();
        Edit().ClearAllText();
        Edit().insertPlainText(QStringLiteral("m"));
        // True for line breaks too: the pane inserts the break itself, as the edit gets no key
        // event here.
        EXPECT_TRUE(Key(c.key, c.mods));
        EXPECT_EQ(notify.sent.size(), c.sends ? 1u : 0u);
        // The "m" with a line break makes two blocks; after a send one is left.
        EXPECT_EQ(Edit().document()->blockCount(), c.sends ? 1 : 2);
    }
}

TEST_F(InputPane, EscClosesAnEmptyInputAtOnceAndAsksOtherwise) {
    EXPECT_TRUE(Key(Qt::Key_Escape, Qt::NoModifier));
    EXPECT_EQ(notify.closes, 1);
    EXPECT_TRUE(boxes.empty());

    Edit().insertPlainText(QStringLiteral("draft"));
    chatmsg::SetMessageBoxHandler([this](QWidget*, const QString& text, const QString&, unsigned style) {
        boxes.push_back({text, style});
        return chatmsg::IDNO;
    });
    EXPECT_TRUE(Key(Qt::Key_Escape, Qt::NoModifier));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("imgroup.esc.warning"));
    EXPECT_EQ(notify.closes, 1);
    chatmsg::SetMessageBoxHandler([](QWidget*, const QString&, const QString&, unsigned) { return chatmsg::IDYES; });
    Key(Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(notify.closes, 2);
}

TEST_F(InputPane, StateLabelShowsTypingOrTheSendKeyHint) {
    // The hint follows the setting read from the notify, and typing takes the hint's place in the
    // label.
    pane->ShowInputState(false);
    EXPECT_EQ(pane->StateText(), QStringLiteral("im.btn.statesend2"));
    notify.ctrlEnter = true;
    pane->ShowInputState(false);
    EXPECT_EQ(pane->StateText(), QStringLiteral("im.btn.statesend"));
    pane->ShowInputState(true);
    EXPECT_EQ(pane->StateText(), QStringLiteral("imgroup.chat.state"));
}

TEST_F(InputPane, SendKeyMenuAndSendButton) {
    choice = CDlgChatmsgEdit::ID_CTRLENTERSEND;
    // True is the press that opens the menu: it changes the setting and refreshes the label but
    // sends nothing.
    pane->OnSendButton(true);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0], (std::vector<int>{21, 22}));
    EXPECT_TRUE(notify.ctrlEnter);
    EXPECT_EQ(pane->StateText(), QStringLiteral("im.btn.statesend"));
    EXPECT_TRUE(notify.sent.empty());
    // The input is empty, yet OnSendMsg is still called, so its receiver has to deal with an empty
    // text.
    pane->OnSendButton(false);
    EXPECT_EQ(notify.sent.size(), 1u);
}

TEST_F(InputPane, ShieldMenuUsesItsFallbackTextsAndSetsTheShield) {
    QMenu* shown = nullptr;
    QStringList texts;
    // The texts are copied while the menu is open; afterwards shown is only compared with null, as
    // the menu may be gone.
    pane->SetMenuTracker([&](QMenu* menu, QPoint) {
        shown = menu;
        for (QAction* a : menu->actions()) texts << a->text();
        return int(CDlgChatmsgEdit::ID_SHIELD_ALWAYS);
    });
    pane->OnToolButton(CDlgChatmsgEdit::kShield, false);
    ASSERT_TRUE(shown);
    EXPECT_EQ(texts, (QStringList{QStringLiteral("屏蔽本次"), QStringLiteral("始终屏蔽")}));
    EXPECT_EQ(notify.shields, std::vector<int>{1});
    notify.shielded = true;
    shown = nullptr;
    pane->OnToolButton(CDlgChatmsgEdit::kShield, false);
    EXPECT_FALSE(shown);  // a shield is lifted without a menu
    EXPECT_EQ(notify.shields, (std::vector<int>{1, 0}));
    EXPECT_EQ(pane->ShieldText(), QStringLiteral("im.btn.cancelshield"));
}

TEST_F(InputPane, QuickRepliesMakeAMenuAndAChoiceIsSent) {
    WriteReplies("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Log><QuikReply>好的</QuikReply>"
                 "<QuikReply>on my way</QuikReply><QuikReply>later</QuikReply></Log>");
    Edit().insertPlainText(QStringLiteral("old text"));
    // Ids start at 100 in file order, so 101 is the second reply; 200 asks for the replies to be
    // edited.
    choice = 101;
    pane->OnQuickReplies();
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0], (std::vector<int>{100, 101, 102, 200}));
    // The draft "old text" does not go out with the reply.
    EXPECT_EQ(notify.sent, std::vector<QString>{QStringLiteral("on my way")});
    choice = 200;
    pane->OnQuickReplies();
    EXPECT_EQ(notify.replyEdits, 1);
}

TEST_F(InputPane, BadQuickReplyFilesGiveNoMenu) {
    // The text of "huge" alone reaches the limit, so its tags push the file over it; "malformed"
    // leaves QuikReply open. No row may show a menu, not even one with just the edit entry 200.
    const std::pair<const char*, QByteArray> cases[] = {
        {"missing", QByteArray()},
        {"malformed", "<Log><QuikReply>a</Log>"},
        {"huge", "<Log><QuikReply>" + QByteArray(int(chatmsg::kMaxQuickReplyBytes), 'a') + "</QuikReply></Log>"},
        {"not utf-8", "<Log><QuikReply>\xff\xfe bad</QuikReply></Log>"},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        QFile::remove(Path("quik_replyEx.xml"));
        if (!bytes.isEmpty()) WriteReplies(bytes);
        pane->OnQuickReplies();
        EXPECT_TRUE(menus.empty());
    }
}

// Reply ids run from 100 and 200 belongs to the edit entry, so 100 replies fit, ids 100 to 199. Of
// r0 to r149 the first hundred stay and r99 is the last.
TEST(QuickReplyReader, KeepsAtMostTheRepliesTheMenuIdsHold) {
    QByteArray xml = "<Log>";
    for (int i = 0; i < 150; ++i) xml += "<QuikReply>r" + QByteArray::number(i) + "</QuikReply>";
    xml += "</Log>";
    QStringList replies;
    ASSERT_TRUE(chatmsg::ParseQuickReplies(xml, replies));
    ASSERT_EQ(replies.size(), chatmsg::kMaxQuickReplies);
    EXPECT_EQ(replies.back(), QStringLiteral("r99"));
}

TEST_F(InputPane, FontChoiceIsAppliedWrittenAndTold) {
    chatmsg::SetFontPrompter([](QWidget*, chatmsg::FontChoice& c) {
        c.face = QStringLiteral("DejaVu Sans");
        c.points = 12;
        c.color = QZ_RGB(10, 20, 30);
        c.flags = CFE_BOLD | CFE_UNDERLINE;
        return true;
    });
    pane->OnFont();
    // A new reader on the file, so the checks see what was written and not what the pane
    // remembers. Flags 5 is bold (1) plus underline (4).
    CIniFile ini(Path("config.ini").toStdU16String());
    EXPECT_EQ(ini.GetStringKeyValue(u"FontFace", u"Font"), u"DejaVu Sans");
    EXPECT_EQ(ini.GetIntKeyValue(u"FontSize", u"Font"), 12);
    EXPECT_EQ(ini.GetIntKeyValue(u"FontColor", u"Font"), int(QZ_RGB(10, 20, 30)));
    EXPECT_EQ(ini.GetIntKeyValue(u"FontFlag", u"Font"), 5);
    EXPECT_EQ(notify.fontChanged, std::vector<int>{1});
    EXPECT_TRUE(chatmsg::IsFontChanged());
    QString face;
    int size = 0, color = 0, flags = 0;
    Edit().GetMsgFormat(face, size, color, flags);
    EXPECT_EQ(face, QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(size, 12);
    EXPECT_EQ(color, int(QZ_RGB(10, 20, 30)));
    EXPECT_EQ(flags, 5);
}

TEST_F(InputPane, PastingFilesHandsThemToTheWindowAndABitmapBecomesAPicture) {
    const QString file = Path("report.txt");
    QFile(file).open(QIODevice::WriteOnly);
    auto* files = new QMimeData;
    files->setUrls({QUrl::fromLocalFile(file)});
    // The clipboard takes ownership of the mime data, so there is no delete.
    QApplication::clipboard()->setMimeData(files);
    pane->Paste();
    ASSERT_EQ(notify.files.size(), 1u);
    EXPECT_EQ(notify.files[0], std::list<QString>{file});
    EXPECT_EQ(Edit().GetTextLength(), 0);

    auto* bitmap = new QMimeData;
    bitmap->setImageData(Solid(Qt::green));
    QApplication::clipboard()->setMimeData(bitmap);
    EXPECT_TRUE(Key(Qt::Key_V, Qt::ControlModifier));
    // Still the one call from before: a bitmap is no file and goes into the input.
    EXPECT_EQ(notify.files.size(), 1u);
    QList<QImage> bitmaps;
    std::list<QString> faces;
    EXPECT_EQ(Edit().GetMsgText(bitmaps, faces), QStringLiteral("/:<bo>"));
    EXPECT_EQ(bitmaps.size(), 1);
}

TEST_F(InputPane, PictureFilesOverTheLimitsAreNotInserted) {
    const QString small = Path("small.png"), wide = Path("wide.png"), big = Path("big.jpg"), broken = Path("broken.png");
    ASSERT_TRUE(Solid(Qt::red, 20, 10).save(small));
    ASSERT_TRUE(Solid(Qt::red, CDlgChatmsgEdit::kMaxPictureSide + 1, 2).save(wide));
    {
        // Only the length counts for big.jpg, so it is grown to one byte over the limit without
        // writing a picture. The block closes both files before the pane reads them.
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(CRichEditCtrlEx::kMaxPictureBytes + 1));
        QFile b(broken);
        ASSERT_TRUE(b.open(QIODevice::WriteOnly));
        b.write("not a picture");
    }
    for (const QString& p : {wide, big, broken}) {
        SCOPED_TRACE(p.toStdString());
        EXPECT_FALSE(pane->InsertPictureFile(p));
        EXPECT_EQ(Edit().GetTextLength(), 0);
    }
    // Stands in for the file dialog and refers to this test's locals; TearDown clears it before
    // another test could call it.
    chatmsg::SetOpenFileHandler([&](QWidget*, const QString& filter) {
        EXPECT_TRUE(filter.endsWith(QStringLiteral("(*.jpg;*.jpeg;*.bmp;*.png;*.gif)|*.jpg;*.jpeg;*.bmp;*.png;*.gif|")));
        return small;
    });
    pane->OnToolButton(CDlgChatmsgEdit::kPicture, false);
    QList<QImage> bitmaps;
    std::list<QString> faces;
    EXPECT_EQ(Edit().GetMsgText(bitmaps, faces), QStringLiteral("/:<bo>"));
    ASSERT_EQ(bitmaps.size(), 1);
    EXPECT_EQ(bitmaps[0].size(), QSize(20, 10));
}

TEST_F(InputPane, ChosenFaceIsInsertedAsItsAnimation) {
    pane->OnFaceChosen(0);
    QList<QImage> bitmaps;
    std::list<QString> faces;
    EXPECT_EQ(Edit().GetMsgText(bitmaps, faces), QStringLiteral("/:^_^"));
}

TEST_F(InputPane, LayoutPlacesEditAndButtons) {
    // A hidden widget gets its resize event only when shown, so the geometry is read after show
    // and the pending events.
    pane->show();
    pane->resize(400, 200);
    QApplication::processEvents();
    // Corners are inclusive: in 400 by 200 the edit takes rows 31 to 176, leaving 31 rows above
    // and 23 below. The send button is 80 by 20 with 3 columns free at the right, and 4 columns
    // (313 to 316) part it from the close button.
    EXPECT_EQ(Edit().geometry(), QRect(QPoint(0, 31), QPoint(399, 176)));
    EXPECT_EQ(pane->SendButton().geometry(), QRect(QPoint(317, 179), QPoint(396, 198)));
    EXPECT_EQ(pane->CloseButton().geometry(), QRect(QPoint(252, 179), QPoint(312, 198)));
}

TEST_F(InputPane, MenusOfTheEditAndThePaneOfferTheirCommands) {
    Edit().insertPlainText(QStringLiteral("cut me"));
    Edit().selectAll();
    // An empty clipboard is what disables the third entry.
    QApplication::clipboard()->clear();
    std::vector<bool> enabled;
    Edit().SetMenuTracker([&](QMenu* menu, QPoint) {
        std::vector<int> ids;
        for (QAction* a : menu->actions()) {
            ids.push_back(a->data().toInt());
            enabled.push_back(a->isEnabled());
        }
        menus.push_back(ids);
        return int(CMsgRichEdit::ID_CUT);
    });
    Edit().ShowContextMenu(QPoint());
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0], (std::vector<int>{1009, 1010, 1011}));
    EXPECT_EQ(enabled, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(Edit().GetTextLength(), 0);  // the pane cut it
    EXPECT_TRUE(QApplication::clipboard()->mimeData()->hasText());

    // The pane's menu: a lone selected picture adds "save picture as".
    Edit().InsertBitmap(Solid(Qt::red), CMsgMarkup::kPictureValue);
    QTextCursor c(Edit().document());
    // A picture is one character in the document, so 0 to 1 selects just the picture, now that the
    // text is cut.
    c.setPosition(0);
    c.setPosition(1, QTextCursor::KeepAnchor);
    Edit().setTextCursor(c);
    const QString target = Path("picture.png");
    chatmsg::SetSaveFileHandler([&](QWidget*, const QString&, const QString&, QString*) { return target; });
    choice = CDlgChatmsgEdit::ID_PICSAVEAS;
    qzui::SendMessageTo(pane.get(), CRichEditCtrlEx::WM_RICHEDIT_CONTEXTMENU, 0, 0);
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[1], (std::vector<int>{1010, 1011, 1009, 1015}));
    EXPECT_EQ(QImage(target).size(), QSize(8, 6));
    // TearDown does not clear this handler, and it refers to the local target.
    chatmsg::SetSaveFileHandler(nullptr);
}

TEST_F(InputPane, ToolButtonsReachTheirSlots) {
    // False acts at once, true opens the button's menu; a capture can start either way, so the
    // count reaches 2.
    pane->OnToolButton(CDlgChatmsgEdit::kCapture, false);
    EXPECT_EQ(notify.captures, 1);
    EXPECT_TRUE(menus.empty());
    choice = CDlgChatmsgEdit::ID_CAPTURE_HIDE;
    pane->OnToolButton(CDlgChatmsgEdit::kCapture, true);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0], (std::vector<int>{600, 601, 602}));
    EXPECT_TRUE(notify.snapHide);
    choice = CDlgChatmsgEdit::ID_CAPTURE;
    pane->OnToolButton(CDlgChatmsgEdit::kCapture, true);
    EXPECT_EQ(notify.captures, 2);
    pane->OnToolButton(CDlgChatmsgEdit::kClear, false);
    pane->OnToolButton(CDlgChatmsgEdit::kHistory, false);
    EXPECT_EQ(notify.clears, 1);
    EXPECT_EQ(notify.histories, 1);
    qzui::SendMessageTo(pane.get(), qzui::WM_COMMAND, qzui::MakeWParam(CDlgChatmsgEdit::IDC_CLOSE, 0), 0);
    EXPECT_EQ(notify.closes, 1);
}

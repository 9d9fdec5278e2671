// The message editor offscreen: readers, copy and paste, formats, the context-menu notice,
// automatic links.
#include <QContextMenuEvent>
#include <QTest>
#include <QUrl>

#include "EditorFixture.h"
#include "testfiles/GifWriter.h"
#include "qzui/WndMsg.h"

namespace {

using Editor = EditorFixture;

// Collects the window messages it receives.
class Receiver : public QWidget {
public:
    struct Got {
        uint32_t msg;
        uintptr_t wParam;
        intptr_t lParam;
        QString text;
    };
    std::vector<Got> got;

protected:
    bool event(QEvent* e) override {
        if (const auto* m = qzui::AsMessage(e)) {
            const auto* t = qzui::AsTextMessage(e);
            // For a text message wParam is the address of a QString. The string is copied while
            // the event is being delivered, since the pointer need not hold afterwards. Other
            // messages leave text empty.
            got.push_back({m->msg, m->wParam, m->lParam,
                           t ? *reinterpret_cast<const QString*>(t->wParam) : QString()});
            return true;
        }
        return QWidget::event(e);
    }
};

TEST_F(Editor, ImageTextTakesPicturesAndAnimationsBesideTheText) {
    const QString still = Path("Account/pics/still.png"), anim = Path("Account/pics/anim.gif");
    {  // the full form holds a path; the marker reader takes the next picture and leaves the rest as text
        CRichEditCtrlEx* e = NewEditor();
        const std::list<QString> pictures = {still};
        // The token opens with a marker, which the reader replaces with the picture from the list.
        // The path inside the token is not opened; it stays behind as plain text together with the
        // closing tag.
        e->InsertImageText(CMsgMarkup::PictureToken(Path("Res/IM/errorBmp.bmp")), &pictures, nullptr, nullptr, nullptr);
        ASSERT_EQ(Objects(e).size(), 1u);
        EXPECT_EQ(Objects(e)[0].value, 1000);
        EXPECT_EQ(PlainText(e), QString(QChar(0xFFFC)) + Path("Res/IM/errorBmp.bmp") + "</bo>");
    }
    {  // two markers, one path: the second gets nothing
        CRichEditCtrlEx* e = NewEditor();
        const std::list<QString> pictures = {still};
        e->InsertImageText("a/:<bo>b/:<bo>c", &pictures, nullptr, nullptr, nullptr);
        // The second marker is removed from the text although no picture was left for it, so b and
        // c end up side by side.
        EXPECT_EQ(PlainText(e), QString::fromUtf16(u"a\uFFFCbc"));
    }
    {  // no ids: every picture is 1000; given ids are kept
        CRichEditCtrlEx* e = NewEditor();
        const std::list<QString> pictures = {still, still};
        // An empty list rather than a null pointer: it counts as already exhausted, so both
        // pictures fall back to 1000.
        const std::list<int> none;
        e->InsertImageText("/:<bo>/:<bo>", &pictures, nullptr, &none, nullptr);
        // The input held bare markers, but the objects carry the full token with the path, so the
        // text can be written back without the list.
        EXPECT_EQ(Objects(e), (std::vector<Object>{{1000, false, CMsgMarkup::PictureToken(still)},
                                                   {1000, false, CMsgMarkup::PictureToken(still)}}));
        CRichEditCtrlEx* f = NewEditor();
        // One id for two pictures: the first takes 77, the second finds the list used up and gets
        // 1000.
        const std::list<int> ids = {77};
        f->InsertImageText("/:<bo>/:<bo>", &pictures, nullptr, &ids, nullptr);
        EXPECT_EQ(Objects(f)[0].value, 77);
        EXPECT_EQ(Objects(f)[1].value, 1000);
        QString text;
        f->SetSel(0, -1);
        EXPECT_EQ(f->GetEditText(text, true, false), 1);  // a caller's own id is not written back
        // The count is 1 for two objects. The picture with 77 comes out as the bare object
        // character U+FFFC, while the one with 1000 comes out as its token.
        EXPECT_EQ(text, QString(QChar(0xFFFC)) + CMsgMarkup::PictureToken(still));
    }
    {  // animation markers with their ids; exhausted lists insert nothing
        CRichEditCtrlEx* e = NewEditor();
        const std::list<QString> anims = {anim};
        const std::list<int> ids = {4242};
        e->InsertImageText("/:<gifo>x/:<gifo>", nullptr, &anims, nullptr, &ids);
        // The second marker vanishes because the path list is used up. The animation's own token
        // is empty; its id is the link to the file, through m_mapImagePath.
        EXPECT_EQ(Objects(e), (std::vector<Object>{{4242, true, QString()}}));
        EXPECT_EQ(CQZSkin::GetInstance()->m_mapImagePath.value(4242), anim);
        EXPECT_EQ(Markup(e), CMsgMarkup::GifToken(anim) + "x");
    }
}

TEST_F(Editor, GetEditTextWithoutSelectionLeavesTheTextAlone) {
    CRichEditCtrlEx* e = NewEditor();
    e->InsertText("plain words", false);
    QString text = "untouched";
    // With no selection the call returns 0 and does not write to its output, so a caller sees
    // whatever the string held before.
    EXPECT_EQ(e->GetEditText(text, false, false), 0);
    EXPECT_EQ(text, "untouched");
    int n = -1;
    EXPECT_EQ(Markup(e, &n), "plain words");
    // The count concerns objects, not characters: plain text gives 0.
    EXPECT_EQ(n, 0);
}

TEST_F(Editor, MissingOrRefusedFaceShowsTheErrorPictureAndKeepsItsToken) {
    // Takes away a face's file. The markup below also names a GIF that does not exist, so both
    // ways of lacking a picture are covered.
    QFile::remove(Path("Res/faces/big/4.gif"));
    CRichEditCtrlEx* e = NewEditor();
    const QString markup = "a/:815b" + CMsgMarkup::GifToken(Path("Account/pics/none.gif"));
    e->InsertText(markup, false);
    const std::vector<Object> objects = Objects(e);
    ASSERT_EQ(objects.size(), 2u);
    // The error picture goes in as a still one with the ordinary value 1000.
    EXPECT_EQ(objects[0].value, 1000);
    EXPECT_FALSE(objects[0].animated);
    // The object remembers the token it was asked for and not the error picture's path, so a
    // message survives a round trip even where its pictures are missing.
    EXPECT_EQ(Markup(e), markup);
    EXPECT_EQ(FilesIn("Account/temp"), 0);
}

TEST_F(Editor, CopyOfTextWithObjectsPutsMarkupAndPlainText) {
    CRichEditCtrlEx* e = NewEditor();
    e->InsertText("hi /:Q there", false);
    e->SetSel(0, -1);
    e->Copy();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(QString::fromUtf8(data->data("QZ_RichEdit_Format")), "hi /:Q there");
    // The face leaves nothing in the plain form, so the blanks on its two sides meet: "hi " and "
    // there" give two spaces.
    EXPECT_EQ(data->text(), "hi  there");

    CRichEditCtrlEx* other = NewEditor();
    other->InsertText("> ", false);
    other->Paste();
    // The markup form wins over the plain text on paste, otherwise the face would be lost. It goes
    // in at the caret, after the text already there.
    EXPECT_EQ(Markup(other), "> hi /:Q there");
}

TEST_F(Editor, CopyOfTextAloneIsTheControlsOwn) {
    CRichEditCtrlEx* e = NewEditor();
    e->InsertText("just text", false);
    e->SetSel(0, 4);
    e->Copy();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    // Without an object in the selection there is no markup to keep, so the private format is left
    // out.
    EXPECT_FALSE(data->hasFormat("QZ_RichEdit_Format"));
    EXPECT_EQ(data->text(), "just");
}

TEST_F(Editor, LoneObjectCopiesAsImageAndPastesAsANewAnimatedPicture) {
    CRichEditCtrlEx* e = NewEditor();
    e->InsertText("/:^O^", false);
    // One object is one character, so 0 to 1 selects the face and nothing else. That case is
    // copied as a picture with its file and not as markup.
    e->SetSel(0, 1);
    e->Copy();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_TRUE(data);
    EXPECT_FALSE(data->hasFormat("QZ_RichEdit_Format"));
    EXPECT_TRUE(data->hasImage());
    ASSERT_EQ(data->urls().size(), 1);
    EXPECT_EQ(data->urls()[0].toLocalFile(), Path("Res/faces/big/5.gif"));

    CRichEditCtrlEx* other = NewEditor();
    other->Paste();
    const std::vector<Object> objects = Objects(other);
    ASSERT_EQ(objects.size(), 1u);
    // The paste knows the file but not the face it came from. It makes an animated picture with a
    // fresh id from kFirstImageID upwards, records the id as the last one used and maps it to the
    // path.
    EXPECT_GE(objects[0].value, CMsgMarkup::kFirstImageID);
    EXPECT_TRUE(objects[0].animated);
    EXPECT_EQ(CQZSkin::GetInstance()->m_nLastImageID, objects[0].value);
    EXPECT_EQ(CQZSkin::GetInstance()->m_mapImagePath.value(objects[0].value), Path("Res/faces/big/5.gif"));
    // Hence the markup names the file by its path instead of giving back the face's short code.
    EXPECT_EQ(Markup(other), CMsgMarkup::GifToken(Path("Res/faces/big/5.gif")));

    // A lone picture gives its bitmap only.
    CRichEditCtrlEx* pic = NewEditor();
    pic->InsertText(CMsgMarkup::PictureToken(Path("Account/pics/still.png")), false);
    pic->SetSel(0, 1);
    pic->Copy();
    // Fetched again because the copy replaced the clipboard's contents, and the earlier pointer
    // belonged to the old ones.
    data = QGuiApplication::clipboard()->mimeData();
    EXPECT_TRUE(data->hasImage());
    EXPECT_FALSE(data->hasUrls());
    EXPECT_EQ(qvariant_cast<QImage>(data->imageData()).size(), QSize(12, 12));
}

TEST_F(Editor, PasteTakesBitmapsAndFilesButNotFileListsAlone) {
    {  // a bitmap alone: a picture with 1000
        // The clipboard takes ownership of the data in setMimeData, so it is allocated with new
        // and not deleted here.
        auto* data = new QMimeData;
        QImage image(6, 5, QImage::Format_ARGB32);
        image.fill(Qt::cyan);
        data->setImageData(image);
        QGuiApplication::clipboard()->setMimeData(data);
        CRichEditCtrlEx* e = NewEditor();
        e->Paste();
        // A bare bitmap has no file behind it, so its token is empty.
        EXPECT_EQ(Objects(e), (std::vector<Object>{{1000, false, QString()}}));
    }
    {  // a bitmap with files: each file; .gif ones as animated pictures with new ids
        auto* data = new QMimeData;
        // The pixels are never filled in because they do not matter: the bitmap's presence lets
        // the file list through, and the two files give exactly two objects, none for the bitmap
        // itself.
        data->setImageData(QImage(2, 2, QImage::Format_ARGB32));
        data->setUrls({QUrl::fromLocalFile(Path("Account/pics/still.png")),
                       QUrl::fromLocalFile(Path("Account/pics/anim.gif"))});
        QGuiApplication::clipboard()->setMimeData(data);
        CRichEditCtrlEx* e = NewEditor();
        e->Paste();
        const std::vector<Object> objects = Objects(e);
        ASSERT_EQ(objects.size(), 2u);
        EXPECT_EQ(objects[0].value, 1000);
        EXPECT_GE(objects[1].value, CMsgMarkup::kFirstImageID);
        EXPECT_EQ(CQZSkin::GetInstance()->m_mapImagePath.value(objects[1].value), Path("Account/pics/anim.gif"));
    }
    {  // long names are taken whole, not cut at 260 characters
        // Starts at 12 characters and grows by 19 a step: 15 steps give 297, so a 16th is taken
        // and the folder ends at 316, before the fixture's own path is put in front.
        QString folder = "Account/pics";
        while (folder.size() < 300) folder += "/deeper_folder_name";
        Picture(folder + "/long.png", Qt::blue, 5);
        ASSERT_GT(Path(folder + "/long.png").size(), 260);
        auto* data = new QMimeData;
        data->setImageData(QImage(2, 2, QImage::Format_ARGB32));
        data->setUrls({QUrl::fromLocalFile(Path(folder + "/long.png"))});
        QGuiApplication::clipboard()->setMimeData(data);
        CRichEditCtrlEx* e = NewEditor();
        e->Paste();
        ASSERT_EQ(Objects(e).size(), 1u);
        QString path;
        e->SetSel(0, 1);
        // The size tells the sources apart: 5 by 5 is the file at the long path, 2 by 2 would be
        // the bitmap from the clipboard.
        EXPECT_EQ(e->GetSelImagePath(path).size(), QSize(5, 5));
    }
    {  // file names without a bitmap are refused
        auto* data = new QMimeData;
        // The same kind of list as above, but with no image data beside it; the paste then inserts
        // nothing.
        data->setUrls({QUrl::fromLocalFile(Path("Account/pics/still.png"))});
        QGuiApplication::clipboard()->setMimeData(data);
        CRichEditCtrlEx* e = NewEditor();
        e->Paste();
        EXPECT_EQ(e->GetTextLength(), 0);
    }
}

TEST_F(Editor, MessageFormatRoundsTwipsToPoints) {
    // A point is 20 twips. 210 (10.5 points) and 194 (9.7) go down to 10 and 9, while 199 (9.95)
    // goes up to 10. So the rounding is neither plain truncation nor to the nearest point: only
    // sizes just under a whole point are lifted.
    const struct {
        int twips;
        int size;
    } cases[] = {{210, 10}, {199, 10}, {194, 9}, {200, 10}, {300, 15}};
    CRichEditCtrlEx* e = NewEditor();
    for (const auto& c : cases) {
        CHARFORMATEX f;
        f.face = QStringLiteral("宋体");
        f.heightTwips = c.twips;
        f.color = QZ_RGB(1, 2, 3);
        f.effects = CFE_BOLD | CFE_UNDERLINE;
        e->SetDefaultCharFormat(f);
        QString face;
        int size = 0, color = 0, flags = 0;
        e->GetMsgFormat(face, size, color, flags);
        EXPECT_EQ(size, c.size) << c.twips;
        EXPECT_EQ(face, QStringLiteral("宋体"));
        EXPECT_EQ(color, int(QZ_RGB(1, 2, 3)));
        // The flags come back in the same CFE_ bits that were set, so a caller can hand them on
        // unchanged.
        EXPECT_EQ(flags, int(CFE_BOLD | CFE_UNDERLINE));
    }
}

TEST_F(Editor, AppendTextWithSizeZeroKeepsTheDefaultFormat) {
    CRichEditCtrlEx* e = NewEditor();
    // Size 0 drops the other format arguments too: the bold flag given here has no effect.
    e->AppendText("plain", "Sans", 0, int(QZ_RGB(255, 0, 0)), CFE_BOLD);
    e->AppendText(" big", "Sans", 20, int(QZ_RGB(255, 0, 0)), CFE_BOLD);
    QTextCursor c(e->document());
    // In Qt a cursor's charFormat describes the character before its position. Position 2
    // therefore reads the l of "plain", and position 8 reads the i of " big", which starts at
    // index 5.
    c.setPosition(2);
    EXPECT_NE(c.charFormat().fontWeight(), QFont::Bold);
    c.setPosition(8);
    EXPECT_EQ(c.charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(c.charFormat().fontPointSize(), 20);
    EXPECT_EQ(c.charFormat().foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(Markup(e), "plain big");
}

TEST_F(Editor, StringReturnCount) {
    // k is the number of pairs found so far, so the window widens as it finds them. For
    // "a\r\nb\r\nc" with 5, the first five characters hold one whole pair and a lone \r; one more
    // character completes the second pair, and a seventh adds only c: 2. For "a\r\nb" with 2 the
    // window ends inside the pair and nothing counts. A length beyond the end of the text is
    // allowed.
    const struct {
        const char* text;
        int n;
        int count;
    } cases[] = {{"abc", 3, 0},          {"a\r\nb", 3, 1},       {"a\r\nb", 2, 0}, {"\r\n\r\n", 2, 1},
                 {"a\r\nb\r\nc", 3, 1},   {"a\r\nb\r\nc", 5, 2}, {"", 5, 0},        {"\r\n", 0, 0}};
    // Only whole pairs inside the first n + k characters count.
    for (const auto& c : cases)
        EXPECT_EQ(CRichEditCtrlEx::GetStringReturnCount(QString::fromLatin1(c.text), c.n), c.count)
            << c.text << " " << c.n;
}

TEST_F(Editor, ContextMenuSendsTheSelectionType) {
    Receiver owner;
    CRichEditCtrlEx* e = NewEditor();
    e->SetParentWnd(&owner);
    e->InsertText("ab/:Q/:Q", false);
    // The text is a, b and two faces at positions 2 and 3. 1 stands for text and 2 for an object
    // in the selection; 4 and 8 are added when there is more than one of that sort. 1 to 3 covers
    // b and one face, so it gives 1 | 2 with neither of the extra bits.
    const struct {
        int start, end, type;
    } cases[] = {{0, 0, 0}, {0, 1, 1}, {0, 2, 1 | 4}, {2, 3, 2}, {2, 4, 2 | 8}, {1, 3, 1 | 2}};
    for (const auto& c : cases) {
        e->SetSel(c.start, c.end);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), e->viewport()->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(e->viewport(), &menu);
        // Lets a notice that was queued rather than sent directly arrive before it is counted.
        QCoreApplication::processEvents();
        ASSERT_EQ(owner.got.size(), 1u) << c.start << "-" << c.end;
        EXPECT_EQ(owner.got[0].msg, 9999u);
        EXPECT_EQ(owner.got[0].wParam, 0u);
        EXPECT_EQ(owner.got[0].lParam, c.type) << c.start << "-" << c.end;
        // Emptied so that the next case can again demand exactly one message.
        owner.got.clear();
    }
}

TEST_F(Editor, TypingAfterAnObjectGivesText) {
    CRichEditCtrlEx* e = NewEditor();
    e->setFocus();
    e->InsertText("/:Q", false);
    QTest::keyClicks(e, "xy");
    // Text typed in Qt normally takes on the format of the character before the caret. Here that
    // is the face's image format, which the letters must not inherit, or they would not come back
    // as text.
    EXPECT_EQ(Markup(e), "/:Qxy");
    EXPECT_EQ(Objects(e).size(), 1u);
}

// What a drop hands to the text control (Qt routes real drops only during a drag).
class DropEditor : public CRichEditCtrlEx {
public:
    using CRichEditCtrlEx::canInsertFromMimeData;
    using CRichEditCtrlEx::insertFromMimeData;
};

TEST_F(Editor, DroppedFileListsAreLeftToTheOwner) {
    DropEditor e;
    QMimeData files;
    // The bitmap makes this the very combination that Paste accepts, which shows that a drop is
    // judged by a stricter rule than a paste.
    files.setImageData(QImage(2, 2, QImage::Format_ARGB32));
    files.setUrls({QUrl::fromLocalFile(Path("Account/pics/still.png"))});
    EXPECT_FALSE(e.canInsertFromMimeData(&files));
    // Inserting is refused on its own account too, so a caller that skips the question above still
    // adds nothing.
    e.insertFromMimeData(&files);
    EXPECT_EQ(e.GetTextLength(), 0);
    QMimeData markup;
    markup.setData("QZ_RichEdit_Format", QByteArray("a/:Qb"));
    // Markup is still welcome in a drop and is read into objects just as on paste.
    EXPECT_TRUE(e.canInsertFromMimeData(&markup));
    e.insertFromMimeData(&markup);
    EXPECT_EQ(Markup(&e), "a/:Qb");
}

TEST_F(Editor, FaceUnderThePointerIsFoundForItsTip) {
    CRichEditCtrlEx* e = NewEditor();
    e->InsertText("abc/:Qdef", false);
    QTextCursor c(e->document());
    c.setPosition(4);  // right after the face
    const QRect after = e->cursorRect(c);
    // The face is the character at index 3, so a point 4 pixels left of the caret behind it lies
    // on the face. The result is the face's index and not its place in the text.
    EXPECT_EQ(e->FaceAt(QPoint(after.x() - 4, after.center().y())), 1);
    c.setPosition(1);
    // -1 means no face; 0 could not serve for that because the indexes of the faces start there.
    EXPECT_EQ(e->FaceAt(e->cursorRect(c).center()), -1);
    // The same index picks the text key of the tip; the keys count from 01, so index 1 leads to
    // f02.
    EXPECT_EQ(QString::fromUtf16(CRichEditCtrlEx::emotionsLang[1]), "chatmsg.faces.f02");
}

TEST_F(Editor, TextAndDelEditTextGiveTheWindowText) {
    CRichEditCtrlEx* e = NewEditor();
    e->InsertText("x/:Q\r\ny", false);
    // GetText gives the markup, while DelEditText below puts U+FFFC in the face's place. Both
    // write a line break as \r\n.
    EXPECT_EQ(e->GetText(), "x/:Q\r\ny");
    QString text;
    EXPECT_EQ(e->DelEditText(text, false), 0);
    EXPECT_EQ(text, QString::fromUtf16(u"x\uFFFC\r\ny"));
    // The length counts the break as one character: x, the face, the break and y make 4, although
    // the string above has 5.
    EXPECT_EQ(e->GetTextLength(), 4);  // nothing deleted
}

TEST_F(Editor, AutomaticLinksOfWebAndMailOnlyPostTheAddressToTheMainWindow) {
    Receiver main;
    // The main window is shared by the whole program, so it is set back to null at the end, before
    // this local receiver goes.
    qzui::SetMainWindow(&main);
    CRichEditCtrlEx* e = NewEditor();
    e->AutoURLDetect(1);
    e->InsertText("see https://example.org/a, ftp://h/x, file:///etc/passwd, www.example.com and mailto:a@b.c",
                  false);
    // Detection is run explicitly, so the links are there whether or not inserting text starts it.
    e->DetectLinks();
    const auto hrefAt = [e](const QString& word) {
        const int at = int(e->document()->toPlainText().indexOf(word));
        QTextCursor c(e->document());
        // charFormat reads the character before the cursor, so at + 2 looks at the word's second
        // letter, well inside a link if there is one.
        c.setPosition(at + 2);
        return c.charFormat().anchorHref();
    };
    // The comma behind the address is not part of the link.
    EXPECT_EQ(hrefAt("https://"), "https://example.org/a");
    // The address stays as typed; no scheme is put in front of it.
    EXPECT_EQ(hrefAt("www."), "www.example.com");
    EXPECT_EQ(hrefAt("mailto:"), "mailto:a@b.c");
    EXPECT_EQ(hrefAt("ftp://"), "");
    EXPECT_EQ(hrefAt("file://"), "");

    QTextCursor c(e->document());
    // A position in the middle of the link, so the caret's rectangle has linked text on both sides
    // and the click cannot miss.
    c.setPosition(int(e->document()->toPlainText().indexOf("example.org")));
    const QPoint point = e->cursorRect(c).center();
    QTest::mouseClick(e->viewport(), Qt::LeftButton, {}, point);
    // The address is posted and not sent, so it arrives only once events are processed.
    QCoreApplication::processEvents();
    ASSERT_EQ(main.got.size(), 1u);
    EXPECT_EQ(main.got[0].msg, 2124u);
    EXPECT_EQ(main.got[0].text, "https://example.org/a");
    EXPECT_EQ(e->LastLinkText(), "https://example.org/a");
    qzui::SetMainWindow(nullptr);
}

TEST_F(Editor, ReplaceModeSwapsPlaceholdersForThePicture) {
    CRichEditCtrlEx* e = NewEditor();
    QImage placeholder(3, 3, QImage::Format_ARGB32);
    placeholder.fill(Qt::gray);
    // Both placeholders carry 55, the value by which the replacing insert finds them. The new
    // pictures get the ordinary 1000, and the text between stays where it was.
    e->InsertBitmap(placeholder, 55);
    e->InsertText("-", false);
    e->InsertBitmap(placeholder, 55);
    e->InsertImage(Path("Account/pics/still.png"), 55, true, true);
    const QString token = CMsgMarkup::PictureToken(Path("Account/pics/still.png"));
    EXPECT_EQ(Objects(e), (std::vector<Object>{{1000, false, token}, {1000, false, token}}));
    EXPECT_EQ(Markup(e), token + "-" + token);
    // Replacing the pictures' own value swaps each once.
    e->InsertImage(Path("Res/IM/errorBmp.bmp"), 1000, true, true);
    const QString error = CMsgMarkup::PictureToken(Path("Res/IM/errorBmp.bmp"));
    EXPECT_EQ(Markup(e), error + "-" + error);
}

TEST_F(Editor, SaveAsPictureWritesABitmapOrNamesTheAnimation) {
    CRichEditCtrlEx* e = NewEditor();
    e->InsertText(CMsgMarkup::PictureToken(Path("Account/pics/still.png")) + "/:Q", false);
    e->SetSel(0, 1);
    const QString bmp = e->SaveAsPicture();
    ASSERT_FALSE(bmp.isEmpty());
    EXPECT_TRUE(bmp.endsWith(".bmp"));
    EXPECT_EQ(QImage(bmp).size(), QSize(12, 12));
    // The still picture was written to a new file for the caller, who has to remove it.
    QFile::remove(bmp);
    e->SetSel(1, 2);
    // For an animation the result is the path of the face's own file. It is not a copy, so it must
    // not be deleted as the bitmap was.
    EXPECT_EQ(e->SaveAsPicture(), Path("Res/faces/big/2.gif"));
    e->SetSel(0, 2);
    // Two selected objects name no single picture, and the answer is an empty string.
    EXPECT_EQ(e->SaveAsPicture(), "");
}

// An animated picture is read once for every editor of the program while its file stays as
// it was: each editor shows it under its own name and keeps it when another goes; a file
// changed since is read again, by its content when its name does not tell its kind.
TEST_F(Editor, AnimationsAreSharedByEditorsUntilTheirFileChanges) {
    const QString anim = Path("Account/pics/anim.gif");
    // Gives the name and the current image of the first picture in the document, or an empty pair
    // if there is none. The image is read from the document's resources, which is where the editor
    // puts the frame to be drawn.
    const auto shown = [](const CRichEditCtrlEx* e) {
        for (QTextBlock b = e->document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat f = it.fragment().charFormat();
                if (!f.isImageFormat()) continue;
                const QTextImageFormat image = f.toImageFormat();
                return std::make_pair(image.name(),
                                      e->document()->resource(QTextDocument::ImageResource, QUrl(image.name())).value<QImage>());
            }
        return std::make_pair(QString(), QImage());
    };
    CRichEditCtrlEx* first = NewEditor();
    first->InsertText(CMsgMarkup::GifToken(anim), false);
    CRichEditCtrlEx* second = NewEditor();
    second->InsertText(CMsgMarkup::GifToken(anim), false);
    const auto [firstName, firstImage] = shown(first);
    const auto [secondName, secondImage] = shown(second);
    EXPECT_EQ(firstImage.size(), QSize(24, 24));
    EXPECT_EQ(secondImage.size(), QSize(24, 24));
    // The first editor goes and its pointer must not be used from here on; the second has to keep
    // its picture.
    m_editors.erase(m_editors.begin());
    EXPECT_EQ(shown(second).second.size(), QSize(24, 24));

    // A still picture under the same name, a second later: the next editor reads it again.
    QFile::remove(anim);
    QImage still(12, 12, QImage::Format_RGB32);
    still.fill(Qt::blue);
    // PNG content under a .gif name: the reader has to go by the content, since the extension
    // would mislead it.
    ASSERT_TRUE(still.save(anim, "PNG"));
    QFile file(anim);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The time is moved on explicitly, because the rewrite can fall within the same tick of the
    // file system's clock and the file would then look unchanged.
    ASSERT_TRUE(file.setFileTime(QFileInfo(anim).lastModified().addSecs(1), QFileDevice::FileModificationTime));
    file.close();
    CRichEditCtrlEx* third = NewEditor();
    third->InsertText(CMsgMarkup::GifToken(anim), false);
    EXPECT_EQ(shown(third).second.size(), QSize(12, 12));
    ASSERT_EQ(Objects(third).size(), 1u);
    // The kind of token decides this and not the file: a still picture named by an animation token
    // remains an animated object.
    EXPECT_TRUE(Objects(third)[0].animated);
    // The new content reaches later inserts only; an editor that already shows the old animation
    // keeps it.
    EXPECT_EQ(shown(second).second.size(), QSize(24, 24));
}

// An animated picture shows its first frame as it goes in and plays on from there; a GIF of
// one frame shows that frame.
TEST_F(Editor, AnimationsShowTheirFirstFrameFirst) {
    // Reads one pixel of the first picture with its alpha masked off. 0 stands for no picture and
    // would also be black, so the frames below use red and blue, which cannot be mistaken for it.
    const auto colour = [](const CRichEditCtrlEx* e) -> QRgb {
        for (QTextBlock b = e->document()->begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat f = it.fragment().charFormat();
                if (!f.isImageFormat()) continue;
                const QImage image = e->document()
                                         ->resource(QTextDocument::ImageResource, QUrl(f.toImageFormat().name()))
                                         .value<QImage>();
                return image.isNull() ? 0 : image.pixel(1, 1) & 0xFFFFFF;
            }
        return 0;
    };
    // The frames name their colour by index into this table: 1 is red and 2 is blue.
    const std::vector<QColor> colours{Qt::white, Qt::red, Qt::blue, Qt::black};
    testfiles::GifWriter two(8, 8, colours);
    two.Add(testfiles::GifFrame::Filled(8, 8, 1, 2));
    two.Add(testfiles::GifFrame::Filled(8, 8, 2, 2));
    ASSERT_TRUE(two.Save(Path("Account/pics/two.gif")));
    testfiles::GifWriter one(8, 8, colours);
    one.Add(testfiles::GifFrame::Filled(8, 8, 2));
    ASSERT_TRUE(one.Save(Path("Account/pics/one.gif")));

    CRichEditCtrlEx* animated = NewEditor();
    animated->InsertText(CMsgMarkup::GifToken(Path("Account/pics/two.gif")), false);
    // Read right after the insert, before this test runs the event loop, so the animation has had
    // no chance to move on.
    EXPECT_EQ(colour(animated), 0xFF0000u);
    // Waiting runs the event loop, which playing needs; it ends as soon as the second frame shows,
    // or fails after 5 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return colour(animated) == 0x0000FFu; }, 5000));
    CRichEditCtrlEx* still = NewEditor();
    still->InsertText(CMsgMarkup::GifToken(Path("Account/pics/one.gif")), false);
    EXPECT_EQ(colour(still), 0x0000FFu);
    ASSERT_EQ(Objects(still).size(), 1u);
    // One frame does not turn the object into a still picture; the token made it an animated one.
    EXPECT_TRUE(Objects(still)[0].animated);
}

}  // namespace

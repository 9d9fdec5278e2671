// Markup comes back unchanged through the editor: read, written, carried as UTF-8 into a
// second editor, copied and pasted. The chat windows rely on this.
#include <QRandomGenerator>

#include "EditorFixture.h"

namespace {

class RoundTrip : public EditorFixture {
protected:
    // Generated markup: every face, picture and animated-picture tokens naming fixture files,
    // near misses, CJK and surrogate pairs, the link, file and system tags, line breaks.
    QString Generated(int seed) const {
        QStringList pieces = {"你好", "世界", QString::fromUtf16(u"\U0001F600\U00020BB7"), "/", "/:", "/:xyz", "/:81",
                              "/:q", "/:<b>", "/:<bo", "/:<hy>link</hy>", "/:<fo>file.doc</fo>", "/:<sys>notice</sys>",
                              "\r\n", " ", "abc", "'\"", "</bo>", "</gifo>"};
        pieces << CMsgMarkup::PictureToken(Path("Account/pics/still.png"))
               << CMsgMarkup::PictureToken("still.png")  // a bare name: the first folder
               << CMsgMarkup::GifToken(Path("Account/pics/anim.gif"))
               << CMsgMarkup::GifToken(Path("Res/faces/big/7.gif"));
        for (int i = 0; i < CMsgMarkup::kFaceCount; ++i) pieces << CMsgMarkup::FaceToken(i);
        QRandomGenerator rng{quint32(seed)};
        QString text;
        for (int i = 0; i < 40; ++i) text += pieces[int(rng.bounded(pieces.size()))];
        return text;
    }
};

TEST_F(RoundTrip, MarkupReadAndWrittenBackIsUnchanged) {
    // Bare names are looked up in the first folder; this one holds the fixture pictures.
    const QStringList folders = {Path("Account/pics"), Path("Res/faces/big"), Path("Res/IM"), Path("Account")};
    for (int seed = 1; seed <= 12; ++seed) {
        const QString markup = Generated(seed);
        CRichEditCtrlEx* a = NewEditor();
        a->SetPictureFolders(folders);
        a->InsertText(markup, false);
        EXPECT_EQ(Markup(a), markup) << "seed " << seed;

        // As UTF-8, the way messages travel, into a second editor.
        CRichEditCtrlEx* b = NewEditor();
        b->SetPictureFolders(folders);
        b->InsertText(QString::fromUtf8(Markup(a).toUtf8()), true);
        EXPECT_EQ(Markup(b), markup) << "seed " << seed;

        // Copy and paste through the clipboard.
        CRichEditCtrlEx* c = NewEditor();
        c->SetPictureFolders(folders);
        a->SetSel(0, -1);
        a->Copy();
        c->Paste();
        EXPECT_EQ(Markup(c), markup) << "seed " << seed;
    }
    EXPECT_EQ(FilesIn("Account/temp"), 0);  // pictures read from files keep them: nothing saved
}

TEST_F(RoundTrip, FaceBetweenTextsGivesTheFaceObject) {
    CRichEditCtrlEx* e = NewEditor();
    e->InsertText(QStringLiteral("a/:^_^b"), false);
    EXPECT_EQ(PlainText(e), QString::fromUtf16(u"a\uFFFCb"));
    ASSERT_EQ(Objects(e).size(), 1u);
    EXPECT_EQ(Objects(e)[0].value, 0);
    EXPECT_TRUE(Objects(e)[0].animated);
    int n = 0;
    EXPECT_EQ(Markup(e, &n), "a/:^_^b");
    EXPECT_EQ(n, 1);
}

TEST_F(RoundTrip, PastedPictureIsSavedOnceAndKeepsItsFile) {
    CRichEditCtrlEx* e = NewEditor();
    QImage image(10, 8, QImage::Format_ARGB32);
    image.fill(Qt::magenta);
    e->InsertText(QStringLiteral("x"), false);
    e->InsertBitmap(image, CMsgMarkup::kPictureValue);

    QString plain;
    e->SetSel(0, -1);
    EXPECT_EQ(e->GetEditText(plain, true, true), 1);
    EXPECT_EQ(plain, "x");
    EXPECT_EQ(FilesIn("Account/temp"), 0);  // the plain text saves nothing

    const QString first = Markup(e);
    ASSERT_EQ(FilesIn("Account/temp"), 1);
    const QString path = CMsgMarkup::FindBitmapPath(QStringView(first).mid(1));
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_EQ(QFileInfo(path).fileName().size(), 36);
    EXPECT_EQ(Markup(e), first);
    e->SetSel(0, -1);
    e->Copy();
    EXPECT_EQ(FilesIn("Account/temp"), 1);  // written twice and copied: still one file

    CRichEditCtrlEx* other = NewEditor();
    other->Paste();
    EXPECT_EQ(Markup(other), first);
}

}  // namespace

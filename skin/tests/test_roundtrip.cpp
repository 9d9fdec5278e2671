// Markup comes back unchanged through the editor: read, written, carried as UTF-8 into a
// second editor, copied and pasted. The chat windows rely on this.
#include "EditorFixture.h"

namespace {

using RoundTrip = EditorFixture;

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

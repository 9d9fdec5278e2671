// Markup and clipboards that name files the editor must not read: devices, FIFOs, huge
// files, paths outside the picture folders.
#include <QUrl>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "EditorFixture.h"

namespace {

using BadInput = EditorFixture;

TEST_F(BadInput, TokensNamingFilesTheEditorMustNotReadAreRefused) {
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("Account/pics/fifo.gif")).constData(), 0600), 0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(Path("Account/pics/fifo.png")).constData(), 0600), 0);
    {
        QFile huge(Path("Account/pics/huge.png"));
        ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
        ASSERT_TRUE(huge.resize(CRichEditCtrlEx::kMaxPictureBytes + 1));  // sparse
    }
    ASSERT_TRUE(QFile::copy(Path("Account/pics/huge.png"), Path("Account/pics/huge.gif")));
    Picture("outside/secret.png", Qt::red);
    ASSERT_TRUE(QFile::copy(Path("Res/faces/big/1.gif"), Path("outside/a.gif")));
    ASSERT_TRUE(QFile::link(Path("outside/secret.png"), Path("Account/pics/link.png")));

    const QStringList paths = {"/dev/zero", Path("Account/pics/fifo"), Path("Account/pics/huge"),
                               Path("Account/../outside/secret"), Path("Account/pics/../../outside/a"),
                               Path("outside/a"), Path("Account/pics/link"), "../outside/secret"};
    for (const QString& base : paths) {
        const QString gif = CMsgMarkup::GifToken(base.endsWith("link") || base.endsWith("secret") ? base + ".png"
                                                                                                 : base + ".gif");
        const QString pic = CMsgMarkup::PictureToken(base.startsWith("/dev") ? base : base + ".png");
        CRichEditCtrlEx* e = NewEditor();
        e->InsertText("a" + gif + "b" + pic + "c", false);
        // The animated picture shows the error picture and keeps its token; the picture shows nothing.
        const std::vector<Object> objects = Objects(e);
        ASSERT_EQ(objects.size(), 1u) << base.toStdString();
        EXPECT_EQ(objects[0].value, 1000);
        EXPECT_FALSE(objects[0].animated);
        EXPECT_EQ(objects[0].token, gif);
        EXPECT_EQ(Markup(e), "a" + gif + "bc") << base.toStdString();
    }
    EXPECT_TRUE(CQZSkin::GetInstance()->m_mapImagePath.isEmpty());

    // The same files on a clipboard with a bitmap: regular files up to the cap only.
    auto* data = new QMimeData;
    data->setImageData(QImage(2, 2, QImage::Format_ARGB32));
    data->setUrls({QUrl::fromLocalFile("/dev/zero"), QUrl::fromLocalFile(Path("Account/pics/fifo.png")),
                   QUrl::fromLocalFile(Path("Account/pics/huge.png")), QUrl::fromLocalFile(Path("outside/secret.png"))});
    QGuiApplication::clipboard()->setMimeData(data);
    CRichEditCtrlEx* e = NewEditor();
    e->Paste();
    ASSERT_EQ(Objects(e).size(), 1u);  // only the picture the user chose from anywhere
    EXPECT_EQ(Objects(e)[0].value, 1000);
}

TEST_F(BadInput, BareNamesAreLookedUpInTheFirstFolderOnly) {
    CRichEditCtrlEx* e = NewEditor();
    e->SetPictureFolders({Path("Account/pics")});
    e->InsertText(CMsgMarkup::PictureToken("still.png") + CMsgMarkup::PictureToken("1.gif"), false);
    ASSERT_EQ(Objects(e).size(), 1u);
    EXPECT_EQ(Objects(e)[0].token, CMsgMarkup::PictureToken("still.png"));
}

TEST_F(BadInput, OversizedPastedBitmapIsRefused) {
    auto* data = new QMimeData;
    data->setImageData(QImage(4000, 2000, QImage::Format_ARGB32));  // 24 MB as a 24-bit bitmap
    QGuiApplication::clipboard()->setMimeData(data);
    CRichEditCtrlEx* e = NewEditor();
    e->Paste();
    EXPECT_TRUE(Objects(e).empty());
}

}  // namespace

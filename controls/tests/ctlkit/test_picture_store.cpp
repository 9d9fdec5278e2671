// The picture loader, the store over a temporary program folder and its list box.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include "SkinFixture.h"
#include "ctlkit/ListBoxST.h"
#include "ctlkit/PictureEx.h"
#include "ctlkit/PictureStore.h"
#include "qzbase/QZPath.h"
#include "qzui/WndMsg.h"

namespace {

// Equal but for what lossy formats change.
bool Near(QColor a, QColor b) {
    // Each channel may differ by up to 9; alpha is not compared. The JPEG import needs this, while
    // BMP pictures are compared exactly.
    return std::abs(a.red() - b.red()) < 10 && std::abs(a.green() - b.green()) < 10 && std::abs(a.blue() - b.blue()) < 10;
}

// A picture of three vertical bands: red, blue (the middle `mid` columns), green.
QImage Bands(int w, int h, int mid) {
    // Bands(800, 300, 400) gives red in columns 0-199, blue in 200-599 and green from 600. The
    // green rectangle is wider than what is left and gets clipped. With mid equal to w the whole
    // picture is blue.
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::blue);
    QPainter p(&img);
    p.fillRect(0, 0, (w - mid) / 2, h, Qt::red);
    p.fillRect((w + mid) / 2, 0, w, h, Qt::green);
    return img;
}

// The crop is the largest centred 4:3 part. 800 x 300 keeps its height and takes 300 * 4 / 3 = 400
// columns from x 200. 300 x 400 keeps its width and takes 300 * 3 / 4 = 225 rows from (400 - 225)
// / 2 = 87, rounded down. A zero side gives an empty rectangle.
TEST(PictureEx, CentreCropTable) {
    const struct {
        QSize size;
        QRect crop;
    } table[] = {
        {{400, 300}, {0, 0, 400, 300}},
        {{800, 300}, {200, 0, 400, 300}},
        {{300, 400}, {0, 87, 300, 225}},
        {{0, 300}, {}},
    };
    for (const auto& row : table) EXPECT_EQ(CPictureEx::CentreCrop(row.size), row.crop) << row.size.width();
}

// The crop of this picture is exactly its blue band, so red or green at a corner of the output
// would mean that the side parts were drawn too.
TEST(PictureEx, RenderDrawsOnlyTheCentre) {
    CPictureEx pic;
    pic.SetImage(Bands(800, 300, 400));
    QImage out(40, 30, QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter dc(&out);
    ASSERT_TRUE(pic.Render(dc, out.rect()));
    // An image can have only one active painter, so this one must end before dc2 starts on the
    // same image.
    dc.end();
    for (QPoint at : {QPoint(0, 0), QPoint(39, 29), QPoint(20, 15)}) EXPECT_EQ(out.pixelColor(at), QColor(Qt::blue));
    CPictureEx none;
    QPainter dc2(&out);
    EXPECT_FALSE(none.Render(dc2, out.rect()));
    EXPECT_EQ(none.GetImageSize(), QSize(0, 0));
}

// Gives each test a program folder under the temporary root. The store looks for its pictures in
// pics/ below the application path, so that path is set before a test creates a store.
class PictureStoreTest : public SkinFixture {
protected:
    void SetUp() override {
        SkinFixture::SetUp();
        Skin();
        QZ_Base::SetAppPath((m_root + u'/').toStdU16String());
        m_owner.resize(300, 300);
    }
    // An 8 x 8 picture in the store's folder, in the format of its lower-case extension.
    void Pic(const QString& name, QColor colour) { Save(Path("pics/" + name), colour); }
    // mkpath creates missing folders, so this also works after a test has removed pics/. The
    // format is passed explicitly in lower case: d.ICO is written as "ico" and keeps its
    // upper-case name. A failed ASSERT leaves just this helper, not the calling test.
    static void Save(const QString& path, QColor colour) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QImage img(8, 8, QImage::Format_RGB32);
        img.fill(colour);
        ASSERT_TRUE(img.save(path, QFileInfo(path).suffix().toLower().toLatin1().constData()));
    }
    // The extension passes the store's filter but the content cannot be decoded, so the failure
    // comes from the loader.
    void Junk(const QString& name) { Write("pics/" + name, "not a picture at all"); }

    QWidget m_owner;
};

TEST_F(PictureStoreTest, LoadFormsAndFailures) {
    Pic("a.bmp", Qt::red);
    CPictureEx pic;
    EXPECT_TRUE(pic.Load(Path("pics/a.bmp")));
    EXPECT_EQ(pic.GetImageSize(), QSize(8, 8));
    long cx = 1, cy = 1;
    pic.GetHIMETRICSize(cx, cy);
    // HIMETRIC counts hundredths of a millimetre, 2540 to the inch. At 96 pixels per inch, 8
    // pixels give 20320 / 96 = 211 after integer division.
    EXPECT_EQ(cx, 8 * 2540 / 96);

    QFile f(Path("pics/a.bmp"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QBuffer buf;
    buf.setData(f.readAll());
    ASSERT_TRUE(buf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pic.Load(&buf));

    Junk("bad.jpg");
    for (const QString& path : {Path("pics/bad.jpg"), Path("pics/none.bmp")}) {
        // pic still holds the good picture before the first of these loads, so the check also
        // shows that a failure drops the earlier picture.
        EXPECT_FALSE(pic.Load(path));
        EXPECT_FALSE(pic.IsLoaded());  // a failed load leaves nothing loaded
    }
    EXPECT_FALSE(pic.Load(4711u));
    // Without a picture both sizes are written as 0; cx still held 211 from the first call.
    pic.GetHIMETRICSize(cx, cy);
    EXPECT_EQ(cx, 0);
    EXPECT_EQ(cy, 0);
}

// LoadAll goes on past a file it cannot load and tells of it in its result only. Files of other
// types are skipped without counting as failures, and the extension is matched in either case.
// Entries are numbered without gaps: d.ICO gets index 1 although c.jpg stood between the two.
TEST_F(PictureStoreTest, FolderLoadSkipsWhatCannotLoad) {
    Write("pics/a.txt", "text");
    Pic("b.bmp", Qt::red);
    Junk("c.jpg");
    Pic("d.ICO", Qt::blue);
    Pic("e.png", Qt::green);  // not a picture type of the store
    CPictureDataList store(&m_owner);
    EXPECT_FALSE(store.LoadAll());  // the corrupt one is reported at the end
    ASSERT_EQ(store.Count(), 2);
    EXPECT_EQ(store.Find(0)->m_name, "b.bmp");
    EXPECT_EQ(store.Find(1)->m_name, "d.ICO");
    EXPECT_EQ(store.Find(0)->m_surface.size(), QSize(32, 32));
    EXPECT_EQ(store.Find(0)->m_surface.pixelColor(16, 16), QColor(Qt::red));
    // The 8 x 8 source is scaled up to the 32 x 32 surface, so even the last pixel must carry the
    // picture's colour.
    EXPECT_EQ(store.Find(1)->m_surface.pixelColor(31, 31), QColor(Qt::blue));
    EXPECT_EQ(store.Find(2), nullptr);

    QDir(Path("pics")).removeRecursively();
    CPictureDataList none(&m_owner);
    // A missing folder is a failure, unlike the empty one below.
    EXPECT_FALSE(none.LoadAll());
    ASSERT_TRUE(QDir().mkpath(Path("pics")));
    EXPECT_TRUE(none.LoadAll());  // an empty folder is fine
    EXPECT_FALSE(none.Add(QString()));
}

TEST_F(PictureStoreTest, ImportCopiesWithoutOverwriting) {
    Pic("a.bmp", Qt::red);
    Save(Path("outside/a.bmp"), Qt::green);
    Save(Path("outside/n.jpg"), Qt::blue);
    CPictureDataList store(&m_owner);
    ASSERT_TRUE(store.LoadAll());
    QString chosen, filter;
    // The lambda stands in for the file dialog. It returns whatever chosen holds at the time of
    // the call, so the loop below can steer each import; an empty path means cancelled.
    store.SetFileChooser([&](QWidget*, const QString& f) {
        filter = f;
        return chosen;
    });
    EXPECT_FALSE(store.Import());  // cancelled
    EXPECT_TRUE(filter.startsWith("All Picture Files (*.bmp, *.jpg, *.gif, *.ico) (*.bmp *.jpg *.gif *.ico);;"))
        << filter.toStdString();
    EXPECT_TRUE(filter.contains("ICON Files (*.ico) (*.ico)"));

    const struct {
        QString path;
        bool ok;
    } table[] = {
        {Path("pics/a.bmp"), false},       // already in the folder
        {Path("PICS/A.BMP"), false},       // the same, in other letters
        {Path("outside/a.bmp"), false},    // the name exists: no overwrite
        {Path("outside/n.jpg"), true},
        {Path("outside/n.jpg"), false},    // now it exists
    };
    // The rows run in order against one store and one folder: the last row fails only because the
    // row before it has copied n.jpg.
    for (const auto& row : table) {
        chosen = row.path;
        EXPECT_EQ(store.Import(), row.ok) << row.path.toStdString();
    }
    ASSERT_EQ(store.Count(), 2);
    EXPECT_EQ(store.Find(1)->m_name, "n.jpg");
    EXPECT_TRUE(Near(store.Find(1)->m_surface.pixelColor(16, 16), Qt::blue));
    // The outside a.bmp is green, so red here shows that the refused import left the file on disk
    // alone.
    QImage kept(Path("pics/a.bmp"));
    EXPECT_EQ(kept.pixelColor(0, 0), QColor(Qt::red));

    // Importing creates the folder.
    QDir(Path("pics")).removeRecursively();
    // LoadAll is not called here, so the import has to cope with a store that has read nothing and
    // a folder that does not exist.
    CPictureDataList fresh(&m_owner);
    fresh.SetFileChooser([&](QWidget*, const QString&) { return Path("outside/a.bmp"); });
    EXPECT_TRUE(fresh.Import());
    EXPECT_TRUE(QFile::exists(Path("pics/a.bmp")));
}

TEST_F(PictureStoreTest, DeleteFailureIsToldAndTheEntryGoes) {
    Pic("a.bmp", Qt::red);
    Pic("b.bmp", Qt::red);
    CPictureDataList store(&m_owner);
    ASSERT_TRUE(store.LoadAll());
    QStringList told;
    store.SetNotifier([&](QWidget*, const QString& text) { told << text; });
    // The file goes behind the store's back, so its own attempt to delete it must fail. Delete
    // still returns true: it drops the entry, passes the error text to the notifier and moves
    // b.bmp from index 1 to 0.
    ASSERT_TRUE(QFile::remove(Path("pics/a.bmp")));
    EXPECT_TRUE(store.Delete(0));
    EXPECT_EQ(told, QStringList{"DeleteFile error"});
    ASSERT_EQ(store.Count(), 1);
    EXPECT_EQ(store.Find(0)->m_name, "b.bmp");
    EXPECT_FALSE(store.Delete(5));
}

// Records message 2048 sent by the list box.
class Owner : public QWidget {
public:
    bool event(QEvent* e) override {
        if (const qzplat::CMessageEvent* m = qzui::AsMessage(e); m && m->msg == CListBoxST::kMsgSelect) {
            // lParam carries the store's own entry, or null when nothing is selected. The entry is
            // not copied, so a recorded pointer must not be followed after its picture has been
            // deleted.
            selected.push_back(reinterpret_cast<CPictureData*>(m->lParam));
            return true;
        }
        return QWidget::event(e);
    }
    std::vector<CPictureData*> selected;
};

// The row that moves into the gap is selected, or the new last row if the last one went:
// min(remove, rows - 2). Removing row 2 of 3 gives 1, and removing the only row gives -1, no
// selection.
TEST_F(PictureStoreTest, ListBoxDeleteSelectsTheNeighbour) {
    const struct {
        int rows, remove, selected;
    } table[] = {{3, 1, 1}, {3, 2, 1}, {3, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 0, -1}};
    for (const auto& row : table) {
        SCOPED_TRACE(testing::Message() << row.rows << " rows, remove " << row.remove);
        // The folder outlives each round, and leftovers of the previous one would be loaded as
        // extra rows.
        QDir(Path("pics")).removeRecursively();
        QStringList names;
        for (int i = 0; i < row.rows; ++i) {
            names << QString("p%1.bmp").arg(i);
            Pic(names.back(), QColor::fromHsv(i * 100, 255, 255));
        }
        Owner owner;
        // Declared after its parent, the box is destroyed first and leaves the owner's child list,
        // so the owner does not delete it again.
        CListBoxST box(&owner);
        ASSERT_TRUE(box.InitListBox(&owner));
        box.AddStringFromPictureList();
        ASSERT_EQ(box.count(), row.rows);
        EXPECT_EQ(box.item(0)->text(), " p0");
        box.setCurrentRow(row.remove);
        // Setting the row has already sent a selection message; dropping it lets the count below
        // cover the deletion alone.
        owner.selected.clear();
        EXPECT_TRUE(box.DeleteStringFromPictureList());
        names.removeAt(row.remove);
        EXPECT_FALSE(QFile::exists(Path("pics/p%1.bmp").arg(row.remove)));
        ASSERT_EQ(box.Store()->Count(), row.rows - 1);
        for (int i = 0; i < box.count(); ++i) {
            ASSERT_NE(box.Store()->Find(i), nullptr);  // indexes contiguous and aligned with the rows
            EXPECT_EQ(box.Store()->Find(i)->m_name, names[i]);
            // A row shows a space and then the file name without its four characters of ".bmp".
            EXPECT_EQ(box.item(i)->text(), u' ' + names[i].chopped(4));
        }
        // Removing a row also changes the list's current row, yet the owner must hear of the new
        // selection just once.
        ASSERT_EQ(owner.selected.size(), 1u);
        if (row.selected < 0) {
            EXPECT_EQ(owner.selected[0], nullptr);
        } else {
            EXPECT_EQ(box.currentRow(), row.selected);
            EXPECT_EQ(owner.selected[0], box.Store()->Find(row.selected));
        }
    }
}

TEST_F(PictureStoreTest, ListBoxSelectionImportAndRows) {
    Pic("a.bmp", Qt::red);
    Pic("b.bmp", Qt::blue);
    Save(Path("outside/c.jpg"), Qt::green);
    Owner owner;
    owner.resize(200, 200);
    CListBoxST box(&owner);
    box.resize(200, 200);
    ASSERT_TRUE(box.InitListBox(&owner));
    EXPECT_EQ(box.GetImageType(), 1);
    box.AddStringFromPictureList();
    // Selects the first row and reports it to the owner.
    box.SelectMyPicture();
    ASSERT_EQ(owner.selected.size(), 1u);
    EXPECT_EQ(owner.selected[0], box.Store()->Find(0));
    box.setCurrentRow(1);
    ASSERT_EQ(owner.selected.size(), 2u);
    EXPECT_EQ(owner.selected[1]->m_name, "b.bmp");

    box.Store()->SetFileChooser([&](QWidget*, const QString&) { return Path("outside/c.jpg"); });
    // An import through the list box appends the row, makes it current and reports it; a refused
    // one adds no row.
    EXPECT_TRUE(box.OnPictureBrowser());
    EXPECT_EQ(box.count(), 3);
    EXPECT_EQ(box.currentRow(), 2);
    EXPECT_EQ(owner.selected.back()->m_name, "c.jpg");
    EXPECT_FALSE(box.OnPictureBrowser());  // the same file again
    EXPECT_EQ(box.count(), 3);

    // Rows are 32 pixels high with the picture 3 pixels from the left.
    box.show();
    const QRect r0 = box.visualItemRect(box.item(0));
    EXPECT_GE(r0.height(), 32);
    // The viewport is grabbed rather than the whole box, because visualItemRect gives viewport
    // coordinates.
    const QImage shot = box.viewport()->grab().toImage();
    const int mid = r0.top() + r0.height() / 2;
    // The picture covers columns 3 to 34 of the row. Both edge columns are checked, and so are
    // their neighbours 2 and 35, which must not be red.
    EXPECT_EQ(shot.pixelColor(r0.left() + 3, mid), QColor(Qt::red));
    EXPECT_EQ(shot.pixelColor(r0.left() + 3 + 31, mid), QColor(Qt::red));
    EXPECT_NE(shot.pixelColor(r0.left() + 2, mid), QColor(Qt::red));
    EXPECT_NE(shot.pixelColor(r0.left() + 3 + 32, mid), QColor(Qt::red));
    const QRect r1 = box.visualItemRect(box.item(1));
    EXPECT_EQ(shot.pixelColor(r1.left() + 10, r1.top() + r1.height() / 2), QColor(Qt::blue));
}

// Render returns 0 and leaves a white surface while no picture is set, and 1 once one is drawn.
// The surface is sized by ResizeImg and is gone after Free.
TEST(PicStatic, RendersTheCentreOrWhite) {
    CPicStatic st;
    st.resize(40, 30);
    st.ResizeImg();
    EXPECT_EQ(st.Render(), 0);
    EXPECT_EQ(st.Surface().pixelColor(20, 15), QColor(Qt::white));
    // This picture is blue all over, so its 300 x 225 crop must fill the 40 x 30 surface up to the
    // corner.
    st.m_pic.SetImage(Bands(300, 400, 300));
    EXPECT_EQ(st.Render(), 1);
    EXPECT_EQ(st.Surface().pixelColor(0, 0), QColor(Qt::blue));
    st.Free();
    EXPECT_TRUE(st.Surface().isNull());
}

}  // namespace

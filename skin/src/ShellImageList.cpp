// The file-type icon cache.
#include "skin/ShellImageList.h"

#include <QFileIconProvider>
#include <QImage>
#include <QMimeDatabase>
#include <QPainter>

namespace {

// Converting to ARGB32 first makes each pixel one 32-bit QRgb, which is what permits the cast
// below. Rows are appended top to bottom with no gap, so pixel (x, y) lands at y * width + x.
QZ_Base::CImageList::Image ToImage(const QImage& picture) {
    const QImage img = picture.convertToFormat(QImage::Format_ARGB32);
    QZ_Base::CImageList::Image out;
    out.width = img.width();
    out.height = img.height();
    out.pixels.reserve(size_t(img.width() * img.height()));
    for (int y = 0; y < img.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        out.pixels.insert(out.pixels.end(), row, row + img.width());
    }
    return out;
}

// The icon at exactly size x size, transparent around it.
QImage IconImage(const QIcon& icon, int size) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    if (!icon.isNull()) {
        QPainter p(&img);
        icon.paint(&p, QRect(0, 0, size, size));
    }
    return img;
}

// A picture with one colour left out.
QImage Masked(const QImage& picture, QRgb transparent) {
    QImage img = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        // Only the low 24 bits are compared, so alpha plays no part in the match. A hit becomes 0,
        // which is fully transparent.
        for (int x = 0; x < img.width(); ++x)
            if ((row[x] & 0xFFFFFFu) == (transparent & 0xFFFFFFu)) row[x] = 0;
    }
    return img;
}

// Returns the new index in the list, or -1 when the list was not asked for or there is no icon.
// The list's width serves as the side of the square picture.
int AddIconTo(QZ_Base::CImageList* list, const QIcon& icon) {
    if (!list || icon.isNull()) return -1;
    return list->Add(ToImage(IconImage(icon, list->Width())));
}

const QFileIconProvider& Provider() {
    // Built on first use rather than at program start, and then shared by the file and folder
    // fallbacks.
    static const QFileIconProvider provider;
    return provider;
}

}  // namespace

// Matches on the name alone, so the file is not opened and need not exist. The lookup goes from
// the exact type to its family and then to a plain file icon: "a.txt" tries text-plain, then
// text-x-generic.
QIcon CShellIconSource::FileIcon(const QString& name) {
    static const QMimeDatabase db;
    const QMimeType mime = db.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(mime.iconName());
    if (icon.isNull()) icon = QIcon::fromTheme(mime.genericIconName());
    if (icon.isNull()) icon = Provider().icon(QAbstractFileIconProvider::File);
    return icon;
}

QIcon CShellIconSource::FolderIcon(bool open) {
    QIcon icon = QIcon::fromTheme(open ? QStringLiteral("folder-open") : QStringLiteral("folder"));
    // The fallback is the same picture for open and closed folders.
    if (icon.isNull()) icon = Provider().icon(QAbstractFileIconProvider::Folder);
    return icon;
}

// A null source is replaced by the default one. A size that is not requested keeps a null list,
// and its indexes come out as -1.
CShellImageList::CShellImageList(bool small, bool large, std::shared_ptr<CShellIconSource> source)
    : m_pSource(source ? std::move(source) : std::make_shared<CShellIconSource>()) {
    if (small) m_pSmall = std::make_unique<QZ_Base::CImageList>();
    if (large) m_pLarge = std::make_unique<QZ_Base::CImageList>();
    CreateImageList();
}

CShellImageList::~CShellImageList() { m_cache.clear(); }

void CShellImageList::CreateImageList() {
    if (m_pSmall) {
        m_pSmall->DeleteImageList();
        m_pSmall->Create(16, 16, 5, 32);
    }
    if (m_pLarge) {
        m_pLarge->DeleteImageList();
        m_pLarge->Create(32, 32, 5, 32);
    }
    // The cache holds positions in the lists just emptied, so both must be reset together. Indexes
    // handed out earlier no longer refer to the same pictures.
    m_cache.clear();
}

void CShellImageList::GetExtIcon(const QString& extension, CILIcon& icon) {
    const QIcon i = m_pSource->FileIcon(extension);
    icon.hSmall = i;
    // One QIcon serves both sizes because AddIconTo paints it at the size of the target list.
    icon.hLarge = i;
}

// Fills both sizes at once, so a later request for the other size is answered from the cache. A
// result of -1 is cached too and is not tried again while the entry stays.
CShellImageList::CILIndex CShellImageList::AddIcon(const CILIcon& icon, const QString& key) {
    CILIndex index;
    index.nSmall = AddIconTo(m_pSmall.get(), icon.hSmall);
    index.nLarge = AddIconTo(m_pLarge.get(), icon.hLarge);
    m_cache.insert(key, index);
    return index;
}

int CShellImageList::GetImageForExtension(const QString& extension, bool small) {
    auto it = m_cache.constFind(extension);
    if (it == m_cache.constEnd()) {
        CILIcon icon;
        GetExtIcon(extension, icon);
        const CILIndex index = AddIcon(icon, extension);
        return small ? index.nSmall : index.nLarge;
    }
    return small ? it->nSmall : it->nLarge;
}

int CShellImageList::GetFolderIcon(bool open, bool small) {
    const QString key = QString::fromLatin1(kFolderKey);
    auto it = m_cache.constFind(key);
    if (it != m_cache.constEnd()) return small ? it->nSmall : it->nLarge;
    CILIcon icon;
    icon.hSmall = icon.hLarge = m_pSource->FolderIcon(open);
    const CILIndex index = AddIcon(icon, key);
    return small ? index.nSmall : index.nLarge;
}

// Number 0 means no bitmap. Number 12 would load ":/skin/12.bmp", drop its white pixels and
// stretch it to the list's size, ignoring proportions. Masking precedes scaling so that the colour
// test sees the original pixels.
int CShellImageList::AddBitmapToImageList(unsigned bitmap, bool small) {
    QZ_Base::CImageList* list = small ? m_pSmall.get() : m_pLarge.get();
    if (!bitmap || !list) return -1;
    const QImage picture(QStringLiteral(":/skin/%1.bmp").arg(bitmap));
    if (picture.isNull()) return -1;
    const QImage masked = Masked(picture, qRgb(255, 255, 255));
    return list->Add(ToImage(masked.scaled(list->Width(), list->Height())));
}

// Registers skin pictures under a key of the caller's choice. GetImageForExtension then finds that
// key in the cache and does not ask the icon source.
CShellImageList::CILIndex CShellImageList::AddIcon(const QString& key, unsigned smallBitmap, unsigned largeBitmap) {
    CILIndex index;
    index.nSmall = AddBitmapToImageList(smallBitmap, true);
    index.nLarge = AddBitmapToImageList(largeBitmap, false);
    m_cache.insert(key, index);
    return index;
}

// Cuts a horizontal strip into list-sized cells, with magenta as the transparent colour. With
// 16-pixel cells a strip 50 wide gives three images, at x = 0, 16 and 32, and the last two columns
// are dropped. The strip's height must equal the list's, otherwise nothing is added. These images
// do not enter the cache.
void CShellImageList::AddBitmapToSmallImageList(const QString& path) {
    if (!m_pSmall) return;
    const QImage picture(path);
    if (picture.isNull() || picture.height() != m_pSmall->Height()) return;
    const QImage masked = Masked(picture, qRgb(255, 0, 255));
    for (int x = 0; x + m_pSmall->Width() <= masked.width(); x += m_pSmall->Width())
        m_pSmall->Add(ToImage(masked.copy(x, 0, m_pSmall->Width(), m_pSmall->Height())));
}

#pragma once
// Small (16 x 16) and large (32 x 32) image lists of file-type icons, cached by extension as
// given (letter case counts), with one folder icon and icons added from bitmaps. The icons
// come from an icon source: by default the icon theme through the MIME database, with the
// platform's file icons as fallback.
#include <QHash>
#include <QIcon>
#include <QString>

#include <memory>

#include "qzbase/ImageList.h"

// Where the list's icons come from.
class CShellIconSource {
public:
    virtual ~CShellIconSource() = default;
    // The icon of a file of that name (an extension such as ".txt" names one).
    virtual QIcon FileIcon(const QString& name);
    virtual QIcon FolderIcon(bool open);
};

class CShellImageList {
public:
    struct CILIndex {
        int nSmall = -1;
        int nLarge = -1;
    };
    struct CILIcon {
        QIcon hLarge;
        QIcon hSmall;
    };
    static constexpr const char* kFolderKey = ":\\FOLDER\\:";

    CShellImageList(bool small, bool large, std::shared_ptr<CShellIconSource> source = nullptr);
    virtual ~CShellImageList();
    CShellImageList(const CShellImageList&) = delete;
    CShellImageList& operator=(const CShellImageList&) = delete;

    QZ_Base::CImageList* GetSmallImageList() { return m_pSmall.get(); }
    QZ_Base::CImageList* GetLargeImageList() { return m_pLarge.get(); }

    // The index for files with that extension in the small or large list; -1 where that list
    // is missing or has no icon.
    int GetImageForExtension(const QString& extension, bool small);
    // One entry serves the open and the closed folder: whichever is asked first is kept.
    int GetFolderIcon(bool open, bool small);
    // Adds the library pictures :/skin/<id>.bmp (white transparent) under key; -1 for id 0.
    CILIndex AddIcon(const QString& key, unsigned smallBitmap, unsigned largeBitmap);
    // Appends a bitmap file (a strip of 16-pixel pictures) with magenta transparent to the
    // small list; the cache is not touched.
    void AddBitmapToSmallImageList(const QString& path);

    int CacheSize() const { return int(m_cache.size()); }

private:
    void CreateImageList();
    void GetExtIcon(const QString& extension, CILIcon& icon);
    CILIndex AddIcon(const CILIcon& icon, const QString& key);
    int AddBitmapToImageList(unsigned bitmap, bool small);

    std::unique_ptr<QZ_Base::CImageList> m_pSmall;
    std::unique_ptr<QZ_Base::CImageList> m_pLarge;
    QHash<QString, CILIndex> m_cache;
    std::shared_ptr<CShellIconSource> m_pSource;
};

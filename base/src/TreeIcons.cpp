// The only source of the base library that uses Qt Gui: it decodes the icon files.
#include "qzbase/TreeIcons.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <map>
#include <mutex>
#include <tuple>

#include "BaseInternal.h"
#include "qzbase/AppLog.h"
#include "qzbase/QZPath.h"

namespace QZ_Base {

namespace {

constexpr int kIconSize = 16;

// The position is the image index, so the order must stay in step with GetUserItemImage: a girl's
// icon comes right after the boy's, as at 2 and 3. Files may repeat, as at 6 and 8.
const char16_t* const kIconFiles[TREE_IMAGE_COUNT] = {
    u"Res/IM/icon_index1_2_boy.ico",             // 0
    u"Res/IM/icon_index1_2_girl.ico",            // 1
    u"Res/IM/icon_index1_2_boy_lk.ico",          // 2 away
    u"Res/IM/icon_index1_2_girl_lk.ico",         // 3
    u"Res/IM/icon_index1_2_boy_ml.ico",          // 4 busy
    u"Res/IM/icon_index1_2_girl_ml.ico",         // 5
    u"Res/IM/icon_index1_2_boy_lx.ico",          // 6 hidden
    u"Res/IM/icon_index1_2_girl_lx.ico",         // 7
    u"Res/IM/icon_index1_2_boy_lx.ico",          // 8 offline
    u"Res/IM/icon_index1_2_girl_lx.ico",         // 9
    u"Res/IM/icon_index1_3_qz.ico",              // 10 work group
    u"Res/IM/icon_index1_3_qz.ico",              // 11
    u"Res/IM/icon_index1_2_depart_open_nor.ico",   // 12
    u"Res/IM/icon_index1_2_depart_open_on.ico",    // 13
    u"Res/IM/icon_index1_2_depart_close_nor.ico",  // 14
    u"Res/IM/icon_index1_2_depart_close_on.ico",   // 15
    u"Res/IM/icon_index1_3_type_open.ico",       // 16
    u"Res/IM/icon_index1_3_type_close.ico",      // 17
    u"Res/IM/icon_gly.ico",                      // 18
    u"Res/IM/icon_res_broad.ico",                // 19
    u"Res/IM/mobilephone.ico",                   // 20
    u"Res/IM/icon_index1_2_boy_andr.ico",        // 21
    u"Res/IM/icon_index1_2_girl_andr.ico",       // 22
    u"Res/IM/icon_index1_2_boy_iphone.ico",      // 23
    u"Res/IM/icon_index1_2_girl_iphone.ico",     // 24
    u"Res/IM/icon_group_mask.ico",               // 25
    u"Res/IM/phone.ico",                         // 26
};

// Pixel value 0 has alpha 0, so the tree shows an empty space of the normal size.
CImageList::Image Placeholder() {
    CImageList::Image image;
    image.width = image.height = kIconSize;
    image.pixels.assign(kIconSize * kIconSize, 0u);
    return image;
}

// The first picture of the file at its stored size, brought to 16 x 16; false when the file
// cannot be read.
bool LoadIcon(const std::u16string& path, CImageList::Image& out) {
    QImageReader reader(QString::fromStdU16String(path));
    QImage picture = reader.read();
    if (picture.isNull()) return false;
    // Both sides are forced to 16, so a picture that is not square gets distorted rather than
    // leaving part of the buffer unfilled.
    if (picture.width() != kIconSize || picture.height() != kIconSize)
        picture = picture.scaled(kIconSize, kIconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Fixes the layout at one 32-bit 0xAARRGGBB value a pixel, without premultiplied alpha; the
    // QRgb cast below relies on it.
    picture = picture.convertToFormat(QImage::Format_ARGB32);
    out.width = out.height = kIconSize;
    out.pixels.resize(kIconSize * kIconSize);
    for (int y = 0; y < kIconSize; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        // Pixels go row by row: x = 3, y = 2 lands at 2 * 16 + 3 = 35.
        for (int x = 0; x < kIconSize; ++x) out.pixels[static_cast<size_t>(y * kIconSize + x)] = row[x];
    }
    return true;
}

// The icons decoded so far, by file, its size and its time: every tree of every window asks
// for the same list, and decoding it again for each would cost the start of the program.
bool LoadIconOnce(const std::u16string& path, CImageList::Image& out) {
    static std::mutex lock;
    static std::map<std::tuple<std::u16string, qint64, qint64>, CImageList::Image> decoded;
    const QFileInfo info(QString::fromStdU16String(path));
    if (!info.isFile()) return false;
    // Size and time are part of the key, so a file replaced while the program runs is decoded
    // anew.
    const auto key = std::make_tuple(path, info.size(), info.lastModified().toMSecsSinceEpoch());
    {
        std::lock_guard<std::mutex> guard(lock);
        if (auto it = decoded.find(key); it != decoded.end()) {
            out = it->second;
            return true;
        }
    }
    // Decoding runs outside the lock. Two threads may both decode one file; emplace then keeps the
    // first, and both still have a result. A failure is not remembered, so the next call tries
    // again.
    if (!LoadIcon(path, out)) return false;
    std::lock_guard<std::mutex> guard(lock);
    decoded.emplace(key, out);
    return true;
}

}  // namespace

const char16_t* GetTreeItemIconFile(int index) {
    if (index < 0 || index >= TREE_IMAGE_COUNT) return nullptr;
    return kIconFiles[index];
}

// Adds one image for each table entry, in order, so that an image's place matches its index. A
// file that cannot be read still takes up its place, as a transparent picture; skipping it would
// shift the icons after it.
void GetTreeItemImageList(CImageList& list) {
    list.DeleteImageList();
    list.Create(kIconSize, kIconSize, 10, 0);
    for (int i = 0; i < TREE_IMAGE_COUNT; ++i) {
        const std::u16string path = AppFilePath(kIconFiles[i]);
        CImageList::Image image;
        if (!LoadIconOnce(path, image)) {
            detail::BaseLog().error("QZ_Base::GetTreeItemImageList cannot load icon %d: %s", i,
                                   detail::Narrow(path).c_str());
            image = Placeholder();
        }
        list.Add(std::move(image));
    }
}

// Presence picks the base icon and a sex other than 0 the one after it: sex 1 with presence 2
// gives 4 + 1 = 5, with presence 10 it gives 22. Other presence values share the icons 0 and 1.
int GetUserItemImage(uint8_t sex, uint8_t presence) {
    int index = 0;
    switch (presence) {
        case 1: index = 2; break;
        case 2: index = 4; break;
        case 3: index = 6; break;
        case 4: index = 8; break;
        case 10: index = 21; break;
        case 20: index = 23; break;
        default: index = 0; break;
    }
    return sex == 0 ? index : index + 1;
}

}  // namespace QZ_Base

#pragma once
// A list of same-sized pictures addressed by index, as the trees of people draw their items
// from. Pixels are 32-bit 0xAARRGGBB values (not premultiplied), row after row; alpha is the
// mask. The list has no drawing of its own: the user-interface library turns its pictures
// into pixmaps.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace QZ_Base {

class CImageList {
public:
    struct Image {
        int width = 0;
        int height = 0;
        std::vector<uint32_t> pixels;  // width * height values
    };

    // Empties the list and gives it a picture size; initial and grow only reserve room.
    // False for a size below 1.
    bool Create(int cx, int cy, int initial = 10, int grow = 0);
    // Empties the list and forgets its size.
    void DeleteImageList();
    bool IsCreated() const { return m_cx > 0; }

    int GetImageCount() const { return static_cast<int>(m_images.size()); }
    int Width() const { return m_cx; }
    int Height() const { return m_cy; }

    // Appends a picture of the list's size; the index of the new picture, or -1 when the
    // list is not created or the picture has another size.
    int Add(Image image);
    // The picture at index, or null.
    const Image* GetImage(int index) const;

private:
    int m_cx = 0, m_cy = 0;
    std::vector<Image> m_images;
};

}  // namespace QZ_Base

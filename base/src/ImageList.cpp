/*
 * Holds images of one common size, set by Create. Add takes only images of exactly that size with
 * width times height pixels, and returns the index GetImage expects, or -1.
 */
#include "qzbase/ImageList.h"

namespace QZ_Base {

bool CImageList::Create(int cx, int cy, int initial, int /*grow*/) {
    m_images.clear();
    if (cx < 1 || cy < 1) {
        m_cx = m_cy = 0;
        return false;
    }
    m_cx = cx;
    m_cy = cy;
    if (initial > 0) m_images.reserve(static_cast<size_t>(initial));
    return true;
}

void CImageList::DeleteImageList() {
    m_images.clear();
    m_cx = m_cy = 0;
}

int CImageList::Add(Image image) {
    if (!IsCreated() || image.width != m_cx || image.height != m_cy ||
        image.pixels.size() != static_cast<size_t>(m_cx) * static_cast<size_t>(m_cy))
        return -1;
    m_images.push_back(std::move(image));
    return GetImageCount() - 1;
}

const CImageList::Image* CImageList::GetImage(int index) const {
    if (index < 0 || index >= GetImageCount()) return nullptr;
    // Points into m_images: a later Add, Create or DeleteImageList can invalidate it.
    return &m_images[static_cast<size_t>(index)];
}

}  // namespace QZ_Base

#pragma once
// A list box of the picture store: rows " name" with the entry's 32 x 32 thumbnail 3 pixels
// from the row's left edge. Selection is sent to the parent as message 2048 with the selected
// entry (a CPictureData*, owned by the store, or 0) as the second parameter.
#include <QListWidget>

#include <memory>

#include "ctlkit/PictureStore.h"

class CListBoxST : public QListWidget {
    Q_OBJECT
public:
    static constexpr unsigned kMsgSelect = 0x0800;
    static constexpr int kPictureLeft = 3;

    explicit CListBoxST(QWidget* parent = nullptr);
    ~CListBoxST() override;

    // Makes the store for `window`, loads the folder and shows pictures at the left.
    bool InitListBox(QWidget* window);
    void AddStringFromPictureList();
    // Imports a file; on success lists it, selects it and announces it.
    bool OnPictureBrowser();
    // Removes the selected row, its entry and its file, then selects a neighbour.
    bool DeleteStringFromPictureList();
    void OnLbnSelchange();
    void SelectMyPicture();
    // Draws the entry `index` into `rect` (the picture rectangle of its row).
    void OnDrawPicture(int index, QPainter& dc, const QRect& rect) const;
    unsigned short GetImageType() const { return m_imageType; }
    void SetImageType(unsigned short type);
    QSize PictureSize() const { return QSize(CPictureDataList::kThumb, CPictureDataList::kThumb); }

    CPictureDataList* Store() const { return m_store.get(); }

private:
    void AddRow(const CPictureData& entry);
    std::unique_ptr<CPictureDataList> m_store;
    unsigned short m_imageType = 0;
};

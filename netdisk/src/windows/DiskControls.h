#pragma once
// The controls of the network-disk windows: the drop-accepting report list whose rows carry up
// to three picture buttons in one column (painted and hit-tested by one delegate, so they move
// with their rows and columns), and the two picture buttons of the window and its panes.
#include <QAbstractButton>
#include <QIcon>
#include <QImage>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <map>

// Sent to the list's parent when a cell button is clicked; lParam points to the CButtonEx.
constexpr uint32_t WM_DISK_CELLBUTTON = 1124;

// One cell button: the delegate paints it from this record and the list hit-tests it.
struct CButtonEx {
    int row = 0;
    int column = 0;
    int slot = 0;
    bool enabled = true;
    bool hover = false;
    bool pressed = false;
};

class CFileDropListCtrl;

class CRowButtonDelegate : public QStyledItemDelegate {
public:
    explicit CRowButtonDelegate(CFileDropListCtrl& list);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    CFileDropListCtrl& m_list;
};

class CFileDropListCtrl : public QTreeWidget {
    Q_OBJECT
public:
    enum DropFlags { kFiles = 0x01, kFolders = 0x02, kDuplicates = 0x04, kFilter = 0x10, kCallback = 0x20 };
    enum ItemType { kFolderType = 64, kFileType = 128 };
    static constexpr int kTooltipChars = 80;
    // The list, the dropped path and its type; false stops the remaining items.
    using DropCallback = std::function<bool(CFileDropListCtrl*, const QString&, int*)>;

    explicit CFileDropListCtrl(QWidget* parent = nullptr);
    ~CFileDropListCtrl() override;

    void SetDropMode(int flags, const QString& filter = {}, DropCallback callback = {});
    int DropFlags() const { return m_flags; }

    void SetButtonSlot(int slot, const QString& normal, const QString& hover, const QString& disabled, int width,
                       const QString& tooltip, const QString& caption);
    void CreateRowButtons(int row, int column, bool enable0, bool enable1);
    void SetRowStatus(int row, const QString& text, bool busy);
    bool GetRowBusy(int row, bool& busy) const;
    void DeleteRow(int row);
    void DeleteAllRows();
    int RowCount() const { return topLevelItemCount(); }
    int ButtonColumn() const { return m_buttonColumn; }

    // The button under a viewport point: true with the row and slot.
    bool HitButton(const QPoint& viewportPos, int& row, int& slot) const;
    // The rectangle of a row's slot in viewport coordinates (empty when it has no button).
    QRect ButtonRect(int row, int slot) const;
    const CButtonEx* Button(int row, int slot) const;
    bool HasButtons(int row) const;
    // The cell tooltip at a viewport point (at most 80 characters).
    QString CellTip(const QPoint& viewportPos) const;
    // Handles a drop of these local paths as the list does for a drag from the shell.
    void DropPaths(const QStringList& paths);

    struct Slot {
        QString normal, hover, disabled, caption, tooltip;
        int width = 0;
        QImage normalImage, hoverImage, disabledImage;
    };
    const Slot& SlotStyle(int slot) const { return m_slots[size_t(slot)]; }

signals:
    void buttonClicked(int row, int column, int slot);

protected:
    bool viewportEvent(QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void Click(int row, int slot);
    void SetHover(int row, int slot);

    int m_flags = kFiles | kFolders;
    QString m_filter;
    DropCallback m_callback;
    std::array<Slot, 3> m_slots;
    std::array<std::map<int, CButtonEx>, 3> m_buttons;
    std::map<int, uint8_t> m_busy;
    int m_buttonColumn = 0;
    int m_hoverRow = -1, m_hoverSlot = -1;
    int m_pressRow = -1, m_pressSlot = -1;
    CRowButtonDelegate* m_delegate;
};

// The section header of the folder pane and the task list: icon, stretched background, an
// arrow with two states, a caption and a rounded frame.
class CMPngBtn : public QAbstractButton {
public:
    explicit CMPngBtn(QWidget* parent = nullptr);
    void SetImages(const QString& icon, const QString& background, const QString& arrow0 = {},
                   const QString& arrow1 = {});
    void SetArrowState(int state) {
        m_arrowState = state;
        update();
    }
    void SetDisabledLook(bool on) {
        m_disabledLook = on;
        update();
    }
    bool Hovered() const { return m_hover; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    bool m_disabledLook = false, m_hover = false;
    int m_arrowState = 0;
    QImage m_icon, m_background, m_arrow0, m_arrow1;
    QColor m_normal, m_hoverColour{94, 171, 222}, m_pressed{237, 189, 96};
};

// A picture button with normal, hover and pressed pictures, an optional caption in one of four
// layouts and a rounded hover frame.
class CPngRButton : public QAbstractButton {
public:
    enum Layout { kDefault = 0, kTextAfter = 1, kTextBefore = 2, kTextLowered = 4 };
    explicit CPngRButton(QWidget* parent = nullptr);
    void SetImages(const QString& normal, const QString& hover, const QString& pressed);
    void SetToolTipText(const QString& text, bool active = true);
    void SetTextColours(QColor normal, QColor hover, QColor pressed);
    void SetTextLayout(int layout, int offset = 0) {
        m_layout = layout;
        m_offset = offset;
        update();
    }
    void SetHoverFrame(bool on) { m_hoverFrame = on; }
    // Keeps the pressed picture while set (the selected tab of a toolbar).
    void SetSelected(bool on) {
        m_selected = on;
        update();
    }
    bool Selected() const { return m_selected; }
    void SetDisabledLook(bool on) {
        m_disabledLook = on;
        update();
    }
    QSize PictureSize() const { return m_normal.size(); }
    // The picture the button draws now: 0 normal, 1 hover, 2 pressed.
    int PictureState() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    QString m_paths[3];
    QImage m_normal, m_hoverImage, m_pressedImage;
    QColor m_textNormal, m_textHover{213, 95, 0}, m_textPressed;
    int m_layout = 0, m_offset = 0;
    bool m_hover = false, m_selected = false, m_disabledLook = false, m_hoverFrame = false;
};

// A picture below the program folder ('\' or '/' separated).
QString DiskAppFile(const QString& relative);
// The display text of a language key, or the given text when the key has none.
QString DiskText(const char* key, const QString& fallback);
// The icon of a file name: the MIME type's theme icon, else the generic file icon.
QIcon DiskFileIcon(const QString& name);

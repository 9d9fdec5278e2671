#pragma once
// The search edit of the filter boxes and its two sisters:
// - CMyEdit: a single-line edit with a hint shown while it is empty and unfocused;
// - CEditFilter: reports the user's edits, Enter, Esc, Up, Down and the mouse leaving it to
//   a listener, and can show a cancel icon at its right end that clears the text;
// - CIconComboBox: a combo box whose items are file icons, the file path as item text.
#include <QComboBox>
#include <QIcon>
#include <QPixmap>
#include <QString>

#include "qzui/SkinControls.h"

class CMyEdit : public CSkinEdit {
    Q_OBJECT
public:
    explicit CMyEdit(QWidget* parent = nullptr);
    ~CMyEdit() override;

    // Stores the hint and shows it at once while the edit is empty; null changes nothing.
    // The hint is shown as a placeholder, never held as the edit's text.
    void SetDefaultText(const wchar_t* hint);
    void SetDefaultText(const QString& hint);
    QString GetDefaultText() const { return m_strDefault; }

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QString m_strDefault;
};

// The listener of a CEditFilter; owned by the caller, outlives the edit.
class CEditFilterNotify {
public:
    virtual ~CEditFilterNotify() = default;
    // The edit's whole text after each change the user made.
    virtual void OnEditTextChange(QString text) = 0;
    virtual void OnEditReturn() = 0;
    virtual void OnEditEscape() = 0;
    virtual void OnEditArrowUp() = 0;
    virtual void OnEditArrowDown() = 0;
    virtual void OnEditMouseLeave() {}
};

class CEditFilter : public CMyEdit {
    Q_OBJECT
public:
    explicit CEditFilter(CEditFilterNotify& listener, QWidget* parent = nullptr);
    ~CEditFilter() override;

    // Turns the cancel area on and loads Res/DOCSHELF/Cancel.ico of the program folder (the
    // icon stays null when the file cannot be read; the area still clears). The second
    // argument is not used; the call never turns the area off.
    void SetHasCancel(bool hasCancel, int unused = 0);
    bool HasCancel() const { return m_bHasCancel; }
    const QPixmap& CancelIcon() const { return m_hCancelIcon; }

    // True when the text holds one of ' * | ; > <, characters the library refuses in names.
    static bool DetectionIllegalCharacters(const QString& text);

    // The cancel area of a client rectangle: from (right - 20, 0) to (right - 3, bottom),
    // the right edge outside.
    static QRect CancelRect(const QRect& client);

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    CEditFilterNotify& m_listener;
    QPixmap m_hCancelIcon;
    bool m_bHasCancel = false;
};

class CIconComboBox : public QComboBox {
    Q_OBJECT
public:
    // What DrawItem and OnOutputIcon draw: one item (or the closed box's face).
    struct DrawItemRecord {
        QPainter* dc = nullptr;
        QRect rcItem;
        int itemID = -1;
        bool selected = false;
        bool focus = false;
    };

    explicit CIconComboBox(QWidget* parent = nullptr);
    ~CIconComboBox() override;

    // Appends (inserts) an item whose text is path and whose icon is that file's; -1 and
    // nothing added when the file is missing or has no icon. The icon belongs to the item.
    virtual int AddIcon(const QString& path);
    virtual int InsertIcon(int index, const QString& path);
    // Sets the current item; the index set, or -1 when none is set.
    virtual int SelectIcon(int index);
    // The item whose text is path exactly, else item 0 of a non-empty list.
    virtual int SelectIcon(const QString& path);
    virtual int DeleteIcon(int index);
    virtual int DeleteIcon(const QString& path);
    virtual void OnOutputIcon(const DrawItemRecord& record, bool selected);
    // Plain items without an icon; the index, or -1.
    virtual int AddString(const QString& text);
    virtual int InsertString(int index, const QString& text);
    virtual int DeleteString(int index);

    virtual void DrawItem(const DrawItemRecord& record);
    // Every item is the icon height + 2 high.
    virtual int MeasureItem() const { return m_nIconHeight + 2; }

    int IconWidth() const { return m_nIconWidth; }
    int IconHeight() const { return m_nIconHeight; }

    // The list's items are drawn by DrawItem and measured by MeasureItem from the first time
    // the list opens (making the list costs more than the rest of the box).
    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_nIconWidth = 32;
    int m_nIconHeight = 32;
    bool m_bItemsDrawn = false;
};

// The search edit, the hint edit and the icon combo box.
#include "qzui/controls/SearchEdit.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStylePainter>

#include "UiLog.h"
#include "qzui/IOHelpers.h"

// ---------------------------------------------------------------------------- CMyEdit

CMyEdit::CMyEdit(QWidget* parent) : CSkinEdit(parent) {}

CMyEdit::~CMyEdit() = default;

void CMyEdit::SetDefaultText(const wchar_t* hint) {
    if (!hint) return;
    // The wide string is only converted here; the other overload stores it. A null pointer leaves
    // the previous hint in place.
    SetDefaultText(QString::fromWCharArray(hint));
}

void CMyEdit::SetDefaultText(const QString& hint) {
    m_strDefault = hint;
    // The hint is remembered in every case but put up only while the edit lacks focus. Set during
    // editing, it first appears when focusOutEvent restores it from m_strDefault.
    if (!hasFocus()) setPlaceholderText(hint);
}

void CMyEdit::focusInEvent(QFocusEvent* event) {
    CSkinEdit::focusInEvent(event);
    setPlaceholderText(QString());
    // Runs after the base handler, so text that tabbing in has selected is deselected again and
    // typing appends instead of replacing.
    setCursorPosition(int(text().size()));
}

void CMyEdit::focusOutEvent(QFocusEvent* event) {
    CSkinEdit::focusOutEvent(event);
    setPlaceholderText(m_strDefault);
}

// ---------------------------------------------------------------------------- CEditFilter

CEditFilter::CEditFilter(CEditFilterNotify& listener, QWidget* parent) : CMyEdit(parent), m_listener(listener) {
    // Every change the user makes reports the whole text; changes by the program do not.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) { m_listener.OnEditTextChange(text); });
}

CEditFilter::~CEditFilter() = default;

void CEditFilter::SetHasCancel(bool, int) {
    m_bHasCancel = true;
    QPixmap icon;
    // If the picture can't be loaded the pixmap stays null and paintEvent skips it. The click area
    // doesn't depend on the picture, only on m_bHasCancel.
    icon.load(qz::IO::Directory::GetAppPath() + QStringLiteral("/Res/DOCSHELF/Cancel.ico"));
    m_hCancelIcon = icon;
    update();
}

// Returns true at the first listed character, so "ab;c" stops at the semicolon. Empty text gives
// false.
bool CEditFilter::DetectionIllegalCharacters(const QString& text) {
    qzui::detail::UiLog().debug("CEditFilter::DetectionIllegalCharacters");
    static const QString illegal = QStringLiteral("'*|;><");
    for (QChar c : text)
        if (illegal.contains(c)) return true;
    return false;
}

QRect CEditFilter::CancelRect(const QRect& client) {
    const int right = client.x() + client.width();
    // Both corners belong to the rectangle, hence the -1 in the height. In a client 100 pixels
    // wide starting at x 0, the area covers x 80 to 96 over the full height.
    return QRect(QPoint(right - 20, client.y()), QPoint(right - 4, client.y() + client.height() - 1));
}

bool CEditFilter::event(QEvent* e) {
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(e);
        const int k = key->key();
        if (k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape || k == Qt::Key_Up || k == Qt::Key_Down) {
            // Consumed here: neither the edit nor its dialog sees them.
            e->accept();
            // Accepting the override makes Qt deliver the key as an ordinary KeyPress instead of
            // triggering a shortcut. Returning before the listener calls keeps one key stroke from
            // being reported twice.
            if (e->type() == QEvent::ShortcutOverride) return true;
            if (k == Qt::Key_Return || k == Qt::Key_Enter)
                m_listener.OnEditReturn();
            else if (k == Qt::Key_Escape)
                m_listener.OnEditEscape();
            else if (k == Qt::Key_Up)
                m_listener.OnEditArrowUp();
            else
                m_listener.OnEditArrowDown();
            // The base class doesn't get these presses, so QLineEdit won't emit returnPressed for
            // Enter; the listener is the way to react to it.
            return true;
        }
    }
    return CMyEdit::event(e);
}

void CEditFilter::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_bHasCancel && CancelRect(rect()).contains(event->position().toPoint())) {
        setText(QString());
        // setText doesn't emit textEdited, so the connection made in the constructor stays silent
        // and the listener has to be told about the empty text here. It then gets the same call as
        // for the Escape key.
        m_listener.OnEditTextChange(QString());
        m_listener.OnEditEscape();
    }
    // The base handler runs after the listener calls too, so a listener must not destroy the edit
    // from inside them.
    CMyEdit::mousePressEvent(event);
}

void CEditFilter::leaveEvent(QEvent* event) {
    CMyEdit::leaveEvent(event);
    m_listener.OnEditMouseLeave();
}

void CEditFilter::paintEvent(QPaintEvent* event) {
    CMyEdit::paintEvent(event);
    if (m_hCancelIcon.isNull()) return;
    QPainter p(this);
    // Drawn over the finished edit and scaled to 16 by 16. At width 100 it starts at x 83, two
    // pixels above the top edge.
    p.drawPixmap(QRect(width() - 17, -2, 16, 16), m_hCancelIcon);
}

// ---------------------------------------------------------------------------- CIconComboBox

namespace {

// Hands the list's items to the combo box's DrawItem and MeasureItem.
class IconComboDelegate : public QAbstractItemDelegate {
public:
    // The combo box is also the QObject parent and deletes the delegate, so m_combo stays valid
    // for the delegate's life.
    explicit IconComboDelegate(CIconComboBox* combo) : QAbstractItemDelegate(combo), m_combo(combo) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        CIconComboBox::DrawItemRecord rec;
        rec.dc = painter;
        rec.rcItem = option.rect;
        rec.itemID = index.row();
        rec.selected = (option.state & QStyle::State_Selected) != 0;
        rec.focus = (option.state & QStyle::State_HasFocus) != 0;
        m_combo->DrawItem(rec);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        // The view may ask before it has a width; the icon width plus 4 pixels then stands in. The
        // height comes from the combo box in both cases.
        return QSize(option.rect.width() > 0 ? option.rect.width() : m_combo->IconWidth() + 4, m_combo->MeasureItem());
    }

private:
    CIconComboBox* m_combo;
};

QIcon FileIcon(const QString& path) {
    const QFileInfo info(path);
    // A null icon is the failure sign that InsertIcon turns into -1, both for an empty path and
    // for a file that doesn't exist.
    if (path.isEmpty() || !info.exists()) return QIcon();
    static QFileIconProvider provider;
    return provider.icon(info);
}

}  // namespace

CIconComboBox::CIconComboBox(QWidget* parent) : QComboBox(parent) {
    const int size = style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, this);
    // Width and height share one number, so the icons are square; 32 is used when the style
    // reports no positive size.
    m_nIconWidth = m_nIconHeight = size > 0 ? size : 32;
    setIconSize(QSize(m_nIconWidth, m_nIconHeight));
}

CIconComboBox::~CIconComboBox() = default;

void CIconComboBox::showPopup() {
    // The delegate is installed once, before the base class opens the list, so even the first
    // opening uses DrawItem. It replaces any delegate set on the box before that.
    if (!m_bItemsDrawn) {
        m_bItemsDrawn = true;
        setItemDelegate(new IconComboDelegate(this));
    }
    QComboBox::showPopup();
}

int CIconComboBox::AddIcon(const QString& path) { return InsertIcon(count(), path); }

int CIconComboBox::InsertIcon(int index, const QString& path) {
    const QIcon icon = FileIcon(path);
    if (icon.isNull()) return -1;
    // An index outside the list appends: with 3 items both -1 and 7 become 3. The returned
    // position can therefore differ from the one asked for.
    const int at = index < 0 || index > count() ? count() : index;
    // The path becomes the item's text, which SelectIcon and DeleteIcon search when they are given
    // a path.
    insertItem(at, icon, path);
    return at;
}

int CIconComboBox::SelectIcon(int index) {
    // An index outside the list clears the selection instead of keeping the old one, and -1 is
    // returned.
    setCurrentIndex(index >= 0 && index < count() ? index : -1);
    return currentIndex();
}

int CIconComboBox::SelectIcon(const QString& path) {
    int index = findText(path, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // An unknown path selects the first item. Only an empty list keeps -1, which clears the
    // selection.
    if (index < 0 && count() > 0) index = 0;
    return SelectIcon(index);
}

int CIconComboBox::DeleteIcon(int index) { return DeleteString(index); }

int CIconComboBox::DeleteIcon(const QString& path) {
    // No match gives -1, which DeleteString rejects without touching the list. Of several equal
    // paths only the first match goes.
    return DeleteString(findText(path, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

int CIconComboBox::AddString(const QString& text) { return InsertString(count(), text); }

int CIconComboBox::InsertString(int index, const QString& text) {
    const int at = index < 0 || index > count() ? count() : index;
    insertItem(at, text);
    return at;
}

int CIconComboBox::DeleteString(int index) {
    if (index < 0 || index >= count()) return -1;
    removeItem(index);
    // Success returns the number of items left, so removing the last one gives 0; only -1 means
    // failure.
    return count();
}

void CIconComboBox::OnOutputIcon(const DrawItemRecord& record, bool) {
    // Needs a current item as well as a valid row, otherwise nothing is drawn.
    if (currentIndex() < 0 || count() == 0 || record.itemID < 0 || record.itemID >= count()) return;
    const QIcon icon = itemIcon(record.itemID);
    if (icon.isNull()) return;
    const QRect& r = record.rcItem;
    // Centres the icon: in a 40 pixel wide item starting at x 0, a 32 pixel icon begins at 20 - 16
    // = 4.
    const int left = r.left() + r.width() / 2 - m_nIconWidth / 2;
    const int top = r.top() + r.height() / 2 - m_nIconHeight / 2;
    icon.paint(record.dc, QRect(left, top, m_nIconWidth, m_nIconHeight));
}

void CIconComboBox::DrawItem(const DrawItemRecord& record) {
    QPainter* dc = record.dc;
    // The painter belongs to the caller, so each way out, including the early one for a disabled
    // box, has to restore it.
    dc->save();
    if (!isEnabled()) {
        dc->setPen(QColor(192, 192, 192));
        dc->setBrush(QColor(192, 192, 192));
        OnOutputIcon(record, false);
        dc->restore();
        return;
    }
    const QPalette pal = palette();
    const QColor back = record.selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base);
    dc->setPen(back);
    dc->setBrush(back);
    // A one-pixel pen makes drawRect cover one extra column and row. A 40 by 20 item is therefore
    // drawn as 39 by 19 to fill it exactly.
    dc->drawRect(record.rcItem.adjusted(0, 0, -1, -1));
    dc->setPen(record.selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
    OnOutputIcon(record, record.selected);
    // A plain item shows its text (an item with an icon shows the icon, not its path).
    if (record.itemID >= 0 && record.itemID < count() && itemIcon(record.itemID).isNull()) {
        const QRect text = record.rcItem.adjusted(4, 0, -4, 0);
        dc->setFont(font());
        dc->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(itemText(record.itemID), Qt::ElideRight, text.width()));
    }
    if (record.focus) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = record.rcItem;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, dc, this);
    }
    dc->restore();
}

void CIconComboBox::paintEvent(QPaintEvent*) {
    // The closed box shows the current item's icon, not its path.
    QStylePainter painter(this);
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // Cleared after initStyleOption, which fills in both the text and the icon of the current
    // item.
    opt.currentText.clear();
    opt.currentIcon = QIcon();
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    DrawItemRecord rec;
    rec.dc = &painter;
    // Uses the same option as the drawn control, so the icon is centred in the field beside the
    // arrow.
    rec.rcItem = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    rec.itemID = currentIndex();
    rec.selected = false;
    if (rec.itemID >= 0) OnOutputIcon(rec, false);
}

// The note list.
#include "note/NoteList.h"

#include <QCoreApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "note/NoteModule.h"
#include "note/NoteRemind.h"
#include "note/NoteWnd.h"
#include "qzui/QZSkin.h"
#include "qzui/controls/HyperLink.h"

namespace {
// Shows notes as rows of equal height, with at most one row opened at a time and a detail row
// under it. A note row owns a heap copy of its note, held as a raw pointer in the item's data,
// while the detail row has none and borrows from the row above. Clicks pass through ClickRow,
// which moves m_expanded; painting, the menu, the double click and the "×" link then work from
// that index. Edits and deletions are handed to m_owner.
constexpr int kNoteRole = Qt::UserRole + 7;
constexpr int kRowHeight = 22;

// Without a skin, or with an empty path in it, the program's own folder is used. A file that
// cannot be loaded gives a null image, which paints nothing.
QImage Bitmap(int id) {
    CQZSkin* skin = CQZSkin::GetInstance();
    const QString folder =
        skin && !skin->m_strAppPath.isEmpty() ? skin->m_strAppPath : QCoreApplication::applicationDirPath();
    return QImage(QStringLiteral("%1/Res/note/%2.png").arg(folder).arg(id));
}

class NoteDelegate : public QStyledItemDelegate {
public:
    explicit NoteDelegate(CNoteList* list) : QStyledItemDelegate(list), m_list(list) {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override {
        return QSize(option.rect.width(), kRowHeight);
    }
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QRect r = option.rect;
        const int row = index.row();
        const int kind = m_list->RowKind(row);
        const int exp = m_list->ExpandedRow();
        // The detail row has no note of its own, so it is painted from the note of the expanded
        // row above it.
        const stNoteInfo* n = kind == 2 ? m_list->NoteAt(exp) : m_list->NoteAt(row);
        p->save();
        p->fillRect(r, Qt::white);
        p->setPen(QColor(77, 77, 77));
        const QRect textFrom(r.left() + 36, r.top() + 5, r.width() - 36, r.height() - 5);
        if (kind == 0 || kind == 1) {
            if (kind == 0)
                p->drawImage(QPoint(r.left() + 1, r.top()), m_list->bmpRowStart.copy(0, 0, 18, 21));
            else
                p->drawImage(QRect(r.left() + 1, r.top(), r.width(), 22), m_list->bmpExpanded);
            if (n) {
                DrawMarks(p, r, *n);
                p->drawImage(QPoint(r.left() + 14, r.top() + 1), m_list->bmpNote);
                if (kind == 0 && n->isremind != 0) p->drawImage(QPoint(r.right() - 18, r.top() + 6), m_list->bmpAlarm);
                p->drawText(textFrom, Qt::AlignLeft | Qt::AlignTop, CNoteList::ShortTitle(n->theme));
            }
        } else {
            p->drawImage(QRect(r.left() + 1, r.top(), r.width(), 22), m_list->bmpDetail);
            if (n) {
                if (n->isremind != 0) {
                    p->drawImage(QPoint(r.right() - 18, r.top() + 6), m_list->bmpAlarm);
                    p->drawText(QRect(r.left() + 32, r.top() + 4, r.width() - 32, r.height() - 4),
                                Qt::AlignLeft | Qt::AlignTop, CNoteList::DetailText(*n));
                } else {
                    p->drawText(textFrom, Qt::AlignLeft | Qt::AlignTop, CNoteList::DetailText(*n));
                }
            }
        }
        p->restore();
    }

private:
    void DrawMarks(QPainter* p, const QRect& r, const stNoteInfo& n) const {
        const QImage& m = m_list->bmpMarks;
        switch (CNoteList::MarkKind(n)) {
        case 3: p->drawImage(QPoint(r.left() + 1, r.top() - 1), m, QRect(0, -2, 10, 22)); break;
        case 1: p->drawImage(QPoint(r.left() + 1, r.top()), m, QRect(0, 0, 10, 10)); break;
        case 2: p->drawImage(QPoint(r.left() + 1, r.top() + 12), m, QRect(0, 11, 10, 10)); break;
        default: break;
        }
    }
    CNoteList* m_list;
};
}  // namespace

CNoteList::CNoteList(CListNotify* owner, QWidget* parent) : QListWidget(parent), m_owner(owner) {
    bmpExpanded = Bitmap(8005);
    bmpDetail = Bitmap(8006);
    bmpRowStart = Bitmap(8015);
    bmpAlarm = Bitmap(8019);
    bmpNote = Bitmap(8028);
    bmpMarks = Bitmap(8031);
    setItemDelegate(new NoteDelegate(this));
    // This holds because the delegate and the items both use kRowHeight; a row of another height
    // would break the list's layout.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // As a child of the viewport, the link can take its geometry straight from visualItemRect,
    // which uses viewport coordinates.
    m_link = new CHyperLink(viewport());
    m_link->SetLabel(QStringLiteral("×"));
    m_link->SetFontBolder(true);
    m_link->SetHasLink(true);
    m_link->SetRcvMsgWnd(this);
    m_link->hide();
}

CNoteList::~CNoteList() { DeleteAllNotes(); }

// Gives null for a row out of range and for the detail row, whose item carries no pointer. The
// list keeps ownership, so the result is good only until the row is freed.
stNoteInfo* CNoteList::NoteAt(int row) const {
    QListWidgetItem* it = item(row);
    return it ? static_cast<stNoteInfo*>(it->data(kNoteRole).value<void*>()) : nullptr;
}

void CNoteList::AddNote(const stNoteInfo& n) {
    auto* it = new QListWidgetItem(QString::fromStdU16String(n.theme));
    // The item stores just the pointer and will not delete the copy, so a note row has to be
    // removed through FreeRow.
    it->setData(kNoteRole, QVariant::fromValue<void*>(new stNoteInfo(n)));
    it->setSizeHint(QSize(0, kRowHeight));
    addItem(it);
}

void CNoteList::LoadNotes(const std::list<stNoteInfo>& notes) {
    for (const stNoteInfo& n : notes) AddNote(n);
}

// Matches by GUID and overwrites the copy in place, so pointers from NoteAt stay valid. The first
// match ends the search, and an unknown GUID changes nothing.
void CNoteList::ModifyNote(const stNoteInfo& n) {
    for (int row = 0; row < count(); ++row) {
        stNoteInfo* copy = NoteAt(row);
        if (!copy || copy->strGUID != n.strGUID) continue;
        *copy = n;
        item(row)->setText(QString::fromStdU16String(n.theme));
        viewport()->update();
        return;
    }
}

// The note goes first because its pointer is reached through the item. takeItem hands the item to
// the caller, hence the second delete.
void CNoteList::FreeRow(int row) {
    delete NoteAt(row);
    delete takeItem(row);
}

// Rows are freed from the end. An open detail row can pass through FreeRow too, since deleting its
// null note does nothing.
void CNoteList::DeleteAllNotes() {
    while (count() > 0) FreeRow(count() - 1);
    m_expanded = -2;
    if (m_link) m_link->hide();
}

// Gives 1 for the expanded row, 2 for the detail row below it and 0 for the rest. A negative
// m_expanded means that no row is open.
int CNoteList::RowKind(int row) const {
    if (m_expanded >= 0 && row == m_expanded) return 1;
    if (m_expanded >= 0 && row == m_expanded + 1) return 2;
    return 0;
}

// Bit 1 stands for important and bit 2 for urgency, so a note with both gives 1 | 2 = 3, the case
// drawn from one tall piece of the marks image.
int CNoteList::MarkKind(const stNoteInfo& n) {
    return (n.important == 1 ? 1 : 0) | (n.urgency == 1 ? 2 : 0);
}

// The limit and the cut differ: a title of 20 characters stays whole, while one of 21 becomes 14
// plus three dots.
QString CNoteList::ShortTitle(const std::u16string& title) {
    const QString t = QString::fromStdU16String(title);
    return t.size() > 20 ? t.left(14) + QStringLiteral("...") : t;
}

QString CNoteList::ShortContent(const std::u16string& content) {
    const QString t = QString::fromStdU16String(content);
    return t.size() > 14 ? t.left(14) + QStringLiteral("...") : t;
}

// A note without a reminder shows its shortened content; with one it shows the local time, such as
// "09:05", which fits the buffer with its terminator.
QString CNoteList::DetailText(const stNoteInfo& n) {
    if (n.isremind == 0) return ShortContent(n.content);
    const std::tm tm = note::LocalTime(n.ulremindtime);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M", &tm);
    return QString::fromLatin1(text);
}

// Opens row a, closing the one open before. A click on the open row or its detail row leaves
// things as they are. The row numbers count the detail row, so they can differ from the position
// of the note.
void CNoteList::ClickRow(int a) {
    if (a < 0 || a >= count()) return;
    const int b = m_expanded;
    if (b >= 0 && a != b && a != b + 1) {
        delete takeItem(b + 1);
        item(b)->setSelected(false);
        viewport()->update();
    }
    if (b >= 0 && (a == b || a == b + 1)) return;
    int expand = a;
    // Removing the old detail row moves later rows up by one. With row 1 open and its detail at 2,
    // a click on row 4 must open row 3.
    if (b >= 0 && b < a) expand = a - 1;
    m_expanded = expand;
    auto* detail = new QListWidgetItem(item(expand)->text());
    detail->setSizeHint(QSize(0, kRowHeight));
    // The detail item gets no note pointer, which keeps one owner for each copy.
    insertItem(expand + 1, detail);
    item(expand)->setSelected(true);
    setCurrentRow(expand);
    const QRect r = visualItemRect(item(expand));
    m_link->setGeometry(r.right() - 19, r.top() + 4, 19, r.height() - 4);
    m_link->show();
    viewport()->update();
}

// Returns 1 for change, 2 for delete and 0 when the menu is dismissed. A menu function that has
// been set replaces the popup and must use the same codes.
int CNoteList::ChooseFromMenu(const QPoint& global) {
    if (menu) return menu(global);
    QMenu m(parentWidget());
    QAction* change = m.addAction(note::LangText("note.noteorder.change"));
    QAction* del = m.addAction(note::LangText("note.noteorder.delete"));
    QAction* chosen = m.exec(global);
    return chosen == change ? 1 : chosen == del ? 2 : 0;
}

void CNoteList::RightClickRow(int row, const QPoint& global) {
    if (row < 0 || row >= count()) return;
    // Opening the row first makes m_expanded point at the clicked note, even when the click lands
    // on the detail row, so both commands act on the right one.
    ClickRow(row);
    const int command = ChooseFromMenu(global);
    if (command == 1) {
        if (stNoteInfo* n = NoteAt(m_expanded)) m_owner->EditNote(n);
        viewport()->update();
    } else if (command == 2) {
        DeleteExpanded();
    }
}

// Edits the expanded note and uses row only as a range check. The press that precedes a double
// click has already opened the row through ClickRow.
void CNoteList::DoubleClickRow(int row) {
    if (row < 0 || row >= count()) return;
    if (stNoteInfo* n = NoteAt(m_expanded)) m_owner->EditNote(n);
    viewport()->update();
}

int CNoteList::OnLinkClicked(const QString& label) {
    if (label == QStringLiteral("×")) DeleteExpanded();
    return 1;
}

void CNoteList::DeleteExpanded() {
    if (m_expanded < 0) return;
    stNoteInfo* n = NoteAt(m_expanded);
    if (!n) return;
    // The owner receives a pointer to the list's own copy, so it must be told before that copy is
    // freed below.
    m_owner->DeleteNote(n);
    // The detail row has to go first: once the expanded row is taken, the detail row would sit at
    // m_expanded instead.
    delete takeItem(m_expanded + 1);
    FreeRow(m_expanded);
    m_expanded = -2;
    clearSelection();
    viewport()->update();
    m_link->hide();
}

void CNoteList::mousePressEvent(QMouseEvent* e) {
    QListWidgetItem* it = itemAt(e->position().toPoint());
    // Empty space gives -1, which the row handlers reject. The base handler is not called, so
    // selection follows ClickRow alone.
    const int row = it ? this->row(it) : -1;
    if (e->button() == Qt::LeftButton) ClickRow(row);
    else if (e->button() == Qt::RightButton) RightClickRow(row, e->globalPosition().toPoint());
}

void CNoteList::mouseDoubleClickEvent(QMouseEvent* e) {
    QListWidgetItem* it = itemAt(e->position().toPoint());
    DoubleClickRow(it ? row(it) : -1);
}

void CNoteList::resizeEvent(QResizeEvent* e) {
    QListWidget::resizeEvent(e);
    // The link is placed by hand and does not follow the row's width, so it is set again at the
    // new right edge.
    if (m_expanded >= 0 && item(m_expanded)) {
        const QRect r = visualItemRect(item(m_expanded));
        m_link->setGeometry(r.right() - 19, r.top() + 4, 19, r.height() - 4);
    }
}

bool CNoteList::event(QEvent* e) {
    if (e->type() == qzplat::CMessageEvent::TypeFor(QZ_MSG_LINK_CLICK)) {
        auto* click = static_cast<CHyperLinkClickEvent*>(e);
        OnLinkClicked(click->m_strLabel);
        return true;
    }
    return QListWidget::event(e);
}

// The panel window and the view switcher.
#include "docshelf/DocShelfFrame.h"

#include <QMetaObject>
#include <QResizeEvent>

#include "docshelf/LabelPanel.h"
#include "docshelf/QZPanel.h"
#include "docshelf/TypeFilePanel.h"
#include "docshelf/ShelfState.h"
#include "qzui/QZSkin.h"
#include "qzui/WndMsg.h"
#include "skin/SmallControls.h"

namespace docshelf {

// Builds an accordion of three views: folders, labels and file types. The panel stretches its
// switcher over its whole area, and the switcher keeps the header buttons in two groups, one
// stacked down from the top edge and one resting on the bottom edge, with the active view filling
// the space between. A button click regroups the headers, switches and refills the view, then lays
// everything out again. Button positions double as view indexes, so the order in which buttons are
// added has to match the switcher's index-to-view mapping.
CDOCSHELFBkCtrl::CDOCSHELFBkCtrl(QWidget* parent) : QWidget(parent), m_list(this) {
    qzui::SetDlgCtrlID(this, kControlId);
    hide();
    qzui::SetDlgCtrlID(&m_list, kSwitcherId);
    m_list.setGeometry(0, 0, 0, 0);
    m_list.show();
    m_list.AddButton(Text("docshelf.btn.path"), kPathButton, true);
    m_list.AddButton(Text("docshelf.btn.label"), kLabelButton, false);
    m_list.AddButton(Text("docshelf.btn.type"), kTypeButton, false);
}

CDOCSHELFBkCtrl::~CDOCSHELFBkCtrl() = default;

void CDOCSHELFBkCtrl::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    m_list.setGeometry(0, 0, width(), height());
    m_list.update();
}

CDOCSHELFList::CDOCSHELFList(QWidget* parent) : QWidget(parent) {
    m_pQZPanel = new CQZPanel(this);
    qzui::SetDlgCtrlID(m_pQZPanel, kFolderView);
    // The type and label views come with their own work; until then they stay empty.
    m_pTypePanel = new CTypeFilePanel(this);
    qzui::SetDlgCtrlID(m_pTypePanel, kTypeView);
    m_pLabelPanel = new CLabelPanel(this);
    qzui::SetDlgCtrlID(m_pLabelPanel, kLabelView);
    // The cast gives the braced list a single element type, which the range loop needs to deduce
    // it.
    for (QWidget* v : {static_cast<QWidget*>(m_pQZPanel), m_pTypePanel, m_pLabelPanel}) {
        v->setGeometry(0, 0, 0, 0);
        v->show();
    }
}

CDOCSHELFList::~CDOCSHELFList() = default;

CListButton* CDOCSHELFList::Button(int index) const {
    return index >= 0 && index < int(m_buttons.size()) ? m_buttons[index].button : nullptr;
}

bool CDOCSHELFList::IsTop(int index) const {
    return index >= 0 && index < int(m_buttons.size()) && m_buttons[index].m_Toped;
}

// Follows button order, not construction order: labels are 1 and file types 2, although the type
// view is created first.
QWidget* CDOCSHELFList::View(int index) const {
    switch (index) {
    case 0: return m_pQZPanel;
    case 1: return m_pLabelPanel;
    case 2: return m_pTypePanel;
    default: return nullptr;
    }
}

void CDOCSHELFList::AddButton(const QString& text, int id, bool atTop) {
    auto* b = new CListButton(this);
    int top = 0;
    for (const Entry& e : m_buttons) top += e.button->height();
    b->setText(text);
    qzui::SetDlgCtrlID(b, id);
    // Later moves reuse the button's current width and a resize never widens it, so the extra 2000
    // pixels keep the header spanning a panel that grows.
    b->setGeometry(0, top, width() + 2000, kButtonHeight);
    if (auto font = CQZSkin::GetInstance()->GetLangFontInfo(2, 1)) b->setFont(*font);
    int index = int(m_buttons.size());
    m_buttons.push_back({b, index, atTop});
    connect(b, &QAbstractButton::clicked, this, [this, id] { OnCmdMsg(id); });
    b->show();
    ++m_ButtonCount;
}

int CDOCSHELFList::TopHeight() const {
    int h = 0;
    for (const Entry& e : m_buttons)
        if (e.m_Toped) h += e.button->height();
    return h;
}

int CDOCSHELFList::BottomHeight() const {
    int h = 0;
    for (const Entry& e : m_buttons)
        if (!e.m_Toped) h += e.button->height();
    return h;
}

// Walks from the last button back to c + 1, stacking upwards. With a height of 600 and 30-pixel
// buttons, c = 0 puts button 2 at 570 and button 1 at 540.
void CDOCSHELFList::MoveAfterToBottom(int c) {
    int moved = 0;
    for (int i = int(m_buttons.size()) - 1; i > c; --i) {
        Entry& e = m_buttons[i];
        int h = e.button->height();
        e.button->setGeometry(0, height() - moved - h, e.button->width(), h);
        moved += h;
        e.m_Toped = false;
    }
}

void CDOCSHELFList::MoveUpToTop(int c) {
    for (int i = 0; i <= c && i < int(m_buttons.size()); ++i) {
        Entry& e = m_buttons[i];
        if (e.m_Toped) continue;
        // TopHeight() has to be read before the flag is set, otherwise the button's own height
        // would be counted and leave a gap above it.
        e.button->setGeometry(0, TopHeight(), e.button->width(), e.button->height());
        e.m_Toped = true;
    }
}

bool CDOCSHELFList::OnCmdMsg(int id) {
    int c = -1;
    for (const Entry& e : m_buttons)
        if (qzui::GetDlgCtrlID(e.button) == id) c = e.index;
    if (c < 0) return false;
    if (m_buttons.size() > 1) {
        // A header already at the top sends those after it down; one at the bottom rises together
        // with all before it. Either way the top group ends exactly at c.
        if (m_buttons[c].m_Toped)
            MoveAfterToBottom(c);
        else
            MoveUpToTop(c);
        ShowButtonItems(c, true);
    }
    // Queued, so it runs after the click has been handled; with a single button it is the only
    // layout done here.
    QMetaObject::invokeMethod(this, &CDOCSHELFList::Layout, Qt::QueuedConnection);
    return true;
}

void CDOCSHELFList::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Layout();
}

void CDOCSHELFList::Layout() {
    QWidget* views[3] = {m_pQZPanel, m_pLabelPanel, m_pTypePanel};
    bool anyShown = false;
    for (QWidget* v : views) {
        if (!v) return;
        anyShown = anyShown || !v->isHidden();
    }
    if (!anyShown) return;
    // Places the bottom group again, since its positions depend on the current height and would be
    // stale after a resize.
    if (!m_buttons.empty() && IsTop(bIndex)) MoveAfterToBottom(bIndex);
    int top = TopHeight();
    int bottom = height() - BottomHeight();
    QWidget* v = View(bIndex);
    if (v && !v->isHidden()) {
        // With a height of 600, one 30-pixel button on top and two below, the view gets the span
        // from 30 to 540, less the inset on each side.
        v->setGeometry(kInset, top + kInset, width() - 2 * kInset, bottom - top - 2 * kInset);
        v->update();
    }
}

void CDOCSHELFList::ShowButtonItems(int index, bool force) {
    if (index < 0 || index > 2) {
        Log().error("CDOCSHELFList::ShowButtonItems: no view %d", index);
        return;
    }
    if (CListButton* old = Button(bIndex)) old->SetActive(false);
    bIndex = index;
    if (CListButton* now = Button(bIndex)) now->SetActive(true);
    for (int i = 0; i < 3; ++i)
        if (QWidget* v = View(i)) v->setVisible(i == index);
    // Unforced calls fill a view only once; clicks pass force, so even clicking the active header
    // rebuilds its tree.
    if (force || !m_filled[index]) {
        m_filled[index] = true;
        if (index == 0)
            m_pQZPanel->ReDrawFolderTree();
        else if (index == 1)
            static_cast<CLabelPanel*>(m_pLabelPanel)->RebuildLabelTree();
        else
            static_cast<CTypeFilePanel*>(m_pTypePanel)->RebuildTypeTree();
    }
    Layout();
}

}  // namespace docshelf

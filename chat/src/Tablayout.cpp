/*
 * Keeps a row of tab buttons over a stack of panes and shows the selected pane. AddTab takes over
 * a pane, makes its button and may widen the strip; a button's command comes back through event()
 * to SelectTab. Panes and buttons sit in two maps under the same index, and m_nCount is the number
 * of tabs less one, so -1 means empty. Width changes go through ChangeWidth, which places the
 * panes and then tells the notify object.
 */
#include "Tablayout.h"

#include <algorithm>

#include "ChatmsgLib.h"
#include "qzui/SSDialog.h"
#include "qzui/WndMsg.h"

CTablayout::CTablayout(TablayOutNotify* notify, QWidget* parent) : QWidget(parent), m_pNotify(notify) {
    CQZSkin::GetInstance()->GetIDBtnInfo(3, 1, m_btnInfo, QStringLiteral("MainTabBtnInfo"));
}

CTablayout::~CTablayout() { DestroyAll(); }

QWidget* CTablayout::GetPane(int index) const {
    const auto it = m_tabs.find(index);
    return it == m_tabs.end() ? nullptr : it->second.pane;
}

CQZTabbtn* CTablayout::GetButton(int index) const {
    const auto it = m_buttons.find(index);
    return it == m_buttons.end() ? nullptr : it->second.get();
}

int CTablayout::AddTab(const stTabInfo& info) {
    if (m_tabs.count(info.index)) return 0;
    if (!info.pane || int(m_tabs.size()) >= kMaxTabs) return 1;
    {
        CModuleStateMana state(ChatmsgModuleInfo());
        info.pane->setParent(this);
        if (auto* dialog = qobject_cast<qz::UI::Dialogs::SSDialog*>(info.pane)) {
            dialog->setWindowFlags(Qt::Widget);
            if (!dialog->Create()) {
                // The pane goes back without a parent, so it still belongs to the caller after a
                // failure.
                info.pane->setParent(nullptr);
                return 0;
            }
        }
    }
    // Raised before CreateButton, which takes the new button's position from it.
    ++m_nCount;
    CreateButton(info.index);
    m_tabs[info.index] = Tab{info.pane, info.width, m_nHeight};
    info.pane->setGeometry(0, kButtonTop, m_nWidth, std::max(0, m_nHeight - kButtonTop));
    info.pane->hide();
    if (m_nWidth < info.width) ChangeWidth(info.width);
    if (info.select) SelectTab(info.index);
    return 1;
}

namespace chatmsg {

void SetupTabButton(CQZTabbtn& button, const stBtnInfo& d, QWidget* parent, int id, const QRect& place, bool visible) {
    CQZSkin* skin = CQZSkin::GetInstance();
    button.Create(chatmsg::LangText(d.TextInfo.toUtf8().constData()),
                  qzui::WS_CHILD | (visible ? qzui::WS_VISIBLE : 0) | qzui::BS_OWNERDRAW, place, parent, id);
    button.SetBtnTextFont(skin->GetLangFontInfo(2, 1));
    button.SetBtnTextColor(QZ_RGB(0, 84, 198), QZ_RGB(219, 82, 0), QZ_RGB(4, 69, 130));
    button.SetSelectShadePath(skin->m_strTabBtnLeftShade, skin->m_strTabBtnRightShade);
    button.SetBtnImages(d.NormalPath, d.OverPath, d.btnDownPath);
    button.SetAllwaysSelected(0);
}

}  // namespace chatmsg

// The index picks both the skin record and the control id. Without a record there is no button,
// and SelectTab then refuses that index.
bool CTablayout::CreateButton(int index) {
    if (index < 0 || index >= int(m_btnInfo.size())) return false;
    auto button = std::make_unique<CQZTabbtn>();
    // The first button stands at x 1, the second at 83. The step of 82 is the width of 70 plus the
    // 12 a selected button gains, so neighbours do not overlap.
    const QRect place((m_nCount)*kButtonStep + 1, 1, kButtonWidth, kButtonHeight);
    chatmsg::SetupTabButton(*button, m_btnInfo[size_t(index)], this, kFirstButtonId + index, place, true);
    m_buttons[index] = std::move(button);
    return true;
}

bool CTablayout::SelectTab(int index) {
    // Selecting the same tab again must stop here, or its button would be resized once more.
    if (index == m_nSelected) return true;
    const auto tab = m_tabs.find(index);
    CQZTabbtn* button = GetButton(index);
    if (tab == m_tabs.end() || !button) return false;
    // Nothing has changed up to this point, so a refused index leaves the old selection as it was.
    if (QWidget* old = GetPane(m_nSelected)) old->hide();
    if (CQZTabbtn* oldButton = GetButton(m_nSelected)) {
        oldButton->SetAllwaysSelected(0);
        oldButton->resize(oldButton->width() - kSelectedWiden, oldButton->height());
    }
    tab->second.pane->show();
    button->SetAllwaysSelected(1);
    button->resize(button->width() + kSelectedWiden, button->height());
    m_nSelected = index;
    return true;
}

bool CTablayout::RemoveTab(int index) {
    const auto tab = m_tabs.find(index);
    if (tab == m_tabs.end()) return false;
    // A neighbour is selected while the old button still exists: the next higher index, or the one
    // before it at the end. From tabs 0, 2 and 5, removing 2 selects 5.
    if (index == m_nSelected && m_tabs.size() > 1) {
        auto next = std::next(tab);
        SelectTab(next != m_tabs.end() ? next->first : std::prev(tab)->first);
    }
    --m_nCount;
    if (m_nCount < 0 || m_nSelected == index) m_nSelected = -1;
    QWidget* pane = tab->second.pane;
    // Erased before ChangeWidth, so the widest pane is sought among the remaining tabs and
    // PlacePanes no longer touches this one.
    m_tabs.erase(tab);
    int widest = 0;
    for (const auto& [i, t] : m_tabs) widest = std::max(widest, t.width);
    ChangeWidth(widest);
    m_buttons.erase(index);
    int n = 0;
    // Closes the gap in index order; only the position changes, so the selected button keeps its
    // extra width.
    for (auto& [i, b] : m_buttons) b->move(n++ * kButtonStep + 1, 1);
    if (auto* dialog = qobject_cast<qz::UI::Dialogs::SSDialog*>(pane)) dialog->DestroyWindow();
    delete pane;
    return true;
}

void CTablayout::PlacePanes() {
    for (auto& [i, t] : m_tabs) {
        // Below a height of 22 the pane gets height 0 instead of a negative one.
        t.pane->setGeometry(0, kButtonTop, m_nWidth, std::max(0, m_nHeight - kButtonTop));
        t.pane->setVisible(i == m_nSelected);
    }
}

void CTablayout::ChangeWidth(int width) {
    const int old = m_nWidth;
    m_nWidth = width;
    PlacePanes();
    if (m_pNotify) m_pNotify->OnTabWidthChanged(old, width);
}

void CTablayout::ChangeHeight(int height) {
    m_nHeight = height;
    PlacePanes();
}

// Deletes the panes without ChangeWidth, so the notify object is not called during destruction.
void CTablayout::DestroyAll() {
    for (auto& [i, t] : m_tabs) {
        if (auto* dialog = qobject_cast<qz::UI::Dialogs::SSDialog*>(t.pane)) dialog->DestroyWindow();
        delete t.pane;
    }
    m_tabs.clear();
    m_buttons.clear();
    m_nSelected = -1;
    m_nCount = -1;
}

bool CTablayout::event(QEvent* e) {
    const bool handled = qzui::DispatchMessage(
        e,
        [this](int id, int) {
            // The id gives the index back: button 1113 selects tab 2.
            if (id >= kFirstButtonId && id < kFirstButtonId + kMaxTabs - 1) SelectTab(id - kFirstButtonId);
            return true;
        },
        [](uint32_t, uintptr_t, intptr_t, intptr_t*) { return false; });
    return handled || QWidget::event(e);
}

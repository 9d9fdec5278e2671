#include "ContactsPane.h"

#include <QEvent>
#include <QResizeEvent>

#include "qzui/WndMsg.h"
#include "qzui/controls/PngButton.h"

namespace talkhub {

ContactsPane::ContactsPane(IPaneHost& host, QWidget* parent) : QWidget(parent), m_host(host) {
    setObjectName(QStringLiteral("ContactsPane"));
}

ContactsPane::~ContactsPane() { ClearPanelButtons(); }

void ContactsPane::SetPanel(int mode, QWidget* panel) {
    if (mode < 0 || mode > 3) return;
    m_panels[static_cast<size_t>(mode)] = panel;
    if (panel) {
        panel->setParent(this);
        panel->setVisible(mode == m_mode && !m_search);
    }
    Layout();
}

void ContactsPane::SetSearchPanel(QWidget* search) {
    m_searchPanel = search;
    if (search) {
        search->setParent(this);
        search->show();
    }
    Layout();
}

QWidget* ContactsPane::Panel(int mode) const {
    return mode >= 0 && mode <= 3 ? m_panels[static_cast<size_t>(mode)].data() : nullptr;
}

void ContactsPane::LoadButtons(const CQZSkin* skin) {
    m_selected = 0;
    ClearPanelButtons();
    std::vector<stPngInfo> records;
    if (skin) skin->GetIDPngInfo(3, 0, records, QStringLiteral("PngBtnInfo"));
    CreateButtons(records);
}

QRect ContactsPane::ButtonRect(const stPngInfo& r, const QSize& client) {
    auto x = [&](int v) { return v < 0 ? client.width() + v : v; };
    auto y = [&](int v) { return v < 0 ? client.height() + v : v; };
    const int left = x(r.left), top = y(r.top), right = x(r.right), bottom = y(r.bottom);
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

QString ContactsPane::Text(const CQZSkin* skin, const QString& key) const {
    if (key.isEmpty()) return {};
    const QString text = skin ? skin->GetLangTextInfo(key) : QString();
    return text.isEmpty() ? key : text;
}

void ContactsPane::CreateButtons(const std::vector<stPngInfo>& records) {
    const CQZSkin* skin = CQZSkin::GetInstance();
    for (const stPngInfo& r : records) {
        if (r.SourceID <= 0) continue;
        auto* b = new PngButton(this);
        b->Create(Text(skin, r.stext), qzui::WS_CHILD | qzui::WS_VISIBLE | qzui::BS_OWNERDRAW,
                  ButtonRect(r, size()), this, kFirstButtonId + r.SourceID);
        b->SetBtnImages(r.NormalPath, r.OverPath, r.btnDownPath);
        b->SetBtnTextAlign(r.testalign);
        b->SetTooltipText(Text(skin, r.sToolTipText), 1);
        b->setVisible(!m_search);
        m_buttons.push_back(b);
        m_records.push_back(r);
    }
    SelectButton(m_selected);
}

void ContactsPane::ClearPanelButtons() {
    m_records.clear();
    for (PngButton* b : m_buttons) {
        b->DestroyWindow();
        delete b;
    }
    m_buttons.clear();
}

void ContactsPane::SelectButton(int index) {
    if (m_selected >= 0 && m_selected < static_cast<int>(m_buttons.size()))
        m_buttons[static_cast<size_t>(m_selected)]->SetAllwaysSelected(0);
    m_selected = index;
    if (index >= 0 && index < static_cast<int>(m_buttons.size()))
        m_buttons[static_cast<size_t>(index)]->SetAllwaysSelected(1);
    update();
}

void ContactsPane::OnCommand(int id) {
    if (id < 1112 || id > 1120) return;
    switch (id) {
    case 1112: ShowOrgPanel(); break;
    case 1113:
        ShowGroupPanel();
        m_host.RequestListUpdate(1);
        m_host.CountAppUse(u"APPCOUNT_10");
        break;
    case 1114:
        ShowRecentPanel();
        m_host.CountAppUse(u"APPCOUNT_11");
        break;
    case 1115:
        ShowCommonPanel();
        m_host.RequestListUpdate(3);
        m_host.CountAppUse(u"APPCOUNT_12");
        break;
    default: break;
    }
    SelectButton(id - 1112);
}

void ContactsPane::ShowOnly(int mode) {
    for (int i = 0; i < 4; ++i)
        if (QWidget* p = Panel(i)) p->setVisible(i == mode);
    m_mode = mode;
}

void ContactsPane::ShowOrgPanel() {
    if (m_mode != ORG || m_search) {
        ShowOnly(ORG);
        return;
    }
    // Already there: select the own entry.
    m_host.LocateUser(m_host.OwnUserId());
}

void ContactsPane::ShowGroupPanel() {
    m_host.RefreshGroups();
    ShowOnly(GROUPS);
}

void ContactsPane::ShowRecentPanel() {
    if (m_host.SignedIn()) m_host.RefreshRecent();
    ShowOnly(RECENT);
}

void ContactsPane::ShowCommonPanel() { ShowOnly(COMMON); }

void ContactsPane::EnterSearchView() {
    for (int i = 0; i < 4; ++i)
        if (QWidget* p = Panel(i)) p->hide();
    for (PngButton* b : m_buttons) b->hide();
    m_search = true;
    Layout();
}

void ContactsPane::LeaveSearchView() {
    m_search = false;
    if (QWidget* p = Panel(m_mode)) p->show();
    for (PngButton* b : m_buttons) b->show();
    Layout();
}

void ContactsPane::ApplySkinTexts(const CQZSkin* skin) {
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        if (!m_buttons[i]->IsWindow()) continue;
        m_buttons[i]->setText(Text(skin, m_records[i].stext));
        m_buttons[i]->SetTooltipText(Text(skin, m_records[i].sToolTipText), 1);
    }
}

void ContactsPane::ApplySkin(const CQZSkin* skin) {
    ApplySkinTexts(skin);
    update();
    for (int i = 0; i < 4; ++i)
        if (QWidget* p = Panel(i)) p->update();
    if (m_searchPanel) m_searchPanel->update();
}

void ContactsPane::Layout() {
    const int w = width(), h = height();
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        m_buttons[i]->setGeometry(ButtonRect(m_records[i], size()));
        m_buttons[i]->SetMoveFlag(1);
    }
    if (m_searchPanel) m_searchPanel->setGeometry(0, 0, w, m_search ? h + kSearchHeight : kSearchHeight);
    for (int i = 0; i < 4; ++i)
        if (QWidget* p = Panel(i)) p->setGeometry(0, kPanelTop, w, std::max(0, h - kPanelTop));
}

bool ContactsPane::event(QEvent* e) {
    if (const qzplat::CMessageEvent* m = qzui::AsMessage(e); m && m->msg == qzui::WM_COMMAND) {
        const int id = static_cast<int>(qzui::LoWord(m->wParam));
        if (id >= 1112 && id <= 1120) {
            OnCommand(id);
            return true;
        }
    }
    return QWidget::event(e);
}

void ContactsPane::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Layout();
}

}  // namespace talkhub

/*
 * Draws a row of caption buttons described by skin records, and shows one of four panels below
 * them or, during a search, the search area in their place. CreateButtons keeps a button and its
 * record at the same index; Layout turns the records into rectangles, lets FitButtonRow correct
 * them and places everything. A panel command arrives in event and goes to OnCommand, which
 * switches the panel and moves the selected mark. The search view hides panels and buttons but
 * leaves the mode alone, so that leaving it brings the same panel back. Changes of size, captions
 * or search state end in Layout.
 */
#include "ContactsPane.h"

#include <QEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <numeric>

#include "qzui/WndMsg.h"
#include "qzui/XPImage.h"
#include "qzui/controls/PngButton.h"

namespace talkhub {

namespace {
constexpr int kTabPadding = 6;  // room left and right of a panel button's caption
constexpr int kTabCap = 4;      // the picture's rounded ends, kept unstretched

// A panel button: its picture stretched over the button (the rounded ends kept) and the
// caption centred, so that the row can take the width its captions need.
class PaneTabButton : public PngButton {
public:
    using PngButton::PngButton;
    int TextWidth() const {
        return text().isEmpty() ? 0 : QFontMetrics(TextFont()).horizontalAdvance(text());
    }

protected:
    // A held or selected button takes the pressed picture before hovering is looked at. Example: a
    // picture 40 pixels wide on a button of 100 has cap 4, so 4 pixels at each end keep their
    // width and the middle 32 are stretched over 92. The height is stretched throughout.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QString& path = isDown() || GetAllwaysSelected() ? GetPressedPath() : m_bHover ? GetHoverPath() : GetNormalPath();
        const QImage& picture = Picture(path);
        if (!picture.isNull()) {
            const int cap = std::min(kTabCap, picture.width() / 2), w = width(), h = height();
            const int pw = picture.width(), ph = picture.height();
            p.drawImage(QRect(0, 0, cap, h), picture, QRect(0, 0, cap, ph));
            // A picture 8 pixels wide has no middle left (8 - 2 * 4 = 0), so at least one column
            // is taken as the source.
            p.drawImage(QRect(cap, 0, std::max(0, w - 2 * cap), h), picture, QRect(cap, 0, std::max(1, pw - 2 * cap), ph));
            p.drawImage(QRect(w - cap, 0, cap, h), picture, QRect(pw - cap, 0, cap, ph));
        }
        if (!text().isEmpty()) {
            p.setFont(TextFont());
            p.setPen(TextColour());
            p.drawText(rect().translated(isDown() ? 1 : 0, isDown() ? 1 : 0), Qt::AlignCenter | Qt::TextSingleLine, text());
        }
    }

private:
    // Loads a picture once per path and keeps whatever the load returned, a null picture too,
    // which is then not tried again. The reference points into the vector and holds only until
    // another path is added, so paintEvent works with one at a time.
    const QImage& Picture(const QString& path) {
        auto it = std::find_if(m_pictures.begin(), m_pictures.end(), [&](const auto& e) { return e.first == path; });
        if (it == m_pictures.end()) {
            m_pictures.emplace_back(path, qz::Drawing::XPImage::FromFile(path));
            return m_pictures.back().second;
        }
        return it->second;
    }
    std::vector<std::pair<QString, QImage>> m_pictures;
};
}  // namespace

ContactsPane::ContactsPane(IPaneHost& host, QWidget* parent) : QWidget(parent), m_host(host) {
    setObjectName(QStringLiteral("ContactsPane"));
}

// The buttons are also Qt children of the pane. Deleting them here takes them out of the child
// list before QWidget's destructor would delete them itself.
ContactsPane::~ContactsPane() { ClearPanelButtons(); }

void ContactsPane::SetPanel(int mode, QWidget* panel) {
    if (mode < 0 || mode > 3) return;
    m_panels[static_cast<size_t>(mode)] = panel;
    if (panel) {
        panel->setParent(this);
        // setParent hides the widget, so visibility is set after it: shown when its mode is the
        // current one and no search is on.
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
    // Back to the first button before the new ones are made, since CreateButtons marks the button
    // at m_selected.
    m_selected = 0;
    ClearPanelButtons();
    std::vector<stPngInfo> records;
    if (skin) skin->GetIDPngInfo(3, 0, records, QStringLiteral("PngBtnInfo"));
    CreateButtons(records);
}

// Example: in a client 300 wide, left -60 and right -10 become 240 and 290, a width of 50. Zero
// counts from the left or top edge, and right and bottom are exclusive. A reversed pair gives an
// extent of 0, not a negative one.
QRect ContactsPane::ButtonRect(const stPngInfo& r, const QSize& client) {
    auto x = [&](int v) { return v < 0 ? client.width() + v : v; };
    auto y = [&](int v) { return v < 0 ? client.height() + v : v; };
    const int left = x(r.left), top = y(r.top), right = x(r.right), bottom = y(r.bottom);
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

// Falls back to the key itself when there is no skin or the skin has no text for it.
QString ContactsPane::Text(const CQZSkin* skin, const QString& key) const {
    if (key.isEmpty()) return {};
    const QString text = skin ? skin->GetLangTextInfo(key) : QString();
    return text.isEmpty() ? key : text;
}

// Adds to the buttons already there, which is why LoadButtons clears them first. A skipped record
// goes into neither list, so m_buttons and m_records stay in step.
void ContactsPane::CreateButtons(const std::vector<stPngInfo>& records) {
    const CQZSkin* skin = CQZSkin::GetInstance();
    for (const stPngInfo& r : records) {
        if (r.SourceID <= 0) continue;
        auto* b = new PaneTabButton(this);
        b->Create(Text(skin, r.stext), qzui::WS_CHILD | qzui::WS_VISIBLE | qzui::BS_OWNERDRAW,
                  ButtonRect(r, size()), this, kFirstButtonId + r.SourceID);
        b->SetBtnImages(r.NormalPath, r.OverPath, r.btnDownPath);
        b->SetBtnTextAlign(r.testalign);
        b->SetTooltipText(Text(skin, r.sToolTipText), 1);
        // Buttons made during a search stay hidden until LeaveSearchView shows them.
        b->setVisible(!m_search);
        m_buttons.push_back(b);
        m_records.push_back(r);
    }
    SelectButton(m_selected);
    Layout();
}

void ContactsPane::ClearPanelButtons() {
    m_records.clear();
    for (PngButton* b : m_buttons) {
        b->DestroyWindow();
        delete b;
    }
    m_buttons.clear();
}

// The old button is unmarked before the new index is stored. An index without a button is stored
// all the same, and then no button is marked.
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
    // Control id 1112 is index 0, as the ids start at 1111 + 1. This relies on the records listing
    // the ids 1, 2, 3 and so on in order and without gaps. Ids 1116 to 1120 switch no panel and
    // just move the mark.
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

// The records still hold the text keys, so a language change needs no new buttons. New captions
// have other widths, hence the Layout at the end.
void ContactsPane::ApplySkinTexts(const CQZSkin* skin) {
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        if (!m_buttons[i]->IsWindow()) continue;
        m_buttons[i]->setText(Text(skin, m_records[i].stext));
        m_buttons[i]->SetTooltipText(Text(skin, m_records[i].sToolTipText), 1);
    }
    Layout();
}

void ContactsPane::ApplySkin(const CQZSkin* skin) {
    ApplySkinTexts(skin);
    update();
    for (int i = 0; i < 4; ++i)
        if (QWidget* p = Panel(i)) p->update();
    if (m_searchPanel) m_searchPanel->update();
}

// The result keeps the order of the input, whatever the order on screen. Example: buttons at 10
// and 72, both 60 wide, captions 70 and 40, client 200. The first needs 82, so the row is
// refitted: gap is 2 and span 178, the needs 82 and 52 leave 44, the widths become 104 and 74, and
// the row runs from 10 up to 190.
std::vector<QRect> ContactsPane::FitButtonRow(const std::vector<QRect>& rects, const std::vector<int>& needs,
                                              int clientWidth) {
    std::vector<QRect> out = rects;
    if (rects.empty()) return out;
    // The row: the buttons level with the first one.
    std::vector<size_t> row;
    for (size_t i = 0; i < rects.size(); ++i)
        if (rects[i].top() == rects[0].top() && rects[i].height() == rects[0].height()) row.push_back(i);
    // A rectangle beyond the end of needs counts as having no caption.
    const auto textOf = [&](size_t i) { return i < needs.size() ? needs[i] : 0; };
    bool fits = true;
    for (size_t i : row)
        if (rects[i].right() >= clientWidth || textOf(i) + 2 * kTabPadding > rects[i].width()) fits = false;
    if (fits) return out;
    // Fitted between the first button's left edge and as much room at the right, the
    // buttons as far apart as the skin's first two, each as wide as its caption needs (with
    // the widest padding the room allows) and the rest of the room shared out.
    std::sort(row.begin(), row.end(), [&](size_t a, size_t b) { return rects[a].left() < rects[b].left(); });
    const int n = int(row.size());
    const int left = std::max(0, rects[row[0]].left());
    // The 1 is taken off because right() is inclusive. Overlapping skin buttons give a gap of 0,
    // and one above 8 is cut to 8.
    const int gap = n > 1 ? std::clamp(rects[row[1]].left() - rects[row[0]].right() - 1, 0, 8) : 0;
    const int span = std::max(0, clientWidth - 2 * left - gap * (n - 1));
    std::vector<int> need(n);
    int total = 0;
    // With captions 70 and 40 and a span of 120, the needs add up to 134 at padding 6 and first
    // fit at padding 2, as 74 + 44 = 118.
    for (int pad = kTabPadding; pad >= 0; --pad) {
        for (int k = 0; k < n; ++k) need[k] = std::max(1, textOf(row[k]) + 2 * pad);
        total = std::accumulate(need.begin(), need.end(), 0);
        if (total <= span) break;
    }
    std::vector<int> width(n);
    if (total <= span) {
        const int extra = span - total;
        // The remainder goes to the leftmost buttons, one pixel each, so the row fills span
        // exactly: 44 over three buttons gives 15, 15 and 14.
        for (int k = 0; k < n; ++k) width[k] = need[k] + extra / n + (k < extra % n ? 1 : 0);
    } else {
        // Too wide even without padding, so the widths shrink in proportion: 70 and 40 in a span
        // of 100 get 63 and 36. Rounding down keeps the sum within span, and qint64 keeps the
        // product from overflowing.
        for (int k = 0; k < n; ++k) width[k] = int(qint64(need[k]) * span / total);
    }
    int x = left;
    for (int k = 0; k < n; ++k) {
        QRect& r = out[row[k]];
        r = QRect(x, r.top(), width[k], r.height());
        x += width[k] + gap;
    }
    return out;
}

void ContactsPane::Layout() {
    const int w = width(), h = height();
    std::vector<QRect> rects;
    std::vector<int> needs;
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        // Starts from the record and not from the button's present geometry, so a row that was
        // squeezed once gets the skin's layout back when the pane grows.
        rects.push_back(ButtonRect(m_records[i], size()));
        const auto* tab = dynamic_cast<const PaneTabButton*>(m_buttons[i]);
        needs.push_back(tab ? tab->TextWidth() : 0);
    }
    rects = FitButtonRow(rects, needs, w);
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        m_buttons[i]->setGeometry(rects[i]);
        m_buttons[i]->SetMoveFlag(1);
    }
    if (m_searchPanel) m_searchPanel->setGeometry(0, 0, w, m_search ? h + kSearchHeight : kSearchHeight);
    for (int i = 0; i < 4; ++i)
        if (QWidget* p = Panel(i)) p->setGeometry(0, kPanelTop, w, std::max(0, h - kPanelTop));
}

// The low word of wParam is the control id. 1112 to 1120 belong to the records 1 to 9; other
// commands and events go on to QWidget.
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

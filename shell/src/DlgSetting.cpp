/*
 * Two dialogs let the user pick a language or a skin. Each asks the host for the current value,
 * falls back to the one in the skin object, and builds its controls in OnInitDialog. A pick is
 * kept in m_nLang or m_nSkin, and the dialog ends with IDOK or IDCANCEL; the handlers here do not
 * apply the choice. Both members can change before the user cancels, so they count only after
 * IDOK.
 */
#include "qzshell/DlgSetting.h"

#include <QFontMetrics>
#include <QLineEdit>

#include "qzmodule/QZHostIds.h"
#include "qzmodule/QZModule.h"
#include "qzui/WndMsg.h"

using namespace qzui;

namespace {
constexpr int kIdOk = 1222, kIdCancel = 1223, kIdLangBox = 4011;
// The skin button at index i has the id 10000 + i; OnCommand takes ids up to 10020, which is index
// 20.
constexpr int kFirstSkin = 10000, kLastClickSkin = 10020;
// A COLORREF keeps red in its lowest byte, so 255 is pure red.
constexpr COLORREF kRed = 255, kBlack = 0;

QString Text(const char* key) { return CQZSkin::GetInstance()->GetLangTextInfo(QString::fromUtf8(key)); }

int HostInt(IQZApp* host, int id, int fallback) {
    // Preset so that a missing host, or a query that writes nothing, yields the fallback.
    int value = fallback;
    if (host) host->Query(QZ_HOST_NAME, id, nullptr, &value);
    return value;
}

CXPButton* MakeButton(QWidget* parent, int id, const char* key, const QRect& rect) {
    auto* b = new CXPButton(parent);
    b->Create(Text(key), WS_CHILD | WS_VISIBLE, rect, parent, id);
    return b;
}

void SetLabelColour(CHyperLink* label, COLORREF colour) {
    label->SetTextColor(colour);
    label->update();
}
}  // namespace

// ---- language ----

CDlgLangSet::CDlgLangSet(QWidget* parent, IQZApp* host) : CQZDlgEx(258, parent), m_host(host) {}

CDlgLangSet::~CDlgLangSet() = default;

bool CDlgLangSet::OnInitDialog() {
    SetTitleImage(4096);
    SetSysbtnStyle(256);
    CQZDlgEx::OnInitDialog();
    resize(255, 170);
    setWindowTitle(Text("lang.set.title"));
    m_nCurrent = HostInt(m_host, QZ_PARAM_LANGUAGE, CQZSkin::GetInstance()->m_nLangSet);

    auto label = [this](int id, const QRect& r) {
        auto* l = new CHyperLink(this);
        l->Create(r, this);
        l->SetHasLink(false);
        SetDlgCtrlID(l, id);
        return l;
    };
    m_cmbLang = new CIconComboBox(this);
    m_cmbLang->setGeometry(20, 44, 215, 24);
    // The closed box shows its entry's name.
    m_cmbLang->setEditable(true);
    // lineEdit() is null until the box is editable, so this must follow setEditable.
    m_cmbLang->lineEdit()->setReadOnly(true);
    SetDlgCtrlID(m_cmbLang, kIdLangBox);
    m_lblDemo = label(1232, QRect(20, 76, 215, 20));
    m_lblSample = label(1233, QRect(20, 96, 215, 20));
    m_lblCurrent = label(1234, QRect(20, 116, 215, 20));
    m_btnOk = MakeButton(this, kIdOk, "idbtnok", QRect(95, 138, 70, 24));
    m_btnCancel = MakeButton(this, kIdCancel, "idbtncancel", QRect(170, 138, 70, 24));

    // Each entry keeps its language's id: the ids need not be the positions.
    CQZSkin::GetInstance()->GetLangListInfo(m_list);
    // Stays -1 if no entry has the current id; the box then starts without a selection and
    // SelectedId returns -1.
    int select = -1;
    for (size_t i = 0; i < m_list.size(); ++i) {
        const int pos = m_cmbLang->AddString(m_list[i].strName);
        m_cmbLang->setItemData(pos, m_list[i].nValue);
        if (m_list[i].nValue == m_nCurrent) {
            select = pos;
            m_lblSample->SetLabel(m_list[i].strText);
        }
    }
    m_lblDemo->SetLabel(Text("lang.langdemo"));
    m_lblCurrent->SetLabel(Text("lang.currentlang"));
    // Set before the connect below, so preselecting does not run OnSelChange.
    m_cmbLang->setCurrentIndex(select);
    connect(m_cmbLang, &QComboBox::currentIndexChanged, this, [this](int) { OnSelChange(); });
    return true;
}

int CDlgLangSet::SelectedId() const {
    const int pos = m_cmbLang ? m_cmbLang->currentIndex() : -1;
    return pos < 0 ? -1 : m_cmbLang->itemData(pos).toInt();
}

void CDlgLangSet::OnSelChange() {
    m_nLang = SelectedId();
    m_lblCurrent->SetLabel(m_nLang == m_nCurrent ? Text("lang.currentlang") : Text("lang.selectedlang"));
    for (const stLangInfo& l : m_list)
        if (l.nValue == m_nLang) m_lblSample->SetLabel(l.strText);
}

bool CDlgLangSet::OnCommand(int id, int code) {
    if (id == kIdOk) {
        // Read again here because OnSelChange never ran if the user kept the preselected entry.
        m_nLang = SelectedId();
        EndDialog(IDOK);
        return true;
    }
    if (id == kIdCancel) {
        EndDialog(IDCANCEL);
        return true;
    }
    return CQZDlgEx::OnCommand(id, code);
}

// ---- skin ----

CDlgSkinSet::CDlgSkinSet(QWidget* parent, IQZApp* host) : CQZDlgEx(259, parent), m_host(host) {}

CDlgSkinSet::~CDlgSkinSet() = default;

bool CDlgSkinSet::OnInitDialog() {
    SetSysbtnStyle(256);
    SetTitleImage(4096);
    CQZDlgEx::OnInitDialog();
    CQZSkin* skin = CQZSkin::GetInstance();
    const int current = HostInt(m_host, QZ_PARAM_SKIN, skin->m_nSkinSet);
    // The list lives in the shared skin object and is loaded only while empty.
    if (skin->m_vecSkinInfo.empty()) skin->GetSkinListInfo();
    const auto& skins = skin->m_vecSkinInfo;
    const int columns = std::max<int>(3, int(skins.size()));
    // The width grows from the fourth skin on: three need 40 + 267 = 307 and get the minimum of
    // 392, four get 396.
    resize(std::max(392, 40 + 89 * columns), 226);
    const COLORREF frame = skin->m_clrBtnFrame == QZ_CLR_NONE ? QZ_RGB(0x2B, 0x7C, 0xD3) : skin->m_clrBtnFrame;
    for (size_t i = 0; i < skins.size(); ++i) {
        // The vectors own these widgets although the dialog is their parent. Members are destroyed
        // before the QWidget base, and a deleted child leaves its parent's list, so no widget is
        // deleted twice.
        auto button = std::make_unique<CImageButton>(this);
        SetDlgCtrlID(button.get(), kFirstSkin + int(i));
        button->SetButtonImage(skins[i].strBkPath);
        button->SetSelectedFrameColor(frame);
        button->SetPicDefrect(4);
        button->SetParentNeedDBClickMsg(true);
        button->SetSelected(int(i) == current ? 1 : 0);
        button->setGeometry(20 + 89 * int(i), 40, 86, 105);
        button->installEventFilter(this);
        button->show();
        auto label = std::make_unique<CHyperLink>(this);
        label->Create(QRect(), this);
        label->SetHasLink(false);
        label->SetLabel(Text(skins[i].strName.toUtf8().constData()));
        SetLabelColour(label.get(), int(i) == current ? kRed : kBlack);
        const int w = QFontMetrics(label->font()).horizontalAdvance(label->GetLabel()) + 2;
        // Centres the name in an 80-pixel span beneath its button: with w = 40 and i = 1, x is 20
        // + 89 + 26 = 135. A name wider than 80 sticks out equally on both sides.
        label->setGeometry((80 - w) / 2 + 89 * int(i) + 26, 152, w, 20);
        label->show();
        m_buttons.push_back(std::move(button));
        m_labels.push_back(std::move(label));
    }
    // Placed from the right edge, so the resize above has to come first.
    m_btnOk = MakeButton(this, kIdOk, "idbtnok", QRect(width() - 160, 188, 70, 24));
    m_btnCancel = MakeButton(this, kIdCancel, "idbtncancel", QRect(width() - 82, 188, 70, 24));
    setWindowTitle(Text("logon.skin.set"));
    m_nSkin = current;
    return true;
}

// Notes which button was double-clicked, for OnMessage to use, and passes the event on so that the
// button still gets it.
bool CDlgSkinSet::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseButtonDblClick)
        for (size_t i = 0; i < m_buttons.size(); ++i)
            if (m_buttons[i].get() == watched) m_nDblClicked = int(i);
    return CQZDlgEx::eventFilter(watched, e);
}

// Updates every button and label so that at most one is marked. It indexes both vectors together,
// which works because OnInitDialog adds to them in pairs.
void CDlgSkinSet::Choose(int index) {
    m_nSkin = index;
    for (size_t i = 0; i < m_buttons.size(); ++i) {
        m_buttons[i]->SetSelected(int(i) == index ? 1 : 0);
        SetLabelColour(m_labels[i].get(), int(i) == index ? kRed : kBlack);
    }
}

bool CDlgSkinSet::OnCommand(int id, int code) {
    if (id == kIdOk) {
        EndDialog(IDOK);
        return true;
    }
    if (id == kIdCancel) {
        EndDialog(IDCANCEL);
        return true;
    }
    // The lower bound is tested before the subtraction, as a negative difference would become a
    // huge size_t. Id 10003 picks index 3 if at least four buttons exist.
    if (id >= kFirstSkin && id <= kLastClickSkin && size_t(id - kFirstSkin) < m_buttons.size()) {
        Choose(id - kFirstSkin);
        return true;
    }
    return CQZDlgEx::OnCommand(id, code);
}

bool CDlgSkinSet::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
    if (msg == skin::WM_LBUTTONDBLCLK) {
        // The button under the cursor when the double click happened.
        const int index = m_nDblClicked;
        // Cleared so that a later double click outside the buttons does not reuse the old index.
        m_nDblClicked = -1;
        if (index >= 0 && size_t(index) < m_buttons.size()) {
            // Records the skin before closing, so a double click equals a click followed by OK.
            Choose(index);
            EndDialog(IDOK);
        }
        return true;
    }
    return CQZDlgEx::OnMessage(msg, wParam, lParam, result);
}

// The add-tag-type dialog.
#include "kbpanels/AddTagTypeDlg.h"

#include <QEvent>
#include <QPainter>

#include "KbText.h"
#include "global/DBProcess.h"
#include "qzui/QZSkin.h"
#include "qzui/controls/XPButton.h"
#include "skin/SmallControls.h"

using kbpanels::detail::Message;
using kbpanels::detail::Store;
using kbpanels::detail::Text;

namespace {
// Dialog units of the layout, in pixels below the caption band.
QRect Du(int x, int y, int w, int h) { return QRect(x * 3 / 2, 18 + y * 3 / 2, w * 3 / 2, h * 3 / 2); }
}  // namespace

// Both strings start as the same prompt: OnInitDialog shows it, and OnOK compares with it to
// refuse a prompt that was never replaced.
CAddTagTypeDlg::CAddTagTypeDlg(QWidget* parent) : CQZDlgEx(IDD, parent) {
    m_strPrompt = Text("qz.addtagtype.plsentertype", QStringLiteral("请输入标签类型"));
    m_strTypeName = m_strPrompt;
    // The height is the 18-pixel caption band, 56 layout units at 1.5 pixels (84) and 18 more, so
    // 120 pixels.
    resize(165, 18 + 56 * 3 / 2 + 18);
}

CAddTagTypeDlg::~CAddTagTypeDlg() = default;

int CAddTagTypeDlg::OnCreate() {
    if (CQZDlgEx::OnCreate() == -1) return -1;
    m_pEdit = new CEditEx(this);
    qzui::CreateChild(m_pEdit, this, Du(5, 20, 98, 12), IDC_EDIT, qzui::WS_CHILD | qzui::WS_VISIBLE | qzui::WS_TABSTOP);
    // The filter lets the dialog see the edit gain focus, which is when the prompt goes.
    m_pEdit->installEventFilter(this);
    m_btnOK = new CXPButton(this);
    m_btnOK->Create(Text("idbtnok", QStringLiteral("确定")), qzui::WS_CHILD | qzui::WS_VISIBLE, Du(23, 40, 25, 12), this,
                    IDC_OK);
    m_btnCancel = new CXPButton(this);
    m_btnCancel->Create(Text("idbtncancel", QStringLiteral("取消")), qzui::WS_CHILD | qzui::WS_VISIBLE,
                        Du(56, 40, 25, 12), this, IDC_CANCEL);
    return 0;
}

bool CAddTagTypeDlg::OnInitDialog() {
    SetSysbtnStyle(256);
    SetTitleImage(4096);
    CQZDlgEx::OnInitDialog();
    // The prompt must be in the edit before the focus is set, since the focus event may clear it
    // at once.
    m_pEdit->setText(m_strTypeName);
    setWindowTitle(Text("qz.addtagtype.title", QStringLiteral("添加标签类型")));
    m_pEdit->setFocus();
    // Offscreen and before the window is shown the focus event may come later or not at
    // all: the prompt goes now, as the focus has been given.
    if (!m_bPromptCleared) {
        m_bPromptCleared = true;
        m_pEdit->clear();
    }
    return false;
}

// The flag limits the clearing to the first focus, so text typed before a later focus change is
// kept.
bool CAddTagTypeDlg::eventFilter(QObject* watched, QEvent* e) {
    if (watched == m_pEdit && e->type() == QEvent::FocusIn && !m_bPromptCleared) {
        m_bPromptCleared = true;
        m_pEdit->clear();
    }
    return CQZDlgEx::eventFilter(watched, e);
}

// Both refusals return before EndDialog, so the dialog stays open for another try. Blanks are
// trimmed for the test only; the name keeps them.
void CAddTagTypeDlg::OnOK() {
    m_strTypeName = m_pEdit->text();
    // A name of blanks only names nothing.
    if (m_strTypeName.trimmed().isEmpty() || m_strTypeName == m_strPrompt) {
        Message("qz.addtagtype.nulltypename");
        return;
    }
    // Only an answer of 0 refuses the name. Without a store the check is skipped.
    if (CDBProcess* store = Store(); store && store->IsTagOrTagTypeNameCanUse(u"TagType", m_strTypeName.toStdU16String()) == 0) {
        Message("qz.addtagtype.typenameexist");
        return;
    }
    EndDialog(IDOK);
}

// The name is emptied so that a caller reading it after a cancel finds nothing.
void CAddTagTypeDlg::OnCancel() {
    m_strTypeName.clear();
    EndDialog(IDCANCEL);
}

bool CAddTagTypeDlg::OnCommand(int id, int code) {
    if (id == IDC_OK) {
        OnOK();
        return true;
    }
    if (id == IDC_CANCEL || id == IDCANCEL) {
        OnCancel();
        return true;
    }
    return CQZDlgEx::OnCommand(id, code);
}

void CAddTagTypeDlg::DrawBackGround(QPainter* dc, QRect& rect) {
    CQZDlgEx::DrawBackGround(dc, rect);
    const QColor bottom = QZColorToQColor(CQZSkin::GetInstance()->m_clrDlgBottomBk);
    // QRect::bottom() is the last row inside the rectangle: with rows 0 to 119 the strip starts at
    // 90 and covers 30 rows.
    if (bottom.isValid()) dc->fillRect(QRect(rect.left(), rect.bottom() - 29, rect.width(), 30), bottom);
}

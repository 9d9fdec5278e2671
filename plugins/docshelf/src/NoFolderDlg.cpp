// The missing-folder dialog.
#include "docshelf/NoFolderDlg.h"

#include <QFileDialog>
#include <QPainter>

#include "docshelf/ShelfState.h"
#include "qzbase/QZPath.h"
#include "qzui/QZSkin.h"
#include "qzui/controls/HyperLink.h"
#include "qzui/controls/XPButton.h"
#include "skin/SmallControls.h"

namespace docshelf {

namespace {

// Asks what became of a library folder whose directory is gone: moved elsewhere, or deleted.
// OnInitDialog builds the controls in code, and OnCommand sends the clicks on to ChooseYes,
// ChooseNo and Browse. The answer is left in m_nDeleted, 0 for moved and 1 for deleted, and in
// m_strPath, to be used when the dialog ends with IDOK. The folder picker is one setting for all
// instances of the dialog.
CNoFolderProcessDlg::FolderPicker g_picker;

// Dialog units of the template to pixels.
QRect Du(int x, int y, int w, int h) {
    // Multiplies before dividing to keep the fraction as long as possible: 27 units give 189 / 4 =
    // 47 pixels, while 7 / 4 taken first would be 1.
    auto px = [](int v) { return v * 7 / 4; };
    return QRect(px(x), px(y), px(w), px(h));
}

QString PickFolder(QWidget* parent, const QString& title, const QString& start) {
    if (g_picker) return g_picker(parent, title, start);
    return QFileDialog::getExistingDirectory(parent, title, start);
}

}  // namespace

// Text hands back the key itself when it has no entry for it, so a result equal to the key means
// the fallback is needed.
QString TextOr(const char* key, const QString& fallback) {
    QString t = Text(key);
    return t == QLatin1String(key) ? fallback : t;
}

void CNoFolderProcessDlg::SetFolderPicker(FolderPicker picker) { g_picker = std::move(picker); }

CNoFolderProcessDlg::CNoFolderProcessDlg() : CQZDlgEx(kTemplate, nullptr) {}

CNoFolderProcessDlg::~CNoFolderProcessDlg() = default;

bool CNoFolderProcessDlg::OnInitDialog() {
    SetTitleImage(4096);
    SetSysbtnStyle(256);
    CQZDlgEx::OnInitDialog();
    const int top = 24;  // below the caption band
    // 160 by 151 units make 280 by 264 pixels, and the caption band brings the height to 288.
    resize(Du(0, 0, 160, 151).size() + QSize(0, top));
    setWindowTitle(TextOr("docshelf.titlenofolder", QStringLiteral("文件夹不存在")));
    // Moves a template rectangle below the caption band: y = 26 becomes 45 and then 69.
    auto at = [top](int x, int y, int w, int h) { return Du(x, y, w, h).translated(0, top); };
    auto label = [this](int id, QRect r, const QString& text) {
        r.setHeight(r.height() + 8);  // room for the last wrapped line
        auto* l = new CHyperLink(this);
        l->Create(r, this);
        l->SetHasLink(false);
        l->SetLabel(text);
        l->setGeometry(r);  // the text wraps inside the template's rectangle
        l->setWordWrap(true);
        qzui::SetDlgCtrlID(l, id);
        return l;
    };
    m_lblQuestion = label(kIdQuestion, at(34, 26, 119, 27),
                          TextOr("docshelf.nofolder.question",
                                 QStringLiteral("当前目录文件夹已经不存在，请您确认文件夹极其相关文件是否被转移到其他目录。")));
    m_lblYes = label(kIdYesText, at(31, 63, 126, 21),
                     TextOr("docshelf.nofolder.yestext",
                            QStringLiteral("您可以指定迁移的目录，系统将自动恢复对文件的索引和文档扩展属性。")));
    m_lblNo = label(kIdNoText, at(31, 88, 128, 20),
                    TextOr("docshelf.nofolder.notext", QStringLiteral("您确定文件夹极其文件已经被删除，系统不需要相关信息。")));
    auto radio = [this](int id, const QRect& r, const QString& text) {
        auto* b = new CRadioButton(this);
        b->setText(text);
        b->setGeometry(r);
        // The pair is switched by ChooseYes and ChooseNo instead of by Qt. Without auto-exclusion
        // a click on the checked button unchecks it, which is why both methods check it again even
        // when the choice has not changed.
        b->setAutoExclusive(false);
        b->setAttribute(Qt::WA_TranslucentBackground);
        qzui::SetDlgCtrlID(b, id);
        connect(b, &QRadioButton::clicked, this, [this, id] { OnCommand(id, 0); });
        return b;
    };
    m_rdoYes = radio(kIdYes, at(7, 63, 22, 10), TextOr("docshelf.nofolder.yes", QStringLiteral("是,")));
    m_rdoNo = radio(kIdNo, at(7, 88, 23, 10), TextOr("docshelf.nofolder.no", QStringLiteral("否,")));
    m_edtPath = new CEditEx(this);
    m_edtPath->setGeometry(at(7, 108, 117, 12));
    qzui::SetDlgCtrlID(m_edtPath, kIdPath);
    auto button = [this](int id, const QRect& r, const QString& text) {
        auto* b = new CXPButton(this);
        b->Create(text, qzui::WS_CHILD | qzui::WS_VISIBLE, r, this, id);
        return b;
    };
    m_btnBrowse = button(kIdBrowse, at(128, 108, 27, 13), TextOr("docshelf.nofolder.browse", QStringLiteral("浏览")));
    m_btnOk = button(kIdOk, at(38, 133, 34, 12), TextOr("docshelf.nofolder.ok", QStringLiteral("确定(&O)")));
    m_btnCancel = button(kIdCancel, at(74, 133, 34, 12), TextOr("docshelf.nofolder.cancel", QStringLiteral("取消(&C)")));
    // setChecked does not emit clicked, so setting the start state does not run OnCommand.
    m_rdoYes->setChecked(true);
    m_rdoNo->setChecked(false);
    CQZSkin* skin = CQZSkin::GetInstance();
    // The skin's program path is preferred, and the application's own is used when there is no
    // skin or its path is empty.
    QString icon = skin && !skin->m_strAppPath.isEmpty() ? skin->m_strAppPath
                                                         : QString::fromStdU16String(QZ_Base::GetAppPath());
    if (!icon.endsWith('/')) icon += '/';
    m_icon = QIcon(icon + QStringLiteral("Res/DOCSHELF/188.ico")).pixmap(36, 36);
    return true;
}

bool CNoFolderProcessDlg::OnCommand(int id, int code) {
    switch (id) {
    case kIdNo: ChooseNo(); return true;
    case kIdYes: ChooseYes(); return true;
    case kIdBrowse: Browse(); return true;
    case kIdOk:
        // Taken from the edit field, so a path typed after browsing wins. With "no" chosen the
        // disabled field is still copied, so m_nDeleted has to be looked at before the path is
        // used.
        m_strPath = m_edtPath ? m_edtPath->text() : QString();
        EndDialog(IDOK);
        return true;
    // Nothing is undone here: m_strPath may already hold a directory picked in Browse, and the
    // dialog's result alone tells that it was cancelled.
    case kIdCancel: EndDialog(IDCANCEL); return true;
    default: return CQZDlgEx::OnCommand(id, code);
    }
}

void CNoFolderProcessDlg::ChooseNo() {
    if (m_nDeleted == 1) {
        m_rdoNo->setChecked(true);
        return;
    }
    m_nDeleted = 1;
    m_rdoNo->setChecked(true);
    m_rdoYes->setChecked(false);
    m_btnBrowse->setEnabled(false);
    m_edtPath->setEnabled(false);
}

void CNoFolderProcessDlg::ChooseYes() {
    if (m_nDeleted == 0) {
        m_rdoYes->setChecked(true);
        return;
    }
    m_nDeleted = 0;
    m_rdoYes->setChecked(true);
    m_rdoNo->setChecked(false);
    m_edtPath->setEnabled(true);
    m_btnBrowse->setEnabled(true);
}

void CNoFolderProcessDlg::Browse() {
    QString path = PickFolder(this, TextOr("docshelf.select path", QStringLiteral("选择迁移的目录")), m_strOldPath);
    // An empty path means the picker was cancelled; the earlier choice stays.
    if (path.isEmpty()) return;
    m_strPath = path;
    m_edtPath->setText(path);
}

void CNoFolderProcessDlg::DoOwnDraw(QPainter* dc, QRect rect) {
    // The shelf's button colour of the skin, a pale blue without one.
    QColor band(0xE8, 0xEE, 0xF6);
    CQZSkin* skin = CQZSkin::GetInstance();
    if (skin && skin->m_clrDocshelfBtnNormal != QZ_CLR_NONE) band = QZColorToQColor(skin->m_clrDocshelfBtnNormal);
    // QRect::bottom() is the last row inside the rectangle, so 40 rows starting at bottom - 39 end
    // exactly on it: for a height of 288 these are rows 248 to 287.
    dc->fillRect(QRect(rect.left(), rect.bottom() - 39, rect.width(), 40), band);
    // The 24 is the same caption offset that OnInitDialog adds to the controls; the two must
    // change together.
    if (!m_icon.isNull()) dc->drawPixmap(10, 31 + 24, m_icon);
}

}  // namespace docshelf

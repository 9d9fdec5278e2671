/*
 * Holds the modal dialogs for editing a site, adding a type, capturing a page and choosing the
 * sync direction, along with the text lookup they share. Each constructor lays out a fixed-size
 * window in dialog units on a common frame that adds the OK and Cancel buttons and paints the
 * bottom band. Where OK needs a check, the entered texts go through the site rules; a refusal
 * shows its message and leaves the dialog open with the faulty box focused. The capture dialog
 * stores its site itself, while the others only hand back texts or a choice for the caller to act
 * on.
 */
#include "sitemarks/SiteDialogs.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <functional>

#include "global/DBProcess.h"
#include "global/KbPrompter.h"
#include "plugincommon/DialogUnits.h"
#include "kbshared/PanelItems.h"
#include "qzui/QZColor.h"
#include "qzui/QZSkin.h"
#include "qzui/controls/HyperLink.h"
#include "sitemarks/SiteRules.h"
#include "skin/SmallControls.h"

namespace sitemarks {

using plugincommon::DluToPixels;

namespace {

// A skin colour that is not valid gives way to the palette's alternate base, so the band still
// shows.
QColor BandColour() {
    QColor c = QZColorToQColor(CQZSkin::GetInstance()->m_clrDlgBottomBk);
    return c.isValid() ? c : QApplication::palette().color(QPalette::AlternateBase);
}

CHyperLink* Label(QWidget* parent, const char* key, const QString& fallback, int x, int y, int w) {
    auto* l = new CHyperLink(parent);
    l->SetHasLink(false);
    l->SetLabel(LangText(key, fallback));
    l->setGeometry(DluToPixels(x, y, w, 10));
    return l;
}

// Shows the reason and puts the caret where the correction is needed. For an address the caret
// goes to the end of the text. A dialog without an address box passes null, and a refusal aimed at
// that box then moves no focus.
void Refuse(const Refusal& r, CEditEx* name, CEditEx* url) {
    KbPrompter::Get().Message(r.key, u"");
    CEditEx* box = r.focus == Focus::Url ? url : name;
    if (!box) return;
    box->setFocus();
    if (r.focus == Focus::Url) box->setCursorPosition(box->text().size());
}

std::u16string U16(const QString& s) { return s.toStdU16String(); }

}  // namespace

// The fallback is used when there is no skin, when the text is empty, or when the lookup hands
// back the key itself: "sitemarks.btn.ok" returned unchanged would give 确定.
QString LangText(const char* key, const QString& fallback) {
    const QString name = QString::fromLatin1(key);
    CQZSkin* skin = CQZSkin::GetInstance();
    QString text = skin ? skin->GetLangTextInfo(name) : QString();
    return text.isEmpty() || text == name ? fallback : text;
}

// ---- the common frame

CSiteDlgBase::CSiteDlgBase(unsigned templateId, int sysButtons, int bandTop, int bandBottom, QWidget* parent)
    : CQZDlgEx(templateId, parent), m_sysButtons(sysButtons), m_bandTop(bandTop), m_bandBottom(bandBottom) {}

bool CSiteDlgBase::OnInitDialog() {
    SetSysbtnStyle(m_sysButtons);
    SetTitleImage(4096);
    return CQZDlgEx::OnInitDialog();
}

// The two buttons share y, width and height and differ only in x. Cancel goes through the virtual
// reject(), the path Escape takes too, so a subclass that overrides it can drop its texts in both
// cases.
void CSiteDlgBase::AddButtons(int okX, int cancelX, int y, int w, int h) {
    m_ok = new QPushButton(LangText("sitemarks.btn.ok", QStringLiteral("确定")), this);
    m_ok->setGeometry(DluToPixels(okX, y, w, h));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(LangText("sitemarks.btn.cancel", QStringLiteral("取消")), this);
    m_cancel->setGeometry(DluToPixels(cancelX, y, w, h));
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
}

void CSiteDlgBase::paintEvent(QPaintEvent* event) {
    CQZDlgEx::paintEvent(event);
    QPainter painter(this);
    // Painted after the base so that the band lies on top. Both corners belong to the rectangle:
    // with 25 and 1 in a window 100 pixels high it covers rows 75 to 99, which is 25 rows.
    painter.fillRect(QRect(QPoint(1, height() - m_bandTop), QPoint(width() - 3, height() - m_bandBottom)), BandColour());
}

// ---- site

CAddSiteDlg::CAddSiteDlg(CDBProcess& store, const QString& name, const QString& url, QWidget* parent)
    : CSiteDlgBase(32702, 256, 25, 1, parent), m_store(store), m_nameText(name), m_urlText(url), m_urlAtOpen(url) {
    setWindowTitle(LangText("sitemarks.addsite.edittext", QStringLiteral("编辑网址")));
    setFixedSize(DluToPixels(0, 0, 174, 69).size());
    m_url = new CEditEx(this);
    m_url->setGeometry(DluToPixels(4, 19, 165, 12));
    m_url->setText(url);
    m_name = new CEditEx(this);
    m_name->setGeometry(DluToPixels(4, 36, 165, 12));
    m_name->setText(name);
    AddButtons(53, 85, 53, 27, 12);
    // The address gets the focus, fully selected, so typing replaces it at once.
    m_url->setFocus();
    m_url->selectAll();
}

void CAddSiteDlg::OnOK() {
    m_nameText = m_name->text();
    m_urlText = m_url->text();
    // The address as it was at opening goes along with the edited one, so the check can tell a
    // changed address from an untouched one.
    Refusal r = CheckSiteEdit(m_store, U16(m_nameText), U16(m_urlText), U16(m_urlAtOpen));
    // Returning without accept() keeps the dialog open with what the user typed.
    if (!r.ok()) return Refuse(r, m_name, m_url);
    accept();
}

// Emptied before closing, so a caller that reads the texts after a cancel finds nothing to store.
void CAddSiteDlg::reject() {
    m_nameText.clear();
    m_urlText.clear();
    CSiteDlgBase::reject();
}

// ---- site type

CAddSiteTypeDlg::CAddSiteTypeDlg(CDBProcess& store, const QString& parentId, QWidget* parent)
    : CSiteDlgBase(32701, 256, 30, 3, parent), m_store(store), m_parentId(parentId.isEmpty() ? QStringLiteral("0") : parentId) {
    setWindowTitle(LangText("sitemarks.addsitetype.text", QStringLiteral("新建分类")));
    setFixedSize(DluToPixels(0, 0, 110, 56).size());
    m_name = new CEditEx(this);
    m_name->setGeometry(DluToPixels(5, 20, 98, 12));
    m_name->setText(LangText("sitemarks.addsitetype.default", QStringLiteral("新建分类")));
    // Installed before the focus is set below, so the filter is in place for the first FocusIn.
    m_name->installEventFilter(this);
    AddButtons(24, 56, 40, 27, 12);
    m_name->setFocus();
}

// The first focus removes the suggested name. m_cleared makes this happen once: when a refused
// name brings the focus back to the box, the typed text stays for correction.
bool CAddSiteTypeDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_name && event->type() == QEvent::FocusIn && !m_cleared) {
        m_cleared = true;
        m_name->clear();
    }
    return CSiteDlgBase::eventFilter(watched, event);
}

void CAddSiteTypeDlg::OnOK() {
    m_nameText = m_name->text();
    Refusal r = CheckNewType(m_store, U16(m_nameText), U16(m_parentId));
    // There is no address box here, hence the null.
    if (!r.ok()) return Refuse(r, m_name, nullptr);
    accept();
}

void CAddSiteTypeDlg::reject() {
    m_nameText.clear();
    CSiteDlgBase::reject();
}

// ---- capture

CCaptureDocDlg::CCaptureDocDlg(CDBProcess& store, const QString& title, const QString& url, const QString& content,
                               const QString& typeId, QWidget* parent)
    : CSiteDlgBase(102, 257, 40, 3, parent),
      m_store(store),
      m_content(content),
      m_typeId(typeId.isEmpty() ? QStringLiteral("0") : typeId),
      m_selectedId(m_typeId) {
    // The selected type starts as the one passed in, with an empty id taken as "0", the root.
    // Pressing OK without touching the tree therefore files the site there.
    setWindowTitle(LangText("sitemarks.CaptureDoc.text", QStringLiteral("收藏网址")));
    setFixedSize(DluToPixels(0, 0, 308, 312).size());
    Label(this, "sitemarks.sitetopic.text", QStringLiteral("标题:"), 13, 23, 34);
    m_title = new CEditEx(this);
    m_title->setGeometry(DluToPixels(48, 21, 248, 13));
    Label(this, "sitemarks.url.text", QStringLiteral("网址:"), 13, 46, 34);
    m_url = new CEditEx(this);
    m_url->setGeometry(DluToPixels(48, 44, 248, 13));
    Label(this, "sitemarks.sitetype.text", QStringLiteral("分类:"), 13, 66, 120);
    m_tree = new CSiteTypeTree(this, this);
    m_tree->setObjectName(QStringLiteral("1009"));
    m_tree->setGeometry(DluToPixels(13, 77, 283, 204));
    AddButtons(111, 152, 292, 37, 13);
    connect(m_tree, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { OnClick(item); });
    Fill();
    m_title->setText(title);
    m_url->setText(url);
    m_title->setFocus();
    m_title->selectAll();
}

// Builds the type tree below one root item with id 0. The item whose id equals m_typeId becomes
// current; if none matches, the root does.
void CCaptureDocDlg::Fill() {
    const QIcon folder = style()->standardIcon(QStyle::SP_DirIcon);
    auto* root = new QTreeWidgetItem({LangText("sitemarks.CaptureDoc.qzfav", QStringLiteral("网址收藏"))});
    kbshared::SetItemKey(root, QStringLiteral("SiteRoot"), QStringLiteral("0"));
    root->setIcon(0, folder);
    m_tree->addTopLevelItem(root);
    std::vector<stSiteTypeInfo> types;
    m_store.GetSiteTypeInfo(types);
    QTreeWidgetItem* selected = root;
    std::vector<int> seen;
    std::function<void(QTreeWidgetItem*, int, int)> add = [&](QTreeWidgetItem* parent, int parentId, int depth) {
        // Bounds the recursion whatever parent ids the library holds.
        if (depth > 64) return;
        for (const auto& t : types) {
            // A type that names itself as parent is passed over. A record with id 0 and parent 0
            // would otherwise open the top level again inside itself.
            if (t.ParentFolderID != parentId || t.FolderID == parentId) continue;
            auto* item = new QTreeWidgetItem(parent, {QString::fromStdU16String(t.FolderName)});
            kbshared::SetItemKey(item, QStringLiteral("SiteType"), QString::number(t.FolderID));
            item->setIcon(0, folder);
            if (QString::number(t.FolderID) == m_typeId) selected = item;
            add(item, t.FolderID, depth + 1);
            item->setExpanded(true);
        }
    };
    add(root, 0, 0);
    root->setExpanded(true);
    m_tree->setCurrentItem(selected);
}

// Selects the clicked type as the target. Types with children also fold or unfold, while the root
// can be chosen but stays open.
void CCaptureDocDlg::OnClick(QTreeWidgetItem* item) {
    QString kind, id;
    if (!kbshared::ItemKey(item, kind, id)) return;
    m_selectedId = id;
    if (kind == QLatin1String("SiteType") && item->childCount() > 0) item->setExpanded(!item->isExpanded());
}

// Uses the same StoreSiteMove as the panel, so a move obeys the same rules in either tree.
bool CCaptureDocDlg::StoreMove(int move, const std::u16string& sourceId, const std::u16string& targetId) {
    return StoreSiteMove(m_store, move, sourceId, targetId);
}

void CCaptureDocDlg::OnOK() {
    Refusal r;
    CaptureInput in{U16(m_title->text()), U16(m_url->text()), U16(m_content), U16(m_selectedId)};
    // Only a refusal keeps the dialog open, with the reason in r. Nothing closes through accept()
    // just as Stored does, so DoModal does not tell a caller whether a site was written.
    switch (StoreCapture(m_store, in, r)) {
    case CaptureResult::Refused: return Refuse(r, m_title, m_url);
    case CaptureResult::Stored:
        m_content = m_title->text() + QLatin1Char(' ') + m_url->text() + QLatin1Char(' ') + m_content;
        break;
    case CaptureResult::Nothing: break;
    }
    accept();
}

// ---- favourites direction

CSyncDlg::CSyncDlg(QWidget* parent) : CSiteDlgBase(32703, 256, 30, 3, parent) {
    setWindowTitle(LangText("sitemarks.sync.text", QStringLiteral("收藏夹同步")));
    setFixedSize(DluToPixels(0, 0, 153, 85).size());
    m_import = new QRadioButton(LangText("sitemarks.radiobutton01.text", QStringLiteral("从收藏夹导入")), this);
    m_import->setGeometry(DluToPixels(9, 25, 106, 10));
    m_import->setChecked(true);
    m_export = new QRadioButton(LangText("sitemarks.radiobutton02.text", QStringLiteral("导出到收藏夹")), this);
    m_export->setGeometry(DluToPixels(9, 43, 106, 10));
    AddButtons(42, 74, 69, 27, 12);
}

void CSyncDlg::OnOK() {
    // 1 stands for import and 2 for export; reject() sets -1. The panel acts on this value and not
    // on the result of DoModal.
    m_choice = m_import->isChecked() ? 1 : 2;
    accept();
}

void CSyncDlg::reject() {
    m_choice = -1;
    CSiteDlgBase::reject();
}

int RunAddSite(CDBProcess& store, QWidget* parent, const char16_t* title, const char16_t* url, const char16_t* content) {
    // Copied at once: the texts belong to the caller, who may be another process's relay.
    const QString t = QString::fromStdU16String(CaptureField(title, true));
    const QString u = QString::fromStdU16String(CaptureField(url, true));
    const QString c = QString::fromStdU16String(CaptureField(content, false));
    // Type "0" preselects the root, since a capture from outside brings no type with it.
    CCaptureDocDlg dlg(store, t, u, c, QStringLiteral("0"), parent);
    return dlg.DoModal() == IDOK ? 1 : 2;
}

}  // namespace sitemarks

/*
 * Builds the dialogs for creating a work group, viewing or changing its settings, choosing its
 * type and naming a new contact group. The dialogs that create, choose or name only check and keep
 * the input, then end with accept; the settings page sends its changes through the group manager
 * itself. That page and its dialog work together: ShowGroup sets whether editing is allowed and
 * fills the page, edits on the page enable Apply, and OK or Apply call ApplyChanges.
 */
#include "GroupDialogs.h"

#include <QComboBox>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <vector>

#include "GroupMgr.h"
#include "OrgPrompt.h"
#include "qzbase/QZText.h"
#include "skin/TabSheet.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImEngine.h"

namespace talkhub::org {

namespace {

QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
std::string ToUtf8(const QString& s) { return s.toUtf8().toStdString(); }

// The id becomes the object name, by which CDlgGroupInfo::Field finds its edits. The parent owns
// the new widget.
template <typename W>
W* Make(QWidget* parent, int id, QRect at) {
    auto* w = new W(parent);
    w->setObjectName(QString::number(id));
    w->setGeometry(at);
    return w;
}

QPushButton* Button(QWidget* parent, int id, const char* key, QRect at) {
    auto* b = Make<QPushButton>(parent, id, at);
    b->setText(OrgLang(key));
    return b;
}

QLabel* Label(QWidget* parent, int id, const char* key, QRect at) {
    auto* l = Make<QLabel>(parent, id, at);
    l->setText(OrgLang(key));
    return l;
}

// A text limited to max characters (the plain edit has no limit of its own).
void LimitText(QPlainTextEdit* edit, int max) {
    // Setting the shortened text raises textChanged again; that inner call finds the text within
    // the limit and returns, which ends the recursion. The length counts UTF-16 units, not UTF-8
    // bytes. The cursor goes to the end because replacing the text puts it at the start.
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, max] {
        const QString text = edit->toPlainText();
        if (text.size() <= max) return;
        edit->setPlainText(text.left(max));
        QTextCursor c = edit->textCursor();
        c.movePosition(QTextCursor::End);
        edit->setTextCursor(c);
    });
}

}  // namespace

// Each entry carries its type id as item data, which the dialogs read back, so the order of the
// list does not matter to them. Sorting by id makes the lowest id the preselected one. Without
// group windows or types the box stays empty with index -1, and callers have to check for that.
void FillGroupTypes(IImEngine& engine, QComboBox& box) {
    std::vector<tagGroupType> types;
    if (CGroupMgrCImpl* windows = engine.GroupWindows()) windows->GetTopGroupTypes(types);
    std::sort(types.begin(), types.end(), [](const tagGroupType& a, const tagGroupType& b) { return a.id < b.id; });
    box.clear();
    for (const tagGroupType& t : types) box.addItem(FromUtf8(t.name), QVariant::fromValue<uint>(t.id));
    if (box.count()) box.setCurrentIndex(0);
}

// Create a work group.

CDlgAddGroupMgr::CDlgAddGroupMgr(IImEngine& engine, QWidget* parent)
    : CQZDlgEx(285, parent), m_engine(engine) {
    resize(340, 307);
    SetTitleImage(4096);
    setWindowTitle(OrgLang("talkhub.addgroupmgr.title"));
    Label(this, 1138, "talkhub.addgroupmgr.groupname", QRect(15, 40, 100, 20));
    m_name = Make<QLineEdit>(this, IDC_NAME, QRect(115, 38, 210, 22));
    Label(this, 1139, "talkhub.addgroupmgr.grouptype", QRect(15, 70, 100, 20));
    m_type = Make<QComboBox>(this, IDC_TYPE, QRect(115, 68, 210, 22));
    Label(this, 1140, "talkhub.addgroupmgr.notice", QRect(15, 98, 310, 20));
    m_bulletin = Make<QPlainTextEdit>(this, IDC_BULLETIN, QRect(15, 118, 310, 60));
    Label(this, 1141, "talkhub.addgroupmgr.introduction", QRect(15, 184, 310, 20));
    m_theme = Make<QPlainTextEdit>(this, IDC_THEME, QRect(15, 204, 310, 60));
    QPushButton* create = Button(this, IDC_CREATE, "talkhub.addgroupmgr.btncreate", QRect(165, 274, 75, 25));
    QPushButton* cancel = Button(this, IDC_CANCEL, "idtextcancel", QRect(250, 274, 75, 25));
    QObject::connect(create, &QPushButton::clicked, this, [this] { OnCreateClicked(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    // Needs the finished type box, so it comes after the controls are made.
    FillGroupTypes(engine, *m_type);
}

// m_group is written only after both checks pass; a failed check tells the user, puts the focus on
// the field at fault and leaves the dialog open. Nothing is sent from here: accept ends the dialog
// with the record filled.
void CDlgAddGroupMgr::OnCreateClicked() {
    if (m_name->text().isEmpty()) {
        OrgPrompt().Inform(this, OrgLang("talkhub.addgroupmgr.entergroup"));
        m_name->setFocus();
        return;
    }
    if (m_type->currentIndex() < 0) {
        OrgPrompt().Inform(this, OrgLang("talkhub.addgroupmgr.selgrouptype"));
        m_type->setFocus();
        return;
    }
    m_group.groupname = ToUtf8(m_name->text());
    m_group.grouptype = m_type->currentData().toUInt();
    m_group.groupbulletin = ToUtf8(m_bulletin->toPlainText());
    m_group.groupmemo = ToUtf8(m_theme->toPlainText());
    accept();
}

// The information page.

CDlgGroupInfo::CDlgGroupInfo(IImEngine& engine, CDlgGroupSetting& owner, QWidget* parent)
    : CQZDlgEx(287, parent), m_engine(engine), m_owner(owner) {
    // The page is a dialog by its base class; these flags embed it in the tab sheet, and style 0
    // takes its system buttons away.
    setWindowFlags(Qt::Widget);
    SetSysbtnStyle(0);
    const int lx = 12, ex = 92, ew = 240;
    Label(this, 1140, "talkhub.groupinfo.groupid", QRect(lx, 12, 80, 20));
    m_id = Make<QLineEdit>(this, IDC_ID, QRect(ex, 10, ew, 22));
    Label(this, 1141, "talkhub.groupinfo.creator", QRect(lx, 38, 80, 20));
    m_creator = Make<QLineEdit>(this, IDC_CREATOR, QRect(ex, 36, ew, 22));
    Label(this, 1142, "talkhub.groupinfo.name", QRect(lx, 64, 80, 20));
    m_name = Make<QLineEdit>(this, IDC_NAME, QRect(ex, 62, ew, 22));
    Label(this, 1143, "talkhub.groupinfo.createtime", QRect(lx, 90, 80, 20));
    m_time = Make<QLineEdit>(this, IDC_TIME, QRect(ex, 88, ew, 22));
    Label(this, 1144, "talkhub.groupinfo.grouptype", QRect(lx, 116, 80, 20));
    m_type = Make<QLineEdit>(this, IDC_TYPE, QRect(ex, 114, ew - 70, 22));
    m_setType = Button(this, IDC_SETTYPE, "talkhub.groupinfo.settype", QRect(ex + ew - 64, 113, 64, 24));
    Label(this, 1145, "talkhub.addgroupmgr.notice", QRect(lx, 144, 320, 20));
    m_bulletin = Make<QPlainTextEdit>(this, IDC_BULLETIN, QRect(lx, 164, 320, 50));
    Label(this, 1146, "talkhub.addgroupmgr.introduction", QRect(lx, 220, 320, 20));
    m_theme = Make<QPlainTextEdit>(this, IDC_THEME, QRect(lx, 240, 320, 50));
    LimitText(m_bulletin, 255);
    LimitText(m_theme, 255);
    // These four stay read-only even when the group may be edited; the type changes only through
    // its button and SetType.
    for (QLineEdit* e : {m_id, m_creator, m_time, m_type}) e->setReadOnly(true);
    // Only the three fields the user can type in report changes. The type edit is not connected,
    // so SetType has to mark the change itself.
    QObject::connect(m_name, &QLineEdit::textChanged, this, [this] { Changed(); });
    QObject::connect(m_bulletin, &QPlainTextEdit::textChanged, this, [this] { Changed(); });
    QObject::connect(m_theme, &QPlainTextEdit::textChanged, this, [this] { Changed(); });
    QObject::connect(m_setType, &QPushButton::clicked, this, [this] { OnSetType(); });
}

// Null for an id that is none of the five line edits; the two longer texts are reached through
// Text.
QLineEdit* CDlgGroupInfo::Field(int id) {
    for (QLineEdit* e : {m_id, m_creator, m_name, m_time, m_type})
        if (e->objectName() == QString::number(id)) return e;
    return nullptr;
}

QPlainTextEdit* CDlgGroupInfo::Text(int id) { return id == IDC_BULLETIN ? m_bulletin : id == IDC_THEME ? m_theme : nullptr; }

// Expects the owner's editable state to be set already, since it locks or opens the fields by it.
// It keeps the whole record, so values that have no field here go back unchanged when ApplyChanges
// sends it.
void CDlgGroupInfo::SetGroupItem(const tagGROUP_ITEM& group) {
    // Filling the fields raises their change signals; this flag makes Changed ignore them, or
    // showing a group would already count as an edit and enable Apply.
    m_filling = true;
    m_group = group;
    m_id->setText(QString::number(group.groupid));
    tagUserInfo creator;
    // Without a store, or for a creator it does not find, the name stays empty.
    if (CDBManager* db = m_engine.Store()) db->GetUserInfo(group.groupcreator, creator, true);
    m_creator->setText(FromUtf8(creator.realname));
    m_name->setText(FromUtf8(group.groupname));
    // A creation time of 0 shows today's date, taken from the engine's clock.
    const qint64 when = group.createtime ? group.createtime : m_engine.Now();
    m_time->setText(QDateTime::fromSecsSinceEpoch(when).toLocalTime().toString(QStringLiteral("yyyy-MM-dd")));
    std::u16string type;
    if (CGroupMgrCImpl* windows = m_engine.GroupWindows()) type = windows->GetGroupTypeName(group.grouptype);
    m_type->setText(QString::fromStdU16String(type));
    m_bulletin->setPlainText(FromUtf8(group.groupbulletin));
    m_theme->setPlainText(FromUtf8(group.groupmemo));
    const bool editable = m_owner.Editable();
    m_name->setReadOnly(!editable);
    m_bulletin->setReadOnly(!editable);
    m_theme->setReadOnly(!editable);
    m_setType->setEnabled(editable);
    m_modified = false;
    m_filling = false;
}

// A change by the user marks the page even if the text is later typed back to what it was; there
// is no comparison with the record.
void CDlgGroupInfo::Changed() {
    if (m_filling) return;
    m_modified = true;
    if (m_owner.Editable()) m_owner.EnableApply(true);
}

// Writes the id straight into m_group, because the edit shows only the type's name and
// ApplyChanges does not read it. Choosing the same type again counts as a change too.
void CDlgGroupInfo::SetType(uint32_t type) {
    m_group.grouptype = type;
    std::u16string name;
    if (CGroupMgrCImpl* windows = m_engine.GroupWindows()) name = windows->GetGroupTypeName(type);
    m_type->setText(QString::fromStdU16String(name));
    m_modified = true;
    if (m_owner.Editable()) m_owner.EnableApply(true);
}

// Cancelling leaves type and change mark as they were. Chosen is read only after accept, when OnOk
// has set it.
void CDlgGroupInfo::OnSetType() {
    CDlgSetGroupType dlg(m_engine, this);
    if (OrgPrompt().RunModal(dlg) == QDialog::Accepted) SetType(dlg.Chosen());
}

// True only if the group manager took the change. False covers an unchanged page, an empty name
// and a missing manager as well, so it does not by itself mean that sending failed. An empty name
// leaves the page marked as changed, and a later call checks it again.
bool CDlgGroupInfo::ApplyChanges() {
    if (!m_modified) return false;
    if (m_name->text().isEmpty()) {
        OrgPrompt().Inform(this, OrgLang("talkhub.groupinfo.entergroupname"));
        m_name->setFocus();
        return false;
    }
    m_group.groupname = ToUtf8(m_name->text());
    m_group.groupbulletin = ToUtf8(m_bulletin->toPlainText());
    m_group.groupmemo = ToUtf8(m_theme->toPlainText());
    m_modified = false;
    CGroupMgrC* mgr = m_engine.GroupManager();
    return mgr && mgr->ModifyGroup(m_group);
}

// The settings dialog.

CDlgGroupSetting::CDlgGroupSetting(IImEngine& engine, QWidget* parent)
    : CQZDlgEx(288, parent), m_tabs(new CTabSheet(this)) {
    resize(507, 395);
    SetTitleImage(4096);
    setWindowTitle(OrgLang("talkhub.groupsetting.infosetting"));
    m_tabs->setObjectName(QString::number(IDC_TABS));
    // The page only stores the reference to this dialog while it is built; it first asks for
    // Editable in SetGroupItem, when the dialog is complete.
    m_page = new CDlgGroupInfo(engine, *this, m_tabs);
    m_tabs->AddPage(OrgLang("talkhub.groupsetting.groupinfo"), m_page, 1, 287);
    m_tabs->SetTabStyle(CTabSheet::TABSTYLE_TOP);
    m_tabs->SetCurSel(0);
    // The buttons start with empty rectangles; Layout gives them their places.
    m_ok = Button(this, IDC_OK, "idbtnok", QRect());
    m_cancel = Button(this, IDC_CANCEL, "idbtncancel", QRect());
    m_apply = Button(this, IDC_APPLY, "talkhub.groupsetting.apply", QRect());
    QObject::connect(m_ok, &QPushButton::clicked, this, [this] { OnOk(); });
    QObject::connect(m_cancel, &QPushButton::clicked, this, [this] { close(); });
    QObject::connect(m_apply, &QPushButton::clicked, this, [this] { OnApply(); });
    m_apply->setEnabled(false);
    // Layout touches the sheet, the page and the three buttons, so it may run only once they
    // exist.
    Layout();
}

// The editable state must be set before the page is filled, because SetGroupItem reads it. Apply
// is switched off last, so a button left enabled by the previous group does not carry over.
void CDlgGroupSetting::ShowGroup(const tagGROUP_ITEM& group, bool editable) {
    m_editable = editable;
    m_page->SetGroupItem(group);
    m_apply->setEnabled(false);
}

void CDlgGroupSetting::EnableApply(bool on) { m_apply->setEnabled(on); }

// For a group that may not be edited, OK does no more than close.
void CDlgGroupSetting::OnOk() {
    if (m_editable) m_page->ApplyChanges();
    close();
}

void CDlgGroupSetting::OnApply() {
    if (m_editable) m_page->ApplyChanges();
    m_apply->setEnabled(false);
}

// Places are counted from the right and bottom edges. At 507 x 395 the sheet is 505 x 340 and ends
// at y = 365, and the buttons stand at y = 367 with x = 257, 339 and 421. The lower bound of 0
// keeps sizes from going negative in a very small window.
void CDlgGroupSetting::Layout() {
    const int w = width(), h = height();
    m_tabs->setGeometry(1, 25, std::max(0, w - 2), std::max(0, h - 55));
    m_page->setGeometry(0, 0, std::max(0, w - 2), std::max(0, h - 55));
    m_ok->setGeometry(w - 250, h - 28, 75, 24);
    m_cancel->setGeometry(w - 168, h - 28, 75, 24);
    m_apply->setGeometry(w - 86, h - 28, 75, 24);
}

void CDlgGroupSetting::resizeEvent(QResizeEvent* e) {
    CQZDlgEx::resizeEvent(e);
    Layout();
}

// Choosing a type.

CDlgSetGroupType::CDlgSetGroupType(IImEngine& engine, QWidget* parent) : CQZDlgEx(289, parent) {
    resize(308, 122);
    SetSysbtnStyle(257);
    SetTitleImage(4096);
    setWindowTitle(OrgLang("talkhub.setgrouptype.title"));
    auto* box = new QGroupBox(OrgLang("talkhub.setgrouptype.group"), this);
    box->setGeometry(10, 30, 288, 52);
    // The combo box is a child of the group box, so its place counts from there: (10, 20) in a box
    // at (10, 30) is (20, 50) in the dialog.
    m_type = Make<QComboBox>(box, IDC_TYPE, QRect(10, 20, 268, 22));
    QPushButton* ok = Button(this, 1, "idbtnok", QRect(140, 90, 75, 25));
    QPushButton* cancel = Button(this, 2, "idbtncancel", QRect(223, 90, 75, 25));
    QObject::connect(ok, &QPushButton::clicked, this, [this] { OnOk(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    FillGroupTypes(engine, *m_type);
}

// With no type to choose, OK does nothing and the dialog stays open until it is cancelled, so an
// accepted dialog has a type from the list.
void CDlgSetGroupType::OnOk() {
    if (m_type->currentIndex() < 0) return;
    m_chosen = m_type->currentData().toUInt();
    accept();
}

// A new common-contact group.

CDlgAddGroup::CDlgAddGroup(NameExists exists, QWidget* parent) : QDialog(parent), m_exists(std::move(exists)) {
    resize(262, 98);
    setWindowTitle(OrgLang("talkhub.addgroup.createnewgroup"));
    Label(this, IDC_LABEL, "talkhub.addgroup.entergroupname", QRect(46, 10, 200, 20));
    m_edit = Make<QLineEdit>(this, IDC_NAME, QRect(46, 32, 200, 22));
    // The limit of 20 characters applies to the typed text, before OnOk trims it.
    m_edit->setMaxLength(20);
    m_edit->setFocus();
    QPushButton* ok = Button(this, IDC_OK, "idbtnok", QRect(90, 64, 75, 25));
    QPushButton* cancel = Button(this, IDC_CANCEL, "idbtncancel", QRect(172, 64, 75, 25));
    QObject::connect(ok, &QPushButton::clicked, this, [this] { OnOk(); });
    QObject::connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
}

// Blanks at both ends are cut first, so the empty check, the duplicate check and the result use
// the same text: "  Team " is tested and returned as "Team", and blanks alone count as empty.
void CDlgAddGroup::OnOk() {
    const QString name = m_edit->text().trimmed();
    if (name.isEmpty()) {
        OrgPrompt().Inform(this, OrgLang("talkhub.addgroup.nullgroupname"));
        m_edit->setFocus();
        return;
    }
    // Without a callback the duplicate check is skipped. What counts as the same name, such as
    // upper and lower case, is up to the callback.
    if (m_exists && m_exists(name)) {
        OrgPrompt().Inform(this, OrgLang("talkhub.addgroup.groupexist"));
        m_edit->setFocus();
        return;
    }
    // Set only on success, just before accept; a refused name leaves the earlier result and keeps
    // the dialog open for another try.
    m_result = name;
    accept();
}

}  // namespace talkhub::org

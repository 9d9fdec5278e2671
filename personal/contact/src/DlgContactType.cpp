// The group dialogs.
#include "contact/DlgContactType.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPainter>

#include "contact/ContactDB.h"
#include "contact/ContactModule.h"
#include "contact/ContactWnd.h"
#include "DialogBottom.h"

using contact::LangText;

// The client size is whole-number arithmetic: 248 * 3 / 2 = 372 wide and 68 * 3 / 2 + 30 = 132
// high. The type id -1 marks a group that does not exist yet; it stays so unless SetContactType
// gets a group, and OnOK tests for it.
CDlgContactType::CDlgContactType(QWidget* parent) : CQZDlgEx(1002, parent) {
    setWindowFlag(Qt::Window);
    resize(248 * 3 / 2, 68 * 3 / 2 + 30);
    m_group.typeid_ = -1;
}

bool CDlgContactType::OnInitDialog() {
    SetTitleImage(4096);
    SetSysbtnStyle(256);
    CQZDlgEx::OnInitDialog();
    m_label = new CHyperLink(this);
    m_label->setObjectName(QStringLiteral("1007"));
    m_label->SetHasLink(false);
    m_label->SetLabel(LangText("contact.dlggroup.name"));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("1006"));
    // The limit counts UTF-16 units, not bytes: 20 Chinese characters fit, and OnOK turns them
    // into 60 bytes of UTF-8.
    m_name->setMaxLength(20);
    m_ok = new CXPButton(this);
    m_ok->setObjectName(QStringLiteral("1000"));
    m_ok->setText(QStringLiteral("确定"));
    m_cancel = new CXPButton(this);
    m_cancel->setObjectName(QStringLiteral("1001"));
    m_cancel->setText(QStringLiteral("取消"));
    connect(m_ok, &QAbstractButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { OnBnClickedSysClose(); });
    DoSize();
    m_name->setFocus();
    return true;
}

void CDlgContactType::DoSize() {
    CQZDlgEx::DoSize();
    const QRect r = rect();
    // A layout call can come before OnInitDialog has made the controls. This one test stands for
    // all four of them.
    if (!m_name) return;
    m_name->setGeometry(80, 40, r.width() - 90, 20);
    const QSize s = m_label->sizeHint();
    // The label is right-aligned: its right edge stays at x = 75, five pixels before the edit
    // field, whatever the length of the text. A text 40 wide starts at 35.
    m_label->setGeometry(75 - s.width(), 43, s.width(), 16);
    // QRect::right() is the left edge plus the width minus one. With a width of 372 it is 371, so
    // OK spans 205 to 280 and Cancel starts at 286.
    m_ok->setGeometry(r.right() - 166, r.bottom() - 29, 75, 23);
    m_cancel->setGeometry(r.right() - 85, r.bottom() - 29, 75, 23);
}

void CDlgContactType::DrawBackGround(QPainter* dc, QRect& rect) {
    CQZDlgEx::DrawBackGround(dc, rect);
    contact::DrawDialogBottom(dc, rect);
}

void CDlgContactType::SetContactType(const tagContactTypeInfo* group) {
    // Must come first, since the lines below use m_name, which exists only after OnInitDialog.
    Create();
    // Only the id and the three names are taken over. With a null group m_group keeps the -1 of
    // the constructor and the dialog adds a group.
    if (group) {
        m_group.typeid_ = group->typeid_;
        m_group.typenamechs = group->typenamechs;
        m_group.typenamecht = group->typenamecht;
        m_group.typenameen = group->typenameen;
        CContactDBManager* db = CContactDBManager::GetInstance();
        m_name->setText(db ? QString::fromStdU16String(db->GetContactTypeName(&m_group)) : QString());
        setWindowTitle(LangText("contact.menu.editgroup"));
    } else {
        setWindowTitle(LangText("contact.menu.addgroup"));
    }
    m_name->deselect();
    m_name->setFocus();
}

// Returns true only when the request went out and the window was closed. On a blank name, an
// unchanged name, a missing owner or module, or a send result of 0 the window stays open with the
// typed text.
bool CDlgContactType::OnOK() {
    const QString name = m_name->text();
    if (name.isEmpty()) {
        contact::Prompter().Show(this, "contact.warning.blankgroup", contact::IPrompter::Ok);
        return false;
    }
    CContactDBManager* db = CContactDBManager::GetInstance();
    // For a new group this is empty, and the name is known not to be empty here, so the comparison
    // below can stop only an edit that changes nothing.
    const QString current =
        m_group.typeid_ == -1 || !db ? QString() : QString::fromStdU16String(db->GetContactTypeName(&m_group));
    if (!m_owner || !m_owner->Module() || name == current) return false;
    // The new name goes into a copy, so a failed send leaves m_group with the old name and a
    // second try still compares against that.
    tagContactTypeInfo group = m_group;
    group.typenamechs = group.typenamecht = group.typenameen = name.toStdString();
    if (m_owner->Module()->SendAddContactType(group) == 0) return false;
    m_group = group;
    close();
    return true;
}

// Return and Escape act for the whole dialog whichever control has the focus, so Return on the
// Cancel button still means OK. True ends the handling of the key even when OnOK refuses.
bool CDlgContactType::PreTranslateMessage(QObject* target, QKeyEvent* e) {
    if (e->type() == QEvent::KeyPress) {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
            OnOK();
            return true;
        }
        if (e->key() == Qt::Key_Escape) {
            OnBnClickedSysClose();
            return true;
        }
    }
    return CQZDlgEx::PreTranslateMessage(target, e);
}

void CDlgContactType::closeEvent(QCloseEvent* event) {
    // The owner is told before the object goes away. deleteLater waits for the event loop, so OnOK
    // can still return normally after its call to close().
    if (m_owner) m_owner->RemoveGroupDialog(this);
    CQZDlgEx::closeEvent(event);
    deleteLater();
}

// ---- deletion of groups ----

CDlgConfirmDelGroup::CDlgConfirmDelGroup(QWidget* parent) : CQZDlgEx(2107, parent) {
    setWindowFlag(Qt::Window);
    resize(253 * 3 / 2, 106 * 3 / 2 + 20);
}

bool CDlgConfirmDelGroup::OnInitDialog() {
    SetTitleImage(4096);
    SetSysbtnStyle(257);
    CQZDlgEx::OnInitDialog();
    setWindowTitle(LangText("contact.deltede.deletegrouptitle"));
    m_label = contact::NewLabel(this, "2170", "contact.deltedes.groupwarning");
    m_groupBox = new CCheckBoxEx(this);
    m_groupBox->setObjectName(QStringLiteral("2171"));
    m_groupBox->setText(LangText("contact.deltede.deletegroupname"));
    m_contactsBox = new CCheckBoxEx(this);
    m_contactsBox->setObjectName(QStringLiteral("2172"));
    m_contactsBox->setText(LangText("contact.deltede.deletegroupchild"));
    m_ok = contact::NewButton(this, "1000", "idtextok");
    m_cancel = contact::NewButton(this, "1001", "idtextcancel");
    // Pressing OK without touching the boxes passes deleteGroup false and deleteContacts true to
    // the owner.
    m_contactsBox->setChecked(true);
    m_groupBox->setChecked(false);
    connect(m_ok, &QAbstractButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { hide(); });
    // Has to follow the creation of both buttons, because changeskin hands them to SkinButtons.
    changeskin();
    DoSize();
    return true;
}

void CDlgConfirmDelGroup::DoSize() {
    CQZDlgEx::DoSize();
    if (!m_label) return;
    const QRect r = rect();
    m_label->setGeometry(20, 40, r.width() - 40, 20);
    m_groupBox->setGeometry(30, 70, r.width() - 60, 20);
    m_contactsBox->setGeometry(30, 96, r.width() - 60, 20);
    m_ok->setGeometry(r.right() - 166, r.bottom() - 31, 75, 23);
    m_cancel->setGeometry(r.right() - 85, r.bottom() - 31, 75, 23);
}

void CDlgConfirmDelGroup::SetGroupIDs(const std::vector<uint32_t>& ids) {
    Create();
    m_ids = ids;
    // One id gets the singular text. Otherwise %d becomes the count, so three ids show 3, and an
    // empty list shows 0.
    if (ids.size() == 1)
        m_label->SetLabel(LangText("contact.deltede.groupwarning"));
    else
        m_label->SetLabel(LangText("contact.deltedes.groupwarning").replace(QStringLiteral("%d"), QString::number(ids.size())));
    DoSize();
}

bool CDlgConfirmDelGroup::OnOK() {
    const bool deleteGroup = m_groupBox->isChecked();
    const bool deleteContacts = m_contactsBox->isChecked();
    // Stops at the first group the owner refuses. Groups handled before it are not restored, and
    // the dialog stays visible with the same list of ids.
    if (m_owner)
        for (uint32_t id : m_ids)
            if (!m_owner->DeleteGroup(nullptr, id, true, false, true, deleteGroup, deleteContacts)) return false;
    hide();
    return true;
}

void CDlgConfirmDelGroup::changeskin() {
    CQZDlgEx::changeskin();
    contact::SkinButtons({m_ok, m_cancel});
    update();
}

/*
 * Lets the signed-in user change the password. OnOk checks the three entries and hands the old and
 * new password to the sender; the answer arrives later as WM_RESULT and goes through OnMessage to
 * OnResult, which stores the new password and closes the dialog. Until then the dialog stays open
 * with its edits filled, because OnResult takes the new password from m_new. CPasswordViews
 * creates the dialog at the first show, keeps it for later ones and passes the answer on to it.
 */
#include "DlgChangePassword.h"

#include <QKeyEvent>
#include <QMessageBox>

#include <cstring>

#include "ImLang.h"
#include "qzbase/AppLog.h"
#include "qzbase/QZText.h"
#include "qzmodule/QZHostIds.h"
#include "qzui/WndMsg.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImEngine.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub::org {

namespace {

// Overwrites a secret's bytes before its memory is given back.
template <typename S>
void Wipe(S& s) {
    if (!s.empty()) {
        // Writes through a volatile pointer may not be dropped by the optimizer, although nothing
        // reads the buffer again before it is cleared.
        volatile auto* p = s.data();
        for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
    }
    s.clear();
}

void WipeEdit(QLineEdit* edit) {
    // Over the edit's own buffer first, then emptied; the undo history goes with it.
    edit->setText(QString(edit->text().size(), QChar(u'\0')));
    edit->clear();
    edit->setModified(false);
}

}  // namespace

CDlgChangePassword::CDlgChangePassword(IImEngine& engine, Sender sender, QWidget* parent)
    : CQZDlgEx(IDD, parent),
      m_engine(engine),
      m_sender(std::move(sender)),
      m_old(new QLineEdit(this)),
      m_new(new QLineEdit(this)),
      m_confirm(new QLineEdit(this)),
      m_ok(new QPushButton(LangText("talkhub.changepsw.ok"), this)),
      m_cancel(new QPushButton(LangText("talkhub.changepsw.cancel"), this)),
      m_user(new QLabel(this)) {
    resize(300, 210);
    // Keys and ids run in parallel, and the first three entries match the order of the edits; the
    // user's label comes last here although it stands in the top row.
    const char* labelKeys[] = {"talkhub.changepsw.old", "talkhub.changepsw.new", "talkhub.changepsw.confirm",
                               "talkhub.changepsw.user"};
    const int labelIds[] = {IDC_LABEL_OLD, IDC_LABEL_NEW, IDC_LABEL_CONFIRM, IDC_LABEL_USER};
    const int editIds[] = {IDC_OLD, IDC_NEW, IDC_CONFIRM};
    QLineEdit* edits[] = {m_old, m_new, m_confirm};
    // The user's line first, then the three passwords.
    for (int i = 0; i < 4; ++i) {
        m_labels[i] = new QLabel(LangText(labelKeys[i]), this);
        m_labels[i]->setObjectName(QString::number(labelIds[i]));
        // Index 3, the user, takes row 0 and the others i + 1: the old password's label lands at y
        // 40 + 32 = 72, level with its edit placed below.
        const int row = i == 3 ? 0 : i + 1;
        m_labels[i]->setGeometry(20, 40 + row * 32, 80, 24);
    }
    m_user->setObjectName(QString::number(IDC_USER));
    m_user->setGeometry(104, 40, 176, 24);
    for (int i = 0; i < 3; ++i) {
        edits[i]->setObjectName(QString::number(editIds[i]));
        edits[i]->setEchoMode(QLineEdit::Password);
        edits[i]->setGeometry(104, 40 + (i + 1) * 32, 176, 24);
    }
    m_ok->setObjectName(QString::number(IDC_OK));
    m_cancel->setObjectName(QString::number(IDC_CANCEL));
    m_ok->setGeometry(120, 172, 76, 26);
    m_cancel->setGeometry(204, 172, 76, 26);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOk(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });
    m_prompter = [](QWidget* owner, const QString& text) {
        QMessageBox::information(owner, QStringLiteral("QZ"), text);
    };
}

// Covers a dialog destroyed without passing through done().
CDlgChangePassword::~CDlgChangePassword() { WipeEdits(); }

bool CDlgChangePassword::OnInitDialog() {
    CQZDlgEx::OnInitDialog();
    SetSysbtnStyle(256);
    SetTitleImage(4096);
    setWindowTitle(LangText("talkhub.changepsw.title"));
    m_user->setText(QString::fromStdString(m_engine.LocalUser().realname));
    m_old->setFocus();
    return true;
}

QLineEdit* CDlgChangePassword::Edit(int id) const {
    switch (id) {
        case IDC_OLD: return m_old;
        case IDC_NEW: return m_new;
        case IDC_CONFIRM: return m_confirm;
        default: return nullptr;
    }
}

void CDlgChangePassword::Prompt(const char* key) {
    // Without a prompter the message is dropped and the caller carries on, so the checks in OnOk
    // still refuse bad entries.
    if (m_prompter) m_prompter(this, LangText(key));
}

// The checks run in order and the first that fails ends the call with a message and the focus on
// the edit to correct. When all pass, the request goes out and the dialog stays open for the
// answer.
void CDlgChangePassword::OnOk() {
    if (m_old->text().isEmpty()) {
        Prompt("talkhub.changepsw.oldpswnull");
        m_old->setFocus();
        return;
    }
    std::u16string current;
    m_engine.HostQuery(QZ_PARAM_PASSWORD, nullptr, &current);
    const bool matches = m_old->text().toStdU16String() == current;
    // Wiped before the outcome is acted on, so that neither the refusal nor the way on leaves this
    // copy behind.
    Wipe(current);
    if (!matches) {
        Prompt("talkhub.changepsw.pswnotmatched");
        m_old->setFocus();
        return;
    }
    if (m_new->text().isEmpty()) {
        Prompt("talkhub.changepsw.newpswnull");
        m_new->setFocus();
        return;
    }
    if (m_new->text() != m_confirm->text()) {
        Prompt("talkhub.changepsw.pswconfirmnotmatched");
        // Only the confirmation is emptied; the old and the new password stay, so the user repeats
        // just the last entry.
        WipeEdit(m_confirm);
        m_confirm->setFocus();
        return;
    }
    std::string oldUtf8 = m_old->text().toStdString();
    std::string newUtf8 = m_new->text().toStdString();
    // A missing sender counts as not sent. Both strings are wiped as soon as the sender returns,
    // so nothing may keep a reference to them.
    const bool sent = m_sender && m_sender(oldUtf8, newUtf8);
    Wipe(oldUtf8);
    Wipe(newUtf8);
    if (!sent) TalkhubLog().info("CDlgChangePassword: the request was not sent");
}

void CDlgChangePassword::OnResult(uintptr_t errorcode) {
    // Code 1 is the refusal: the dialog stays open with its entries for another try. Code 0 is
    // success, and other codes change nothing here.
    if (errorcode == 1) {
        Prompt("talkhub.changepsw.changefailed");
        return;
    }
    if (errorcode != 0) return;
    Prompt("talkhub.changepsw.changeok");
    // An answer after the edits were wiped (the dialog was closed meanwhile) has no new
    // password to store: the record keeps its own rather than an empty one.
    if (m_new->text().isEmpty()) {
        TalkhubLog().info("CDlgChangePassword: changed, but the new password is no longer here");
        accept();
        return;
    }
    // The new password replaces the old one wherever the signed-in user's record is held,
    // so that the next change checks against it.
    tagUserInfo user = m_engine.LocalUser();
    user.password = m_new->text().toStdString();
    // The store may be null; the host's copies are set either way.
    if (CDBManager* store = m_engine.Store()) store->SetLocalUserInfo(user);
    m_engine.HostSet(QZ_PARAM_USERINFO, nullptr, &user);
    std::u16string password = m_new->text().toStdU16String();
    // Set apart from the user record, because this is the value OnOk reads back to check the old
    // password at the next change.
    m_engine.HostSet(QZ_PARAM_PASSWORD, nullptr, &password);
    Wipe(password);
    Wipe(user.password);
    // Must come last: accept() runs done(), which empties the edits the new password was read
    // from.
    accept();
}

bool CDlgChangePassword::PreTranslateMessage(QObject* target, QKeyEvent* e) {
    // Both Enter keys act as OK without a look at the target, and returning true keeps the base
    // class from handling the same key again.
    if (e->type() == QEvent::KeyPress && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        OnOk();
        return true;
    }
    return CQZDlgEx::PreTranslateMessage(target, e);
}

bool CDlgChangePassword::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
    if (msg == WM_RESULT) {
        OnResult(wParam);
        // The caller may pass no result pointer; wParam carries the error code.
        if (result) *result = 0;
        return true;
    }
    return CQZDlgEx::OnMessage(msg, wParam, lParam, result);
}

void CDlgChangePassword::done(int r) {
    // Both accept() and reject() end in done(), so the edits are emptied however the dialog is
    // closed.
    WipeEdits();
    CQZDlgEx::done(r);
}

void CDlgChangePassword::WipeEdits() {
    for (QLineEdit* e : {m_old, m_new, m_confirm}) WipeEdit(e);
}

CPasswordViews::CPasswordViews(IImEngine& engine, CDlgChangePassword::Sender sender, QWidget* parent)
    : m_engine(engine), m_sender(std::move(sender)), m_parent(parent) {}

CPasswordViews::~CPasswordViews() = default;

void CPasswordViews::ShowChangePassword() {
    // The dialog is created once and reused. A later show finds the edits empty, since done()
    // wiped them at the last close.
    if (!m_dlg) {
        m_dlg = std::make_unique<CDlgChangePassword>(m_engine, m_sender, m_parent);
        m_dlg->Create();
    }
    // Set before show(), because Qt applies a change of modality only to a hidden window. show()
    // returns at once, so the answer can arrive while the dialog is open.
    m_dlg->setWindowModality(Qt::ApplicationModal);
    m_dlg->show();
    m_dlg->raise();
}

bool CPasswordViews::SendToPasswordDialog(uint32_t msg, uintptr_t wParam) {
    // False means that no dialog was ever created. One that was closed still exists and gets the
    // answer, which is the case OnResult meets with an empty new password.
    if (!m_dlg) return false;
    qzui::SendMessageTo(m_dlg.get(), msg, wParam, 0);
    return true;
}

}  // namespace talkhub::org

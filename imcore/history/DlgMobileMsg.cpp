#include "DlgMobileMsg.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QResizeEvent>
#include <QTextDocument>

#include <algorithm>

#include "DlgContactSel.h"
#include "DlgMobileMsgStatus.h"
#include "ImLang.h"
#include "PopupText.h"
#include "qzbase/QZText.h"
#include "qzbase/TreeIcons.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImEngine.h"

namespace talkhub::history {

namespace {

constexpr int kKindRole = Qt::UserRole + 1;

QIcon Icon(int index) { return TreeItemIcon(index); }

QString U8(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// "%d" markers filled in order.
QString FillNumbers(QString text, std::initializer_list<long long> values) {
    qsizetype from = 0;
    for (long long v : values) {
        const qsizetype at = text.indexOf(QStringLiteral("%d"), from);
        if (at < 0) break;
        const QString s = QString::number(v);
        text.replace(at, 2, s);
        from = at + s.size();
    }
    return text;
}

bool IsFemale(const tagContactInfo& c) {
    return c.sexinfo == "1" || c.sexinfo == LangText("talkhub.userbaseinfo.female").toStdString();
}

const char* const kHeadKeys[3] = {"contacttab.company", "contacttab.personal", "contacttab.depart"};

}  // namespace

CDlgMobileMsg::CDlgMobileMsg(IImEngine& engine, QWidget* parent)
    : CQZDlgEx(IDD, parent),
      m_engine(engine),
      m_target(new QPushButton(LangText("talkhub.mobilemsg.sendtarget"), this)),
      m_numbers(new QLineEdit(this)),
      m_showName(new QCheckBox(LangText("talkhub.mobilemsg.showname"), this)),
      m_showNumber(new QCheckBox(LangText("talkhub.mobilemsg.shownumber"), this)),
      m_counter(new QLabel(this)),
      m_send(new QPushButton(LangText("talkhub.boardcast.send"), this)),
      m_close(new QPushButton(LangText("talkhub.boardcast.close"), this)),
      m_state(new QLabel(QString::fromUtf8("\xE7\x8A\xB6\xE6\x80\x81:"), this)),  // 状态:
      m_result(new QPushButton(LangText("talkhub.mobilemsg.result"), this)) {
    resize(450, 323);
    m_tree.setParent(this);
    m_edit.setParent(this);
    m_target->setObjectName(QString::number(IDC_TARGET));
    m_tree.setObjectName(QString::number(IDC_TREE));
    m_numbers->setObjectName(QString::number(IDC_NUMBERS));
    m_showName->setObjectName(QString::number(IDC_SHOWNAME));
    m_showNumber->setObjectName(QString::number(IDC_SHOWNUMBER));
    m_counter->setObjectName(QString::number(IDC_COUNTER));
    m_edit.setObjectName(QString::number(IDC_EDIT));
    m_send->setObjectName(QString::number(IDC_SEND));
    m_close->setObjectName(QString::number(IDC_CLOSE));
    m_state->setObjectName(QString::number(IDC_STATE));
    m_result->setObjectName(QString::number(IDC_RESULT));
    m_result->setFlat(true);
    m_result->setCursor(Qt::PointingHandCursor);
    m_result->setStyleSheet(QStringLiteral("QPushButton { color: #0000F0; text-decoration: underline; border: none; }"));
    m_tree.setHeaderHidden(true);
    // The hint stands as the field's placeholder, so it is never taken for a number.
    m_numbers->setPlaceholderText(LangText("talkhub.mobilemsg.defaulttext"));
    m_numbers->installEventFilter(this);
    m_showName->setChecked(true);
    m_showNumber->setChecked(false);
    m_state->hide();
    m_result->hide();
    connect(m_target, &QPushButton::clicked, this, [this] { OnChooseRecipients(); });
    connect(m_send, &QPushButton::clicked, this, [this] { SendSms(); });
    connect(m_close, &QPushButton::clicked, this, [this] { OnClose(); });
    connect(m_result, &QPushButton::clicked, this, [this] { OnShowResult(); });
    connect(m_edit.document(), &QTextDocument::contentsChange, this, [this](int position, int, int added) {
        LimitEditor(position, added);
        UpdateCounter();
    });
    m_prompter = [](QWidget* owner, const QString& text) {
        QMessageBox::information(owner, QStringLiteral("QZ"), text);
    };
    UpdateCounter();
}

CDlgMobileMsg::~CDlgMobileMsg() = default;

bool CDlgMobileMsg::OnInitDialog() {
    SetTitleImage(4096);
    SetSysbtnStyle(257);
    CQZDlgEx::OnInitDialog();
    setWindowTitle(LangText("talkhub.mobilemsg.title"));
    SetupMessageView(m_edit, true);
    m_edit.setAcceptRichText(false);
    m_tree.setIconSize(QSize(16, 16));
    if (m_engine.HasAddressBook()) {
        for (int i = 0; i < 3; ++i) {
            m_heads[i] = new QTreeWidgetItem({LangText(kHeadKeys[i])});
            m_heads[i]->setIcon(0, Icon(12));
            m_heads[i]->setData(0, kKindRole, int(KIND_HEAD));
            m_tree.addTopLevelItem(m_heads[i]);
            m_heads[i]->setExpanded(true);
        }
    }
    m_tree.setRootIsDecorated(m_heads[0] != nullptr);
    UpdateCounter();
    Layout();
    return true;
}

void CDlgMobileMsg::Layout() {
    const int w = width(), h = height();
    const int left = 8, treeW = 150, right = left + treeW + 8;
    m_target->setGeometry(left, 34, treeW, 22);
    m_tree.setGeometry(left, 60, treeW, h - 100);
    m_numbers->setGeometry(right, 34, w - right - 8, 22);
    m_showName->setGeometry(right, 60, 110, 20);
    m_showNumber->setGeometry(right + 114, 60, 120, 20);
    m_counter->setGeometry(right, 82, w - right - 8, 18);
    m_edit.setGeometry(right, 102, w - right - 8, h - 142);
    m_state->setGeometry(left, h - 30, 40, 22);
    m_result->setGeometry(left + 42, h - 30, std::max(90, m_result->sizeHint().width()), 22);
    m_send->setGeometry(w - 160, h - 30, 72, 22);
    m_close->setGeometry(w - 80, h - 30, 72, 22);
}

void CDlgMobileMsg::resizeEvent(QResizeEvent* e) {
    CQZDlgEx::resizeEvent(e);
    Layout();
}

void CDlgMobileMsg::showEvent(QShowEvent* e) {
    CQZDlgEx::showEvent(e);
    SetSentState(false);
}

bool CDlgMobileMsg::eventFilter(QObject* watched, QEvent* e) {
    // An old hint typed into the field goes when it takes the focus.
    if (watched == m_numbers && e->type() == QEvent::FocusIn && m_numbers->text() == m_numbers->placeholderText())
        m_numbers->clear();
    return CQZDlgEx::eventFilter(watched, e);
}

void CDlgMobileMsg::Prompt(const QString& text) {
    if (m_prompter) m_prompter(this, text);
}

int CDlgMobileMsg::Pieces(int n) { return n <= 70 ? 1 : (n + 66) / 67; }

void CDlgMobileMsg::UpdateCounter() {
    const int n = int(m_edit.toPlainText().size());
    m_counter->setText(FillNumbers(LangText("talkhub.mobilemsg.mgscontent"), {n, Pieces(n)}));
}

void CDlgMobileMsg::LimitEditor(int position, int added) {
    if (m_limiting) return;
    m_limiting = true;
    CapDocument(*m_edit.document(), position, added, MAX_CHARS);
    m_limiting = false;
}

QTreeWidgetItem* CDlgMobileMsg::Head(EntryKind kind) {
    return m_heads[0] ? m_heads[int(kind) - 1] : m_tree.invisibleRootItem();
}

// Entries carry their kind, so a branch without heads leaves the other kinds alone.
void CDlgMobileMsg::ClearBranch(EntryKind kind) {
    QTreeWidgetItem* head = Head(kind);
    for (int i = head->childCount() - 1; i >= 0; --i)
        if (head->child(i)->data(0, kKindRole).toInt() == int(kind)) delete head->takeChild(i);
}

void CDlgMobileMsg::AddEntry(EntryKind kind, const QString& text, int image, uint32_t id) {
    auto* item = new QTreeWidgetItem({text});
    item->setIcon(0, Icon(image));
    item->setData(0, Qt::UserRole, id);
    item->setData(0, kKindRole, int(kind));
    Head(kind)->addChild(item);
    m_tree.scrollToItem(item);
}

void CDlgMobileMsg::SetUserRecipients(const std::list<tagUserInfo>& users) {
    m_users = users;
    ClearBranch(KIND_USER);
    for (const tagUserInfo& u : m_users)
        if (!u.mobile.empty()) AddEntry(KIND_USER, U8(u.realname), QZ_Base::GetUserItemImage(u), u.userid);
}

void CDlgMobileMsg::SetContactRecipients(const std::list<tagContactInfo>& contacts) {
    if (!m_engine.HasAddressBook()) return;
    m_contacts = contacts;
    ClearBranch(KIND_CONTACT);
    for (const tagContactInfo& c : m_contacts)
        if (!c.mobilephone.empty()) AddEntry(KIND_CONTACT, U8(c.chinesename), IsFemale(c) ? 1 : 0, c.ulContactID);
}

void CDlgMobileMsg::SetDepartRecipients(const std::list<tagDEPART_ITEM>& departs) {
    m_departs = departs;
    ClearBranch(KIND_DEPART);
    for (const tagDEPART_ITEM& d : m_departs) AddEntry(KIND_DEPART, U8(d.departmentname), 12, d.departmentid);
}

void CDlgMobileMsg::InitRecipients(uint32_t id, int kind, const std::string& numbers) {
    if (!numbers.empty()) m_numbers->setText(U8(numbers));
    if (id == NO_TARGET) {
        m_numbers->setFocus();
        return;
    }
    CDBManager* db = m_engine.Store();
    const uint32_t me = m_engine.OwnUserId();
    m_users.clear();
    if (db) {
        if (kind == 0) {
            if (m_engine.SystemType() == 3) {
                tagDEPART_ITEM d;
                if (db->GetDepartItem(id, d)) m_departs.push_back(d);
            } else {
                db->GetAllDepartMemberList(id, m_users);
            }
        } else if (kind == 1) {
            std::list<tagGROUP_MEMBER_ITEM> members;
            db->GetGroupMemberItemList(id, members);
            for (const tagGROUP_MEMBER_ITEM& m : members) {
                const uint32_t uid = m.userinfo.userid ? m.userinfo.userid : m.userid;
                if (uid == me) continue;
                tagUserInfo u;
                if (!db->GetUserInfo(uid, u, true)) u = m.userinfo;
                m_users.push_back(u);
            }
        } else if (kind == 2) {
            std::list<unsigned long> ids;
            db->GetTempGroupMemberIDList(id, ids);
            for (unsigned long uid : ids) {
                if (uid == me) continue;
                tagUserInfo u;
                db->GetUserInfo(uint32_t(uid), u, true);
                m_users.push_back(u);
            }
        } else if (kind == 3) {
            tagUserInfo u;
            db->GetUserInfo(id, u, true);
            if (u.mobile.empty()) {
                Prompt(LangText("talkhub.mobilemsg.nullnumber"));
                m_numbers->setFocus();
                return;
            }
            m_users.push_back(u);
        }
    }
    const std::list<tagUserInfo> users = m_users;
    const std::list<tagDEPART_ITEM> departs = m_departs;
    SetUserRecipients(users);
    SetDepartRecipients(departs);
}

bool CDlgMobileMsg::ContactOfNumber(const std::string& number, tagContactInfo& contact) {
    if (!m_engine.HasAddressBook()) return false;
    std::u16string n = QZ_Base::Utf8ToUnicode(number);
    return m_engine.QueryContact(3030, &n, &contact) != 0 && contact.ulContactID != 0;
}

void CDlgMobileMsg::SetRecipientNumbers(const std::string& numbers, const std::string& text) {
    std::string rest;
    for (char16_t c : QZ_Base::Utf8ToUnicode(numbers)) rest += c == u'\xFF0C' ? std::string(",") : QZ_Base::UnicodeToUtf8(std::u16string(1, c));
    const std::vector<std::string> pieces = SplitNumbers(rest);
    std::list<tagUserInfo> users;
    std::list<tagContactInfo> contacts;
    CDBManager* db = m_engine.Store();
    for (size_t i = 0; i < pieces.size(); ++i) {
        const std::string& number = pieces[i];
        bool taken = false;
        uint32_t owner = 0;
        tagUserInfo u;
        tagContactInfo c;
        if (db && db->GetUserIDByMobile(number, owner) && owner && db->GetUserInfo(owner, u, true)) {
            users.push_back(u);
            taken = true;
        } else if (ContactOfNumber(number, c)) {
            contacts.push_back(c);
            taken = true;
        }
        if (!taken) continue;
        const size_t at = rest.find(number);
        if (at == std::string::npos) continue;
        if (i + 1 < pieces.size()) {
            const size_t len = number.size() + (at + number.size() < rest.size() && rest[at + number.size()] == ',' ? 1 : 0);
            rest.erase(at, len);
        } else {
            rest.erase(at);
        }
    }
    SetUserRecipients(users);
    SetContactRecipients(contacts);
    m_numbers->setText(U8(rest));
    m_edit.setPlainText(U8(text));
}

std::vector<std::string> CDlgMobileMsg::SplitNumbers(const std::string& text) {
    std::vector<std::string> out;
    std::string rest = text;
    for (;;) {
        const size_t comma = rest.find(',');
        if (comma == std::string::npos || comma == 0) break;
        out.push_back(rest.substr(0, comma));
        rest.erase(0, comma + 1);
    }
    if (!rest.empty()) out.push_back(rest);
    return out;
}

void CDlgMobileMsg::OnChooseRecipients() {
    if (m_chooser) m_chooser(*this);
}

bool CDlgMobileMsg::SendSms() {
    if (!m_engine.IsSignedIn()) {
        Prompt(LangText("offline.do.waining"));
        return false;
    }
    std::string text = m_edit.toPlainText().toStdString();
    if (text.empty()) {
        Prompt(LangText("talkhub.smssend.contentempty"));
        m_edit.setFocus();
        return false;
    }
    const tagUserInfo own = m_engine.LocalUser();
    const uint32_t me = m_engine.OwnUserId();
    if (m_showName->isChecked()) text += "\xE3\x80\x90" + own.realname + "\xE3\x80\x91";  // 【 】
    if (m_showNumber->isChecked() && !own.mobile.empty()) text += "\xE3\x80\x90" + own.mobile + "\xE3\x80\x91";

    std::string typed = m_numbers->text().replace(QChar(0xFF0C), QChar(',')).toStdString();
    const std::vector<std::string> numbers = SplitNumbers(typed);
    const int limit = m_engine.PermissionValue(1059);
    if (limit != 0 && m_users.size() + m_contacts.size() + numbers.size() > size_t(limit)) {
        Prompt(FillNumbers(LangText("im.msg.limit"), {limit}));
        return false;
    }
    // The receivers with their rows, written once the packet went out.
    struct Row {
        uint32_t to = 0;
        std::string number, title;
    };
    std::vector<Row> rows;
    CDBManager* db = m_engine.Store();
    auto numberRow = [&](const std::string& number) {
        Row r;
        uint32_t owner = 0;
        tagUserInfo u;
        if (db && db->GetUserIDByMobile(number, owner) && owner && db->GetUserInfo(owner, u, true)) {
            r.to = owner;
            r.title = u.realname;
        } else {
            r.number = number;
            r.title = number;
        }
        rows.push_back(r);
    };
    for (const std::string& n : numbers) numberRow(n);
    std::string userIds;
    for (const tagUserInfo& u : m_users) {
        if (u.mobile.empty()) continue;
        rows.push_back({u.userid, {}, u.realname});
        userIds += std::to_string(u.userid) + ",";
    }
    if (!userIds.empty()) userIds.pop_back();
    for (const tagContactInfo& c : m_contacts) {
        if (c.mobilephone.empty()) continue;
        numberRow(c.mobilephone);
        if (!typed.empty()) typed += ",";
        typed += c.mobilephone;
    }
    std::string departIds;
    for (const tagDEPART_ITEM& d : m_departs) departIds += (departIds.empty() ? "" : ",") + std::to_string(d.departmentid);
    if (userIds.empty() && typed.empty() && departIds.empty()) {
        Prompt(LangText("talkhub.smssend.userempty"));
        m_target->setFocus();
        return false;
    }
    CCmdPacket p("XNS_IM", "SEND_SMS", me, 0);
    p.PutAttrib("userid", userIds);
    p.PutAttrib("userphone", typed);
    p.PutAttrib("msg", text);
    p.PutAttrib("departid", departIds);
    // Nothing went out: no rows, and the composer stays as it is for a later try.
    if (!m_engine.SendData(p)) {
        Prompt(LangText("offline.do.waining"));
        return false;
    }
    if (db) {
        const std::string time = PopupTime(m_engine.Now()).toStdString();
        const std::string face = PopupFace().toStdString();
        for (const Row& r : rows) {
            const tagCmdPacketKey to = r.to ? tagCmdPacketKey(r.to) : tagCmdPacketKey(r.number);
            db->InsertMsgItemEx(own.realname, r.title, tagCmdPacketKey(me), to, time, text, 4, face, 10, 0, 0, false);
        }
    }
    SetSentState(true);
    return true;
}

void CDlgMobileMsg::SetSentState(bool sent) {
    m_sent = sent;
    m_state->setVisible(sent);
    m_result->setVisible(sent);
    m_send->setEnabled(!sent);
    m_target->setEnabled(!sent);
    m_showName->setEnabled(!sent);
    m_showNumber->setEnabled(!sent);
    m_edit.setReadOnly(sent);
    m_numbers->setReadOnly(sent);
}

void CDlgMobileMsg::OnShowResult() {
    CDlgMobileMsgStatus* status = CDlgMobileMsgStatus::GetInstance();
    if (!status) return;
    status->show();
    tagEngineMsg msg;
    msg.id = EM_SETWINDOWTOP;
    msg.widget = status;
    m_engine.SendEngineMsg(msg);  // at once: a posted pointer may outlive the window
}

void CDlgMobileMsg::OnClose() {
    m_users.clear();
    m_numbers->clear();
    m_edit.clear();
    hide();
    if (m_closer) m_closer();
}

void CDlgMobileMsg::reject() { OnClose(); }

bool CDlgMobileMsg::PreTranslateMessage(QObject* target, QKeyEvent* e) {
    if ((target == &m_edit || target == m_edit.viewport()) && e->type() == QEvent::KeyPress &&
        (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        if (!m_edit.isReadOnly()) m_edit.textCursor().insertText(QStringLiteral("\n"));
        return true;
    }
    return CQZDlgEx::PreTranslateMessage(target, e);
}

// The composers.

CMobileMsgViews::CMobileMsgViews(IImEngine& engine) : m_engine(engine) {}

CMobileMsgViews::~CMobileMsgViews() {
    for (auto& c : m_composers) delete c.data();
}

CDlgMobileMsg* CMobileMsgViews::Make() {
    auto* dlg = new CDlgMobileMsg(m_engine);
    dlg->Create();
    QPointer<CDlgMobileMsg> held(dlg);
    dlg->SetCloser([this, held] {
        m_composers.erase(std::remove(m_composers.begin(), m_composers.end(), held), m_composers.end());
        if (held) held->deleteLater();
    });
    dlg->SetChooser([this](CDlgMobileMsg& composer) { OpenContactSel(composer); });
    m_composers.push_back(held);
    if (m_made) m_made(*dlg);
    return dlg;
}

// The contact selection over a composer, with its receivers; OK replaces them.
org::CDlgContactSel* CMobileMsgViews::OpenContactSel(CDlgMobileMsg& composer) {
    auto* sel = new org::CDlgContactSel(m_engine, &composer);
    sel->SetChosen(composer.Users(), composer.Contacts(), composer.Departs());
    QPointer<CDlgMobileMsg> target(&composer);
    sel->SetResult([target](const std::list<tagUserInfo>& users, const std::list<tagContactInfo>& contacts,
                            const std::list<tagDEPART_ITEM>& departs) {
        if (!target) return;
        target->SetUserRecipients(users);
        target->SetContactRecipients(contacts);
        target->SetDepartRecipients(departs);
    });
    if (m_chooserMade) m_chooserMade(*sel);
    sel->Create();
    sel->show();
    sel->AddToDepartNotify();
    m_chooser = sel;
    tagEngineMsg msg;
    msg.id = EM_SETWINDOWTOP;
    msg.widget = sel;
    m_engine.SendEngineMsg(msg);  // at once: a posted pointer may outlive the window
    return sel;
}

org::CDlgContactSel* CMobileMsgViews::LastChooser() const { return m_chooser.data(); }

void CMobileMsgViews::Show(CDlgMobileMsg* dlg) {
    dlg->show();
    tagEngineMsg msg;
    msg.id = EM_SETWINDOWTOP;
    msg.widget = dlg;
    m_engine.SendEngineMsg(msg);  // at once: a posted pointer may outlive the window
}

CDlgMobileMsg* CMobileMsgViews::OpenMobileMsgDlg(uint32_t kind, uint32_t id, const std::string& numbers) {
    CDlgMobileMsg* dlg = Make();
    dlg->InitRecipients(id, int(kind), numbers);
    Show(dlg);
    // The focus asked for by InitRecipients holds once the window is up.
    if (id == CDlgMobileMsg::NO_TARGET) dlg->Numbers()->setFocus();
    return dlg;
}

CDlgMobileMsg* CMobileMsgViews::OpenForUsers(const std::vector<tagUserInfo>& users) {
    CDlgMobileMsg* dlg = Make();
    dlg->SetUserRecipients(std::list<tagUserInfo>(users.begin(), users.end()));
    Show(dlg);
    return dlg;
}

void CMobileMsgViews::OpenMobileMsgWindow(const tagMobileMsgRequest& request) {
    CDlgMobileMsg* dlg = Make();
    Show(dlg);
    dlg->SetRecipientNumbers(QZ_Base::UnicodeToUtf8(request.phone), QZ_Base::UnicodeToUtf8(request.text));
}

std::vector<CDlgMobileMsg*> CMobileMsgViews::Composers() {
    std::vector<CDlgMobileMsg*> out;
    for (auto& c : m_composers)
        if (c) out.push_back(c.data());
    return out;
}

}  // namespace talkhub::history

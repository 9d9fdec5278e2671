/*
 * Sends one text as a broadcast to chosen departments and users, one packet for each target.
 * Recipients are kept twice: maps by id, from which RedrawTree draws the rows, and lists, which
 * SendBroadcast walks. OnChooseRecipients hands copies of the maps to the picker and replaces maps
 * and lists together once it returns true. A packet the engine accepts is also written to the
 * message history, and a finished send leaves through OnClose, as the close button does.
 */
#include "DlgBroadcast.h"

#include <QKeyEvent>
#include <QMessageBox>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <set>

#include "ImLang.h"
#include "PopupText.h"
#include "pickuser/DlgMultiUser.h"
#include "qzbase/AppLog.h"
#include "qzbase/QZPath.h"
#include "qzbase/QZText.h"
#include "qzbase/TreeIcons.h"
#include "qzui/SkinTreeCtrl.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImEngine.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub::org {

namespace {

QIcon Icon(int index) { return history::TreeItemIcon(index); }

}  // namespace

CDlgBroadcast::CDlgBroadcast(IImEngine& engine, QWidget* parent)
    : CQZDlgEx(IDD, parent),
      m_engine(engine),
      m_receiver(new QPushButton(LangText("talkhub.boardcast.receiver"), this)),
      m_scopeBtn(new QPushButton(LangText("talkhub.boardcast.alluser"), this)),
      m_send(new QPushButton(LangText("talkhub.boardcast.send"), this)),
      m_close(new QPushButton(LangText("talkhub.boardcast.close"), this)),
      m_labelMsg(new QLabel(LangText("talkhub.boardcast.msgcontent"), this)),
      m_labelRange(new QLabel(LangText("talkhub.boardcast.range"), this)) {
    resize(474, 300);
    // The tree and the editor are members, not heap objects. They are destroyed before the base
    // class deletes its children and take themselves off the parent then, so they are not deleted
    // twice.
    m_tree.setParent(this);
    m_edit.setParent(this);
    m_tree.setObjectName(QString::number(IDC_TREE));
    m_edit.setObjectName(QString::number(IDC_EDIT));
    m_receiver->setObjectName(QString::number(IDC_RECEIVER));
    m_scopeBtn->setObjectName(QString::number(IDC_SCOPE));
    m_send->setObjectName(QString::number(IDC_SEND));
    m_close->setObjectName(QString::number(IDC_CLOSE));
    m_labelMsg->setObjectName(QString::number(IDC_LABEL_MSG));
    m_labelRange->setObjectName(QString::number(IDC_LABEL_RANGE));
    m_tree.setHeaderHidden(true);
    m_tree.setRootIsDecorated(false);
    connect(m_receiver, &QPushButton::clicked, this, [this] { OnChooseRecipients(); });
    connect(m_scopeBtn, &QPushButton::clicked, this, [this] { OnScopeMenu(); });
    connect(m_send, &QPushButton::clicked, this, [this] { SendBroadcast(); });
    connect(m_close, &QPushButton::clicked, this, [this] { OnClose(); });
    connect(m_edit.document(), &QTextDocument::contentsChange, this,
            [this](int position, int, int added) { LimitEditor(position, added); });
    m_prompter = [](QWidget* owner, const QString& text) {
        QMessageBox::information(owner, QStringLiteral("QZ"), text);
    };
    // Returns the number stored in the chosen action, or 0 when the menu is dismissed, so no entry
    // may use 0.
    m_tracker = [](QMenu* menu, QPoint at) {
        QAction* a = menu->exec(at);
        return a ? a->data().toInt() : 0;
    };
}

CDlgBroadcast::~CDlgBroadcast() = default;

bool CDlgBroadcast::OnInitDialog() {
    SetTitleImage(4096);
    SetSysbtnStyle(257);
    CQZDlgEx::OnInitDialog();
    setWindowTitle(LangText("talkhub.boardcast.title"));
    history::SetupMessageView(m_edit, true);
    m_edit.setAcceptRichText(false);
    Layout();
    return true;
}

// Runs at initialisation and on each resize. At 474 by 300 the tree and editor end at y 260, the
// lower buttons start at 270, and the close button ends at x 466, leaving a margin of 8.
void CDlgBroadcast::Layout() {
    const int w = width(), h = height();
    m_receiver->setGeometry(8, 34, 120, 22);
    m_tree.setGeometry(8, 60, 120, h - 100);
    m_labelMsg->setGeometry(136, 34, w - 144, 22);
    m_edit.setGeometry(136, 60, w - 144, h - 100);
    // The scope button stands at x 45 unless the label in front of it needs more room.
    const int labelW = m_labelRange->sizeHint().width();
    m_labelRange->setGeometry(8, h - 28, labelW, 19);
    // A label 30 wide would put the button at 42, so 45 is used; a label 60 wide moves it to 72.
    m_scopeBtn->setGeometry(std::max(45, 8 + labelW + 4), h - 28, 95, 19);
    m_send->setGeometry(w - 160, h - 30, 72, 22);
    m_close->setGeometry(w - 80, h - 30, 72, 22);
}

void CDlgBroadcast::resizeEvent(QResizeEvent* e) {
    CQZDlgEx::resizeEvent(e);
    Layout();
}

void CDlgBroadcast::LimitEditor(int position, int added) {
    // Cutting the text changes the document and fires contentsChange again; the flag stops that
    // nested call.
    if (m_limiting) return;
    // The end of what was just inserted is refused.
    m_limiting = true;
    history::CapDocument(*m_edit.document(), position, added, MAX_CHARS);
    m_limiting = false;
}

void CDlgBroadcast::AddDepartmentTarget(uint32_t departid) {
    tagDEPART_ITEM item;
    if (CDBManager* db = m_engine.Store()) db->GetDepartItem(departid, item);
    // Set again after the lookup, so the target has its id even if the store has no such
    // department or there is no store.
    item.departmentid = departid;
    {
        // The lock must end before RedrawTree, which takes the same mutex; std::mutex cannot be
        // locked twice by one thread.
        std::lock_guard<std::mutex> g(m_departLock);
        m_departs[departid] = item;
        m_departList.push_back(item);
    }
    RedrawTree();
}

// Rebuilds the rows in the order departments, groups, users, each by the order of its map, and
// takes one lock at a time. Do not call it while holding any of the three.
void CDlgBroadcast::RedrawTree() {
    m_tree.clear();
    auto add = [this](const std::string& name, int image) {
        auto* row = new QTreeWidgetItem({QString::fromStdString(name)});
        row->setIcon(0, Icon(image));
        m_tree.addTopLevelItem(row);
    };
    {
        std::lock_guard<std::mutex> g(m_departLock);
        for (auto& [id, d] : m_departs) add(d.departmentname, 14);
    }
    {
        std::lock_guard<std::mutex> g(m_groupLock);
        for (auto& [id, gr] : m_groups) add(gr.groupname, 10);
    }
    std::lock_guard<std::mutex> g(m_userLock);
    for (auto& [id, u] : m_users) add(u.realname, QZ_Base::GetUserItemImage(u));
}

// The picker works on copies taken under the locks, so no lock is held while it runs, which may
// take as long as a modal dialog stays open. If there is no picker or it returns false, the
// present recipients stay.
void CDlgBroadcast::OnChooseRecipients() {
    DepartMap departs;
    GroupMap groups;
    UserMap users;
    {
        std::lock_guard<std::mutex> g(m_departLock);
        departs = m_departs;
    }
    {
        std::lock_guard<std::mutex> g(m_groupLock);
        groups = m_groups;
    }
    {
        std::lock_guard<std::mutex> g(m_userLock);
        users = m_users;
    }
    tagPick pick;
    if (!m_picker || !m_picker(departs, groups, users, pick)) return;
    {
        // All three locks are taken together, so another thread using them cannot see new
        // departments beside old users; scoped_lock also avoids a deadlock over their order.
        std::scoped_lock g(m_departLock, m_groupLock, m_userLock);
        m_departs.clear(), m_groups.clear(), m_users.clear();
        m_departList.clear(), m_groupList.clear(), m_userList.clear();
        for (const tagDEPART_ITEM& d : pick.departs) {
            m_departs[d.departmentid] = d;
            m_departList.push_back(d);
        }
        for (const tagGROUP_ITEM& gr : pick.groups) {
            m_groups[gr.groupid] = gr;
            m_groupList.push_back(gr);
        }
        for (const tagUserInfo& u : pick.users) {
            m_users[u.userid] = u;
            m_userList.push_back(u);
        }
        // Group members join the users; members of a chosen department are left to its broadcast.
        FilterMulit(m_departList, m_groupList, m_userList);
        // A user chosen directly and through a group is sent one broadcast.
        std::set<uint32_t> seen;
        // insert reports false for an id already seen, so the first entry stays: ids 5, 8, 5
        // become 5, 8. RedrawTree reads the maps, while sending reads this list.
        m_userList.remove_if([&](const tagUserInfo& u) { return !seen.insert(u.userid).second; });
    }
    RedrawTree();
}

void CDlgBroadcast::OnScopeMenu() {
    QMenu menu(this);
    QAction* all = menu.addAction(LangText("talkhub.boardcast.alluser"));
    all->setData(MENU_ALL);
    QAction* online = menu.addAction(LangText("talkhub.boardcast.onlineuser"));
    online->setData(MENU_ONLINE);
    // Any other result, such as 0 for a dismissed menu, leaves the scope and the button text
    // unchanged.
    const int chosen = m_tracker ? m_tracker(&menu, m_scopeBtn->mapToGlobal(m_scopeBtn->rect().bottomLeft())) : 0;
    if (chosen == MENU_ALL) {
        m_scope = 1;
        m_scopeBtn->setText(all->text());
    } else if (chosen == MENU_ONLINE) {
        m_scope = 0;
        m_scopeBtn->setText(online->text());
    }
}

void CDlgBroadcast::Prompt(const char* key) {
    if (m_prompter) m_prompter(this, LangText(key));
}

bool CDlgBroadcast::SendBroadcast() {
    const QString text = m_edit.toPlainText();
    if (text.isEmpty()) {
        Prompt("talkhub.boardcast.nullmsg");
        m_edit.setFocus();
        return false;
    }
    const std::string time = history::PopupTime(m_engine.Now()).toStdString();
    const std::string face = history::PopupFace().toStdString();
    // The packet's type is 2 for all users (scope 1) and 1 for online users (scope 0).
    const uint8_t type = m_scope == 1 ? 2 : 1;
    const tagUserInfo own = m_engine.LocalUser();
    const uint32_t me = m_engine.OwnUserId();
    const std::string msg = text.toStdString();
    CDBManager* db = m_engine.Store();
    // tried counts the packets offered to the engine and taken those it accepted. With 3 tried and
    // 1 taken the dialog closes as sent; with 3 tried and 0 taken it stays open and prompts.
    int tried = 0, taken = 0;
    auto common = [&](CCmdPacket& p) {
        p.PutAttrib("depart", own.depart);
        p.PutAttrib("username", own.realname);
        p.PutAttribUC("sex", own.sex);
    };
    // Sending walks local copies, so no lock is held during the engine and database calls.
    std::list<tagDEPART_ITEM> departs;
    std::list<tagUserInfo> users;
    {
        std::scoped_lock g(m_departLock, m_groupLock);
        departs = m_departList;
        users = m_userList;
    }
    if (own.userid != 0) {
        for (const tagDEPART_ITEM& d : departs) {
            CCmdPacket p("XNS_IM", "SEND_DEPARTMENT_BROADCAST", own.userid, 0);
            p.PutAttribUL("departmentid", d.departmentid);
            common(p);
            p.PutAttribUC("type", type);
            p.PutAttrib("msg", msg);
            ++tried;
            // A refused packet is skipped without stopping the rest and leaves no history entry,
            // so the history holds only what the engine took.
            if (!m_engine.SendData(p)) continue;
            ++taken;
            if (db)
                db->InsertMsgItemEx(d.departmentname, own.realname, tagCmdPacketKey(me), tagCmdPacketKey(d.departmentid),
                                    time, msg, 6, face, 10, 0, 0, false);
        }
    }
    // Users taken from chosen groups are already in this list, so there is no separate packet for
    // a group.
    for (const tagUserInfo& u : users) {
        CCmdPacket p("XNS_IM", "SEND_USER_BROADCAST", own.userid, 0);
        common(p);
        p.PutAttribUL("userid", u.userid);
        p.PutAttribUC("type", type);
        p.PutAttrib("msg", msg);
        ++tried;
        if (!m_engine.SendData(p)) continue;
        ++taken;
        if (db)
            db->InsertMsgItemEx(u.realname, u.realname, tagCmdPacketKey(me), tagCmdPacketKey(u.userid), time, msg, 5,
                                face, 10, 0, 0, false);
    }
    // Nothing went out: the text stays for a later try.
    if (tried > 0 && taken == 0) {
        Prompt("offline.do.waining");
        return false;
    }
    // Reached also when only some packets were accepted; the refused ones are not tried again.
    OnClose();
    return true;
}

void CDlgBroadcast::OnClose() {
    // The dialog is hidden before the owner's callback runs, and no member is used after that
    // callback, here or in SendBroadcast.
    hide();
    if (m_closer) m_closer();
}

// Dismissing the dialog this way takes the same path as the close button, so m_closer is called
// too.
void CDlgBroadcast::reject() { OnClose(); }

bool CDlgBroadcast::PreTranslateMessage(QObject* target, QKeyEvent* e) {
    // Key events may be aimed at the editor or at its viewport, so both are accepted.
    if (target == &m_edit || target == m_edit.viewport()) {
        if (e->type() == QEvent::KeyPress && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
            // Return and Enter put a line break into the text, replacing any selection. Returning
            // true ends the handling here, so the base class does not get the key.
            m_edit.textCursor().insertText(QStringLiteral("\n"));
            return true;
        }
    }
    return CQZDlgEx::PreTranslateMessage(target, e);
}

// The returned function keeps a reference to the engine and plain pointers to notify and parent,
// so all of them must outlive it.
CDlgBroadcast::Picker MakeBroadcastPicker(IImEngine& engine, IDlgMultiUserNotify* notify, QWidget* parent) {
    return [&engine, notify, parent](const CDlgBroadcast::DepartMap& d, const CDlgBroadcast::GroupMap& g,
                                     const CDlgBroadcast::UserMap& u, CDlgBroadcast::tagPick& out) {
        // Without a notify object the picker reports false, which the dialog treats like a
        // cancelled choice.
        if (!notify) return false;
        // The inputs are const, so the selection dialog gets its own copies and cancelling leaves
        // the caller's maps alone.
        auto departs = d;
        auto groups = g;
        auto users = u;
        CDlgMultiUser dlg(departs, groups, users, *notify, parent);
        dlg.SetLocalUser(engine.OwnUserId());
        dlg.SetLocalPath(QString::fromStdU16String(QZ_Base::GetAppPath()));
        // Only a result of 1 fills the output; the lists are copied out before the dialog is
        // destroyed at the end of the call.
        if (DoModalMultiUserSelDlg(&dlg) != 1) return false;
        out.departs = dlg.m_listDepart;
        out.groups = dlg.m_listGroup;
        out.users = dlg.m_listUser;
        return true;
    };
}

}  // namespace talkhub::org

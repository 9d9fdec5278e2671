#include "OrgMenus.h"

#include <QAction>
#include <QMenu>

#include <map>

#include "qzbase/CmdPacket.h"
#include "qzmodule/QZContactTypes.h"
#include "qzui/CoolMenu.h"
#include "qzui/QZSkin.h"
#include "qzui/SkinExports.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImEngine.h"

namespace talkhub::org {

namespace {

constexpr const char* kGroupProperty = "qzOrgGroupId";
constexpr const char* kTypeProperty = "qzOrgContactType";

QString Lang(const char* key) { return CQZSkin::GetInstance()->GetLangTextInfo(QString::fromLatin1(key)); }

// A deep copy of a skin menu level: texts, commands and sub-menus.
void CopyMenu(const QMenu& from, QMenu& to) {
    to.setTitle(from.title());
    for (QAction* a : from.actions()) {
        if (a->isSeparator()) {
            to.addSeparator();
        } else if (QMenu* sub = a->menu()) {
            QMenu* copy = to.addMenu(sub->title());
            CopyMenu(*sub, *copy);
        } else {
            QAction* c = to.addAction(a->text());
            SetCoolActionCommand(c, CoolActionCommand(a));
        }
    }
}

QAction* At(QMenu& menu, int pos) {
    const auto actions = menu.actions();
    return pos >= 0 && pos < actions.size() ? actions[pos] : nullptr;
}

void Disable(QMenu& menu, unsigned command) {
    for (QAction* a : menu.actions()) {
        if (a->menu()) Disable(*a->menu(), command);
        else if (CoolActionCommand(a) == command) a->setEnabled(false);
    }
}

// Replaces the entry at pos with a sub-menu of the entries; false when there is no entry there.
QMenu* ReplaceWithSubMenu(QMenu& menu, int pos, const QString& title) {
    QAction* old = At(menu, pos);
    if (!old) return nullptr;
    auto* sub = new QMenu(title, &menu);
    menu.insertMenu(old, sub);
    menu.removeAction(old);
    delete old;
    return sub;
}

void AddEntries(QMenu& sub, const std::vector<MenuEntry>& entries, bool groups) {
    int n = 0;
    for (const MenuEntry& e : entries) {
        QAction* a = sub.addAction(e.name);
        if (groups) {
            SetCoolActionCommand(a, CMD_COMMON_GROUP);
            a->setProperty(kGroupProperty, e.id);
        } else {
            SetCoolActionCommand(a, CMD_CONTACT_TYPE + n);
            a->setProperty(kTypeProperty, e.id);
        }
        ++n;
    }
    sub.menuAction()->setEnabled(!entries.empty());
}

// Common groups at one position, address-book types at the next.
void BuildContactSubMenus(QMenu& menu, const MenuState& s, int groupPos, bool groupsWanted) {
    if (QMenu* sub = ReplaceWithSubMenu(menu, groupPos, Lang("talkhub.menu.addcommongroup"))) {
        if (groupsWanted) AddEntries(*sub, s.commonGroups, true);
        else sub->menuAction()->setEnabled(false);
    }
    if (QMenu* sub = ReplaceWithSubMenu(menu, groupPos + 1, Lang("talkhub.menu.addtocontact"))) {
        if (s.addressBook && s.contactsAllowed) AddEntries(*sub, s.contactTypes, false);
        else sub->menuAction()->setEnabled(false);
    }
}

void ApplyColleague(QMenu& menu, const MenuState& s) {
    const bool tree = s.rules == MenuRules::Tree;
    const bool company = s.rules == MenuRules::CompanyList;
    if (!tree) Disable(menu, CMD_CARD);
    if (!s.smsAllowed) Disable(menu, CMD_SMS);
    if (tree && !s.phoneAllowed) Disable(menu, CMD_PHONE);
    if (s.ownNode && s.rules != MenuRules::OnlineMembers)
        for (unsigned c : {CMD_CHAT, CMD_SENDFILE, CMD_HISTORY}) Disable(menu, c);
    const bool groups = !company || s.signedIn;
    BuildContactSubMenus(menu, s, 6, groups);
    if (company && !s.signedIn)
        for (unsigned c : {CMD_CHAT, CMD_SMS, CMD_MAIL, CMD_SENDFILE}) Disable(menu, c);
}

void ApplyDepartment(QMenu& menu, const MenuState& s) {
    BuildContactSubMenus(menu, s, 7, true);
    if (QMenu* org = ReplaceWithSubMenu(menu, 9, Lang("talkhub.treedpart.org"))) {
        SetCoolActionCommand(org->addAction(Lang("talkhub.treedpart.refreshorg")), CMD_REFRESH_ORG);
        SetCoolActionCommand(org->addAction(Lang("talkhub.treedpart.reloadorg")), CMD_RELOAD_ORG);
    }
    if (!s.smsAllowed) Disable(menu, CMD_DEPART_SMS);
    if (!s.phoneAllowed) Disable(menu, CMD_PHONE);
    Disable(menu, CMD_DEPART_MAIL);
}

void ApplyMultiple(QMenu& menu, const MenuState& s) {
    if (!s.smsAllowed) Disable(menu, CMD_SMS);
    if (s.rules == MenuRules::CompanyList) Disable(menu, CMD_CARD);
}

// The address book's groups in its order, each under its display name (query 3026, else the
// stored name).
std::vector<MenuEntry> AddressBookGroups(IImEngine& engine) {
    std::vector<tagContactTypeInfo*> got;
    engine.QueryContact(3025, nullptr, &got);
    std::vector<MenuEntry> out;
    for (tagContactTypeInfo* g : got) {
        std::unique_ptr<tagContactTypeInfo> owned(g);
        if (!g || g->typeid_ < 0) continue;
        std::u16string name;
        tagContactTypeInfo in = *g;
        out.push_back({uint32_t(g->typeid_), engine.QueryContact(3026, &in, &name) && !name.empty()
                                                 ? QString::fromStdU16String(name)
                                                 : QString::fromStdString(g->typenamechs)});
    }
    return out;
}

tagEngineMsg Msg(uint32_t id, uintptr_t w, intptr_t l) {
    tagEngineMsg m;
    m.id = id;
    m.wParam = w;
    m.lParam = l;
    return m;
}

}  // namespace

MenuState EngineMenuState(IImEngine& engine, MenuKind kind, MenuRules rules) {
    MenuState s;
    s.kind = kind;
    s.rules = rules;
    s.signedIn = engine.IsSignedIn();
    s.smsAllowed = engine.PermissionValue(1058) == 1;
    s.phoneAllowed = engine.PermissionValue(1089) == 1;
    s.contactsAllowed = engine.PermissionValue(1067) == 1;
    s.addressBook = engine.HasAddressBook();
    if (CDBManager* store = engine.Store()) {
        std::list<tagCommonContact> groups;
        if (store->GetCommonContactsList(groups))
            for (const tagCommonContact& g : groups)
                s.commonGroups.push_back({g.GroupID, QString::fromStdString(g.GroupName)});
    }
    if (kind != MenuKind::Multiple && s.addressBook && s.contactsAllowed) s.contactTypes = AddressBookGroups(engine);
    return s;
}

QString MenuName(MenuKind kind) {
    switch (kind) {
    case MenuKind::Colleague: return QStringLiteral("CTreeDepart2");
    case MenuKind::Department: return QStringLiteral("CTreeDepart1");
    case MenuKind::Multiple: return QStringLiteral("CTreeDepartMultiple");
    }
    return {};
}

std::unique_ptr<QMenu> BuildOrgMenu(const MenuState& state, QWidget* parent) {
    if (state.kind == MenuKind::Department && state.picker) return nullptr;
    auto menu = CopySkinMenu(MenuName(state.kind), parent);
    if (!menu) return nullptr;
    switch (state.kind) {
    case MenuKind::Colleague: ApplyColleague(*menu, state); break;
    case MenuKind::Department: ApplyDepartment(*menu, state); break;
    case MenuKind::Multiple: ApplyMultiple(*menu, state); break;
    }
    return menu;
}

std::unique_ptr<QMenu> CopySkinMenu(const QString& name, QWidget* parent) {
    const QMenu* skin = GetSkinMenu(name);
    if (!skin) return nullptr;
    auto menu = std::make_unique<QMenu>(parent);
    CopyMenu(*skin, *menu);
    return menu;
}

void DisableCommand(QMenu& menu, unsigned command) { Disable(menu, command); }

QMenu* AddCommonGroupSubMenu(QMenu& menu, int pos, IImEngine& engine) {
    QMenu* sub = ReplaceWithSubMenu(menu, pos, Lang("talkhub.menu.addcommongroup"));
    if (sub) AddEntries(*sub, EngineMenuState(engine, MenuKind::Colleague, MenuRules::Tree).commonGroups, true);
    return sub;
}

MenuChoice ChoiceOf(const QAction* action) {
    MenuChoice c;
    if (!action) return c;
    c.command = CoolActionCommand(action);
    if (const QVariant g = action->property(kGroupProperty); g.isValid()) c.group = g.toUInt();
    if (const QVariant t = action->property(kTypeProperty); t.isValid()) {
        c.contactType = t.toUInt();
        c.command = CMD_CONTACT_TYPE;
    }
    return c;
}

void SendAddCommonContact(IImEngine& engine, uint32_t groupid, uint32_t type, uint32_t keyid) {
    const uint32_t own = engine.OwnUserId();
    CCmdPacket p("XNS_COMMON_CONTACT", "ADD_COMMON_CONTACT", own, own);
    p.PutAttribUL("groupid", groupid);
    p.PutAttribUL("type", type);
    p.PutAttribUL("keyid", keyid);
    engine.SendData(p);
}

bool HandleOrgMenu(IImEngine& engine, IOrgMenuActions& actions, MenuKind kind, const MenuChoice& choice,
                   const MenuTarget& target) {
    const unsigned cmd = choice.command;
    if (kind == MenuKind::Colleague) {
        const uint32_t id = target.user.userid;
        switch (cmd) {
        case CMD_CHAT: engine.SendEngineMsg(Msg(EM_OPEN_USER, id, 0)); return true;
        case CMD_SMS: engine.SendEngineMsg(Msg(EM_MOBILEMSG, 3, id)); return true;
        case CMD_MAIL: engine.SendEngineMsg(Msg(EM_MAIL, 3, id)); return true;
        case CMD_SENDFILE: engine.SendEngineMsg(Msg(EM_SENDFILE, 3, id)); return true;
        case CMD_CARD: actions.ShowUserCardNow(target.user); return true;
        case CMD_INFO: engine.SendEngineMsg(Msg(EM_USERINFO, id, 0)); return true;
        case CMD_HISTORY: engine.SendEngineMsg(Msg(EM_HISTORY, 1, id)); return true;
        case CMD_PHONE: engine.SendEngineMsg(Msg(EM_PHONEMEETING, 3, id)); return true;
        case CMD_COMMON_GROUP: SendAddCommonContact(engine, choice.group, 0, id); return true;
        case CMD_CONTACT_TYPE: actions.AddUserToContacts(target.user, choice.contactType); return true;
        case CMD_CONTACTS: actions.AddUserToContacts(target.user, 0); return true;
        default: return false;
        }
    }
    if (kind == MenuKind::Department) {
        const uint32_t id = target.depart.departmentid;
        switch (cmd) {
        case CMD_DEPART_TEMPGROUP: engine.SendEngineMsg(Msg(EM_DEPART_TEMPGROUP, id, 0)); return true;
        case CMD_DEPART_TEMPGROUP2: engine.SendEngineMsg(Msg(EM_DEPART_TEMPGROUP, id, 1)); return true;
        case CMD_DEPART_BROADCAST: actions.OpenBroadcast(id, engine.OwnUserId()); return true;
        case CMD_DEPART_SMS: engine.SendEngineMsg(Msg(EM_MOBILEMSG, 0, id)); return true;
        case CMD_DEPART_MAIL: engine.SendEngineMsg(Msg(EM_MAIL, 0, id)); return true;
        case CMD_DEPART_ONLINE: actions.OpenOnlineMembers(id); return true;
        case CMD_DEPART_CARD: actions.ShowDepartCardNow(target.depart); return true;
        case CMD_COMMON_GROUP: SendAddCommonContact(engine, choice.group, 1, id); return true;
        case CMD_CONTACT_TYPE: {
            std::map<uint32_t, tagUserInfo> members;
            if (CDBManager* store = engine.Store()) store->GetAllDepartMemberInfo(id, members);
            for (const auto& [uid, user] : members) actions.AddUserToContacts(user, choice.contactType);
            return true;
        }
        case CMD_CONTACTS: actions.AddDepartToContacts(id); return true;
        case CMD_REFRESH_ORG: engine.SendEngineMsg(Msg(EM_STRUCT_REFRESH, 0, 1)); return true;
        case CMD_RELOAD_ORG: engine.SendEngineMsg(Msg(EM_STRUCT_RELOAD, 0, 1)); return true;
        case CMD_PHONE: engine.SendEngineMsg(Msg(EM_PHONEMEETING, 0, id)); return true;
        default: return false;
        }
    }
    tagEngineMsg m;
    m.users = target.users;
    switch (cmd) {
    case CMD_CHAT: m.id = EM_USERS_TEMPGROUP; break;
    case CMD_MAIL: m.id = EM_MAIL_USERS; break;
    case CMD_SENDFILE: m.id = EM_USERS_TEMPGROUP2; break;
    case CMD_PHONE: m.id = EM_PHONEMEETING, m.wParam = 200; break;
    case CMD_SMS: actions.OpenSmsForUsers(target.users); return true;
    default: return false;
    }
    engine.SendEngineMsg(m);
    return true;
}

}  // namespace talkhub::org

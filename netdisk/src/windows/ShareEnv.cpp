/*
 * Answers the share controller's questions about the signed-in user, departments, groups and real
 * names by asking the cloud module singleton and the talkhub object behind its host. The module is
 * fetched anew in each call, and a missing module or host becomes 0, false or an empty name. Names
 * that arrive as UTF-16 leave as UTF-8. The picker dialog needs talkhub's notify object, so one
 * lookup decides both whether a picker is offered and whether it can run.
 */
#include "ShareEnv.h"

#include <QDesktopServices>
#include <QUrl>

#include "pickuser/DlgMultiUser.h"
#include "qzbase/QZText.h"
#include "qzcloud/QZCloudMoudle.h"
#include "qzmodule/QZHostIds.h"

namespace {
QZCloudMoudle* Module() { return QZCloudMoudle::Instance(); }

IDlgMultiUserNotify* PickerObject() {
    auto* m = Module();
    IDlgMultiUserNotify* notify = nullptr;
    if (m && m->Host()) m->Host()->Query("talkhub", QZ_IMQ_CLIENT, nullptr, &notify);
    return notify;
}
}  // namespace

uint32_t HostShareEnv::MyUserId() { return Module() ? Module()->GetMyUserID() : 0; }

bool HostShareEnv::DepartName(uint32_t id, std::string& name) {
    std::u16string text;
    if (!Module() || !Module()->GetDepartName(id, text)) return false;
    name = QZ_Base::UnicodeToUtf8(text);
    return true;
}

bool HostShareEnv::GroupName(uint32_t id, std::string& name) {
    std::u16string text;
    if (!Module() || !Module()->GetGroupName(id, text)) return false;
    name = QZ_Base::UnicodeToUtf8(text);
    return true;
}

std::string HostShareEnv::UserRealName(uint32_t id) {
    tagUserInfo user;
    auto* m = Module();
    // A query result of 0 means that nothing was filled in, so the caller gets an empty name.
    if (!m || !m->Host() || m->Host()->Query("talkhub", QZ_IMQ_USERINFO, &id, &user) == 0) return {};
    return user.realname;
}

bool HostShareEnv::MyGroupIds(std::string& ids) {
    std::u16string text;
    if (!Module() || !Module()->GetUserGroupIDs(MyUserId(), text)) return false;
    ids = QZ_Base::UnicodeToUtf8(text);
    return true;
}

bool HostShareEnv::HasPicker() { return PickerObject() != nullptr; }

bool HostShareEnv::Pick(ShareReceivers& r) {
    IDlgMultiUserNotify* notify = PickerObject();
    if (!notify) return false;
    std::map<unsigned long, tagDEPART_ITEM> departs;
    std::map<unsigned long, tagGROUP_ITEM> groups;
    std::map<unsigned long, tagUserInfo> users;
    // The first departs[id] creates the entry and the second finds it again; the id is both map
    // key and item field.
    for (const auto& [id, name] : r.departs) departs[id].departmentid = id, departs[id].departmentname = name;
    for (const auto& [id, name] : r.groups) groups[id].groupid = id, groups[id].groupname = name;
    for (const auto& [id, name] : r.users) users[id].userid = id, users[id].realname = name;
    CDlgMultiUser dlg(departs, groups, users, *notify, m_parent);
    dlg.SetLocalUser(MyUserId());
    dlg.SetCanSelectOneSelf(0);
    dlg.SetEnableGroup(true);
    dlg.SetCanSelAllUser(true, r.everyone);
    // Any result but 1 returns before r is touched, so the caller keeps the receivers it passed
    // in.
    if (DoModalMultiUserSelDlg(&dlg) != 1) return false;
    // The maps only seed the chosen list; the picks are the dialog's result lists.
    r = ShareReceivers{};
    for (const tagDEPART_ITEM& d : dlg.m_listDepart) r.departs[uint32_t(d.departmentid)] = d.departmentname;
    for (const tagGROUP_ITEM& g : dlg.m_listGroup) r.groups[uint32_t(g.groupid)] = g.groupname;
    for (const tagUserInfo& u : dlg.m_listUser) r.users[uint32_t(u.userid)] = u.realname;
    r.everyone = dlg.GetHasAllUser();
    return true;
}

void HostShareEnv::OpenLocalFile(const std::u16string& path) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdU16String(path)));
}

/*
 * Serves an open user picker and the windows that show a user's details by passing its requests to
 * the IM engine. Tree and keyword events become registry calls or packets to the server, with the
 * system type deciding whether a packet goes out. User records come from the engine for the
 * signed-in user and from the local store for others, and ShowUserInfo builds its window on that
 * lookup. A changed signature takes one of two paths, depending on whether it belongs to the
 * signed-in user.
 */
#include "PickerServices.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include "DepartMgr.h"
#include "qzbase/AppLog.h"
#include "qzmodule/QZHostIds.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImEngine.h"
#include "talkhub/ImSession.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub {

namespace {
constexpr int kPermBrowseAccount = 1075;
}

PickerServices::PickerServices(IImEngine& engine)
    : m_engine(engine),
      m_cards([&engine](const tagUserInfo& user, QWidget* parent) { return engine.Views().MakeUserCard(user, parent); },
              [&engine] {
                  // Both start at 0, so a query that leaves them untouched counts as community
                  // features off.
                  int kind = 0, value = 0;
                  engine.HostQuery(QZ_PARAM_MICROBLOG, &kind, &value);
                  return value == 1;
              }) {}

bool ShouldSearchKeyword(uint32_t systemType, const std::u16string& keyword) {
    if (systemType != 3) return false;
    bool digits = true;
    // An empty keyword passes the loop as all digits and is then refused by its length. In system
    // type 3, "123" is refused, while "1234" and "ab" are searched.
    for (char16_t c : keyword)
        if (c < u'0' || c > u'9') digits = false;
    return !(digits && keyword.size() < 4);
}

void PickerServices::OnTreeClose(QWidget* tree) {
    if (CDepartMgrCImpl* r = m_engine.DepartRegistry()) r->RemoveNotifyWnd(tree);
}

void PickerServices::OnTreeOpen(QWidget* tree, ITreeCtrl*) {
    if (CDepartMgrCImpl* r = m_engine.DepartRegistry()) r->AddNotifyWnd(tree);
}

void PickerServices::OnDepartExpand(uint32_t departid) {
    tagDEPART_ITEM depart;
    CDBManager* db = m_engine.Store();
    // The request carries the stored updatetime, so a department the store doesn't hold is logged
    // and not asked for.
    if (!db || !db->GetDepartItem(departid, depart)) {
        TalkhubLog().error("not found departid=%u", departid);
        return;
    }
    if (m_engine.SystemType() == 1) return;
    const uint32_t me = m_engine.OwnUserId();
    CCmdPacket p("XNS_DEPART", "UPDATE_DEPART", me, 0);
    p.PutAttribUL("departid", departid);
    p.PutAttribUL("updatetime", depart.updatetime);
    m_engine.SendData(p);
}

void PickerServices::OnSearchUser(QString keyword) {
    const std::u16string k = keyword.toStdU16String();
    if (!ShouldSearchKeyword(m_engine.SystemType(), k)) return;
    const uint32_t me = m_engine.OwnUserId();
    CCmdPacket p("XNS_IM", "SEARCH_USER", me, me);
    p.PutAttrib("keyword", keyword.toUtf8().toStdString());
    p.PutAttribUL("browseraccount", IsBrowseAccount() ? 1 : 0);
    m_engine.SendData(p);
}

bool PickerServices::IsBrowseAccount() { return m_engine.PermissionValue(kPermBrowseAccount) == 1; }

uint32_t PickerServices::GetLocalUserID() { return m_engine.OwnUserId(); }

void PickerServices::OnSetTheme(uint32_t userid, const std::string& theme) {
    // The test for 0 keeps an unset id from matching an own id that is also 0.
    if (userid && userid == m_engine.OwnUserId()) {
        tagUserInfo me = m_engine.LocalUser();
        // Only the signature changes in this copy, but the store and the host both receive the
        // whole record.
        me.signature = theme;
        if (CDBManager* db = m_engine.Store()) db->SetLocalUserInfo(me);
        m_engine.HostSet(QZ_PARAM_USERINFO, nullptr, &me);
        return;
    }
    if (m_updateTrees) m_updateTrees(userid, theme);
}

bool PickerServices::UserRecord(uint32_t userid, tagUserInfo& user) {
    if (!userid) return false;
    if (userid == m_engine.OwnUserId()) {
        user = m_engine.LocalUser();
        return true;
    }
    CDBManager* db = m_engine.Store();
    // The id is compared as well, so a lookup that reports success with another record still
    // counts as unknown.
    return db && db->GetUserInfo(userid, user, true) && user.userid == userid;
}

void PickerServices::ShowUserInfo(uint32_t userid) {
    tagUserInfo user;
    if (!UserRecord(userid, user)) {
        TalkhubLog().info("ShowUserInfo: user %u unknown", userid);
        return;
    }
    QWidget* window = m_engine.Views().ShowUserInfo(user);
    if (!window) return;
    tagEngineMsg top;
    top.id = EM_SETWINDOWTOP;
    top.widget = window;
    m_engine.SendEngineMsg(top);
    // It lays itself out once shown.
    QCoreApplication::postEvent(window, new QEvent(QEvent::LayoutRequest));
}

}  // namespace talkhub

/*
 * Opens the portal's meeting page in a web view for a chosen target and passes further attendees
 * to it. Open unpacks the message's two values into a target and shows a new window;
 * OpenMeetingPage then builds the address, has the host turn it into its single-sign-on form and
 * navigates. After that the page is reached by calling its functions, from AddAttendees for the
 * picked ids and from OnBnClickedSysClose when the meeting ends. A null m_view means that there is
 * no page, and the steps that need one test it first.
 */
#include "DlgQZPhone.h"

#include <QResizeEvent>
#include <QUrl>

#include "OrgPrompt.h"
#include "TalkhubWebParts.h"
#include "pickuser/DlgMultiUser.h"
#include "qzbase/QZPath.h"
#include "qzmodule/QZHostIds.h"
#include "qzbase/AppLog.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub {

QString MeetingBaseAddress(const QString& webBase) { return webBase + QStringLiteral("/meeting/index.php/Index/meeting"); }

// The kind picks the path segment: kind 1 with id 42 gives the base plus "/gid/42". Kind 200 with
// users 7 and 9 gives "/uid/7,9", the same segment as for a single user.
QString BuildMeetingAddress(const QString& base, const tagMeetingTarget& t) {
    switch (t.kind) {
    case 0:
    case 5:
        return QStringLiteral("%1/did/%2").arg(base).arg(t.id);
    case 1:
        return QStringLiteral("%1/gid/%2").arg(base).arg(t.id);
    case 2:
        return QStringLiteral("%1/tgid/%2").arg(base).arg(t.id);
    case 3:
    case 6:
        return QStringLiteral("%1/uid/%2").arg(base).arg(t.id);
    case 200: {
        QStringList ids;
        for (uint32_t u : t.users) ids << QString::number(u);
        return QStringLiteral("%1/uid/%2").arg(base, ids.join(u','));
    }
    default:
        return {};
    }
}

namespace {

class DialogAttendeePicker : public IAttendeePicker {
public:
    DialogAttendeePicker(IDlgMultiUserNotify* notify, uint32_t me) : m_notify(notify), m_me(me) {}
    // Runs the dialog modally; a result of 1 is OK. The ids are added to chosen, which is not
    // cleared first and stays as it was on cancel or without m_notify.
    bool PickAttendees(QWidget* parent, tagAttendees& chosen) override {
        if (!m_notify) return false;
        std::map<unsigned long, tagDEPART_ITEM> departs;
        std::map<unsigned long, tagGROUP_ITEM> groups;
        std::map<unsigned long, tagUserInfo> users;
        CDlgMultiUser dlg(departs, groups, users, *m_notify, parent);
        dlg.SetLocalUser(m_me);
        dlg.SetLocalPath(QString::fromStdU16String(QZ_Base::GetAppPath()));
        dlg.SetEnableDepart(true);
        dlg.SetEnableGroup(true);
        if (DoModalMultiUserSelDlg(&dlg) != 1) return false;
        for (const tagDEPART_ITEM& d : dlg.m_listDepart) chosen.departs.push_back(d.departmentid);
        for (const tagGROUP_ITEM& g : dlg.m_listGroup) chosen.groups.push_back(g.groupid);
        for (const tagUserInfo& u : dlg.m_listUser) chosen.users.push_back(u.userid);
        return true;
    }

private:
    IDlgMultiUserNotify* m_notify;
    uint32_t m_me;
};

}  // namespace

// The picker keeps the bare notify pointer, so notify has to outlive it.
std::unique_ptr<IAttendeePicker> MakeAttendeePicker(IDlgMultiUserNotify* notify, uint32_t me) {
    return std::make_unique<DialogAttendeePicker>(notify, me);
}

CDlgQZPhone::CDlgQZPhone(TalkhubModule& module, IAttendeePicker* picker, QWidget* parent)
    : CQZDlgEx(IDD, parent), m_module(module), m_picker(picker) {
    setObjectName(QStringLiteral("CDlgQZPhone"));
    // The window frees itself once closed, so the pointer that Open returns must not be used after
    // that.
    setAttribute(Qt::WA_DeleteOnClose);
    SetSysbtnStyle(256);
    SetTitleImage(4096);
    resize(600, 468);
    setWindowTitle(org::OrgLang("im.tel.meeting"));
    const WebParts* parts = LoadWebParts();
    // A view exists only if LoadWebParts returned its parts. The methods below rely on this and
    // test m_view alone before they use LoadWebParts().
    m_view = parts ? parts->makePhoneView(*this, this) : nullptr;
    if (m_view) {
        m_view->setObjectName(QStringLiteral("meetingView"));
        m_view->setGeometry(2, 28, width() - 5, height() - 31);
        m_view->show();
    }
}

// picker.get() is read before the move, and moving a unique_ptr leaves the object where it is, so
// m_picker stays valid as long as the window owns it.
CDlgQZPhone::CDlgQZPhone(TalkhubModule& module, std::unique_ptr<IAttendeePicker> picker, QWidget* parent)
    : CDlgQZPhone(module, picker.get(), parent) {
    m_ownPicker = std::move(picker);
}

CDlgQZPhone::~CDlgQZPhone() = default;

CDlgQZPhone* CDlgQZPhone::Open(TalkhubModule& module, std::unique_ptr<IAttendeePicker> picker, uintptr_t a,
                               intptr_t b) {
    tagMeetingTarget target;
    target.kind = static_cast<int32_t>(a);
    if (target.kind == 200) {
        // The list is copied, so the caller's vector has to live only for this call. A null b
        // leaves users empty, which OpenMeetingPage turns down.
        if (b) target.users = *reinterpret_cast<const std::vector<uint32_t>*>(b);
    } else {
        target.id = static_cast<uint32_t>(b);
    }
    std::u16string web;
    module.HostQuery(QZ_PARAM_WEBBASE, nullptr, &web);
    auto* dlg = new CDlgQZPhone(module, std::move(picker));
    dlg->show();
    dlg->SetTarget(std::move(target));
    if (!dlg->OpenMeetingPage(MeetingBaseAddress(QString::fromStdU16String(web))))
        TalkhubLog().info("CDlgQZPhone: nothing to open");
    dlg->raise();
    dlg->activateWindow();
    return dlg;
}

void CDlgQZPhone::resizeEvent(QResizeEvent* e) {
    CQZDlgEx::resizeEvent(e);
    // The same margins as in the constructor: at 600 x 468 the view gets 595 x 437. A window
    // smaller than the margins gives 0, not a negative size.
    if (m_view) m_view->setGeometry(2, 28, std::max(0, width() - 5), std::max(0, height() - 31));
}

bool CDlgQZPhone::OpenMeetingPage(const QString& base) {
    if (!m_view || m_target.kind == -1) return false;
    // Without this test an empty user list would lead to an address that ends in "/uid/".
    if (m_target.kind == 200 ? m_target.users.empty() : m_target.id == 0) return false;
    m_address = BuildMeetingAddress(base, m_target);
    // The single-sign-on form carries the user's token: it is never logged.
    std::u16string url = m_address.toStdU16String();
    // The host rewrites url in place, so it works on a copy and m_address keeps the plain form.
    m_module.HostAutoSsoTran(url);
    TalkhubLog().info("CDlgQZPhone::OpenMeetingPage kind=%d", int(m_target.kind));
    LoadWebParts()->navigate(m_view, QUrl(QString::fromStdU16String(url)));
    return true;
}

void CDlgQZPhone::CallPage(const QString& function, const QString& argument) {
    if (!m_view) return;
    LoadWebParts()->callPageAsync(m_view, function, {argument});
}

// Makes one page call per id, departments first, then groups, then users. Department 5 with users
// 7 and 9 gives add_department(5), add_member(7) and add_member(9).
void CDlgQZPhone::AddAttendees() {
    if (!m_picker) return;
    tagAttendees chosen;
    if (!m_picker->PickAttendees(nullptr, chosen) || !m_view) return;
    for (uint32_t d : chosen.departs) CallPage(QStringLiteral("add_department"), QString::number(d));
    for (uint32_t g : chosen.groups) CallPage(QStringLiteral("add_group"), QString::number(g));
    for (uint32_t u : chosen.users) CallPage(QStringLiteral("add_member"), QString::number(u));
}

// Any answer but yes leaves the window open and the page uninformed.
void CDlgQZPhone::OnBnClickedSysClose() {
    if (!org::OrgPrompt().AskYesNo(this, org::OrgLang("im.telmeetingclosewarn"))) return;
    // The page hears of it before the window goes.
    if (m_view) LoadWebParts()->callPage(m_view, QStringLiteral("close_meeting"), {QString()}, nullptr);
    CQZDlgEx::OnBnClickedSysClose();
}

}  // namespace talkhub

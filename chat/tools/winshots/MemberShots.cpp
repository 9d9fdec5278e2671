// The member panes: the work group's browser at the group level, inside a department and
// with search results, and the temporary group's receiver pane loading and filled.
#include "MemberShots.h"

#include "ShotStore.h"

#include <QTemporaryDir>

#include "DlgMulStepStyMemList.h"
#include "DlgTempGroupMulRece.h"
#include "ImStoreFixture.h"
#include "MemberOrg.h"
#include "qzbase/CmdPacket.h"
#include "qzbase/QZPath.h"
#include "qzui/QZSkin.h"
#include "srvlink/DBManager.h"

namespace {


// The sample organisation in a store of its own, and one pane.
class MemberHost : private ShotStore, public QWidget {
public:
    MemberHost() { resize(220, 380); }
    ~MemberHost() override {
        // Both panes go first, while the owner they were given, this parent widget and the open
        // store of the ShotStore base still exist.
        pane.reset();
        temp.reset();
    }
    // The browser comes from a factory as the general list type; the reference cast throws
    // std::bad_cast if the factory returns another class.
    CDlgMulStepStyMemList& Browser() {
        pane = CreateGroupMemList(3, owner);
        pane->CreateList(this);
        pane->MoveList(0, 0, width(), height());
        return dynamic_cast<CDlgMulStepStyMemList&>(*pane);
    }
    CDlgTempGroupMulRece& Receiver() {
        temp = std::make_unique<CDlgTempGroupMulRece>(owner, this);
        temp->setGeometry(rect());
        return *temp;
    }

    memberorg::QuietOwner owner;
    std::unique_ptr<CGroupMemList> pane;
    std::unique_ptr<CDlgTempGroupMulRece> temp;
};

// Type 0 is a user, whose record is read from the store, so a MemberHost must exist first. Type 1
// is a department: userid then holds the department's id and userinfo keeps its defaults.
tagGROUP_MEMBER_ITEM Member(uint32_t id, uint32_t type) {
    tagGROUP_MEMBER_ITEM r;
    r.groupid = memberorg::kGroup;
    r.type = type;
    r.userid = id;
    if (type == 0) CDBManager::GetInstance()->GetUserInfo(id, r.userinfo, false);
    return r;
}

}  // namespace

std::unique_ptr<QWidget> MemberBrowserShot(int look) {
    auto host = std::make_unique<MemberHost>();
    CDlgMulStepStyMemList& b = host->Browser();
    if (look == kMembersInDepart) {
        auto& list = b.MemberList();
        // Enters the first department row and stops there. With no such row the pane stays at the
        // group level.
        for (int i = 0; i < list.ItemCount(); ++i) {
            tagGROUP_MEMBER_ITEM r;
            if (list.RowRecord(i, r) && r.type == 1) {
                list.DoubleClickRow(i);
                b.OnDepartItem(r.userid);
                break;
            }
        }
    } else if (look == kMembersSearch) {
        // The search is opened before its text is set, and the change handler is then called
        // directly with the same text.
        b.OnSearchButton();
        b.SearchEdit().setText(QStringLiteral("a"));
        b.OnEditTextChange(QStringLiteral("a"));
    }
    return host;
}

std::unique_ptr<QWidget> ReceiverPaneShot(bool filled) {
    auto host = std::make_unique<MemberHost>();
    CDlgTempGroupMulRece& t = host->Receiver();
    if (filled) {
        using namespace memberorg;
        // Member() reads the store that the host's constructor has just filled.
        for (uint32_t id : {kLocal, kCreator, kManager, kAndroid, kIphone, kAway}) t.AppendMember(Member(id, 0));
        t.AppendMember(Member(kEast, 1));
        t.RefreshMembers();
    }
    return host;
}

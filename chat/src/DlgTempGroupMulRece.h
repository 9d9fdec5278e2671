#pragma once
// The temporary group's receiver pane: its people and departments in one list that walks
// into departments, back and home buttons always shown, and a loading label over the list
// until the window has given it the members.
#include <QList>
#include <QPixmap>
#include <QWidget>

#include "GroupMemList.h"
#include "MemberListCtrl.h"

class CHyperLink;
class CPngButton;
class QLabel;

class CDlgTempGroupMulRece : public QWidget, public chatmsg::IMemberListPane {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 29016;
    enum ControlId { IDC_MEMBERLIST = 1001, IDC_BACK = 29010, IDC_HOME = 29049, IDC_LOADING = 29054 };

    CDlgTempGroupMulRece(IGroupMemberOwner& owner, QWidget* parent = nullptr);
    ~CDlgTempGroupMulRece() override;

    // Never cut; false before the title link exists.
    bool SetTitleText(const QString& text);
    // The first person record of the user gets the status; sorted; at depth 0 shown.
    bool UpdateUserStatus(uint32_t userid, uint8_t status);
    // Appends without sorting or showing (bulk loading); false for a member already listed
    // (same member id and type).
    bool AppendMember(const tagGROUP_MEMBER_ITEM& member);
    // The same check, then sorted and, at depth 0, shown.
    bool AddMember(const tagGROUP_MEMBER_ITEM& member);
    bool DeleteMember(uint32_t id, uint32_t type);
    // Sorts and, at depth 0, shows the members; hides the loading label.
    bool RefreshMembers();
    bool OnDepartItem(uint32_t departid);

    // IMemberListPane
    IGroupMemberOwner& Owner() override { return m_owner; }
    void SetListTitle(const QString& text) override { SetTitleText(text); }
    QString HomeTitle() const override;
    void OnWalkButtons(bool) override {}
    bool IsManager(uint32_t) override { return false; }

    CVirtualTempGroupMemListCtrl& MemberList() { return *m_list; }
    CHyperLink* TitleLink() { return m_titleLink; }
    QLabel& LoadingLabel() { return *m_loading; }
    CPngButton& BackButton() { return *m_back; }
    CPngButton& HomeButton() { return *m_home; }
    void SetMenuTracker(chatmsg::MenuTracker tracker) { m_list->SetMenuTracker(std::move(tracker)); }

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void Layout();
    void MembersChanged();

    IGroupMemberOwner& m_owner;
    QList<QPixmap> m_images;
    CVirtualTempGroupMemListCtrl* m_list = nullptr;
    CHyperLink* m_titleLink = nullptr;
    CPngButton* m_back = nullptr;
    CPngButton* m_home = nullptr;
    QLabel* m_loading = nullptr;
};

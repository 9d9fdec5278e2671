#pragma once
// The work group's member pane: the group's members and the department levels in one list,
// back and home buttons, a search over the members with its result list, and the title link
// that switches the right pane's bulletin.
#include <QList>
#include <QPixmap>
#include <QWidget>

#include <memory>

#include "GroupMemList.h"
#include "MemberListCtrl.h"
#include "qzui/controls/SearchEdit.h"

class CHyperLink;
class CPngButton;
class CTranBtn;

class CDlgMulStepStyMemList : public QWidget,
                              public CGroupMemList,
                              public CEditFilterNotify,
                              public chatmsg::IMemberListPane {
    Q_OBJECT
public:
    static constexpr int kTemplateId = 29038;
    enum ControlId { IDC_MEMBERLIST = 1001, IDC_BACK = 29010, IDC_HOME = 29049, IDC_SEARCHEDIT = 1042,
                     IDC_SEARCHBTN = 2026, IDC_RESULTLIST = 29052 };

    explicit CDlgMulStepStyMemList(IGroupMemberOwner& owner, QWidget* parent = nullptr);
    ~CDlgMulStepStyMemList() override;

    // CGroupMemList
    bool GetListRect(QRect& rect) override;
    bool MoveList(int x, int y, int width, int height) override;
    bool ShowList(bool show) override;
    bool CreateList(QWidget* parent) override;
    bool DestroyList() override;
    bool SwitchTitle(bool expanded) override;
    bool IsManager(uint32_t userid) override;
    bool IsMember() override;
    bool UpdateUserStatus(uint32_t userid, uint8_t status) override;
    bool ReloadMembers() override;
    bool SetMemberType(uint32_t userid, const std::string& roleText) override;
    bool AddMember(const tagGROUP_MEMBER_ITEM& member) override;
    bool DeleteMember(uint32_t id, uint32_t kind) override;
    bool OnMemberListFinish() override;
    bool OnDepartItem(uint32_t departid) override;
    int GetManagerCount() override;

    // CEditFilterNotify
    void OnEditTextChange(QString text) override;
    void OnEditReturn() override {}
    void OnEditEscape() override;
    void OnEditArrowUp() override;
    void OnEditArrowDown() override;

    // IMemberListPane
    IGroupMemberOwner& Owner() override { return m_owner; }
    void SetListTitle(const QString& text) override { SetTitleText(text); }
    QString HomeTitle() const override;
    void OnWalkButtons(bool walking) override;

    // Cuts a text longer than 11 characters to 10 and "..".
    bool SetTitleText(const QString& text);
    void OnSkinChange();
    // The search button: opens or closes the search edit.
    void OnSearchButton();
    // Sends GET_GROUP_MEMBER (after GET_GROUP_ITEM when the store has no update time).
    void LoadGroupMembers();

    bool IsCreated() const { return m_created; }
    bool TitleFlag() const { return m_bTitleFlag; }
    bool IsSearching() const { return m_bSearching; }
    CMyVirtualListCtrl& MemberList() { return *m_memberList; }
    CMyVirtualListCtrl& ResultList() { return *m_resultList; }
    CHyperLink* TitleLink() { return m_titleLink; }
    CPngButton& BackButton() { return *m_back; }
    CPngButton& HomeButton() { return *m_home; }
    CTranBtn& SearchButton() { return *m_searchBtn; }
    CEditFilter& SearchEdit() { return *m_searchEdit; }
    void SetMenuTracker(chatmsg::MenuTracker tracker);

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    void OnInitDialog();
    void Layout();
    // After a change of the group-level records: sort, the count at depth 0, redraw.
    void MembersChanged();

    IGroupMemberOwner& m_owner;
    bool m_created = false;
    bool m_bTitleFlag = false;
    bool m_bSearching = false;
    QList<QPixmap> m_images;
    CMyVirtualListCtrl* m_memberList = nullptr;
    CMyVirtualListCtrl* m_resultList = nullptr;
    CHyperLink* m_titleLink = nullptr;
    CPngButton* m_back = nullptr;
    CPngButton* m_home = nullptr;
    CEditFilter* m_searchEdit = nullptr;
    CTranBtn* m_searchBtn = nullptr;
};

#pragma once
// The panes of the group windows: the left panes of the work-group and temporary-group
// windows (their message view above the input pane, a splitter, a notice strip) and the
// work group's right pane (the bulletin above the 166-pixel member pane).
#include <memory>

#include "DlgBulletin.h"
#include "DlgMainPanes.h"
#include "GroupMemList.h"
#include "GroupMsgView.h"

// The input pane's height in a left pane of that client height: an input pane lower than
// 150 is raised to 150; one of 150 or more leaves the view 80.
int GroupInputHeight(int client, int input);

class CDlgGroupMainLeft : public CMsgLeftPane {
    Q_OBJECT
public:
    CDlgGroupMainLeft(IGroupViewOwner& owner, CChatmsgEditNotify* editNotify, QWidget* parent = nullptr);
    ~CDlgGroupMainLeft() override;
    CDlgGroupMsgView& MsgView() { return m_msgView; }

protected:
    void InitView() override { m_msgView.OnInitDialog(); }

private:
    CDlgGroupMsgView m_msgView;
};

// The temporary group's twin: view 29001, and hiding the strip logs nothing.
class CDlgTempGroupLeft : public CMsgLeftPane {
    Q_OBJECT
public:
    CDlgTempGroupLeft(IGroupViewOwner& owner, CChatmsgEditNotify* editNotify, QWidget* parent = nullptr);
    ~CDlgTempGroupLeft() override;
    CDlgTempGroupMsgView& MsgView() { return m_msgView; }

protected:
    void InitView() override { m_msgView.OnInitDialog(); }

private:
    CDlgTempGroupMsgView m_msgView;
};

class CDlgGroupMainRight : public CChildPane {
    Q_OBJECT
public:
    static constexpr int IDD = 1021;
    static constexpr int kMemberHeight = 166;
    static constexpr int kGap = 15;

    CDlgGroupMainRight(IGroupMemberOwner& owner, CHATMSGManagerNotify& notify, QWidget* parent = nullptr);
    ~CDlgGroupMainRight() override;

    bool OnInitDialog();
    void AdjustLayout();
    // Flips between the bulletin above the member pane and the member pane filling the pane.
    void SwitchBulletin();

    CDlgBulletin& Bulletin() { return m_bulletin; }
    CGroupMemList* MemberList() const { return m_memList.get(); }
    bool IsBulletinShown() const { return m_bBulletinShown; }
    // The client rectangle the children share (2 in at left and top, 3 at right and bottom).
    QRect InnerRect() const;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    CDlgBulletin m_bulletin;
    std::unique_ptr<CGroupMemList> m_memList;
    bool m_bBulletin = true;
    bool m_bBulletinShown = true;
    bool m_bCreated = false;
};

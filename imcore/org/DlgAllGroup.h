#pragma once
// Group search and join requests: the search window that lists the groups found for a
// keyword and asks to join one, and the pop-up that shows a join request to a manager (agree
// or refuse) or the answer to the applicant. UI thread only.
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qzbase/CmdPacket.h"
#include "qzui/QZDlgEx.h"
#include "qzui/controls/SearchEdit.h"

class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class CTranBtn;

namespace talkhub {
class IImEngine;
struct tagJoinGroupPopup;
}

namespace talkhub::org {

struct TagGroupInfo {
    uint32_t groupid = 0;
    uint32_t creator = 0;
    std::string groupname;    // UTF-8
    std::string creatorname;  // UTF-8
};

class CDlgAllGroup : public qz::UI::Dialogs::CQZDlgEx, public CEditFilterNotify {
public:
    enum { IDC_SEARCH = 1042, IDC_GO = 2026, IDC_LIST = 1191, IDC_JOIN = 1056, IDC_CLOSE = 1057 };
    static constexpr uint32_t kJoinMsgId = 4025;

    explicit CDlgAllGroup(IImEngine& engine, QWidget* parent = nullptr);
    ~CDlgAllGroup() override;

    void SendSearchGroup(const QString& keyword);
    void AddSearchResult(CCmdPacket& packet);
    void ShowSearchResults();
    // The search button or Enter: the current text.
    void Search() { SendSearchGroup(m_text); }
    // A click on a column header.
    void SortBy(int column);
    // The join button on the selected row.
    void OnJoin();
    // Joins a row's group unless the signed-in user created it; false when nothing was sent.
    bool JoinRow(int row);
    // The row's menu (one entry, command 1); null when there is no row there.
    std::unique_ptr<QMenu> RowMenu(int row);
    void SetMenuTracker(std::function<QAction*(QMenu&, QPoint)> track) { m_track = std::move(track); }
    void OnClose();

    QTreeWidget* List() { return m_list; }
    CEditFilter* Edit() { return m_edit; }
    QPushButton* JoinButton() { return m_join; }
    const TagGroupInfo* Row(int row) const;
    size_t Collected() const { return m_collected.size(); }
    bool SortAscending() const { return m_ascending; }

    // CEditFilterNotify
    void OnEditTextChange(QString text) override { m_text = text; }
    void OnEditReturn() override { Search(); }
    void OnEditEscape() override {}
    void OnEditArrowUp() override {}
    void OnEditArrowDown() override {}

protected:
    void closeEvent(QCloseEvent* e) override;
    void DoOwnDraw(QPainter* dc, QRect rect) override;

private:
    void ClearRows();
    void RowMenuAt(QPoint pos);

    IImEngine& m_engine;
    CEditFilter* m_edit;
    CTranBtn* m_go;
    QTreeWidget* m_list;
    QPushButton* m_join;
    QPushButton* m_close;
    QString m_text;
    std::vector<TagGroupInfo> m_collected;
    std::vector<TagGroupInfo> m_rows;  // row data, in row order
    bool m_ascending = true;  // turned before each sort: the first sort descends
    std::function<QAction*(QMenu&, QPoint)> m_track;
};

class CDlgJoinGroup : public qz::UI::Dialogs::CQZDlgEx {
public:
    enum { IDC_REQUEST = 1201, IDC_DETAIL = 1066, IDC_AGREE = 1056, IDC_REFUSE = 1057 };
    // The answer (applicant, group, 1 agree or 0 refuse), CIMCImpl::SendJoinGroupAck.
    using Answer = std::function<bool(uint32_t user, uint32_t group, uint32_t rec)>;

    explicit CDlgJoinGroup(Answer answer, QWidget* parent = nullptr);

    void SetApplicant(uint32_t user, uint32_t group) {
        m_user = user;
        m_group = group;
    }
    void SetJoinRequest(const QString& applicant, const QString& groupName);
    void SetJoinResult(const QString& answerer, const QString& groupName, bool accepted);
    void OnAgree();
    void OnRefuse();
    QLabel* RequestText() { return m_request; }
    QLineEdit* DetailText() { return m_detail; }
    QPushButton* AgreeButton() { return m_agree; }
    QPushButton* RefuseButton() { return m_refuse; }

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    Answer m_answer;
    uint32_t m_user = 0, m_group = 0;
    QLabel* m_request;
    QLineEdit* m_detail;
    QPushButton *m_agree, *m_refuse;
};

// A new pop-up for a join waiting message, shown, centred and brought to the top; it
// deletes itself when closed.
CDlgJoinGroup* ShowJoinGroupPopup(const tagJoinGroupPopup& popup, CDlgJoinGroup::Answer answer);

}  // namespace talkhub::org

#pragma once
// The online members of a department (0: the whole organisation), page by page, with their
// departments and the colleague menu. In system type 3 the server sends each page
// ("GET_DEPART_ONLINE_LIST" answered by one "DEPART_ONLINE_USER_ITEM" per user and a closing
// "DEPART_ONLINE_LIST"); otherwise the page is read from the IM store.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <vector>

#include "OrgMenus.h"
#include "qzbase/CmdPacket.h"
#include "qzui/QZDlgEx.h"
#include "qzui/controls/PngButton.h"
#include "srvlink/DBOrgRecords.h"

class QMenu;

namespace talkhub {
class IImEngine;
}

namespace talkhub::org {

class CDlgOnLineMember : public qz::UI::Dialogs::CQZDlgEx, public IOrgMenuActions {
public:
    enum Control : int {
        IDC_LIST = 1115,
        IDC_COUNT = 1120,
        IDC_REFRESH = 1056,
        IDC_CLOSE = 1057,
        IDC_FIRST = 1058,
        IDC_PREV = 1150,
        IDC_NEXT = 1151,
        IDC_LAST = 1152,
        IDC_PAGE = 1066,
        IDC_PAGE_LABEL = 1067,
        IDC_PAGES = 1068,
        IDC_PERPAGE_LABEL = 1069,
        IDC_PAGESIZE = 1071,
        IDC_ROWS_LABEL = 1070,
    };
    static constexpr int kServerPageSize = 50;
    static constexpr int kLocalPageSize = 100;

    explicit CDlgOnLineMember(IImEngine& engine, QWidget* parent = nullptr);
    ~CDlgOnLineMember() override;

    // Shows the window for a department and asks for (or reads) its first page.
    void Open(uint32_t departid);
    void OnDepartOnlineUserItem(const CCmdPacket& packet);
    void OnDepartOnlineList(const CCmdPacket& packet);
    // A command of the buttons (ids above).
    void Command(int id);
    // Enter in the page box and in the page-size box.
    void PageBoxEnter();
    void PageSizeEnter();
    // Row clicks (row index in the list's order).
    void OnRowClick(int row);
    void OnRowDoubleClick(int row);
    void OnColumnClick(int column);
    void OnRowRightClick(int row, QPoint screenPos);
    void SetMenuTracker(std::function<QAction*(QMenu&, QPoint)> track) { m_track = std::move(track); }
    void SetEngineActions(IOrgMenuActions* actions) { m_engineActions = actions; }

    // State.
    uint32_t DepartId() const { return m_departid; }
    bool IsServerMode() const { return m_mode == 0; }
    int CurrentPage() const { return m_page; }
    int PageCount() const { return m_pageCount; }
    int PageSize() const { return m_pageSize; }
    int CollectedCount() const { return int(m_collected.size()); }
    QTreeWidget* List() { return m_list; }
    QLineEdit* PageBox() { return m_pageBox; }
    QLineEdit* PageSizeBox() { return m_pageSizeBox; }
    QString CountText() const { return m_count->text(); }
    QString PagesText() const { return m_pages->text(); }
    const tagUserInfo* RowUser(int row) const;
    // The state of the colleague menu for a row's user.
    MenuState MenuStateFor(const tagUserInfo& user);

    // IOrgMenuActions
    void ShowUserCardNow(const tagUserInfo&) override {}
    void ShowDepartCardNow(const tagDEPART_ITEM&) override {}
    void OpenOnlineMembers(uint32_t) override {}
    void OpenBroadcast(uint32_t departid, uint32_t sender) override;
    void OpenSmsForUsers(const std::vector<tagUserInfo>& users) override;
    void AddUserToContacts(const tagUserInfo& user, uint32_t contactType) override;
    void AddDepartToContacts(uint32_t departid) override;

protected:
    bool OnInitDialog() override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void Request(int page);
    void LocalFill(int page, int pageSize, bool counts);
    void ServerFill();
    void Fill(const std::vector<tagUserInfo>& users);
    void ClearList();
    void SetCountText(int online, int offline, int total);
    void Layout();
    static int Pages(int count, int size) { return size > 0 ? std::max(1, (count + size - 1) / size) : 1; }
    int BoxNumber(const QLineEdit* box, bool* ok) const;

    IImEngine& m_engine;
    uint32_t m_departid = 0;
    int m_mode = 1;
    int m_page = 1, m_pageCount = 1, m_pageSize = kLocalPageSize;
    std::vector<tagUserInfo> m_collected;
    int m_lastClicked = -1;
    bool m_descending = false;
    QTreeWidget* m_list;
    QLabel* m_count;
    QPushButton* m_refresh;
    QPushButton* m_close;
    PngButton* m_first;
    PngButton* m_prev;
    PngButton* m_next;
    PngButton* m_last;
    QLineEdit* m_pageBox;
    QLabel* m_pageLabel;
    QLabel* m_pages;
    QLabel* m_perPage;
    QLineEdit* m_pageSizeBox;
    QLabel* m_rows;
    std::function<QAction*(QMenu&, QPoint)> m_track;
    IOrgMenuActions* m_engineActions = nullptr;
};

}  // namespace talkhub::org

/*
 * Shows the delivery reports of short messages as rows of one list in a single window. GetInstance
 * makes the window on first use and hands the same one out until ReleaseInstance ends it.
 * AddSmsStatus finds a name for the report's number, first through the database, then through the
 * contact lookup, and appends a row. The lookup therefore has to be set before the reports that
 * need it arrive.
 */
#include "DlgMobileMsgStatus.h"

#include <QHeaderView>
#include <QResizeEvent>

#include <ctime>

#include "ImLang.h"
#include "PopupText.h"
#include "srvlink/DBManager.h"

namespace talkhub::history {

std::unique_ptr<CDlgMobileMsgStatus>& CDlgMobileMsgStatus::Instance() {
    static std::unique_ptr<CDlgMobileMsgStatus> one;
    return one;
}

// When Create fails the window is dropped at once, so the caller gets null and the next call tries
// again.
CDlgMobileMsgStatus* CDlgMobileMsgStatus::GetInstance() {
    std::unique_ptr<CDlgMobileMsgStatus>& one = Instance();
    if (!one) {
        one.reset(new CDlgMobileMsgStatus());
        if (!one->Create()) one.reset();
    }
    return one.get();
}

void CDlgMobileMsgStatus::ReleaseInstance() { Instance().reset(); }

CDlgMobileMsgStatus::CDlgMobileMsgStatus() : CQZDlgEx(IDD, nullptr) {
    resize(480, 300);
    // The list is a member and a Qt child too. Members end before the QWidget base, so the list
    // has left its parent before that base deletes its children.
    m_list.setParent(this);
    m_list.setObjectName(QString::number(IDC_LIST));
    m_list.setRootIsDecorated(false);
    m_list.setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list.setMouseTracking(true);
    m_list.setColumnCount(6);
    m_list.header()->setStretchLastSection(false);
    m_clock = [] { return static_cast<uint32_t>(std::time(nullptr)); };
}

bool CDlgMobileMsgStatus::OnInitDialog() {
    SetTitleImage(4096);
    SetSysbtnStyle(257);
    CQZDlgEx::OnInitDialog();
    setWindowTitle(LangText("talkhub.mobilemsgstatus.title"));
    m_list.setHeaderLabels({LangText("talkhub.smsstatus.recipient"), LangText("talkhub.smsstatus.senttime"),
                            LangText("talkhub.smsstatus.sentstatus"), QString(), QString(), QString()});
    const int widths[] = {120, 150, 200, 0, 0, 0};
    for (int c = 0; c < 6; ++c) m_list.setColumnWidth(c, widths[c]);
    // The last three columns stay hidden; they hold the bare number, the message text and a "0".
    for (int c = 3; c < 6; ++c) m_list.setColumnHidden(c, true);
    return true;
}

void CDlgMobileMsgStatus::resizeEvent(QResizeEvent* e) {
    CQZDlgEx::resizeEvent(e);
    m_list.setGeometry(3, 34, width() - 6, height() - 40);
}

QString CDlgMobileMsgStatus::StatusText(uint32_t status) {
    static const char* const keys[] = {
        "talkhub.mobilemsgstatus.sendok",         "talkhub.mobilemsgstatus.networkfailed",
        "talkhub.mobilemsgstatus.wrongnumber",    "talkhub.mobilemsgstatus.nomoney",
        "talkhub.mobilemsgstatus.sensitivewords", "talkhub.mobilemsgstatus.blacklist",
        "talkhub.mobilemsgstatus.othererror"};
    // Status 2 gives the text for a wrong number; 7 and above fall outside the table and read as
    // still sending.
    return LangText(status <= 6 ? keys[status] : "talkhub.mobilemsgstatus.sending");
}

void CDlgMobileMsgStatus::AddSmsStatus(uint32_t status, const std::string& number, const std::string& text) {
    QString name, numberColumn;
    uint32_t data = 0;
    uint32_t owner = 0;
    tagUserInfo user;
    CDBManager* db = CDBManager::GetInstance();
    tagContactInfo contact;
    // A number whose user id is 0, or whose user can't be read, falls through to the contact
    // lookup.
    if (db && !number.empty() && db->GetUserIDByMobile(number, owner) && owner && db->GetUserInfo(owner, user, true)) {
        name = QString::fromStdString(user.realname);
        data = owner;
    } else if (m_contacts && m_contacts(number, contact) && contact.ulContactID != 0) {
        name = QString::fromStdString(contact.chinesename);
        data = contact.ulContactID;
    } else {
        // With no name found, the number stands in the name column as well as in its own hidden
        // one.
        name = numberColumn = QString::fromStdString(number);
    }
    auto* row = new QTreeWidgetItem({name, PopupTime(m_clock ? m_clock() : 0), StatusText(status),
                                     numberColumn, QString::fromStdString(text), QStringLiteral("0")});
    // The id of the user or contact, or 0 when neither was found.
    row->setData(0, Qt::UserRole, data);
    m_list.addTopLevelItem(row);
}

}  // namespace talkhub::history

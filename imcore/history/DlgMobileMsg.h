#pragma once
// The short-message composer: one text to organisation users (their mobile numbers),
// address-book contacts, whole departments and numbers typed by hand, sent through the
// messaging server. Each receiver gets its history row once the server link took the packet.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "qzmodule/QZContactTypes.h"
#include "qzui/QZDlgEx.h"
#include "skin/MsgRichEditView.h"
#include "srvlink/DBOrgRecords.h"
#include "talkhub/ImAccount.h"

namespace talkhub {
class IImEngine;
}

namespace talkhub::org {
class CDlgContactSel;
}

namespace talkhub::history {

class CDlgMobileMsg : public qz::UI::Dialogs::CQZDlgEx {
public:
    static constexpr int IDD = 344;
    static constexpr int IDC_TARGET = 1056, IDC_TREE = 1118, IDC_NUMBERS = 1067, IDC_SHOWNAME = 1040;
    static constexpr int IDC_SHOWNUMBER = 1159, IDC_COUNTER = 1160, IDC_EDIT = 1164, IDC_SEND = 1157;
    static constexpr int IDC_CLOSE = 1158, IDC_STATE = 1162, IDC_RESULT = 1161;
    static constexpr int MAX_CHARS = 480;
    static constexpr uint32_t NO_TARGET = 0xFFFFFFFF;
    // The kind of a tree entry (item data role UserRole + 1); heads are 0.
    enum EntryKind { KIND_HEAD = 0, KIND_USER = 1, KIND_CONTACT = 2, KIND_DEPART = 3 };

    // The information box (title "QZ").
    using Prompter = std::function<void(QWidget* owner, const QString& text)>;
    // Button 1056: the contact selection over this composer.
    using Chooser = std::function<void(CDlgMobileMsg& composer)>;
    // The composer is done (closed); whoever holds it releases it.
    using Closer = std::function<void()>;

    explicit CDlgMobileMsg(IImEngine& engine, QWidget* parent = nullptr);
    ~CDlgMobileMsg() override;

    void SetPrompter(Prompter p) { m_prompter = std::move(p); }
    void SetChooser(Chooser c) { m_chooser = std::move(c); }
    void SetCloser(Closer c) { m_closer = std::move(c); }

    // kind 0 department, 1 work group, 2 temporary group, 3 user; id NO_TARGET only
    // focuses the number field. numbers (UTF-8) go into the number field.
    void InitRecipients(uint32_t id, int kind, const std::string& numbers);
    void SetUserRecipients(const std::list<tagUserInfo>& users);
    void SetContactRecipients(const std::list<tagContactInfo>& contacts);
    void SetDepartRecipients(const std::list<tagDEPART_ITEM>& departs);
    // Numbers of users and contacts become receivers; the rest stays in the number field.
    void SetRecipientNumbers(const std::string& numbers, const std::string& text);

    // Button 1056.
    void OnChooseRecipients();
    // Button 1157. True when the server link took the packet.
    bool SendSms();
    // Link 1161: the status window.
    void OnShowResult();
    void OnClose();

    // Pieces of n characters: 1 up to 70, else 67 a piece.
    static int Pieces(int n);
    // "a,b,c" as numbers; a leading "," belongs to the number, a trailing one is dropped.
    static std::vector<std::string> SplitNumbers(const std::string& text);

    const std::list<tagUserInfo>& Users() const { return m_users; }
    const std::list<tagContactInfo>& Contacts() const { return m_contacts; }
    const std::list<tagDEPART_ITEM>& Departs() const { return m_departs; }
    bool IsSentState() const { return m_sent; }
    QTreeWidget* Tree() { return &m_tree; }
    CMsgRichEditView* Editor() { return &m_edit; }
    QLineEdit* Numbers() { return m_numbers; }
    QCheckBox* ShowName() { return m_showName; }
    QCheckBox* ShowNumber() { return m_showNumber; }
    QLabel* Counter() { return m_counter; }
    QPushButton* ResultLink() { return m_result; }
    QPushButton* SendButton() { return m_send; }

    bool PreTranslateMessage(QObject* target, QKeyEvent* e) override;

protected:
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void reject() override;

private:
    void Layout();
    void Prompt(const QString& text);
    void UpdateCounter();
    void LimitEditor(int position, int added);
    void SetSentState(bool sent);
    // The branch of a kind: its head, or the tree's top level without the address book.
    QTreeWidgetItem* Head(EntryKind kind);
    void ClearBranch(EntryKind kind);
    void AddEntry(EntryKind kind, const QString& text, int image, uint32_t id);
    bool ContactOfNumber(const std::string& number, tagContactInfo& contact);

    IImEngine& m_engine;
    std::list<tagUserInfo> m_users;
    std::list<tagContactInfo> m_contacts;
    std::list<tagDEPART_ITEM> m_departs;
    bool m_sent = false;
    bool m_limiting = false;

    QPushButton* m_target;
    QTreeWidget m_tree;
    QLineEdit* m_numbers;
    QCheckBox* m_showName;
    QCheckBox* m_showNumber;
    QLabel* m_counter;
    CMsgRichEditView m_edit;
    QPushButton* m_send;
    QPushButton* m_close;
    QLabel* m_state;
    QPushButton* m_result;
    QTreeWidgetItem* m_heads[3] = {nullptr, nullptr, nullptr};
    Prompter m_prompter;
    Chooser m_chooser;
    Closer m_closer;
};

// The composers of the module window: opened for a target, for users, for a number and a
// text; each composer is released when it closes.
class CMobileMsgViews : public IAccountViews {
public:
    explicit CMobileMsgViews(IImEngine& engine);
    ~CMobileMsgViews() override;

    // Called with every composer made (tests script it).
    void OnComposerMade(std::function<void(CDlgMobileMsg&)> hook) { m_made = std::move(hook); }

    CDlgMobileMsg* OpenMobileMsgDlg(uint32_t kind, uint32_t id, const std::string& numbers);
    CDlgMobileMsg* OpenForUsers(const std::vector<tagUserInfo>& users);
    // The window of a send request with the open flag: its numbers and text.
    void OpenMobileMsgWindow(const tagMobileMsgRequest& request) override;
    std::vector<CDlgMobileMsg*> Composers();
    // Button 1056 of a composer: the contact selection over it (tests script it).
    org::CDlgContactSel* OpenContactSel(CDlgMobileMsg& composer);
    void OnChooserMade(std::function<void(org::CDlgContactSel&)> hook) { m_chooserMade = std::move(hook); }
    // The last selection dialog opened while it is open.
    org::CDlgContactSel* LastChooser() const;

private:
    CDlgMobileMsg* Make();
    void Show(CDlgMobileMsg* dlg);

    IImEngine& m_engine;
    std::vector<QPointer<CDlgMobileMsg>> m_composers;
    std::function<void(CDlgMobileMsg&)> m_made;
    std::function<void(org::CDlgContactSel&)> m_chooserMade;
    QPointer<org::CDlgContactSel> m_chooser;
};

}  // namespace talkhub::history

#pragma once
// Sending contact cards: the user picks receivers (colleagues online) and cards (personal
// contacts); OK sends one "C2S_ADD_CONTACT_CARD" per card to all receivers. Modeless, one
// window per request of the address book, deleted when closed. UI thread only.
#include <QList>
#include <QPixmap>
#include <QPointer>

#include <functional>
#include <list>
#include <vector>

#include "qzmodule/QZContactTypes.h"
#include "qzui/QZDlgEx.h"
#include "srvlink/DBOrgRecords.h"

class QLabel;
class QPushButton;
class QTreeWidget;

namespace talkhub {
class IImEngine;
}
namespace talkhub::history {
class CDlgMobileMsgSelMem;
}

namespace talkhub::org {

class CDlgContactSendCard : public qz::UI::Dialogs::CQZDlgEx {
public:
    enum {
        IDC_RECEIVERS = 1309, IDC_CARDS = 1310, IDC_ADD_RECEIVERS = 1305, IDC_ADD_CARDS = 1306, IDC_OK = 1222,
        IDC_CANCEL = 1223,
    };
    // The user picker preselected with the receivers (no departments, no groups, online
    // users only); true when the user chose OK, the list then holds the choice.
    using ReceiverPicker = std::function<bool(QWidget* over, std::list<tagUserInfo>& receivers)>;
    // The address book's queries (target "contact"), for the contact picker.
    using ContactQuery = std::function<int(int id, void* in, void* out)>;

    CDlgContactSendCard(IImEngine& engine, ReceiverPicker receivers, ContactQuery contacts, QWidget* parent = nullptr);
    ~CDlgContactSendCard() override;

    void SetCardContacts(const std::vector<tagContactInfo>& cards);
    void SetReceivers(const std::list<tagUserInfo>& receivers);
    const std::vector<tagContactInfo>& Cards() const { return m_cards; }
    const std::list<tagUserInfo>& Receivers() const { return m_receivers; }
    QTreeWidget* ReceiverTree() const { return m_receiverTree; }
    QTreeWidget* CardTree() const { return m_cardTree; }

    void OnAddReceivers();
    // The contact picker over this dialog with the current cards (one at a time); its
    // answer replaces the cards and releases it.
    void OnAddCards();
    history::CDlgMobileMsgSelMem* CardPicker() const;
    // OK: one packet per card when there is a receiver; then the window closes.
    void OnOk();

protected:
    void DoOwnDraw(QPainter* dc, QRect rect) override;
    void resizeEvent(QResizeEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    void Layout();
    void OnPickerAnswer();

    IImEngine& m_engine;
    ReceiverPicker m_pickReceivers;
    ContactQuery m_query;
    QPointer<history::CDlgMobileMsgSelMem> m_picker;
    std::list<tagUserInfo> m_receivers;
    std::vector<tagContactInfo> m_cards;
    QList<QPixmap> m_images;
    QTreeWidget* m_receiverTree;
    QTreeWidget* m_cardTree;
    QLabel* m_receiverLabel;
    QLabel* m_cardLabel;
    QPushButton *m_addReceivers, *m_addCards, *m_ok, *m_cancel;
};

// The "userid" text of a card packet: the ids separated by commas.
std::string CardReceiverList(const std::list<tagUserInfo>& receivers);

}  // namespace talkhub::org

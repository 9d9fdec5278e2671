#pragma once
// Contact cards that arrived from colleagues: one pop-up per sender shows them one after the
// other; each is taken into the personal address book through the server (a copy with both
// ids 0, or the id of a same-named contact when the user agrees to overwrite it) or all are
// refused. The pop-up closes itself once it holds no card. UI thread only.
#include <QPointer>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <vector>

#include "qzmodule/QZContactTypes.h"
#include "srvlink/DBOrgRecords.h"
#include "qzui/QZDlgEx.h"
#include "talkhub/ImAccount.h"

class QGroupBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace talkhub {
class IImEngine;
}

namespace talkhub::org {

class CDlgContactSendCard;

// What the card windows need of the module: the address book's queries (target "contact"),
// the copy into the personal address book, the end of a sender's pop-up.
struct tagCardRoad {
    std::function<int(int id, void* in, void* out)> query;
    std::function<bool(const tagContactInfo&)> addContact;
    std::function<void(uint32_t sender)> popupClosed;
    // The send-card dialog's receivers (the user picker).
    std::function<bool(QWidget* over, std::list<tagUserInfo>& receivers)> pickReceivers;
};

// Female when "sexinfo" is "1" or the language's word for female.
bool IsFemaleCard(const tagContactInfo& card);
// A tree of the card windows: no header, no label editing, rows of that height, the skin's
// colour behind the selected item.
QTreeWidget* MakeCardTree(QWidget* parent, int id, int rowHeight);
// The bottom band of 34 pixels in the skin colour "dlg.bottom.bk".
void DrawBottomBand(QPainter* dc, QRect rect);

class CDlgRsvCard : public qz::UI::Dialogs::CQZDlgEx {
public:
    enum {
        IDC_BOX = 1171, IDC_RECEIVE = 1169, IDC_REFUSE = 1170, IDC_RECEIVEALL = 1056, IDC_PREVIOUS = 1057,
        IDC_NEXT = 1181,
        IDC_NAME = 1172, IDC_MOBILE = 1174, IDC_POSITION = 1176, IDC_COMPANY = 1178, IDC_EMAIL = 1180,
    };
    CDlgRsvCard(IImEngine& engine, tagCardRoad road, QWidget* parent = nullptr);

    // The sender; the title names them from the IM store (empty for one it does not hold).
    void SetSender(uint32_t userid);
    uint32_t Sender() const { return m_sender; }
    void AddCard(const tagContactInfo& card);
    // Shows the card at the index (lowered to the last one); closes without cards.
    void ShowCurrentCard();

    void OnReceive();
    void OnReceiveAll();
    void OnRefuse();
    void OnPrevious();
    void OnNext();

    int CurrentIndex() const { return m_index; }
    const std::vector<tagContactInfo>& Cards() const { return m_cards; }
    QPushButton* Button(int id) const;
    QLabel* Value(int id) const;
    QString CounterText() const;

protected:
    void DoOwnDraw(QPainter* dc, QRect rect) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // Steps of one receipt: the copy sent, overwriting a same-named contact if the user agrees.
    void Receive(const tagContactInfo& card);

    IImEngine& m_engine;
    tagCardRoad m_road;
    uint32_t m_sender = 0;
    std::vector<tagContactInfo> m_cards;
    int m_index = 0;
    bool m_told = false;
    QGroupBox* m_box;
    std::map<int, QPushButton*> m_buttons;
    std::map<int, QLabel*> m_values;
};

// The account views of received cards: one pop-up per sender, made on its first card,
// centred on the desktop.
class CCardViews : public IAccountViews {
public:
    CCardViews(IImEngine& engine, tagCardRoad road);
    ~CCardViews() override;
    void OpenCardPopup(uint32_t sender) override;
    void ReceivedCard(const tagContactInfo& contact) override;
    // A new send-card dialog with the cards, centred and brought to the front.
    void ShowSendCard(const std::vector<tagContactInfo>& contacts) override;
    CDlgContactSendCard* LastSendCard() const;
    CDlgRsvCard* Popup(uint32_t sender) const;
    size_t PopupCount() const { return m_popups.size(); }

private:
    IImEngine& m_engine;
    tagCardRoad m_road;
    std::map<uint32_t, QPointer<CDlgRsvCard>> m_popups;
    std::vector<QPointer<CDlgContactSendCard>> m_sends;
    QPointer<CDlgContactSendCard> m_lastSend;
};

}  // namespace talkhub::org

/*
 * Pairs a list of receivers with a list of contacts and sends each contact to all receivers
 * through the engine. m_receivers and m_cards hold the choice; the two trees only display it and
 * are rebuilt whenever SetReceivers or SetCardContacts replaces a list. Receivers come from a
 * callback that returns with the answer, cards from a picker window that stays open and answers
 * later through OnPickerAnswer. OnOk reads the lists, not the trees. Closing the dialog also
 * destroys an open picker.
 */
#include "DlgContactSendCard.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QTreeWidget>

#include "DlgMobileMsgSelMem.h"
#include "DlgRsvCard.h"
#include "OrgPrompt.h"
#include "qzbase/AppLog.h"
#include "qzbase/ImageList.h"
#include "qzbase/TreeIcons.h"
#include "qzui/QZColor.h"
#include "qzui/QZSkin.h"
#include "qzui/SkinTreeCtrl.h"
#include "talkhub/ImAccount.h"
#include "talkhub/ImEngine.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub::org {

namespace {

QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// Height kept free below the trees for OK and Cancel, which Layout puts at h - 29 with a height of
// 24, so they end 5 pixels above the edge.
constexpr int kBottomBand = 34;

QTreeWidget* MakeTree(QWidget* parent, int id) {
    QTreeWidget* tree = MakeCardTree(parent, id, 20);
    tree->setRootIsDecorated(false);
    return tree;
}

QPushButton* MakeButton(QWidget* parent, int id, const char* key) {
    auto* b = new QPushButton(OrgLang(key), parent);
    b->setObjectName(QString::number(id));
    return b;
}

}  // namespace

// Users 5 and 7 give "5,7,", and dropping the last comma leaves "5,7". An empty list must skip
// pop_back, which is undefined on an empty string.
std::string CardReceiverList(const std::list<tagUserInfo>& receivers) {
    std::string out;
    for (const tagUserInfo& u : receivers) out += std::to_string(u.userid) + ",";
    if (!out.empty()) out.pop_back();
    return out;
}

CDlgContactSendCard::CDlgContactSendCard(IImEngine& engine, ReceiverPicker receivers, ContactQuery contacts,
                                         QWidget* parent)
    : CQZDlgEx(1304, parent),
      m_engine(engine),
      m_pickReceivers(std::move(receivers)),
      m_query(std::move(contacts)),
      m_receiverTree(MakeTree(this, IDC_RECEIVERS)),
      m_cardTree(MakeTree(this, IDC_CARDS)),
      m_receiverLabel(new QLabel(OrgLang("contact.sendcard.senddest"), this)),
      m_cardLabel(new QLabel(OrgLang("contact.sendcard.sendcard"), this)),
      m_addReceivers(MakeButton(this, IDC_ADD_RECEIVERS, "talkhub.sendcard.add")),
      m_addCards(MakeButton(this, IDC_ADD_CARDS, "talkhub.sendcard.add")),
      m_ok(MakeButton(this, IDC_OK, "idtextok")),
      m_cancel(MakeButton(this, IDC_CANCEL, "idtextcancel")) {
    // close() ends the dialog's life, so it has to be created with new, and its opener must not
    // keep a plain pointer past the close.
    setAttribute(Qt::WA_DeleteOnClose);
    // A window of its own in the taskbar.
    setWindowFlag(Qt::Tool, false);
    setWindowFlag(Qt::Window, true);
    resize(420, 330);
    SetSysbtnStyle(256);
    SetTitleImage(4096);
    setWindowTitle(OrgLang("contact.menu.sendcard"));
    m_receiverLabel->setObjectName(QStringLiteral("1307"));
    m_cardLabel->setObjectName(QStringLiteral("1308"));
    QZ_Base::CImageList list;
    QZ_Base::GetTreeItemImageList(list);
    // SetReceivers and SetCardContacts index into m_images, so it is filled here before either can
    // be called.
    m_images = QZImageListToPixmaps(list);
    QObject::connect(m_addReceivers, &QPushButton::clicked, this, [this] { OnAddReceivers(); });
    QObject::connect(m_addCards, &QPushButton::clicked, this, [this] { OnAddCards(); });
    QObject::connect(m_ok, &QPushButton::clicked, this, [this] { OnOk(); });
    QObject::connect(m_cancel, &QPushButton::clicked, this, [this] { close(); });
    Layout();
}

void CDlgContactSendCard::SetReceivers(const std::list<tagUserInfo>& receivers) {
    m_receivers = receivers;
    m_receiverTree->clear();
    for (const tagUserInfo& u : m_receivers) {
        auto* item = new QTreeWidgetItem(m_receiverTree, QStringList{FromUtf8(u.realname)});
        item->setData(0, Qt::UserRole, u.userid);
        const int image = QZ_Base::GetUserItemImage(u.sex, u.status);
        // An index outside the image list leaves the entry without an icon instead of reading past
        // the list.
        if (image >= 0 && image < m_images.size()) item->setIcon(0, QIcon(m_images[image]));
    }
}

void CDlgContactSendCard::SetCardContacts(const std::vector<tagContactInfo>& cards) {
    m_cards = cards;
    m_cardTree->clear();
    for (const tagContactInfo& c : m_cards) {
        // The two-argument arg() fills both places in one pass, so a "%2" inside a name is not
        // taken for a place. The name Ann with the number 555 shows as "Ann(555)".
        auto* item = new QTreeWidgetItem(
            m_cardTree, QStringList{QStringLiteral("%1(%2)").arg(FromUtf8(c.chinesename), FromUtf8(c.mobilephone))});
        item->setData(0, Qt::UserRole, c.ulContactID);
        const int image = IsFemaleCard(c) ? 1 : 0;
        if (image < m_images.size()) item->setIcon(0, QIcon(m_images[image]));
    }
}

void CDlgContactSendCard::OnAddReceivers() {
    if (!m_pickReceivers) {
        TalkhubLog().info("CDlgContactSendCard: no user picker");
        return;
    }
    // The picker edits a copy, so a cancelled choice leaves m_receivers and its tree as they were.
    std::list<tagUserInfo> chosen = m_receivers;
    if (!m_pickReceivers(this, chosen)) return;
    SetReceivers(chosen);
}

CDlgContactSendCard::~CDlgContactSendCard() { delete m_picker.data(); }

history::CDlgMobileMsgSelMem* CDlgContactSendCard::CardPicker() const { return m_picker.data(); }

void CDlgContactSendCard::OnAddCards() {
    if (!m_query) {
        TalkhubLog().info("CDlgContactSendCard: no address book");
        return;
    }
    // The picker has no Qt parent, so this dialog must delete it itself. A second click while it
    // is open reuses the same window, centres it again and hands it the current cards.
    if (!m_picker) m_picker = new history::CDlgMobileMsgSelMem(m_query);
    QRect r = m_picker->frameGeometry();
    r.moveCenter(frameGeometry().center());
    m_picker->move(r.topLeft());
    m_picker->SetOwner(this, [this] { OnPickerAnswer(); });
    m_picker->SetSelectedContacts(m_cards);
    m_picker->show();
    m_picker->raise();
    m_picker->activateWindow();
}

void CDlgContactSendCard::OnPickerAnswer() {
    if (!m_picker) return;
    // The choice is copied out before the picker is released. This runs inside the picker's own
    // callback, hence deleteLater rather than delete; clearing m_picker at once makes the next
    // OnAddCards build a new one.
    const std::vector<tagContactInfo> chosen = m_picker->Chosen();
    m_picker->deleteLater();
    m_picker = nullptr;
    SetCardContacts(chosen);
}

void CDlgContactSendCard::closeEvent(QCloseEvent* e) {
    // The QPointer turns null with this delete, so the destructor's second delete does nothing.
    delete m_picker.data();
    CQZDlgEx::closeEvent(e);
}

void CDlgContactSendCard::OnOk() {
    if (!m_receivers.empty()) {
        // One packet object serves all cards: the receiver list is written once, then the contact
        // fields are put and the packet sent once per card. Three cards for users 5 and 7 make
        // three sends, each with userid "5,7". Without cards nothing is sent.
        CCmdPacket p("XNS_QZ_CONTACT", "C2S_ADD_CONTACT_CARD", m_engine.OwnUserId(), 0);
        p.PutAttrib("userid", CardReceiverList(m_receivers));
        for (const tagContactInfo& card : m_cards) {
            tagContactInfo copy = card;
            // The group id belongs to the sender's address book, so it is cleared, in a copy that
            // leaves m_cards unchanged.
            copy.ulContactGroupID = 0;
            AccountRequests::PutContactInfoToCmdPacket(copy, p);
            m_engine.SendData(p);
        }
    }
    close();
}

// Two equal columns with margins of 10. At 420 by 330, half is 195: the columns span 10 to 205 and
// 215 to 410, and the trees are 330 - 58 - 34 - 6 = 232 high. The max keeps the height from going
// negative in a very low window.
void CDlgContactSendCard::Layout() {
    const int w = width(), h = height();
    const int half = (w - 30) / 2;
    m_receiverLabel->setGeometry(10, 32, half - 60, 22);
    m_addReceivers->setGeometry(10 + half - 56, 30, 56, 24);
    m_cardLabel->setGeometry(20 + half, 32, half - 60, 22);
    m_addCards->setGeometry(20 + 2 * half - 56, 30, 56, 24);
    m_receiverTree->setGeometry(10, 58, half, std::max(0, h - 58 - kBottomBand - 6));
    m_cardTree->setGeometry(20 + half, 58, half, std::max(0, h - 58 - kBottomBand - 6));
    m_ok->setGeometry(w - 170, h - 29, 75, 24);
    m_cancel->setGeometry(w - 88, h - 29, 75, 24);
}

void CDlgContactSendCard::resizeEvent(QResizeEvent* e) {
    CQZDlgEx::resizeEvent(e);
    Layout();
}

void CDlgContactSendCard::DoOwnDraw(QPainter* dc, QRect rect) { DrawBottomBand(dc, rect); }

}  // namespace talkhub::org

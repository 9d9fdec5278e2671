/*
 * Receives contact cards from colleagues and opens the windows for sending them. CCardViews keeps
 * one pop-up per sender: ReceivedCard finds or creates it, adds the card and has it redrawn. The
 * pop-up holds its cards in a vector with a current index, and its buttons change these and then
 * call ShowCurrentCard, which closes the window once no card is left. Closing reports through the
 * popupClosed callback, which takes the pop-up out of the list before passing the news on.
 */
#include "DlgRsvCard.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>

#include "DlgContactSendCard.h"
#include "OrgPrompt.h"
#include "qzui/QZColor.h"
#include "qzui/QZSkin.h"
#include "srvlink/DBManager.h"
#include "talkhub/ImEngine.h"

namespace talkhub::org {

namespace {

QString FromUtf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

constexpr int kBottomBand = 34;

void CentreOnDesktop(QWidget* w) {
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = w->frameGeometry();
        r.moveCenter(screen->availableGeometry().center());
        w->move(r.topLeft());
    }
}

}  // namespace

// The selection takes the skin's main colour only when the skin defines one; otherwise the
// platform's palette stays.
QTreeWidget* MakeCardTree(QWidget* parent, int id, int rowHeight) {
    auto* tree = new QTreeWidget(parent);
    tree->setObjectName(QString::number(id));
    tree->setHeaderHidden(true);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setStyleSheet(QStringLiteral("QTreeView::item { height: %1px; }").arg(rowHeight));
    if (const CQZSkin* skin = CQZSkin::GetInstance(); skin && skin->m_clrMainDlgBk != QZ_CLR_NONE) {
        QPalette p = tree->palette();
        p.setColor(QPalette::Highlight, QZColorToQColor(skin->m_clrMainDlgBk));
        p.setColor(QPalette::HighlightedText, p.color(QPalette::Text));  // dark on the pale colour
        tree->setPalette(p);
    }
    return tree;
}

void DrawBottomBand(QPainter* dc, QRect rect) { qz::UI::Dialogs::FillBottomBand(dc, rect, kBottomBand); }

// Accepts the code "1" or the word for female in the current interface language. Anything else, an
// empty field included, gives false.
bool IsFemaleCard(const tagContactInfo& card) {
    return card.sexinfo == "1" || card.sexinfo == OrgLang("talkhub.userbaseinfo.female").toUtf8().toStdString();
}

CDlgRsvCard::CDlgRsvCard(IImEngine& engine, tagCardRoad road, QWidget* parent)
    : CQZDlgEx(347, parent), m_engine(engine), m_road(std::move(road)), m_box(new QGroupBox(this)) {
    // Closing also deletes the window, so holders need a guarded pointer such as the QPointer in
    // CCardViews.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(300, 240);
    SetSysbtnStyle(256);
    SetTitleImage(4096);
    m_box->setObjectName(QString::number(IDC_BOX));
    m_box->setGeometry(10, 30, 280, 160);
    // Captions end at x = 90, values start at x = 95.
    const struct {
        int caption, value;
        const char* key;
    } rows[] = {{1168, IDC_NAME, "contact.receivecard.name"},
                {1173, IDC_MOBILE, "contact.receivecard.mobile"},
                {1175, IDC_POSITION, "contact.receivecard.position"},
                {1177, IDC_COMPANY, "contact.receivecard.company"},
                {1179, IDC_EMAIL, "contact.receivecard.email"}};
    int top = 50;
    for (const auto& row : rows) {
        auto* caption = new QLabel(OrgLang(row.key), this);
        caption->setObjectName(QString::number(row.caption));
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        caption->setGeometry(90 - 70, top, 70, 20);
        auto* value = new QLabel(this);
        value->setObjectName(QString::number(row.value));
        value->setGeometry(95, top, 185, 20);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        m_values[row.value] = value;
        // Rows start at 50, 76, 102, 128 and 154; the last ends at 174, inside the box, whose
        // lower edge is at 190.
        top += 26;
    }
    const struct {
        int id;
        const char* key;
        QRect at;
        void (CDlgRsvCard::*run)();
    } buttons[] = {{IDC_PREVIOUS, "contact.receivecard.previous", QRect(10, 209, 50, 24), &CDlgRsvCard::OnPrevious},
                   {IDC_NEXT, "contact.receivecard.next", QRect(64, 209, 50, 24), &CDlgRsvCard::OnNext},
                   {IDC_RECEIVE, "contact.receivecard.receive", QRect(124, 209, 52, 24), &CDlgRsvCard::OnReceive},
                   {IDC_RECEIVEALL, "contact.receivecard.receiveall", QRect(180, 209, 56, 24),
                    &CDlgRsvCard::OnReceiveAll},
                   {IDC_REFUSE, "contact.receivecard.refuse", QRect(240, 209, 50, 24), &CDlgRsvCard::OnRefuse}};
    for (const auto& b : buttons) {
        auto* button = new QPushButton(OrgLang(b.key), this);
        button->setObjectName(QString::number(b.id));
        button->setGeometry(b.at);
        // The member pointer is copied into the lambda because the buttons array is gone by the
        // time a click arrives.
        auto run = b.run;
        QObject::connect(button, &QPushButton::clicked, this, [this, run] { (this->*run)(); });
        m_buttons[b.id] = button;
    }
}

QPushButton* CDlgRsvCard::Button(int id) const {
    auto it = m_buttons.find(id);
    return it == m_buttons.end() ? nullptr : it->second;
}

QLabel* CDlgRsvCard::Value(int id) const {
    auto it = m_values.find(id);
    return it == m_values.end() ? nullptr : it->second;
}

QString CDlgRsvCard::CounterText() const { return m_box->title(); }

// The id kept here is also what closeEvent reports, so it must be set before the window can close.
// If the user cannot be looked up, the title is shown with an empty name.
void CDlgRsvCard::SetSender(uint32_t userid) {
    m_sender = userid;
    tagUserInfo user;
    if (CDBManager* store = m_engine.Store(); !store || !store->GetUserInfo(userid, user, false)) user.realname.clear();
    setWindowTitle(OrgLang("contact.receivecard.title").replace(QLatin1String("%s"), FromUtf8(user.realname)));
}

void CDlgRsvCard::AddCard(const tagContactInfo& card) { m_cards.push_back(card); }

// Redraws everything from m_cards and m_index, so each change to either ends with this call.
void CDlgRsvCard::ShowCurrentCard() {
    if (m_cards.empty()) {
        close();
        // Has to leave here, since the code below indexes the vector.
        return;
    }
    // Brings the index back into range after a removal: receiving the last of three cards leaves
    // index 2 with two cards, and it becomes 1.
    if (m_index >= int(m_cards.size())) m_index = int(m_cards.size()) - 1;
    if (m_index < 0) m_index = 0;
    const bool many = m_cards.size() > 1;
    m_buttons[IDC_PREVIOUS]->setEnabled(many && m_index > 0);
    m_buttons[IDC_NEXT]->setEnabled(many && m_index < int(m_cards.size()) - 1);
    m_box->setTitle(OrgLang("contact.receivecard.cardinfo").arg(m_index + 1).arg(m_cards.size()));
    const tagContactInfo& c = m_cards[size_t(m_index)];
    m_values[IDC_NAME]->setText(FromUtf8(c.chinesename));
    m_values[IDC_MOBILE]->setText(FromUtf8(c.mobilephone));
    m_values[IDC_POSITION]->setText(FromUtf8(c.position));
    m_values[IDC_COMPANY]->setText(FromUtf8(c.company));
    m_values[IDC_EMAIL]->setText(FromUtf8(c.emailaddr));
}

// Hands a copy to addContact with the sender's contact and group ids cleared, as they mean nothing
// in this user's contacts. If the query finds a contact of the same name, say 17, and the user
// agrees to replace it, the copy carries id 17; after a "no" it is still added, with id 0.
void CDlgRsvCard::Receive(const tagContactInfo& card) {
    tagContactInfo copy = card;
    copy.ulContactID = 0;
    copy.ulContactGroupID = 0;
    std::u16string name = FromUtf8(copy.chinesename).toStdU16String();
    uint32_t existing = 0;
    if (m_road.query && m_road.query(3031, &name, &existing) && existing != 0 &&
        OrgPrompt().AskYesNo(this, OrgLang("contact.cover.contactwarning")))
        copy.ulContactID = existing;
    if (m_road.addContact) m_road.addContact(copy);
}

void CDlgRsvCard::OnReceive() {
    if (m_cards.empty()) return ShowCurrentCard();
    if (m_index >= int(m_cards.size())) m_index = int(m_cards.size()) - 1;
    // A copy, not a reference: Receive may ask a question, and a card added meanwhile can move the
    // vector's storage.
    const tagContactInfo card = m_cards[size_t(m_index)];
    Receive(card);
    m_cards.erase(m_cards.begin() + m_index);
    ShowCurrentCard();
}

void CDlgRsvCard::OnReceiveAll() {
    const std::vector<tagContactInfo> cards = m_cards;
    for (const tagContactInfo& c : cards) Receive(c);
    m_cards.clear();
    ShowCurrentCard();
}

// Drops all waiting cards, not just the one shown. The callbacks are not told which cards were
// refused; they hear only that the pop-up closed.
void CDlgRsvCard::OnRefuse() {
    m_cards.clear();
    ShowCurrentCard();
}

void CDlgRsvCard::OnPrevious() {
    if (m_index > 0) --m_index;
    ShowCurrentCard();
}

void CDlgRsvCard::OnNext() {
    if (m_index + 1 < int(m_cards.size())) ++m_index;
    ShowCurrentCard();
}

void CDlgRsvCard::DoOwnDraw(QPainter* dc, QRect rect) { DrawBottomBand(dc, rect); }

void CDlgRsvCard::closeEvent(QCloseEvent* e) {
    // Close events can come more than once for a window; the flag keeps the callback to a single
    // call.
    if (!m_told) {
        m_told = true;
        if (m_road.popupClosed) m_road.popupClosed(m_sender);
    }
    CQZDlgEx::closeEvent(e);
}

// ---------------------------------------------------------------------------- views

CCardViews::CCardViews(IImEngine& engine, tagCardRoad road) : m_engine(engine), m_road(std::move(road)) {
    // A pop-up that closes leaves the list before the requests hear of it.
    auto closed = m_road.popupClosed;
    // Pop-ups get a copy of m_road with this wrapper in it, and the wrapper uses this object.
    // CCardViews must therefore outlive its pop-ups, which the destructor ensures by deleting
    // them.
    m_road.popupClosed = [this, closed](uint32_t sender) {
        m_popups.erase(sender);
        if (closed) closed(sender);
    };
}

// Deletes the windows instead of closing them: close() would run the wrapper above, which erases
// from m_popups while this loop walks it. Windows already gone have null pointers, and deleting
// null does nothing.
CCardViews::~CCardViews() {
    for (auto& [sender, popup] : m_popups) delete popup.data();
    for (auto& send : m_sends) delete send.data();
}

CDlgContactSendCard* CCardViews::LastSendCard() const { return m_lastSend.data(); }

void CCardViews::ShowSendCard(const std::vector<tagContactInfo>& contacts) {
    // Send windows leave no notice when they are destroyed, so their nulled pointers are swept out
    // here, before a new one is added. Each call opens another window.
    std::erase_if(m_sends, [](const QPointer<CDlgContactSendCard>& d) { return d.isNull(); });
    auto* dlg = new CDlgContactSendCard(m_engine, m_road.pickReceivers, m_road.query);
    m_sends.emplace_back(dlg);
    m_lastSend = dlg;
    CentreOnDesktop(dlg);
    dlg->show();
    dlg->SetCardContacts(contacts);
    dlg->raise();
    dlg->activateWindow();
}

CDlgRsvCard* CCardViews::Popup(uint32_t sender) const {
    auto it = m_popups.find(sender);
    return it == m_popups.end() ? nullptr : it->second.data();
}

// Leaves an existing pop-up of the sender untouched. A new one is registered and centred but stays
// hidden until ReceivedCard shows it.
void CCardViews::OpenCardPopup(uint32_t sender) {
    if (Popup(sender)) return;
    auto* popup = new CDlgRsvCard(m_engine, m_road);
    m_popups[sender] = popup;
    popup->SetSender(sender);
    CentreOnDesktop(popup);
}

void CCardViews::ReceivedCard(const tagContactInfo& contact) {
    // reserved1 carries the sender's user id and decides which pop-up gets the card.
    CDlgRsvCard* popup = Popup(contact.reserved1);
    if (!popup) {
        OpenCardPopup(contact.reserved1);
        popup = Popup(contact.reserved1);
    }
    popup->show();
    // The card must be added before the redraw, because ShowCurrentCard closes a pop-up that has
    // none. A second card does not change the page: the first stays in view and the Next button
    // becomes enabled.
    popup->AddCard(contact);
    popup->ShowCurrentCard();
}

}  // namespace talkhub::org

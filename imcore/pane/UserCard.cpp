/*
 * Shows one user card at a time beside a window or a screen rectangle. Each request first settles
 * what happens to the card already there, and only then is a new one made, sized, placed and
 * shown.
 */
#include "UserCard.h"

#include <QGuiApplication>
#include <QScreen>

#include "CardCommon.h"
#include "CardPlace.h"

namespace talkhub {

UserCardHost::UserCardHost(Factory factory, CommunityFlag community)
    : m_factory(std::move(factory)), m_community(std::move(community)) {}

UserCardHost::~UserCardHost() { Close(); }

void UserCardHost::Close() {
    // The QPointer is null if the parent has already destroyed the card, and deleting null does
    // nothing.
    delete m_card.data();
    m_card = nullptr;
}

void UserCardHost::ShowUserCard(QWidget* parent, int y, const tagUserInfo& user, const QRect& anchor) {
    // mapToGlobal gives the parent's rectangle in screen coordinates, as the placement needs.
    const QRect owner = parent ? QRect(parent->mapToGlobal(QPoint(0, 0)), parent->size()) : QRect();
    ShowUserCardBeside(parent, owner, y, user, anchor);
}

void UserCardHost::ShowUserCardBeside(QWidget* parent, const QRect& owner, int y, const tagUserInfo& user,
                                      const QRect& anchor) {
    if (m_card && m_card->isVisible()) {
        if (m_user == user.userid) return;
        Close();  // the next request opens the new user's card
        return;
    }
    Close();  // a hidden card is made anew
    // With no parent or factory the request ends here, after the hidden card is gone.
    if (!parent || !m_factory) return;
    QWidget* card = m_factory(user, parent);
    if (!card) return;
    m_card = card;
    m_user = user.userid;
    if (!card->isWindow()) card->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    card->setAttribute(Qt::WA_ShowWithoutActivating);
    const int height = m_community && m_community() ? kTallHeight : kShortHeight;
    // QRect::right() is the last column inside: an owner at x 100 and 200 wide gives 299, so the
    // card starts at 300.
    QPoint at(owner.right() + 1, y);
    const QScreen* screen = parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen)
        at = PlaceBesideWindow(at.x(), y, height, owner.width(), screen->geometry(), screen->availableGeometry());
    card->setGeometry(QRect(at, QSize(kCardWidth, height)));
    if (!anchor.isEmpty())
        if (org::CPopupCloseRule* rule = org::CloseRuleOf(card)) rule->SetHoverAnchor(anchor);
    card->show();
}

}  // namespace talkhub

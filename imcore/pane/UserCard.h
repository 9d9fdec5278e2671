#pragma once
// The one user card of the IM client: a pop-up beside a window with a user's record. A
// request for another user while the card is up only closes it (the next request opens the
// new user's); a request for the shown user changes nothing. UI thread only.
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "srvlink/DBOrgRecords.h"

namespace talkhub {

class UserCardHost {
public:
    // Makes the card window for a user under a parent (not shown); null: no card.
    using Factory = std::function<QWidget*(const tagUserInfo& user, QWidget* parent)>;
    // The community features are on (the card is taller then).
    using CommunityFlag = std::function<bool()>;

    UserCardHost(Factory factory, CommunityFlag community);
    ~UserCardHost();
    UserCardHost(const UserCardHost&) = delete;
    UserCardHost& operator=(const UserCardHost&) = delete;

    // The card for the user beside the parent, its top at y (screen coordinates). With an
    // anchor (the node the cursor rests on) it is a hover card: it closes once the cursor
    // has left the anchor and the card.
    void ShowUserCard(QWidget* parent, int y, const tagUserInfo& user, const QRect& anchor = QRect());
    // The same beside a screen rectangle, the card owned by the parent.
    void ShowUserCardBeside(QWidget* parent, const QRect& window, int y, const tagUserInfo& user,
                            const QRect& anchor = QRect());

    QWidget* Card() const { return m_card.data(); }
    uint32_t CardUser() const { return m_card ? m_user : 0; }
    void Close();

    static constexpr int kTallHeight = 300;
    static constexpr int kShortHeight = 180;

private:
    Factory m_factory;
    CommunityFlag m_community;
    QPointer<QWidget> m_card;
    uint32_t m_user = 0;
};

}  // namespace talkhub

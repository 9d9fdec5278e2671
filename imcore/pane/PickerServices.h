#pragma once
// What the user picker asks of the IM module while it is open, the signature of a user
// ("SET_THEME"), the user card and the user-information window. UI thread only.
#include <QPointer>

#include <functional>
#include <string>

#include "UserCard.h"
#include "pickuser/DlgMultiUser.h"

namespace talkhub {

class IImEngine;

// Keywords that the server is asked for: only in the large-organisation mode (system
// type 3), and never a number shorter than 4 digits.
bool ShouldSearchKeyword(uint32_t systemType, const std::u16string& keyword);

class PickerServices : public IDlgMultiUserNotify {
public:
    explicit PickerServices(IImEngine& engine);
    virtual ~PickerServices() = default;

    void OnTreeClose(QWidget* tree) override;
    void OnTreeOpen(QWidget* tree, ITreeCtrl* ctrl) override;
    void OnDepartExpand(uint32_t departid) override;
    void OnSearchUser(QString keyword) override;
    // The host's permission item 1075 is 1.
    bool IsBrowseAccount() override;
    uint32_t GetLocalUserID() override;

    // The signature of a user: the own one goes to the store and to the host; another
    // user's to the contact trees (through updateTrees).
    void OnSetTheme(uint32_t userid, const std::string& theme);
    void SetTreeUpdater(std::function<void(uint32_t, const std::string&)> updateTrees) {
        m_updateTrees = std::move(updateTrees);
    }

    // A user's record: the host's for the signed-in user, else the store's full one; false
    // when neither knows the user.
    bool UserRecord(uint32_t userid, tagUserInfo& user);
    // The user-information window with the user's record, brought to the front; nothing for
    // a user nobody knows.
    void ShowUserInfo(uint32_t userid);

    // The user card beside a window, its top at y (screen coordinates).
    void ShowUserCard(QWidget* parent, int y, const tagUserInfo& user) { m_cards.ShowUserCard(parent, y, user); }
    // The same beside the module window.
    void ShowUserCardAt(const tagUserInfo& user, int y, const QRect& anchor = QRect()) {
        m_cards.ShowUserCard(m_window.data(), y, user, anchor);
    }
    // The same beside a screen rectangle (a chat window's request), owned by the module window.
    void ShowUserCardBeside(const tagUserInfo& user, const QRect& window, int y) {
        m_cards.ShowUserCardBeside(m_window.data(), window, y, user);
    }
    void SetModuleWindow(QWidget* window) { m_window = window; }
    UserCardHost& Cards() { return m_cards; }

private:
    IImEngine& m_engine;
    std::function<void(uint32_t, const std::string&)> m_updateTrees;
    QPointer<QWidget> m_window;
    UserCardHost m_cards;
};

}  // namespace talkhub

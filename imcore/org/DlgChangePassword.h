#pragma once
// The change-password dialog: old password, new password and its confirmation are checked
// here, the change goes to the server through the installed sender, and the server's answer
// (window message 1025, wParam "errorcode") is shown. The passwords live only in the edits
// (emptied and wiped when the dialog is done with them), the request and, after a success,
// the signed-in user's record held by the store and the host; they are never logged.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <memory>
#include <string>

#include "qzui/QZDlgEx.h"
#include "talkhub/ImAccount.h"

namespace talkhub {
class IImEngine;
}

namespace talkhub::org {

class CDlgChangePassword : public qz::UI::Dialogs::CQZDlgEx {
public:
    static constexpr int IDD = 29030;
    static constexpr int IDC_OLD = 1226, IDC_NEW = 1227, IDC_CONFIRM = 1228;
    static constexpr int IDC_OK = 1222, IDC_CANCEL = 1223;
    static constexpr int IDC_LABEL_OLD = 1229, IDC_LABEL_NEW = 1230, IDC_LABEL_CONFIRM = 1231;
    static constexpr int IDC_LABEL_USER = 1232, IDC_USER = 1233;
    static constexpr uint32_t WM_RESULT = 1025;

    // Sends "CHANGE_PASSWORD" with the two passwords (UTF-8); false when nothing was sent.
    using Sender = std::function<bool(const std::string& oldPassword, const std::string& newPassword)>;
    // The information box (title "QZ"); replaceable for tests.
    using Prompter = std::function<void(QWidget* owner, const QString& text)>;

    CDlgChangePassword(IImEngine& engine, Sender sender, QWidget* parent = nullptr);
    ~CDlgChangePassword() override;

    // Button 1222 or Enter: the checks, then the request.
    void OnOk();
    // Message 1025: 0 changed (stored, closed), 1 refused, anything else nothing.
    void OnResult(uintptr_t errorcode);
    void SetPrompter(Prompter p) { m_prompter = std::move(p); }

    QLineEdit* Edit(int id) const;
    QLabel* UserLabel() const { return m_user; }

    // Enter anywhere in the dialog submits (and is consumed).
    bool PreTranslateMessage(QObject* target, QKeyEvent* e) override;

protected:
    bool OnInitDialog() override;
    bool OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam, intptr_t* result) override;
    void done(int r) override;

private:
    void Prompt(const char* key);
    void WipeEdits();

    IImEngine& m_engine;
    Sender m_sender;
    Prompter m_prompter;
    QLineEdit* m_old;
    QLineEdit* m_new;
    QLineEdit* m_confirm;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    QLabel* m_labels[4];
    QLabel* m_user;
};

// The account requests' password operations over one dialog, made at the first request:
// ShowChangePassword opens it modally (without blocking the caller), the server's answer
// reaches it as message 1025. Other account views stay with the fallback given.
class CPasswordViews : public IAccountViews {
public:
    CPasswordViews(IImEngine& engine, CDlgChangePassword::Sender sender, QWidget* parent = nullptr);
    ~CPasswordViews() override;
    void ShowChangePassword() override;
    bool SendToPasswordDialog(uint32_t msg, uintptr_t wParam) override;
    CDlgChangePassword* Dialog() const { return m_dlg.get(); }

private:
    IImEngine& m_engine;
    CDlgChangePassword::Sender m_sender;
    QWidget* m_parent;
    std::unique_ptr<CDlgChangePassword> m_dlg;
};

}  // namespace talkhub::org

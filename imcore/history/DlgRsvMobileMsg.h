#pragma once
// The short messages that arrive from one telephone number, each under a heading line with
// the sender and the time; the reply opens a short-message composer for the sender.
#include <QPushButton>

#include <cstdint>
#include <functional>
#include <string>

#include "qzui/QZDlgEx.h"
#include "skin/MsgRichEditView.h"

namespace talkhub {
class IImEngine;
}

namespace talkhub::history {

class CDlgRsvMobileMsg : public qz::UI::Dialogs::CQZDlgEx {
public:
    static constexpr int IDD = 346;
    static constexpr int IDC_VIEW = 1121, IDC_REPLY = 1165, IDC_CLOSE = 1166;

    // The display name of a number (organisation user or the number itself).
    using NameOf = std::function<QString(const std::string& number)>;
    // A composer with this number typed in and focused (the number belongs to no user).
    using NumberReply = std::function<void(const std::string& number)>;
    using Closer = std::function<void(const std::string& number)>;

    explicit CDlgRsvMobileMsg(IImEngine& engine, QWidget* parent = nullptr);
    ~CDlgRsvMobileMsg() override;

    void SetNameOf(NameOf f) { m_nameOf = std::move(f); }
    void SetNumberReply(NumberReply f) { m_numberReply = std::move(f); }
    void SetCloser(Closer c) { m_closer = std::move(c); }

    void SetSenderPhone(const std::string& number);
    void AppendTitle(uint32_t time);
    void AppendText(const std::string& utf8);
    void OnReply();
    void OnClose();

    const std::string& Number() const { return m_number; }
    CMsgRichEditView* View() { return &m_view; }

protected:
    bool OnInitDialog() override;
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void reject() override;

private:
    IImEngine& m_engine;
    CMsgRichEditView m_view;
    QPushButton* m_reply;
    QPushButton* m_close;
    NameOf m_nameOf;
    NumberReply m_numberReply;
    Closer m_closer;
    std::string m_number;
    QString m_caption;
};

}  // namespace talkhub::history

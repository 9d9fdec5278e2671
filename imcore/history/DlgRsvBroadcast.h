#pragma once
// The received-broadcast pop-up: in sender mode one window per sending user, each broadcast
// appended under a heading line; in system-message mode the one shared window of the
// server's system messages, without a reply button. A body's link is cut out of the text
// and offered as a line of clickable words; a click hands the address to the engine.
#include <QPushButton>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "qzui/QZDlgEx.h"
#include "skin/MsgRichEditView.h"

namespace talkhub {
class IImEngine;
}

namespace talkhub::history {

class CDlgRsvBroadcast : public qz::UI::Dialogs::CQZDlgEx {
public:
    static constexpr int IDD = 342;
    static constexpr int IDC_VIEW = 1121, IDC_REPLY = 1119, IDC_CLOSE = 2;
    static constexpr UINT LINK_KIND = 41, LINK_SUB = 1;
    static constexpr COLORREF HEAD_COLOR = 0xF00000;     // blue 240
    static constexpr COLORREF LINE_COLOR = 0xFF0000;     // blue 255
    static constexpr COLORREF VISITED_COLOR = 0x0000FF;  // red 255

    // Called when a sender-mode pop-up closes; it is released by whoever holds it.
    using Closer = std::function<void(uint32_t sender)>;

    explicit CDlgRsvBroadcast(IImEngine& engine, QWidget* parent = nullptr);
    ~CDlgRsvBroadcast() override;

    // Sender mode with the sender's record from the IM store.
    void SetSender(uint32_t userid);
    void AppendSenderTitle(uint32_t time);
    // The body in UTF-8: its link cut out and offered as the link line.
    void AppendBroadcastText(const std::string& utf8);
    void SetSystemMessageMode();
    void AppendSystemTitle(const QString& caption);
    void SetCloser(Closer c) { m_closer = std::move(c); }

    void OnReply();
    void OnClose();
    // A click on a link of the view (notification code, the link's key).
    void OnLinkClick(UINT code, DWORD key);

    uint32_t Sender() const { return m_sender; }
    int Mode() const { return m_mode; }
    const QString& CurrentLink() const { return m_currentLink; }
    int LinkCount() const { return static_cast<int>(m_links.size()); }
    CMsgRichEditView* View() { return &m_view; }
    QPushButton* ReplyButton() { return m_reply; }

protected:
    bool OnInitDialog() override;
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void reject() override;

private:
    void Layout();
    void AppendHeading(const QString& text);

    IImEngine& m_engine;
    CMsgRichEditView m_view;
    QPushButton* m_reply;
    QPushButton* m_close;
    Closer m_closer;
    uint32_t m_sender = 0;
    QString m_departName, m_realName;
    int m_mode = 0;
    uint32_t m_linkCounter = 0;
    std::mutex m_linkLock;
    std::map<uint32_t, QString> m_links;
    QString m_currentLink;
};

}  // namespace talkhub::history

#pragma once
// The one-to-one windows of a running client, reached through the IM module's chat manager,
// for the demo tools that drive it.
#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QImage>

#include <cstdint>
#include <cstring>

#include "DlgMsg.h"
#include "ImDlgManager.h"
#include "chatmsg/CHATMSGManager.h"
#include "qzbase/CmdPacket.h"
#include "qzmodule/QZHostIds.h"
#include "qzshell/QZApp.h"

namespace democlient {

inline CImDlgManager* Chats(CQZApp* app) {
    CHATMSGManager* chats = nullptr;
    if (!app || !app->Query("talkhub", QZ_IMQ_CHAT_MANAGER, nullptr, &chats)) return nullptr;
    return dynamic_cast<CImDlgManager*>(chats);
}

inline CDlgMsg* ChatWindow(CQZApp* app, uint32_t userid) {
    CImDlgManager* chats = Chats(app);
    return chats ? dynamic_cast<CDlgMsg*>(chats->FindUserMsgDlg(userid)) : nullptr;
}

// Asks the chat manager to open the window with the user; it comes a moment later.
inline bool OpenChat(CQZApp* app, uint32_t userid) {
    CImDlgManager* chats = Chats(app);
    if (!chats) return false;
    CCmdPacket event;
    event.PutAttribUL(kChatmsgRecMsg, CHATMSG_OPEN_USERMSGDLG);
    uint32_t id = userid;
    bool flag = false;
    chats->OnChatmsgNotify(event, &id, &flag);
    return true;
}

// Types a face, a picture of the text's own colour, a link and the text into the window and
// sends them; the window's answer to the send.
inline int SayLine(CDlgMsg& dlg, const QString& text) {
    dlg.Input().OnFaceChosen(0);
    QImage picture(24, 16, QImage::Format_RGB32);
    // A picture of each line's own: the receiver's copy is told from the sender's.
    const QByteArray bytes = text.toUtf8();
    picture.fill(QColor::fromRgb(QRgb(qChecksum(QByteArrayView(bytes))) | 0x404040u));
    QApplication::clipboard()->setImage(picture);
    dlg.Input().Paste();
    dlg.Input().RichEdit().insertPlainText(QStringLiteral(" http://127.0.0.1/doc ") + text);
    return dlg.OnSendMessage(&dlg.Input().RichEdit());
}

}  // namespace democlient

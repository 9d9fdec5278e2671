// Call signalling, user data and file offers of one-to-one and temporary-group conversations:
// each packet goes to its open chat window or into the waiting list.
#include "chatmsg/CHATMSGManager.h"
#include "qzbase/AppLog.h"
#include "qzbase/IniFile.h"
#include "qzbase/QZPath.h"
#include "srvlink/DBManager.h"
#include "talkhub/IMManager.h"
#include "talkhub/ImReceive.h"
#include "talkhub/ImSession.h"
#include "talkhub/TalkhubModule.h"

namespace talkhub {

namespace {

CDBManager* Db() { return CDBManager::GetInstance(); }

// Packets handed to an open window wait for the next tick without notifier or stored copy.
void Queue(WaitingList& waiting, const CCmdPacket& p, uint32_t key, uint32_t kind, bool show, bool write) {
    waiting.AddCmdPacketToVector(p, key, {}, kind, show, write);
}

}  // namespace

// Answers a CALL with the local video size and queues it for the caller's conversation. The later
// signals of a call are queued under the same sender and kind 26, without asking for a notifier.
void CIMCImpl::OnVideoCall(uint32_t sender, CCmdPacket& packet) {
    const std::string cmd = packet.GetCmd();
    if (cmd == "CALL") {
        // These values stand when there is no user folder, and they are also the defaults passed
        // to the ini reads.
        uint32_t width = 320, height = 240;
        bool ring = false;
        const std::u16string folder = m_module.UserFolder();
        if (!folder.empty()) {
            CIniFile ini(QZ_Base::ResolvePath(folder, u"config.ini"));
            width = static_cast<uint32_t>(ini.GetIntKeyValue(u"width", u"VideoSetting", 320));
            height = static_cast<uint32_t>(ini.GetIntKeyValue(u"height", u"VideoSetting", 240));
            ring = ini.GetBoolKeyValue(u"IsVideoRing", u"VideoSetting", false);
        }
        // The caller learns at once that the call rings.
        if (CIMManager* m = m_session.Manager()) {
            CCmdPacket ack("XNS_IM", "CALL_ACK", m_session.LocalUser().userid, sender);
            // The call id is copied from the request, so the ack names the call it answers.
            ack.PutAttribUL("callid", packet.GetAttribUL("callid"));
            ack.PutAttribUL("width", width);
            ack.PutAttribUL("height", height);
            m->SendPacket(ack);
        }
        // m_ringCaller is set only when the sound really starts. A second ringing call overwrites
        // it, and StopRing then answers to the later caller.
        if (ring && m_sound) {
            m_sound->Loop(QZ_Base::ResolvePath(QZ_Base::GetAppPath(), u"sound/yinpin.wav"));
            m_ringCaller = sender;
        }
        const bool open = ChatEvent(CHATMSG_HAS_USERMSGDLG, sender) == 1;
        Queue(m_waiting, packet, sender, 26, !open, false);
    } else if (cmd == "CALL_ACK" || cmd == "ANSWER" || cmd == "HUANGUP") {
        // A call hung up before its window took it would ring for ever.
        if (cmd == "HUANGUP") StopRing(sender);
        Queue(m_waiting, packet, sender, 26, false, false);
    }
}

void CIMCImpl::StopRing(uint32_t caller) {
    // 0 means nothing rings. A hang-up from anyone but the recorded caller leaves the sound
    // running, and clearing the field makes a repeated call harmless.
    if (m_ringCaller == 0 || m_ringCaller != caller) return;
    m_ringCaller = 0;
    if (m_sound) m_sound->Stop();
}

// Sorts user data by subcmd. A packet either joins the waiting list through Queue or goes straight
// to the chat window through toWindow; an unknown subcmd is ignored, and the result is 0 in every
// case.
int CIMCImpl::OnMsgUserData(uint32_t sender, CCmdPacket& packet) {
    const uint16_t sub = packet.GetAttribUS("subcmd");
    const auto userOpen = [&](uint32_t id) { return ChatEvent(CHATMSG_HAS_USERMSGDLG, id) == 1; };
    // Hands over the caller's own packet, not a queued copy, and drops it when that user has no
    // open window.
    const auto toWindow = [&](uint32_t id) {
        if (!userOpen(id)) return;
        if (CIMManager* m = m_session.Manager()) m->SendToChatMsgManager(CHATMSG_USER_CMDPACKET, &packet, nullptr);
    };
    switch (sub) {
    case 1:
        // An open window gets any msgtype. Without one, only the low 16 bits count: 0x10014 gives
        // 0x14, which is 20, so it is stored and sounded; other values are dropped.
        if (userOpen(sender)) {
            Queue(m_waiting, packet, sender, 8, false, false);
        } else if ((packet.GetAttribUL("msgtype") & 0xFFFF) == 20) {
            Queue(m_waiting, packet, sender, 8, false, true);
            PlayMsgSound();
        }
        break;
    case 2: {
        TalkhubLog().debug("CIMCImpl::OnMsgUserData. IMC_COMMAND_MSG_FILE_PUTCALL. recv file call msg");
        CheckAutoReply(sender, 4);
        // A file call is announced when no window is open but not stored, in contrast to subcmd 6,
        // which does both.
        Queue(m_waiting, packet, sender, 4, !userOpen(sender), false);
        break;
    }
    case 3:
        TalkhubLog().debug("CIMCImpl::OnMsgUserData. IMC_COMMAND_MSG_FILE_ACCEPT_RINGCALL. begin tran file");
        toWindow(sender);
        break;
    case 4: case 7: case 13:
        toWindow(sender);
        break;
    case 5:
        // The reverse of a file call: stored for a closed window, but without a notifier.
        Queue(m_waiting, packet, sender, 6, false, !userOpen(sender));
        break;
    case 6: {
        // A non-zero groupid makes this a temporary-group message, keyed by the group instead of
        // the sender. With its window closed, a shielded group's packet is dropped; without a
        // database the group counts as not shielded.
        const uint32_t group = packet.GetAttribUL("groupid");
        if (group) {
            if (ChatEvent(CHATMSG_HAS_TEMPGROUPMSGDLG, group) == 1) Queue(m_waiting, packet, group, 15, false, false);
            else if (!(Db() && Db()->IsShieldGroup(0, group))) Queue(m_waiting, packet, group, 15, true, true);
        } else {
            CheckAutoReply(sender, 3);
            const bool closed = !userOpen(sender);
            Queue(m_waiting, packet, sender, 3, closed, closed);
        }
        break;
    }
    case 12: {
        const uint32_t from = packet.GetAttribUL("fromuid");
        // The conversation is keyed by fromuid here, not by the sender argument. Only packets
        // flagged issender can trigger an auto reply and wait in the list; the others need an open
        // window.
        if (packet.GetAttribBL("issender")) {
            CheckAutoReply(from, 7);
            const bool closed = !userOpen(from);
            Queue(m_waiting, packet, from, 7, closed, closed);
        } else {
            toWindow(from);
        }
        break;
    }
    default:
        break;
    }
    return 0;
}

void CIMCImpl::OnUserFileCmdPacket(CCmdPacket& packet) {
    const uint8_t type = packet.GetAttribUC("filetype");
    const std::string cmd = packet.GetCmd();
    if (cmd == "UPLOAD_REQ") {
        // For an upload the other party is the recipient; for the commands below it is the sender.
        const uint32_t to = packet.GetAttribUL("recipient");
        if (ChatEvent(CHATMSG_HAS_USERMSGDLG, to) == 1)
            if (CIMManager* m = m_session.Manager()) m->SendToChatMsgManager(CHATMSG_USER_CMDPACKET, &packet, nullptr);
        return;
    }
    const uint32_t key = packet.GetAttribUL("sender");
    // Either the command or the flag makes a file offline, so DOWNLOAD_FILE with offlineflag 1 and
    // type 1 becomes kind 5 without a notifier, while flag 0 gives kind 4 with one.
    const bool offline = cmd == "DOWNLOAD_OFFLINE_FILE" || packet.GetAttribUL("offlineflag") != 0;
    uint32_t kind = 4;
    bool show = true;
    if (type == 1 && !offline && cmd == "DOWNLOAD_FILE") {
        kind = 4;
    } else if (type == 1 && offline) {
        kind = 5;
        show = false;
    } else if (type == 2) {
        kind = 3;
        show = false;
    }
    // Any other file type waits as a live file offer: kind 0 would never be opened.
    if (ChatEvent(CHATMSG_HAS_USERMSGDLG, key) == 1) Queue(m_waiting, packet, key, kind, false, false);
    else Queue(m_waiting, packet, key, kind, show, true);
}

void CIMCImpl::OnTempGroupFileCmdPacket(CCmdPacket& packet) {
    const uint8_t type = packet.GetAttribUC("filetype");
    const std::string cmd = packet.GetCmd();
    // The group is the recipient in both directions, so one key serves uploads and downloads.
    const uint32_t group = packet.GetAttribUL("recipient");
    const bool open = ChatEvent(CHATMSG_HAS_TEMPGROUPMSGDLG, group) == 1;
    if (cmd == "UPLOAD_REQ") {
        if (open)
            if (CIMManager* m = m_session.Manager())
                m->SendToChatMsgManager(CHATMSG_TEMPGROUP_CMDPACKET, &packet, nullptr);
        return;
    }
    if (cmd != "DOWNLOAD_FILE" && cmd != "DOWNLOAD_OFFLINE_FILE") return;
    uint32_t kind = 16;
    bool show = true;
    // Only the command decides about offline here; offlineflag is not read. Type 1 gives 16 live
    // and 18 offline, type 2 gives 15, and any other type keeps 16 with a notifier.
    if (type == 1 && cmd == "DOWNLOAD_FILE") {
        kind = 16;
    } else if (type == 1) {
        kind = 18;
        show = false;
    } else if (type == 2) {
        kind = 15;
        show = false;
    }
    if (open) Queue(m_waiting, packet, group, kind, false, false);
    else Queue(m_waiting, packet, group, kind, show, true);
}

bool CIMCImpl::SendDownloadOver(uint32_t fileid) { return SendDownloadOverPacket(m_session, fileid); }

}  // namespace talkhub

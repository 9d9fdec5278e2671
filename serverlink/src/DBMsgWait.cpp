// Waiting messages (incoming packets kept until opened) and the map of sent packets waiting
// for the server's echo of their number.
#include <atomic>

#include "DBMsgSupport.h"
#include "srvlink/DBManager.h"

using namespace srvlink::msg;

namespace {
// The number of the last registered packet, for the whole process.
std::atomic<uint32_t> g_lastMsgNumber{0};
// A sent packet without an echo after this long counts as lost.
const int64_t kLostAfterSeconds = 30;
}  // namespace

bool CDBManager::InsertWaitMsg(unsigned msgtype, CCmdPacket packet, int loginid, CCmdPacket& out) {
    out = packet;
    {
        // The writer stores it under an id given here. While no id is known no waiting message
        // waits for the writer, so the table's own largest id is the one to go on from.
        std::lock_guard<std::mutex> g(m_waitIdLock);
        if (m_nextWaitId == 0) {
            CDBQuery q;
            if (m_ProDB.SelectSql("SELECT IFNULL(MAX(msgid), 0) + 1 FROM WaitMsg;", q) && !q.Eof())
                m_nextWaitId = q.GetIntField(0);
        }
        const int64_t id = m_nextWaitId;
        if (id > 0 && QueueMsgWrite([id, msgtype, text = packet.GetString(), loginid](CDBBase& db) {
                return db.ExecuteSql("INSERT INTO WaitMsg(msgid, msgtype, msg, loginid) VALUES(?, ?, ?, ?);",
                                     {id, msgtype, text, loginid});
            })) {
            ++m_nextWaitId;
            out.PutAttrib("local_msg_id", std::to_string(static_cast<int>(id)));
            return true;
        }
    }
    int64_t msgid = 0;
    if (!InsertReturningId(ProDB(), "INSERT INTO WaitMsg(msgtype, msg, loginid) VALUES(?, ?, ?);",
                           {msgtype, packet.GetString(), loginid}, msgid))
        return false;
    out.PutAttrib("local_msg_id", std::to_string(static_cast<int>(msgid)));
    return true;
}

bool CDBManager::DeleteWaitMsg(int msgid) {
    if (msgid <= 0) return false;
    auto erase = [msgid](CDBBase& db) { return db.ExecuteSql("DELETE FROM WaitMsg WHERE msgid = ?;", {msgid}); };
    return QueueMsgWrite(erase) || erase(ProDB());
}

bool CDBManager::SelectWaitMsg(int loginid, std::list<tagWaitMsg>& out) {
    out.clear();
    CDBQuery q;
    if (!ProDB().SelectSql("SELECT msgid, msgtype, msg, loginid FROM WaitMsg WHERE loginid <> ? ORDER BY msgid;",
                           {loginid}, q))
        return false;
    for (; !q.Eof(); q.NextRow()) {
        tagWaitMsg wait;
        wait.msgid = q.GetIntField(0);
        wait.msgtype = q.GetIntField(1);
        wait.packet.SetString(q.GetStringField(2));
        wait.packet.PutAttrib("local_msg_id", std::to_string(wait.msgid));
        wait.loginid = q.GetIntField(3);
        out.push_back(std::move(wait));
    }
    return !out.empty();
}

bool CDBManager::SelectCurrLoginID(int& loginid) {
    loginid = 0;
    CDBQuery q;
    if (!ProDB().SelectSql("SELECT IFNULL(MAX(loginid), 0) + 1 FROM WaitMsg;", q) || q.Eof()) return false;
    loginid = q.GetIntField(0);
    return true;
}

bool CDBManager::PushSendCmdPacket(RES_MSG_TYPE type, tagCmdPacketKey key, CCmdPacket& packet) {
    CAutoLock lock(&m_cs);
    uint32_t number = ++g_lastMsgNumber;
    if (number == 0) number = ++g_lastMsgNumber;  // 0 is no number
    tagSendCmdPacket entry;
    entry.msgid = number;
    entry.type = type;
    entry.key = std::move(key);
    entry.packet = packet;
    entry.sendtime = static_cast<uint32_t>(Now());
    m_mapSendCmdPacket[number] = std::move(entry);
    packet.PutAttribUL("msgid", number);
    return true;
}

bool CDBManager::PopRecvCmdPacket(unsigned long msgid) {
    CAutoLock lock(&m_cs);
    m_mapSendCmdPacket.erase(static_cast<uint32_t>(msgid));
    return true;
}

bool CDBManager::GetLostCmdPacket(std::list<tagSendCmdPacket>& out) {
    out.clear();
    CAutoLock lock(&m_cs);
    const int64_t now = Now();
    for (const auto& [number, entry] : m_mapSendCmdPacket)
        if (now - static_cast<int64_t>(entry.sendtime) >= kLostAfterSeconds) out.push_back(entry);
    return true;
}

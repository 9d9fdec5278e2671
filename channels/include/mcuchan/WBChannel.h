#pragma once
// Shared whiteboards. A board's channel lives in the process that hosts it: it keeps the
// board's objects and passes every whiteboard message of one participant's session to the
// others. A whiteboard message is a 12-byte header (type, object id, second word; u32
// little-endian) and data.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "qzbase/CritSec.h"

class CWBChannel;
class CLocalMCUManager;
class CLocalMCUWB;

namespace mcuchan {
// One whiteboard message.
std::string WBMessage(uint32_t type, uint32_t id, uint32_t second, const std::string& data = {});
}  // namespace mcuchan

// The object store, the list of the sessions that take part and the board flag, with the
// dispatcher of the message types.
class CWBDataTransCenter {
public:
    // Per board: beyond these a new object is neither stored nor announced.
    static constexpr size_t kMaxObjects = 50000;
    static constexpr size_t kMaxBytes = size_t(64) << 20;

    CWBDataTransCenter() = default;
    virtual ~CWBDataTransCenter() = default;
    CWBDataTransCenter(const CWBDataTransCenter&) = delete;
    CWBDataTransCenter& operator=(const CWBDataTransCenter&) = delete;

    // A message from session `from`.
    virtual void OnWBData(uint32_t from, const char* data, int len);
    virtual void SendToSession(uint32_t sessionId, const char* data, int len) = 0;

    void SetStoreLimits(size_t objects, size_t bytes);
    int ObjectCount();
    bool HasObject(uint32_t id);
    // The stored data of an object (empty when none).
    std::string ObjectData(uint32_t id);
    bool BoardFlag() const { return m_flag; }

protected:
    // Enters the session in the list, then sends it the ids of the stored objects (type 18)
    // and, when set, the board flag (type 19).
    void JoinList(uint32_t sessionId);
    void LeaveList(uint32_t sessionId);

private:
    struct Record {
        uint32_t id = 0, second = 0;
        std::string data;
    };
    // To every session of the list but `from`.
    void PassOn(uint32_t from, const char* data, int len);
    void Answer(uint32_t to, uint32_t type, uint32_t id, uint32_t second, const std::string& data);
    // Stores {id, second, data} unless the id is there or the caps are reached.
    bool Store(uint32_t id, uint32_t second, const char* data, size_t len);
    void EraseAll();
    void Move(int32_t dx, int32_t dy, const char* ids, size_t n);

    CCritSec m_objectLock;
    std::map<uint32_t, Record> m_objects;
    size_t m_bytes = 0;
    size_t m_maxObjects = kMaxObjects, m_maxBytes = kMaxBytes;
    CCritSec m_listLock;
    std::vector<uint32_t> m_sessions;
    std::atomic<bool> m_flag{false};
};

// A participant's side of a board, in the hosting process. Its id is unique among the live
// sessions (and channel outlets) of the process.
class CWBSession {
public:
    explicit CWBSession(CWBChannel& channel);
    virtual ~CWBSession();
    CWBSession(const CWBSession&) = delete;
    CWBSession& operator=(const CWBSession&) = delete;

    // Joins the channel.
    virtual bool Start();
    virtual void Release() = 0;
    virtual uint32_t GetChannelID() const;
    virtual uint32_t GetSessionID() const { return m_id; }
    // A message from the far end, to the channel.
    virtual void OnReceivedData(const char* data, int len);
    // A message from the channel, to the far end.
    virtual void SendData(const char* data, int len) = 0;
    virtual bool IsDisconnected() = 0;

protected:
    // Leaves the channel (once).
    void Leave();
    CWBChannel& Channel() { return m_channel; }

private:
    CWBChannel& m_channel;
    const uint32_t m_id;
    bool m_joined = false;
};

class CWBChannel : public CWBDataTransCenter {
public:
    // Id 0 draws a fresh random id.
    explicit CWBChannel(uint32_t channelId = 0);
    ~CWBChannel() override;

    void SendToSession(uint32_t sessionId, const char* data, int len) override;
    // The relay group whose whiteboard relay Connect registers with (null: the default group).
    void SetRelayGroup(CLocalMCUManager* group) { m_group = group; }
    // Registers the board with the whiteboard relay; true, also when there is none.
    virtual bool Connect();
    // Makes the relay forget the board and end its server sessions.
    virtual void ReleaseConnections();
    virtual int GetSessionCount();
    virtual bool IsDirty() const { return m_dirty; }
    virtual bool IsEmpty();
    virtual void OnSessionData(uint32_t sessionId, const char* data, int len) { OnWBData(sessionId, data, len); }
    virtual void AddSession(CWBSession* session);
    virtual void RemoveSession(CWBSession* session);
    uint32_t GetChannelID() const { return m_id; }

private:
    uint32_t m_id;
    CLocalMCUManager* m_group = nullptr;
    std::shared_ptr<CLocalMCUWB> m_relay;
    CCritSec m_mapLock;
    std::map<uint32_t, CWBSession*> m_map;
    std::atomic<bool> m_dirty{false};
};

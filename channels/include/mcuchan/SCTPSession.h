#pragma once
// Reliable UDP: ordered, loss-free delivery of whole messages over datagrams.
//
// Packet header, 12 bytes, then the payload:
//   0-1  sequence, u16 big-endian
//   2    bits 7-6 version (0), bit 5 flag (ack: 1 cumulative, 0 held), bits 4-0 command
//        (0 data, 1 acknowledgement)
//   3    bits 7-3 window (ack only), bit 2 begin, bit 1 end, bit 0 key (always 0)
//   4-11 reserved, zero
// The window field keeps only the low five bits of the advertised window (160 goes out as 0,
// read back as the minimum 16), so the receiver's adaptation of its window barely reaches
// the sender. The wire stays as it is: peers rely on it.
//
// The layer knows no sockets: a channel derives from CSCTPSession, writes packets to the
// wire in WriteToWire and takes whole messages in OnMessage.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "qzbase/CritSec.h"

class CSCTPPacket {
public:
    static constexpr int kHeader = 12;
    // Packets up to a full one of the session keep their bytes inside the object.
    static constexpr int kInline = kHeader + 1040;

    // Wraps a received buffer without copying.
    CSCTPPacket(const char* data, int len);
    // A zero-filled packet of `size` bytes (header included).
    explicit CSCTPPacket(int size);
    // A copy of another packet's bytes.
    CSCTPPacket(const CSCTPPacket& other);
    CSCTPPacket& operator=(const CSCTPPacket&) = delete;
    virtual ~CSCTPPacket();

    bool IsValid() const { return m_data != nullptr; }
    uint16_t GetSequence() const;
    void SetSequence(uint16_t seq);
    uint8_t GetVersion() const;
    void SetVersion(uint8_t v);
    uint8_t GetFlag() const;
    void SetFlag(uint8_t f);
    uint8_t GetCommand() const;
    void SetCommand(uint8_t c);
    uint8_t GetWindowSize() const;
    void SetWindowSize(uint8_t w);  // keeps the low five bits
    bool GetBegin() const;
    void SetBegin(bool b);
    bool GetEnd() const;
    void SetEnd(bool e);
    bool GetKey() const;
    void SetKey(bool k);
    const char* GetPacketData() const { return m_data; }
    char* GetPacketData() { return m_data; }
    int GetPacketDataLen() const { return m_len; }
    void SetPacketDataLen(int len) { m_len = len; }

    // True when the retransmission timer has run out at `now`; then restarts it with the
    // time-out doubled (at most 1000 ms). A packet never sent is always due; after its first
    // transmission the time-out is `firstTimeout`. A packet marked for a fast repeat is due
    // at once, once, without a longer time-out.
    bool ShouldBeResent(uint32_t now, uint32_t firstTimeout = 200);
    bool acked = false;
    // Held acknowledgements of later packets seen while this one is not acknowledged.
    int later = 0;
    void RepeatNow() { m_repeatNow = true; m_repeated = true; }
    bool Repeated() const { return m_repeated; }
    bool IsRepeatDue() const { return m_repeatNow; }
    int TimesSent() const { return m_sends; }
    uint32_t LastSent() const { return m_lastSent; }

private:
    char* m_data = nullptr;
    int m_len = 0;
    bool m_owns = false;  // m_data is a block of its own (not inline, not wrapped)
    bool m_sent = false;
    bool m_repeatNow = false, m_repeated = false;
    int m_sends = 0;
    uint32_t m_lastSent = 0;
    uint32_t m_timeout = 100;
    char m_inline[kInline];
};

class CSCTPSessionSender {
public:
    virtual ~CSCTPSessionSender() = default;
    virtual std::unique_ptr<CSCTPPacket> TakeFromSendQueue() = 0;
    virtual void TransmitPacket(CSCTPPacket& packet) = 0;

protected:
    CCritSec m_flightLock;
    std::deque<std::unique_ptr<CSCTPPacket>> m_inFlight;
    uint16_t m_nextSeq = 0;
    unsigned m_peerWindow = 160;
    // What bulk sending takes the peer's window to be: the smallest window in 16..160 whose
    // low five bits are the ones read (a window field below 16 comes from 32 or more).
    unsigned m_peerRoom = 160;
};

class CSCTPSessionReceiver {
public:
    virtual ~CSCTPSessionReceiver() = default;
    virtual void ReassemblePacket(const CSCTPPacket& packet) = 0;
    virtual void SendAck(uint8_t flag, uint16_t seq) = 0;

protected:
    CCritSec m_reorderLock;
    std::deque<std::unique_ptr<CSCTPPacket>> m_reorder;
    uint16_t m_lastDelivered = 0xFFFF;
    bool m_started = false;
};

class CSCTPSession : public CSCTPSessionSender, public CSCTPSessionReceiver {
public:
    static constexpr int kPayload = 1040;
    // Largest message a session takes unless its channel sets another.
    static constexpr int kDefaultMaxMessage = 16 * 1024 * 1024;

    CSCTPSession();
    ~CSCTPSession() override;
    CSCTPSession(const CSCTPSession&) = delete;
    CSCTPSession& operator=(const CSCTPSession&) = delete;

    bool Start();
    void Stop();
    bool Send(const char* data, int len);
    bool IsIdle();
    // True when every cut packet has entered the window (some may still be in flight).
    bool IsSendQueueEmpty();
    bool Pump();
    void OnReceive(const char* data, int len);
    void SetReceiveWindow(unsigned value);
    unsigned GetReceiveWindow() const { return m_recvWindow; }

    // Batched acknowledgements: instead of one acknowledgement written per data packet as it
    // arrives, the owner calls FlushAcks after a run of packets that arrived together (and the
    // session itself before it hands on a whole message); it writes one cumulative
    // acknowledgement of the last delivered sequence (which answers every
    // packet at or before it) and one held acknowledgement for each packet still held out of
    // order. The wire is the same; only fewer acknowledgements travel.
    void SetBatchedAcks(bool on) { m_batchedAcks = on; }
    // True when it wrote anything.
    bool FlushAcks();
    // Bulk sending: a pump step fills the whole free window and may transmit as much, so that
    // one cumulative acknowledgement is answered at once by as many new packets as it freed.
    // Losses are repaired and answered by the sender alone: a packet is sent again at once
    // when two later ones are acknowledged as held (or one, and it is kRepeatAfter ms old),
    // the retransmission time-out follows the
    // measured round trip (at least kMinTimeout ms, then doubling as usual), and the sender's
    // own window shrinks on a loss (to kBackOff of it, not below kMinWindow) and grows back by one a round trip,
    // never past the peer's. That one starts as the smallest window the peer's field may stand
    // for (32 and more for a field below 16, which stands for 16 without bulk sending); since
    // the field stands as well for every window 32 further on, two full windows answered
    // without a loss take it one such step up (at most kRoomSteps, never past 160), and a
    // loss one step back, for good. Without it a step lets one packet in and transmits at most four,
    // and the timer starts at 200 ms.
    void SetBurst(bool on) { m_burst = on; }
    static constexpr uint32_t kMinTimeout = 20;
    // A packet with one later packet held is sent again once this much older (ms); with
    // packets in flight and neither an acknowledgement nor a new packet for this long, the
    // newest one goes again, once, as a probe whose answer shows what is missing.
    static constexpr uint32_t kRepeatAfter = 2;
    static constexpr uint32_t kProbeAfter = 3;
    static constexpr unsigned kMinWindow = 4;
    // Steps of 32 that bulk sending may go past the smallest window the peer's field stands for.
    static constexpr unsigned kRoomSteps = 4;
    // What a loss leaves of the sender's window.
    static constexpr double kBackOff = 0.75;
    // The sender's own window (bulk sending), and the time-out a first transmission gets now.
    unsigned GetSendWindow();
    uint32_t GetRetransmitTimeout();

    // Largest message accepted from the peer; a longer one ends the session.
    void SetMaxMessage(int bytes) { m_maxMessage = bytes > 0 ? bytes : kDefaultMaxMessage; }
    // True once the peer broke the session's limits; nothing more is delivered.
    bool IsSessionBroken() const { return m_broken; }
    unsigned GetPeerWindow();
    int GetInFlightCount();
    int GetHeldCount();

    std::unique_ptr<CSCTPPacket> TakeFromSendQueue() override;
    void TransmitPacket(CSCTPPacket& packet) override;
    void ReassemblePacket(const CSCTPPacket& packet) override;
    void SendAck(uint8_t flag, uint16_t seq) override;

protected:
    // One whole message from the peer, on the receiving thread.
    virtual void OnMessage(const char* data, int len) = 0;
    // One packet to the wire.
    virtual void WriteToWire(const char* data, int len) = 0;
    // After an acknowledgement, on the receiving thread: one pump step.
    virtual void OnAcknowledged() { Pump(); }
    // Batched acknowledgements were written ahead of a message handed on (so that the peer
    // need not wait while the message is handled): the channel sends them out now.
    virtual void OnAcksWritten() {}

private:
    void OnData(const char* data, int len);
    void OnAck(const CSCTPPacket& ack);

    CCritSec m_queueLock;
    std::deque<std::unique_ptr<CSCTPPacket>> m_queue;
    CSCTPPacket m_ack{CSCTPPacket::kHeader};
    std::vector<char> m_buffer;
    size_t m_used = 0;
    bool m_bufferGone = false;
    std::atomic<unsigned> m_recvWindow{160};
    // Batched acknowledgements, under the reorder lock: a cumulative one is due, and the held
    // sequences to answer.
    bool m_batchedAcks = false;
    bool m_cumulativeDue = false;
    std::vector<uint16_t> m_heldDue;
    bool m_burst = false;
    // Bulk sending, under the in-flight lock: the smoothed round trip and its variation (ms,
    // times 8 and 4), the sender's window, and the last sequence of the loss being repaired.
    uint32_t m_srtt8 = 0, m_rttvar4 = 0;
    bool m_rttKnown = false;
    double m_sendWindow = 160;
    bool m_repairing = false;
    uint16_t m_repairEnd = 0;
    // Steps of 32 above the peer's room that bulk sending takes (the field stands for them
    // all alike), the most it may still take, the packets answered since the last step or
    // loss, and whether the room held a pump step back since then.
    unsigned m_roomSteps = 0, m_roomCeiling = kRoomSteps;
    size_t m_cleanFreed = 0;
    bool m_roomFull = false;
    unsigned RoomLocked() const;
    uint32_t m_quietSince = 0;  // the last acknowledgement or new packet
    bool m_probed = false;      // since then
    void OnLoss();
    void SampleRtt(uint32_t ms);
    uint32_t TimeoutLocked() const;
    int m_maxMessage = kDefaultMaxMessage;
    std::atomic<bool> m_broken{false};
};

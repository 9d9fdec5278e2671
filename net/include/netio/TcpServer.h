#pragma once
// Incoming TCP links: a listening server and the sessions it accepts. Each session speaks
// the stream format of the clients (one validation header, then frames), asks the server's
// owner to validate it, and then hands its frames to the receiver attached with SetNotify.
#include <chrono>
#include <cstdint>

namespace netio {
// Guards against peers that would hold the server's resources.
struct TcpServerLimits {
    // Sessions a server holds in its list at once; a connection beyond it is closed at once.
    int maxSessions = 128;
    // A session whose validation header has not arrived by then is closed. Zero: no limit.
    std::chrono::milliseconds validateTimeout{30000};
    // After a failed accept (for example too many open files) accepting resumes after this
    // delay, doubled on each further failure up to the maximum.
    std::chrono::milliseconds acceptRetryMin{10};
    std::chrono::milliseconds acceptRetryMax{1000};
};
// Process-wide limits, read by every server created afterwards.
void SetTcpServerLimits(const TcpServerLimits& limits);
TcpServerLimits GetTcpServerLimits();
}  // namespace netio

class ITcpSession;

// Called on the session's I/O thread.
class ITcpSessionNotify {
public:
    // One frame after validation; false closes the session. Data is valid during the call.
    virtual bool OnTcpSessionNotifyReceivedFrame(const char* data, int len) = 0;

protected:
    virtual ~ITcpSessionNotify() = default;
};

class ITcpSession {
public:
    // True once the session has closed and no read or write is outstanding any more.
    virtual bool IsDisconnected() = 0;
    // Closes the session and deletes it; a session still listed by its server is taken out
    // of the list first. From inside the session's own notification the deletion happens when
    // its thread ends.
    virtual void Release() = 0;
    // As ITcpClient::Send: framed or raw, written one at a time in queue order.
    virtual void Send(const char* data, int len, bool raw = false) = 0;
    // Attaches the receiver of frames; frames completed while none is attached are dropped.
    virtual void SetNotify(ITcpSessionNotify* notify) = 0;
    virtual int GetPendingCount() = 0;
    // The far end's IPv4 address in host order; 0 when unknown.
    virtual uint32_t GetPeerIp() { return 0; }

protected:
    virtual ~ITcpSession() = default;
};

class ITcpServerNotify {
public:
    // On the session's I/O thread, once its validation header is complete; false closes the
    // session. The owner may take the session out of the list here (RemoveSession).
    virtual bool OnSessionValidate(ITcpSession* session, uint32_t type, const char* data, int len) = 0;

protected:
    virtual ~ITcpServerNotify() = default;
};

class ITcpServer {
public:
    // Stops accepting, releases every session still listed and deletes the server. Not from
    // a session's thread.
    virtual void Release() = 0;
    // Takes a session out of the list; the caller then owns it and releases it. False when it
    // is not listed (also for any other pointer).
    virtual bool RemoveSession(ITcpSession* session) = 0;
    // Releases every listed session that has disconnected.
    virtual void ReleaseClosedSessions() = 0;

protected:
    virtual ~ITcpServer() = default;
};

// Listens on every local IPv4 address at port; null when the port cannot be bound or
// listened on, or the server's thread cannot be started.
ITcpServer* CreateTcpServer(ITcpServerNotify& notify, uint16_t port);

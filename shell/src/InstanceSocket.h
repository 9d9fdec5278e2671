#pragma once
// The single-instance socket: a Unix stream socket in the user's runtime folder that other
// starts of the program and the link handler write lines to. Made on the system's sockets
// with Qt's notifiers, so that no network library is mapped before the first window.
#include <sys/types.h>

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;

// One connection, either end. Reads are gathered as they come; `onData` hears of new bytes,
// `onClosed` of the peer's end (once, after its last bytes).
class CInstanceLink : public QObject {
public:
    explicit CInstanceLink(int fd, QObject* parent = nullptr);
    ~CInstanceLink() override;
    CInstanceLink(const CInstanceLink&) = delete;
    CInstanceLink& operator=(const CInstanceLink&) = delete;

    // Connects to a listening socket within `waitMs`; null when nobody listens there.
    static std::unique_ptr<CInstanceLink> Connect(const QString& path, int waitMs);

    std::function<void()> onData;
    std::function<void()> onClosed;

    // The bytes read and not yet taken.
    QByteArray& Incoming() { return m_in; }
    // The connecting process's user, or (uid_t)-1 when the system does not say.
    uid_t PeerUid() const;
    // Writes everything within `waitMs`; false on a closed or stalled peer.
    bool Write(const QByteArray& bytes, int waitMs = 2000);
    // Closes at once; nothing more is heard from it.
    void Abort();
    bool IsOpen() const { return m_fd >= 0; }
    // Reads what is there now (also done by the notifier); false once the peer has closed.
    bool ReadAvailable();

private:
    void OnReadable();

    int m_fd;
    QSocketNotifier* m_notifier = nullptr;
    QByteArray m_in;
    bool m_closedSeen = false;
};

// The listening end; each connection is handed to `onConnection`, which owns it from then on.
class CInstanceServer : public QObject {
public:
    CInstanceServer() = default;
    ~CInstanceServer() override;
    CInstanceServer(const CInstanceServer&) = delete;
    CInstanceServer& operator=(const CInstanceServer&) = delete;

    // Listens at `path`, replacing a socket file left there (the caller holds the instance
    // lock, so nobody else listens on it).
    bool Listen(const QString& path);
    bool IsListening() const { return m_fd >= 0; }

    std::function<void(std::unique_ptr<CInstanceLink>)> onConnection;

private:
    void OnAcceptable();

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
};

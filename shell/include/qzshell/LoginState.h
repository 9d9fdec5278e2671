#pragma once
// The process-wide sign-in state: the sign-in kind (parameter 1043), the finished flag, the
// state and the IM-signed-in flag. Written by the sign-in dialog, the host's messages and
// the main window's presence switch, all on the UI thread; every change is signalled, so
// the sign-in sequence reacts to it instead of polling.
#include <QObject>

#include <atomic>

class CQZParamter;

class CLoginState : public QObject {
    Q_OBJECT
public:
    // The states.
    enum : int { kPresence = 0, kFailed = 1, kPortal = 2, kPending = 3 };

    explicit CLoginState(CQZParamter& param);

    int Kind() const;
    void SetKind(int kind);
    bool Finished() const { return m_finished; }
    void SetFinished(bool finished);
    int State() const { return m_state; }
    void SetState(int state);
    bool IMSignedIn() const;
    void SetIMSignedIn(bool on);

    // A sign-in of that kind starts: the finished flag cleared, the state pending.
    void Begin(int kind);
    // A presence reported by the IM module: state 0 for presences 0 to 3, 1 for offline,
    // and the finished flag set.
    void OnPresence(int presence);
    // The IM module asks for the portal sign-in first: kind 1, state 2, finished.
    void OnPortalRequired();
    // The IM module is loaded afresh: pending, not finished, not signed in.
    void Reset();

signals:
    void changed();

private:
    CQZParamter& m_param;
    std::atomic<bool> m_finished{false};
    std::atomic<int> m_state{kPending};
};

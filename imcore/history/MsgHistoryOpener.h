#pragma once
// Opens the message history window on request 1956: the state lives here for the engine's
// life, the window is made anew at each opening, shown as a top-level window, handed to the
// hidden main window with 1965 and given the kind and id from outside. UI thread only.
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>

#include "MsgHistoryCore.h"

namespace talkhub {
class IImEngine;
}

namespace talkhub::history {

class CDlgMsgHistroy;

class CMsgHistoryOpener {
public:
    explicit CMsgHistoryOpener(IImEngine& engine);
    ~CMsgHistoryOpener();
    CMsgHistoryOpener(const CMsgHistoryOpener&) = delete;
    CMsgHistoryOpener& operator=(const CMsgHistoryOpener&) = delete;

    void Open(int kind, uint32_t id);
    // Called with each new window before it is shown.
    void OnCreated(std::function<void(CDlgMsgHistroy&)> hook) { m_onCreated = std::move(hook); }
    // Received files of the file elements are named inside this folder.
    void SetFileFolder(const QString& folder) { m_fileFolder = folder; }

    CDlgMsgHistroy* Window() const { return m_window.get(); }
    CMsgHistoryState& State() { return m_state; }

private:
    IImEngine& m_engine;
    CMsgHistoryState m_state;
    std::unique_ptr<CDlgMsgHistroy> m_window;
    std::function<void(CDlgMsgHistroy&)> m_onCreated;
    QString m_fileFolder;
};

}  // namespace talkhub::history

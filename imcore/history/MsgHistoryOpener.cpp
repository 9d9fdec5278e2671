/*
 * Builds a fresh history window for each request around state that outlives it, then raises it and
 * passes it the conversation to show.
 */
#include "MsgHistoryOpener.h"

#include "DlgMsgHistroy.h"
#include "talkhub/ImEngine.h"

namespace talkhub::history {

CMsgHistoryOpener::CMsgHistoryOpener(IImEngine& engine) : m_engine(engine) {}

CMsgHistoryOpener::~CMsgHistoryOpener() = default;

void CMsgHistoryOpener::Open(int kind, uint32_t id) {
    // The old window is destroyed before its successor is built, so the two never hold m_state
    // together.
    m_window.reset();
    m_window = std::make_unique<CDlgMsgHistroy>(m_state, m_engine, nullptr);
    if (!m_fileFolder.isEmpty()) m_window->MsgPage().SetFileFolder(m_fileFolder);
    if (m_onCreated) m_onCreated(*m_window);
    m_window->Create();
    m_window->show();
    tagEngineMsg top;
    top.id = EM_SETWINDOWTOP;
    top.widget = m_window.get();
    m_engine.SendEngineMsg(top);
    m_window->ShowMsgHistory(static_cast<uint32_t>(kind), tagCmdPacketKey(id), true);
}

}  // namespace talkhub::history
